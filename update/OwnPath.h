// Where this updater runs from. Its elevated copies take the program folder
// from here and not from their command line, which any program of the user
// can write: the updater is installed in the program folder.
#pragma once

#include <string>

// The folder of this updater's own file, with its trailing separator.
std::string OwnFolder();
// True when the folder (with or without its trailing separator) is the one
// this updater runs from, compared as full long paths without regard to case.
bool IsOwnFolder(const std::string& folder);
// True when the path names this updater's own (running) file.
bool IsOwnImage(const std::string& path);
