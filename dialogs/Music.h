// Background music through the multimedia command strings, always on the
// device alias "bkfilename", which the settings dialog's trial play and the
// slideshow share.
#pragma once

#include <functional>
#include <string>

// Sends one command string; the device's answer (empty on error). Errors
// are not reported: a missing or unplayable file simply plays nothing.
std::string SendMusicCommand(const std::string& command);

// Where the commands go; tests put a recorder here. Empty: the system.
extern std::function<std::string(const std::string&)> MusicCommandHook;

// "OPEN "<file>" ALIAS bkfilename".
std::string MusicOpenCommand(const std::string& file);

// The standard music beside the program.
std::string DefaultMusicFile();
