// What the folder library asks of the file system about the local folders
// on the wallpaper list. The library calls it only on threads of its own,
// never on the main thread, and on a disk that may go away or hang (a
// removable disk, a network share) only with a time limit. Tests replace
// it with a disk that is unplugged or a share that hangs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

enum class TDiskKind { Fixed, Removable, Network };

struct TFolderListing {
    unsigned long long Time = 0;          // the folder's last-write time
    std::vector<std::string> Files;       // names (GBK): files, not folders, no system files
    std::vector<std::string> Folders;     // names of the subfolders
};

enum class TListResult {
    Listed,    // complete
    Missing,   // the folder is not there
    Failed,    // anything else: the listing says nothing about what is there
};

class TFolderDisk {
public:
    virtual ~TFolderDisk() = default;
    // The kind of disk the folder (GBK, a full path) is on: a share
    // (\\server\...) or a network drive, a removable disk, else fixed.
    virtual TDiskKind KindOf(const std::string& folder);
    // False where folders' last-write times do not follow what is put into
    // them (FAT disks): every start then lists such a folder tree again.
    virtual bool KeepsFolderTimes(const std::string& folder);
    // True when the folder exists.
    virtual bool Exists(const std::string& folder);
    virtual bool FolderTime(const std::string& folder, unsigned long long& time);
    // Names that cannot be written in GBK are passed over: the rest of the
    // program names files in GBK.
    virtual TListResult List(const std::string& folder, TFolderListing& listing);
    // A handle for watching the folder's changes (list access, overlapped
    // I/O, shared for reading, writing and deleting, so it never stands in
    // the user's way); INVALID_HANDLE_VALUE on failure.
    virtual HANDLE OpenWatch(const std::string& folder);
};

// The system's own: every call goes to the file system.
std::shared_ptr<TFolderDisk> SystemFolderDisk();

// Whether the system's watch of a folder tree reports changes in the
// subfolders that existed when the watch began. Windows' does; Wine's
// reports only those in subfolders made later, so under Wine each
// subfolder gets a watch of its own as well.
bool SubtreeWatchSeesExistingFolders();
