// The wallpaper rotation: the user's wallpaper list flattened into one list
// of picture files, and the steps through it that change the desktop
// wallpaper. Every change goes through utils.dll's ChangeWallpaper and
// stores the new position in "fileindex.ini", so the next start resumes
// there.
//
// Main thread only: the list, the position and every wallpaper change
// belong to it. BuildRotationList and RefreshRotationList read the worker's
// model; they run only while the worker waits in a synchronised call.
#pragma once

#include "core/Monitors.h"
#include "core/WallFiles.h"

#include <functional>
#include <string>
#include <vector>

class TDownLoadFiles;

// The rotation list and the position in it (-1 for none). The navigator bar
// creates WallFiles and sets FileIndex to 0 when it is created, and frees
// the list when it closes; only the main thread touches either.
extern TWallFiles* WallFiles;
extern int FileIndex;

// The group key of an entry whose files came from one wallpaper-list entry:
// GroupType, ":", GroupId (subject 123 of the latest subjects is "1:123").
std::string RotationGroupKey(const TWallFileInfo& entry);
// The key that stands for no group.
inline constexpr const char* NoGroupKey = "-";

// True when the file exists and can be opened for reading right now (it is
// opened and closed again at once). A folder is not readable in this sense.
bool IsReadablePicture(const std::string& fileName);
// True for the pictures a folder entry contributes: a picture format this
// system has a decoder for (core/PictureCodec.h), by its extension.
bool IsRotationPicture(const std::string& fileName);

// What makes the desktop show a picture. utils.dll's ChangeWallpaper unless
// replaced; tests replace it so they can watch the calls without touching
// the real desktop.
using TWallpaperSetter = std::function<void(const std::string& fileName)>;
// Installs setter and returns the one it replaces; an empty setter puts
// utils.dll's back.
TWallpaperSetter SetWallpaperSetter(TWallpaperSetter setter);

// With several monitors (see core/Monitors.h) every step shows one picture
// on each: the primary keeps the position above, monitor 2, 3, ... keep
// their own in "fileindex.ini" and take the same step from there (a jump to
// an album puts them on the album's next pictures), each in the size that
// fits it. The monitors are listed anew at each step, so a screen added,
// removed or changed takes part from the next change on. One monitor goes
// through the setter above exactly as it always did.
struct TMonitorPicture {
    RECT Rect{};              // virtual-screen pixels
    std::string FileName;     // GBK
};
using TMonitorWallpaperSetter = std::function<void(const std::vector<TMonitorPicture>& pictures)>;
// Installs the setter for several monitors (utils.dll's
// ChangeMonitorWallpapers unless replaced); an empty one puts that back.
TMonitorWallpaperSetter SetMonitorWallpaperSetter(TMonitorWallpaperSetter setter);

// Where a folder entry's pictures come from. The program's local folders
// (catalog/LocalPictures.h) install one that hands over what their thread
// has listed so far and keeps the entries up to date itself; without one a
// folder is listed on the spot, in the order the system lists it (tools and
// the rotation's own tests).
class TFolderSource {
public:
    virtual ~TFolderSource() = default;
    // A folder entry of the wallpaper list, in list order (a folder named
    // twice counts once). Appends the pictures to list now to pictures;
    // true when the entries the rotation list already holds for the folder
    // stay as they are.
    virtual bool Folder(const TWallPaper& paper, std::vector<std::string>& pictures) = 0;
    // The rebuild is over; groupKeys: the group key of every entry of the
    // wallpaper list, in order.
    virtual void Built(const std::vector<std::string>& groupKeys) = 0;
};
// Installs source (not owned) and returns the one it replaces; nullptr
// puts the on-the-spot listing back.
TFolderSource* SetFolderSource(TFolderSource* source);

// Whether a step may take an entry, asked before anything else; the
// default opens the file (IsReadablePicture). Local folders answer for
// their own pictures without touching a disk that may hang.
using TPictureCheck = std::function<bool(const TWallFileInfo& entry)>;
TPictureCheck SetPictureCheck(TPictureCheck check);

// What a step's pictures go through on their way to the setters above: the
// default shows them at once; local folders put a converted or copied file
// in the place of a picture the desktop cannot take as it is, and may show
// them later. show must be called on the main thread.
using TShowPictures = std::function<void(const std::vector<TMonitorPicture>& pictures)>;
using TPictureHandOn = std::function<void(std::vector<TMonitorPicture> pictures, TShowPictures show)>;
TPictureHandOn SetPictureHandOn(TPictureHandOn handOn);

// The list was changed in place (folder pictures came or went): moved[i] is
// the new index of what was entry i, -1 when it left. pos follows its
// picture (to the next one still there when it left); the shuffled order
// follows its pictures. Never changes the wallpaper.
void RotationEntriesMoved(const TWallFiles& list, const std::vector<int>& moved, int& pos);

// Rebuilds list from the manager's wallpaper list, subjects and downloaded
// subjects; the position is not touched. False (list as it was) when the
// new list could not be made.
bool BuildRotationList(TWallFiles& list, const TDownLoadFiles& manager);
// Rebuilds list and moves pos to the file that was current, or to 0 when
// that file is gone or there was none. Never changes the wallpaper.
bool RefreshRotationList(TWallFiles& list, const TDownLoadFiles& manager, int& pos);
// Index of the first entry named fileName; 0 when fileName is empty or not
// in the list.
int FindRotationPosition(const std::string& fileName, const TWallFiles& list);
// The end of the run of entries that share the group of the entry at begin
// (the list keeps a group's entries together), found by galloping: a folder
// of a hundred thousand pictures costs some twenty comparisons, not a walk
// through entries that lie all over memory.
int GroupRunEnd(const TWallFiles& list, int begin);

// The shuffled order (catalog/ShuffleOrder.h). While it is on,
// NextWallpaper and PreviousWallpaper follow it instead of the list's
// order, every picture shown is kept in it, and RefreshRotationList carries
// it over to the new list; it is stored in "fileindex.ini" beside the
// position at every step and read back for the same list after a restart.
// Off at start; the bar sets it from the settings. Turning it off forgets
// the order in memory (the stored one is read again when it comes back on).
void SetRotationShuffled(bool on);

// The steps. Each shows at most one picture, always one that was readable
// just before, and then stores its index in pos and in "fileindex.ini";
// true when a picture was shown. An unreadable file is passed over; when
// none qualifies nothing is shown and the file keeps its value.

// The next readable picture after pos, wrapping to the start. Shuffled: the
// next picture of the order.
bool NextWallpaper(const TWallFiles& list, int& pos);
// The readable picture before pos, wrapping to the end. Shuffled: the
// picture shown before, as long as the order remembers one.
bool PreviousWallpaper(const TWallFiles& list, int& pos);
// The first readable picture after the current group that belongs to
// another group.
bool NextGroup(const TWallFiles& list, int& pos);
// The readable picture nearest to the beginning of the previous group that
// has one.
bool PreviousGroup(const TWallFiles& list, int& pos);
// The first readable picture of the group with that key; pos unchanged when
// there is none.
bool ShowGroup(const std::string& key, const TWallFiles& list, int& pos);
// The picture at pos (0 when pos is outside the list), or the next readable
// one after it.
bool ShowCurrentWallpaper(const TWallFiles& list, int& pos);
