// Small stateless helpers shared by many parts of the program: files and
// folders, XML attributes, texts and addresses, pictures and windows.
// Paths and texts are GBK byte strings.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

struct IXMLDOMNode;

using TextList = std::vector<std::string>;

// ---- Files and folders ----------------------------------------------------

// Appends the full path of every file of the folder, in the order the system
// enumerates them. Folders and files with the system attribute are not
// listed; with recurse set each subfolder is entered where it is met (depth
// first). A missing folder adds nothing.
void ListFiles(const std::string& folder, TextList& list, bool recurse);
// Replaces the list by the lines of a text file (CR LF, LF or CR ends a line;
// a final line break adds no empty line). False, list untouched, when the
// file cannot be read.
bool LoadLines(TextList& list, const std::string& path);
// The whole file; false when it cannot be read.
bool ReadFileBytes(const std::wstring& path, std::string& bytes);
// Creates the folder of a file path with every missing parent; true unless
// creating failed.
bool EnsureFileFolder(const std::string& filePath);
// Creates a folder with every missing parent; true when it exists afterwards.
bool EnsureFolder(const std::string& folder);
// The system temporary folder without its trailing separator.
std::string TempFolder();
// The running program's full path, from the system (UTF-16: it need not be
// a GBK name); empty on failure.
std::wstring OwnModulePath();
// A new, empty, uniquely named file in the temporary folder; its full path
// (empty on failure).
std::string TempFileName(const std::string& prefix);
// Copies the tree of source into target without overwriting anything that is
// already there. True when every file of the source tree afterwards has a
// file of the same name at its place in the target tree. False for a missing
// source, and when the target is the source or lies inside it.
bool CopyFolder(const std::string& source, const std::string& target);
// Deletes the folder with everything below it. True when it existed and is
// gone; false when it was missing or something below it resisted.
bool RemoveFolder(const std::string& folder);
// CopyFolder, then RemoveFolder of the source only when the copy succeeded:
// a failed copy leaves the source in place.
bool MoveFolder(const std::string& source, const std::string& target);

// ---- XML attributes (MSXML DOM nodes) -----------------------------------

// The attribute's value; empty when it is missing or anything fails.
std::string XmlText(IXMLDOMNode* node, const std::string& name);
// The attribute converted to an integer by the variant conversion rules;
// 0 when it is missing, not a number, or anything fails.
int XmlInt(IXMLDOMNode* node, const std::string& name);
// The attribute read as a decimal integer; def when empty or not a number.
int XmlIntDef(IXMLDOMNode* node, const std::string& name, int def);
// The decimal number XmlIntDef takes: blanks before it, a sign, digits
// only, within int; false for anything else.
bool ParseXmlDecimal(const std::string& text, int& value);

// ---- Texts and addresses ------------------------------------------------

// The text unchanged when it has at most limit bytes; otherwise its leading
// whole characters and the suffix, limit bytes at most in total.
std::string ShortenText(const std::string& text, int limit, const std::string& suffix);
// Percent-escapes the path and document of an address: blank, '#', '%', '*',
// '+', '<', '>' and every byte below 32 or above 127 become "%XX". Scheme,
// host and query are left alone.
std::string URLEscape(const std::string& address);
// True for an address the shell may open from outside input (a catalog's
// advertisement line, a subject's link): "http://" or "https://" (any case)
// followed by a host, and no control character or blank. Anything else
// (a program, a file, a share, another scheme) would start whatever the
// shell associates with it.
bool IsWebAddress(const std::string& address);
// The address to open for a link from outside input: a web address as it
// is, one that starts with a host name ("www.example.com/a", a dotted
// name, optionally a port) with "http://" before it, empty for anything
// else.
std::string WebLinkToOpen(const std::string& address);
// Read time-out for a body of the given length: 20000 ms plus half the
// length, a half rounding to the even neighbour; 20000 for an unknown
// (negative) length.
int DownloadTimeout(long long contentLength);

// ---- Pictures and windows -----------------------------------------------

// True when the file starts with the JPEG marker bytes FF D8.
bool IsJpegFile(const std::string& path);
// Replaces the file by a 160 x 120 JPEG placeholder that says the picture
// was broken. False when the file could not be written; the old file then
// stays as it was.
bool WriteBadPicture(const std::string& path);
// The largest size with the picture's proportions that fits the box; the
// picture may grow. {0, 0} when either size is empty.
SIZE FitSize(int width, int height, int boxWidth, int boxHeight);
// A region of every pixel of the bitmap whose colour differs from the
// transparent one, for SetWindowRgn; the caller owns it. Null on failure.
HRGN RegionFromBitmap(HBITMAP bitmap, COLORREF transparent, HWND window);
