// The records of the wallpaper library's data model, the two settings
// groups of the local state, and the screen-size vocabulary that subject
// and image records are indexed by. Texts are GBK byte strings; the
// attribute names the documents use are given where they differ from the
// member's name.
#pragma once

#include "core/WallCollection.h"

#include <array>
#include <string>
#include <string_view>

// Number of picture sizes in the screen-size table; also the number of
// digests an image carries (Total0 .. Total16).
constexpr int SizeCount = 17;

struct TWallSubject;

// The digests of one image's picture in each screen size, Total0 ..
// Total16; a size without one reads as the empty text. Packed in one text
// (its index, its length, its bytes each): a catalog offers a few sizes of
// its 17, and seventeen strings per image made a 5,000-subject catalog's
// model 95 MB, with the windows holding a second copy.
class TImageDigests {
public:
    static constexpr size_t size() { return SizeCount; }
    // The digest for size index i; empty when there is none.
    std::string operator[](size_t i) const;
    // Sets the digest for size index i (< size()); the empty text removes it.
    void Set(size_t i, const std::string& digest);
    bool operator==(const TImageDigests& other) const { return packed_ == other.packed_; }

private:
    std::string packed_;
};

// One catalog category.
struct TWallCategory {
    int Id = 0;
    std::string Desc;
    std::string Remark;
    // Category preset: a subject of it that is new in the catalog is
    // selected for download and put on the wallpaper list (local "N").
    bool AutoDownload = false;
};

// One picture of a subject.
struct TWallImage {
    TWallSubject* Subject = nullptr;   // the subject whose Images holds it; not owned
    int No = 0;                        // picture number, the key of image lookups
    std::string Desc;
    std::string Remark;
    std::string FileName;
    // MD5 digest (32 lower-case hex digits) of the picture in each screen size.
    TImageDigests Total;
    std::string CRC;
    // The file is present and its digest equals Total[Subject->Size] (local "D").
    bool Downloaded = false;
};

// The images of one subject.
class TWallImages : public TWallList<TWallImage> {
public:
    // First image whose No is no, nullptr when none.
    TWallImage* FindByNo(int no) const;
};

// Every field of a subject apart from its images. Kept apart so that the
// subject's deep copy copies all of them without naming each one.
struct TWallSubjectFields {
    int Id = 0;                 // the key of every lookup
    std::string Desc;           // title; also its name on the wallpaper list
    std::string Remark;
    int Category = 0;
    std::string Total;          // MD5 digest of the preview picture
    int Counts = 0;             // number of pictures as the catalog states it
    std::string Date;
    std::string LocalPath;      // folder of its files below the download folders
    std::string FileName;       // file name of the preview picture
    std::string GoURL;          // web address shown as a link
    std::string SizeType;
    std::string SizeList;       // sizes offered: "WxH" items joined by ","
    std::string Author;
    std::string CRC;
    std::string WebPath;        // folder of its pictures on the web server
    bool Marked = false;        // selected for download (local "N")
    int Size = -1;              // chosen screen-size index, -1 for none
    bool Downloaded = false;    // preview present with digest Total (local "D")
    bool InWallList = false;    // on the current wallpaper list (local "S")
};

// One subject (album). It owns its images; a copy is deep, and the copied
// images point to the copy.
struct TWallSubject : TWallSubjectFields {
    TWallImages Images;

    TWallSubject() = default;
    TWallSubject(const TWallSubject& other);
    TWallSubject& operator=(const TWallSubject& other);
};

// One entry of the current wallpaper list.
struct TWallPaper {
    // '0' a folder the user chose, '1' a subject of the latest-subjects
    // list, '2' a subject of the downloaded-subjects list.
    char Type = '\0';
    std::string Id;     // '0': the folder path; '1', '2': the subject's Id in decimal
    std::string Name;   // '0': the name the user sees; '1', '2': the subject's Desc
    char HasSub = '\0'; // '0': 'Y' with subfolders, 'N' without
};

// One picture file of the flat rotation list.
struct TWallFileInfo {
    std::string FileName;   // full path
    std::string GroupId;    // Id of the wallpaper-list entry that produced it
    char GroupType = '\0';  // Type of that entry
    // For a subject's picture: the sizes the subject offers and the one
    // FileName holds, so another monitor can pick its own; empty and -1
    // for a local folder's file.
    std::string SizeList;
    int Size = -1;
};

// One advertisement line of the main window.
struct TWallAd {
    std::string Text;
    std::string URL;    // opened on click
};

// One program file of the newest program version.
struct TWallLastVer {
    std::string FileName;   // plain name (the served "Id" decoded)
    std::string Total;
    std::string Totalxyz;   // MD5 digest of the file's container as served
    std::string URL;        // download address of the container
    // The container is in the local update folder with digest Totalxyz.
    bool Ready = false;
};

// One entry of the catalog summary's server list.
struct TWallServer {
    std::string IP;
    int Timeout = 0;
};

// Settings group "WallUser"; only loaded, copied and saved.
class TWallUser {
public:
    bool FlagA = false;     // "A"
    std::string TextB;      // "B", kept in encoded form in the document
    bool FlagC = false;     // "C"
    std::string TextD;      // "D"
};

// Settings group "WallParas": wallpaper change and slideshow. A new object
// is all zero and empty; the local-state reader sets the defaults.
class TWallParas {
public:
    bool Change = false;        // change the desktop wallpaper automatically
    int Hour = 0;               // change period
    int Minute = 0;
    int Second = 0;
    std::string Option;
    std::string WallTypes;      // the desktop's shape class (see ShapeClass)
    std::string DownloadPath;   // the user's download folder, empty for the standard one
    bool PlayMusic = false;     // background music in the slideshow
    char MusicType = '\0';      // '1' the standard music file, '2' the user's
    std::string MusicFile;
    bool SpecialStyle = false;  // transition effects in the slideshow
    bool PlayRecycle = false;   // the slideshow loops
    int Interval = 0;           // slideshow seconds per picture
    std::string ServerIP;
    // Newer settings, which older versions neither read nor keep.
    bool PauseOnBattery = false;   // no automatic change on battery with battery saver on
    bool Shuffle = false;          // the rotation shows the list in a random order, each picture once a round
    bool PauseOnMetered = false;   // pictures wait for a connection that is not metered
    bool Fade = false;             // a wallpaper change fades in where Windows can
};

// Copy every member of source into target.
void CopyUser(TWallUser& target, const TWallUser& source);
void CopyParas(TWallParas& target, const TWallParas& source);

// Index of a size text ("1024x768") in the screen-size table, -1 when it is
// not there. Exact comparison.
int SizeIndex(std::string_view text);
// The table's text for index 0 .. 16, empty for any other index.
std::string SizeText(int index);
// Splits "WxH" at its first "x"; a side that is not a decimal number reads
// as 0. False (and 0, 0) when the text has no "x".
bool ParseSize(std::string_view text, int& width, int& height);

// The screen-size index to download for a subject's SizeList on a screen of
// the given size: the screen's own size if offered, else the same shape not
// wider, else the widest not wider, else the nearest width, else the first
// item. -1 when nothing fits the table.
int BestSize(std::string_view sizeList, int screenWidth, int screenHeight);
// The same for the primary screen.
int BestSize(std::string_view sizeList);

// Shape class of a desktop of the given size: "1", "1*", ">", "2", "2*",
// "3", "3*", "4", "4*" or "<".
std::string ShapeClass(int width, int height);
// The shape class; with mode "1" folded to "1" (classes 1 and 2), "2"
// (classes 3 and 4) or "*" (anything else).
std::string WallTypesDefault(std::string_view mode, int width, int height);
// The same for the whole virtual desktop.
std::string WallTypesDefault(std::string_view mode);
