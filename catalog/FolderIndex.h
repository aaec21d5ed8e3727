// The kept index of the local folders on the wallpaper list: for each
// folder (and, with subfolders, each folder below it) its last-write time
// and the names of its pictures. A later start shows the pictures from it
// at once and looks again only at folders whose time changed; a folder on a
// disk that is away keeps its pictures in it until the disk returns.
//
// Pure apart from Load and Save; owned by the folder library's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pictures of one folder, in picture order (PictureOrderLess), packed
// into one text: each name followed by '\n' (a file name never holds one).
class TPictureNames {
public:
    TPictureNames() = default;
    explicit TPictureNames(const std::vector<std::string>& sortedNames);

    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // Calls visit(name) for every name, in order.
    template <typename F>
    void ForEach(F visit) const
    {
        size_t at = 0;
        while (at < packed_.size()) {
            const size_t end = packed_.find('\n', at);
            visit(std::string_view(packed_).substr(at, end - at));
            at = end + 1;
        }
    }
    std::vector<std::string> Names() const;

private:
    std::string packed_;
    int count_ = 0;
};

struct TIndexedFolder {
    std::string Path;                 // below the root, GBK; "" for the root itself
    unsigned long long Time = 0;      // last-write time when it was listed (FILETIME)
    TPictureNames Pictures;
};

struct TIndexedRoot {
    std::string Root;                 // GBK, as the wallpaper list names it
    bool Sub = false;                 // subfolders taken
    std::vector<TIndexedFolder> Folders;   // in FolderOrderLess order of their paths
};

// The order of the folders of a tree: by their paths, letters without
// regard to case and a separator before any other character, so a folder
// comes right before the folders below it; then byte by byte.
bool FolderOrderLess(std::string_view a, std::string_view b);
// The order of pictures (paths below the root, or full paths of one root):
// by their folders in FolderOrderLess order, then by name the same way. So
// a tree's pictures are its folders' pictures one folder after the other.
bool PictureOrderLess(std::string_view a, std::string_view b);

// Where the last separator of a GBK path stands, npos for none. A GBK
// trail byte may be 0x5C, so the bytes are walked character by character.
size_t LastSeparator(std::string_view path);

// "a\b" from "a" and "b"; either may be empty.
std::string JoinBelow(const std::string& folder, const std::string& name);

// Reads the index file; false, roots empty, when it is missing or damaged in
// any way (a damaged index only costs a fresh listing).
bool LoadFolderIndex(const std::string& path, std::vector<TIndexedRoot>& roots);
// Writes it through a file beside it that then replaces it; false, the old
// file as it was, on failure.
bool SaveFolderIndex(const std::string& path, const std::vector<TIndexedRoot>& roots);
