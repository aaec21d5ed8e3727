// MainInbox: the command strings the windows leave for the worker. Created
// and freed by the bar window; only the main thread touches it.
#pragma once

#include <string>
#include <vector>

using TInbox = std::vector<std::string>;

extern TInbox* MainInbox;

// Appends a command (no-op when the inbox does not exist).
void PostCommand(const std::string& message);
