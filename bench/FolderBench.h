// tessaly-bench's commands for local folders (see FolderBench.cpp).
#pragma once

#include <string>
#include <vector>

// Runs the command args[0] with its arguments; -1 when it is none of
// these.
int FolderCommand(const std::vector<std::string>& args);
