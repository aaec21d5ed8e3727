// The local folders on the wallpaper list, kept listed by a thread of their
// own so that no window ever waits for a disk: the first listing of a tree,
// the look at a later start (only folders whose time changed, from the kept
// index, catalog/FolderIndex.h), changes while running through the system's
// change notifications, and disks that come and go. The main thread tells
// it which folders to keep and takes what changed; it never touches a disk
// for it.
//
// Threads: the library's own thread owns the index and the watches. The
// disk is touched only by short-lived job threads (one at a time per
// folder), so a share that hangs holds up that folder alone: a job on a
// removable disk or a share that shows no progress for a while counts the
// folder as away until it ends. Nothing is removed from the index or the
// rotation because a disk was away: pictures leave only when a complete
// listing of their folder lacks them.
#pragma once

#include "catalog/FolderDisk.h"
#include "core/WallClass.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TFolderAsked {
    std::string Root;   // GBK, as the wallpaper list names the folder
    bool Sub = false;   // subfolders taken
    // Raised by the main thread when it dropped the folder's pictures and
    // wants all of them again (the folder left the list and came back).
    unsigned Serial = 0;
};

enum class TFolderState { Unknown, Present, Away };

// What changed for one folder since the last hand-over. Applied in this
// order: Reset (drop every picture the rotation had for it), Removed,
// Added.
struct TFolderChange {
    std::string Root;
    bool Sub = false;
    TDiskKind Kind = TDiskKind::Fixed;
    TFolderState State = TFolderState::Unknown;
    // Its pictures are in: from the kept index, or its first listing ended.
    bool Listed = false;
    bool Reset = false;
    // New entries for the rotation list (FileName, GroupId = Root,
    // GroupType '0'), made on the library's thread, in picture order
    // (PictureOrderLess of their paths).
    std::vector<std::unique_ptr<TWallFileInfo>> Added;
    std::vector<std::string> Removed;   // full paths
};

// True for a file local folders take: a picture format with a decoder on
// this system (core/PictureCodec.h). A format without one is named once in
// the trace.
bool TakesLocalPicture(const std::string& fileName);

class TFolderLibrary {
public:
    // The waits, in milliseconds; tests shorten them.
    struct TTimes {
        DWORD ProbeFixed = 60000;      // how often a folder on a fixed disk is looked for
        DWORD ProbeAwayable = 5000;    // ... on a removable disk or a share
        DWORD HangLimit = 10000;       // a job there without progress this long: the folder is away
        DWORD Settle = 300;            // changes gathered this long before the folder is looked at
        DWORD Batch = 250;             // least time between two hand-overs
        DWORD SaveDelay = 2000;        // the index is written this long after a change
    };

    // indexFile: the kept index. changesWaiting is called on the library's
    // thread when changes wait to be taken (the owner posts itself a
    // message); it is not called again until they were taken.
    TFolderLibrary(std::string indexFile, std::shared_ptr<TFolderDisk> disk, std::function<void()> changesWaiting,
                   TTimes times);
    TFolderLibrary(std::string indexFile, std::shared_ptr<TFolderDisk> disk, std::function<void()> changesWaiting);
    // Stops the thread (the index is written when it changed); a job
    // thread that hangs on a disk is left to end by itself.
    ~TFolderLibrary();
    TFolderLibrary(const TFolderLibrary&) = delete;
    TFolderLibrary& operator=(const TFolderLibrary&) = delete;

    // Main thread. The folders to keep from now on; the others are dropped
    // (and leave the index).
    void SetFolders(const std::vector<TFolderAsked>& folders);
    // A disk arrived or left: every folder is looked for at once.
    void CheckDisks();
    // What changed since the last call, one entry per folder.
    std::vector<TFolderChange> TakeChanges();

    struct TCore;

private:
    std::shared_ptr<TCore> core_;
    HANDLE thread_ = nullptr;
};
