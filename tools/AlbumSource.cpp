/*
 * Builds a picture-album catalog from a folder tree on Windows, where every subfolder is read as
 * an album of picture files and a description file in it may override what is derived. Paths are
 * held as GBK strings and converted to wide text only at Win32 calls. ReadAlbums lists subfolders
 * in NameLess order and calls ReadAlbum on each. ReadAlbum scans the pictures, sets defaults
 * (title from the folder name, date from the newest write time) and then applies the description
 * lines on top. Any failure stops the whole read with a message in error. ReadCatalogSource
 * separately reads the top-level file for category remarks and advertisements.
 */
#include "tools/AlbumSource.h"

#include "tools/ToolText.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

// Matched against lowered names in IsPictureName, so these must stay in lower case.
const char* const PictureExtensions[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff"};

// ASCII letters in lower case; the second byte of a GBK character is left
// alone, as it may fall among the letters.
std::string Lower(std::string text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A byte at or above 0x81 starts a two-byte GBK character, so the following byte is
        // skipped even if its value lies in 'A'..'Z'.
        if (c >= 0x81) ++i;
        else if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Example: "  ab \t" gives first 2 and last 3, so substr(2, 2) is "ab"; an all-blank string
    // returns empty above.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsPictureName(const std::string& name)
{
    const std::string lower = Lower(name);
    for (const char* extension : PictureExtensions) {
        const std::string ext = extension;
        // The name must be strictly longer than the extension, so a bare ".jpg" is not a picture;
        // "A.JPG" lowers to "a.jpg" and matches.
        if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
    }
    return false;
}

std::string WithoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // A dot at position 0 keeps the whole name, so ".png" stays ".png" while "cat.jpg" becomes
    // "cat".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string DayOf(uint64_t writeTime)
{
    // The 64-bit UTC write time is split into low and high halves and shifted to local time, so
    // the day follows the machine's time zone; if either conversion fails the date is empty.
    FILETIME utc{static_cast<DWORD>(writeTime), static_cast<DWORD>(writeTime >> 32)}, local{};
    SYSTEMTIME day{};
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &day)) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", day.wYear, day.wMonth, day.wDay);
    return text;
}

// A decimal number from 1 to 999999999.
bool ParseId(const std::string& text, int& id)
{
    // Nine digits at most keeps the value under 1000000000, so the int cannot overflow; "0042"
    // gives 42, while "000" gives 0 and is rejected below.
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return false;
    id = value;
    return true;
}

// The lines of a description file, decoded; an absent file gives none.
bool ReadDescription(const std::string& path, bool& present, std::vector<TIniLine>& lines, std::string& error)
{
    // Existence is tested by attributes only; if the path is absent the caller gets true with no
    // lines.
    present = ::GetFileAttributesW(GbkToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    lines.clear();
    if (!present) return true;
    std::string bytes, text;
    if (!ReadFileBytes(path, bytes)) {
        error = "cannot read it";
        return false;
    }
    return DecodeTextFile(bytes, text, error) && ParseIni(text, lines, error);
}

std::string LinePrefix(const TIniLine& line)
{
    return "line " + std::to_string(line.Line) + ": ";
}

bool ApplyAlbumLine(TAlbum& album, const TIniLine& line, std::string& error)
{
    // Keys name picture files, compared case-insensitively, and the first match takes the
    // description; a key for a file not in the folder is an error.
    if (SameName(line.Section, "Pictures")) {
        for (TAlbumPicture& picture : album.Pictures) {
            if (Lower(picture.Name) == Lower(line.Key)) {
                picture.Desc = line.Value;
                return true;
            }
        }
        error = LinePrefix(line) + "\"" + line.Key + "\" is not a picture of the album";
        return false;
    }
    if (!SameName(line.Section, "Album")) {
        error = LinePrefix(line) + "unknown section [" + line.Section + "]";
        return false;
    }
    struct TField {
        const char* Key;
        std::string TAlbum::*Member;
    };
    // Member pointers let one loop assign any plain text field by key, compared with SameName.
    static const TField Fields[] = {
        {"Title", &TAlbum::Title},   {"Category", &TAlbum::Category}, {"Remark", &TAlbum::Remark},
        {"Date", &TAlbum::Date},     {"Link", &TAlbum::Link},         {"Author", &TAlbum::Author},
    };
    // Id is handled apart because it is numeric; on a bad value ParseId leaves album.Id as it was.
    if (SameName(line.Key, "Id")) {
        if (!ParseId(line.Value, album.Id)) {
            error = LinePrefix(line) + "Id must be a number from 1 to 999999999, not \"" + line.Value + "\"";
            return false;
        }
        return true;
    }
    for (const TField& field : Fields) {
        if (!SameName(line.Key, field.Key)) continue;
        // Title and Category replace defaults and may not be blank; other fields may be cleared,
        // so "Date=" empties the derived date.
        if ((SameName(line.Key, "Title") || SameName(line.Key, "Category")) && line.Value.empty()) {
            error = LinePrefix(line) + line.Key + " must not be empty";
            return false;
        }
        album.*field.Member = line.Value;
        return true;
    }
    error = LinePrefix(line) + "unknown key \"" + line.Key + "\" (known: Id, Title, Category, Remark, Date, Link, Author)";
    return false;
}

bool ReadAlbum(const std::string& folder, const std::string& name, TAlbum& album, std::string& error)
{
    // Reset first so nothing from an earlier use of the album survives.
    album = TAlbum{};
    album.Folder = name;
    album.Path = folder + "\\" + name;
    album.Title = name;
    album.Category = DefaultCategory;
    // Files come in NameLess order; the defaults set above are overridden later by the description
    // file, which is why it is read last.
    for (const std::string& file : FolderEntries(album.Path, false)) {
        if (!IsPictureName(file)) continue;
        TAlbumPicture picture;
        picture.Name = file;
        picture.Path = album.Path + "\\" + file;
        picture.Desc = WithoutExtension(file);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // If attributes cannot be read, Size and WriteTime keep the values TAlbumPicture gives
        // them.
        if (::GetFileAttributesExW(GbkToWide(picture.Path).c_str(), GetFileExInfoStandard, &data)) {
            picture.Size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            picture.WriteTime = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        }
        album.Pictures.push_back(std::move(picture));
    }
    if (album.Pictures.empty()) {
        error = "album \"" + name + "\" has no pictures";
        return false;
    }
    // The newest write time over all pictures becomes the default Date.
    uint64_t newest = 0;
    for (const TAlbumPicture& picture : album.Pictures) newest = std::max(newest, picture.WriteTime);
    album.Date = DayOf(newest);

    bool present = false;
    std::vector<TIniLine> lines;
    std::string reason;
    // A missing description file is not an error; the album then keeps its derived values.
    if (!ReadDescription(album.Path + "\\" + AlbumFileName, present, lines, reason)) {
        error = "album \"" + name + "\": " + AlbumFileName + ": " + reason;
        return false;
    }
    for (const TIniLine& line : lines) {
        // Lines apply in file order, so a repeated key ends with its last value; the first bad
        // line aborts the album.
        if (!ApplyAlbumLine(album, line, reason)) {
            error = "album \"" + name + "\": " + AlbumFileName + ": " + reason;
            return false;
        }
    }
    return true;
}

} // namespace

bool NameLess(const std::string& a, const std::string& b)
{
    const std::string la = Lower(a), lb = Lower(b);
    // Case-insensitive order, with ties broken by exact bytes so "A.jpg" sorts before "a.jpg" and
    // the order stays stable.
    return la != lb ? la < lb : a < b;
}

std::vector<std::string> FolderEntries(const std::string& folder, bool wantFolders)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    // If the search cannot start, for example on a missing folder, the list is empty; ScopedFind
    // owns the search handle.
    ScopedFind find(::FindFirstFileW((GbkToWide(folder) + L"\\*").c_str(), &found));
    if (!find) return names;
    do {
        const std::wstring name = found.cFileName;
        // Any name starting with a dot is dropped, which covers "." and "..".
        if (name.empty() || name[0] == L'.') continue;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder == wantFolders) names.push_back(WideToGbk(name));
    } while (::FindNextFileW(find.Get(), &found));
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

bool ReadAlbums(const std::string& folder, std::vector<TAlbum>& albums, std::string& error)
{
    albums.clear();
    // Checked up front because FolderEntries gives an empty list for a missing folder, the same as
    // for an empty one.
    const DWORD attributes = ::GetFileAttributesW(GbkToWide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "no such folder \"" + folder + "\"";
        return false;
    }
    for (const std::string& name : FolderEntries(folder, true)) {
        TAlbum album;
        // One bad album ends the read, leaving the albums read so far in the vector.
        if (!ReadAlbum(folder, name, album, error)) return false;
        albums.push_back(std::move(album));
    }
    if (albums.empty()) {
        error = "no album folders in \"" + folder + "\"";
        return false;
    }
    return true;
}

bool ReadCatalogSource(const std::string& folder, TCatalogSource& source, std::string& error)
{
    source = TCatalogSource{};
    bool present = false;
    std::vector<TIniLine> lines;
    std::string reason;
    if (!ReadDescription(folder + "\\" + CatalogFileName, present, lines, reason)) {
        error = std::string(CatalogFileName) + ": " + reason;
        return false;
    }
    // Category remarks keep file order, duplicates included.
    for (const TIniLine& line : lines) {
        if (SameName(line.Section, "Categories")) {
            source.CategoryRemarks.emplace_back(line.Key, line.Value);
        } else if (SameName(line.Section, "Ad") && SameName(line.Key, "Interval")) {
            int interval = 0;
            if (!ParseId(line.Value, interval)) {
                error = std::string(CatalogFileName) + ": " + LinePrefix(line) + "Interval must be a positive number";
                return false;
            }
            source.AdInterval = interval;
        } else if (SameName(line.Section, "Ad")) {
            // "text|address": the address is whatever follows the last "|".
            const size_t bar = line.Value.rfind('|');
            // Example: "Shop | a|b" splits at the last bar into text "Shop | a" and address "b",
            // each trimmed of blanks.
            if (bar == std::string::npos) {
                error = std::string(CatalogFileName) + ": " + LinePrefix(line) + "an advertisement line is text|address";
                return false;
            }
            source.Ads.emplace_back(TrimBlanks(line.Value.substr(0, bar)), TrimBlanks(line.Value.substr(bar + 1)));
        } else {
            error = std::string(CatalogFileName) + ": " + LinePrefix(line) + "unknown section [" + line.Section + "]";
            return false;
        }
    }
    return true;
}
