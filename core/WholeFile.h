// Files replaced as one step: the new content is written beside the target
// under a temporary name, flushed to the disk, and moved over the target. A
// crash, a full disk or a failed read leaves the old file or the new one,
// never one cut short; a temporary file is left behind only by a crash.
#pragma once

#include <string>

// Copies source over target, creating target's folder. False, with target
// as it was, when anything fails.
bool ReplaceWithCopy(const std::string& source, const std::string& target);

// Writes the bytes over target, creating its folder. False, with target as
// it was, when anything fails.
bool ReplaceWithBytes(const std::string& target, const std::string& bytes);
