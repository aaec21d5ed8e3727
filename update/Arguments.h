// The updater's command line: four arguments from the main program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a command line at blanks (space, tab) outside double quotes. A
// double quote only opens or closes a quoted stretch and is dropped; a
// backslash is an ordinary character, also right before a closing quote, so
// "C:\Program\" is the folder C:\Program\ with its separator. A quoted empty
// stretch ("") is an argument of its own. The program's own name comes
// first.
std::vector<std::wstring> SplitArguments(std::wstring_view commandLine);

// The word in front of the four arguments that tells an elevated copy of
// the updater what to do.
inline constexpr const wchar_t* ElevatedInstallMode = L"/elevated";   // install, nothing else
inline constexpr const wchar_t* ElevatedRestoreMode = L"/restore";    // put the previous files back
// The word the main program puts in front of the four when it finds an
// install that did not finish: undo it, nothing else.
inline constexpr const wchar_t* RecoverMode = L"/recover";

struct TUpdateArgs {
    std::string Source;    // folder of the downloaded containers
    std::string Target;    // installation folder, as given (normally with its separator)
    std::string Title;     // the main program's application title; caption of the question
    std::string Restart;   // command line that starts the main program again
    std::wstring Mode;     // the word in front of the four when it names a task of its own, else empty
};

// Reads the four arguments (GBK); false when fewer than four follow the
// program's name. The main program does not quote the updater's path, so a
// path with blanks ("C:\Program Files\...") splits into several words: the
// arguments are therefore the last four words, whatever precedes them. The
// updater's own elevated copies carry "/elevated" or "/restore" in front
// of them, the main program "/recover" (Mode).
bool ReadArguments(std::wstring_view commandLine, TUpdateArgs& args);
