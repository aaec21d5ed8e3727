// The input of "publish": a folder of albums, one subfolder per album with
// its pictures and an optional description file "album.ini", and an
// optional "catalog.ini" beside the albums for what belongs to the whole
// catalog (advertisement lines, category remarks). Both files are
// INI-like texts in GBK or UTF-8; tools/README-publish.md describes them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* AlbumFileName = "album.ini";
inline constexpr const char* CatalogFileName = "catalog.ini";
// The category of an album whose description names none.
inline constexpr const char* DefaultCategory = "未分类";

struct TAlbumPicture {
    std::string Path;        // full path
    std::string Name;        // file name
    std::string Desc;        // from [Pictures], else the name without its extension
    uint64_t Size = 0;       // bytes
    uint64_t WriteTime = 0;  // last write, FILETIME as one number
};

struct TAlbum {
    std::string Folder;      // the album folder's own name: its key between publishes
    std::string Path;        // full path of the folder
    int Id = 0;              // subject number from the description; 0 when not given
    std::string Title;       // defaults to the folder name
    std::string Category;    // category name; defaults to DefaultCategory
    std::string Remark;
    std::string Date;        // defaults to the day of the newest picture, YYYY-MM-DD
    std::string Link;
    std::string Author;
    std::vector<TAlbumPicture> Pictures;   // in name order
};

struct TCatalogSource {
    int AdInterval = 30;     // seconds between two advertisement lines
    std::vector<std::pair<std::string, std::string>> Ads;              // text, address
    std::vector<std::pair<std::string, std::string>> CategoryRemarks;  // category name, remark
};

// Every album below the folder, in folder-name order. False with a one-line
// reason for a folder without albums, an album without pictures, or a
// malformed description.
bool ReadAlbums(const std::string& folder, std::vector<TAlbum>& albums, std::string& error);
// The folder's "catalog.ini"; the defaults when there is none. False with a
// one-line reason for a malformed one.
bool ReadCatalogSource(const std::string& folder, TCatalogSource& source, std::string& error);

// The file names below a folder (not recursing), in name order; folders
// when wantFolders is set, files otherwise. Names starting with "." are
// passed over.
std::vector<std::string> FolderEntries(const std::string& folder, bool wantFolders);
// Case-insensitive for ASCII letters, byte order otherwise.
bool NameLess(const std::string& a, const std::string& b);
