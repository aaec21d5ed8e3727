// Small stateless helpers shared by many parts of the program: files and
// folders, XML attributes, texts and addresses, pictures and windows.
// Paths and texts are GBK byte strings.
#pragma once

#include <string>
#include <vector>

using TextList = std::vector<std::string>;

// Creates the folder of a file path with every missing parent; true unless
// creating failed.
bool EnsureFileFolder(const std::string& filePath);
// Creates a folder with every missing parent; true when it exists afterwards.
bool EnsureFolder(const std::string& folder);
// The system temporary folder without its trailing separator.
std::string TempFolder();
// A new, empty, uniquely named file in the temporary folder; its full path
// (empty on failure).
std::string TempFileName(const std::string& prefix);

// Read time-out for a body of the given length: 20000 ms plus half the
// length, a half rounding to the even neighbour.
int DownloadTimeout(long long contentLength);
