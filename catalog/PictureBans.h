// The pictures the user never wants to see again ("不再显示此图片"), kept in
// a file of their own in the data folder. A picture of an album is known
// by its album's number and its file name, so the ban holds whichever list
// the album is on, in whatever size, also after the album is put on the
// wallpaper list again; a picture of a local folder by its full path, in
// any letter case. Deleting an album takes its bans along.
//
// Main thread only.
#pragma once

#include "core/WallClass.h"

#include <string>
#include <unordered_set>
#include <vector>

struct TPictureBan {
    char Kind = 'F';       // 'A' a picture of an album, 'F' a file of a local folder
    int SubjectId = 0;     // 'A'
    std::string Name;      // 'A': the picture's file name; 'F': its full path (GBK)
};

class TPictureBans {
public:
    // file: where the bans are kept; read at once (a missing or damaged
    // file holds no ban).
    explicit TPictureBans(std::string file);

    bool Has(const TWallFileInfo& entry) const;
    // Bans the entry's picture and writes the file; false when the entry
    // names no picture.
    bool Add(const TWallFileInfo& entry);
    // Takes the ban back (the same picture, any letter case).
    bool Remove(const TPictureBan& ban);
    // The album was deleted: its bans go too.
    void ForgetSubject(int subjectId);
    const std::vector<TPictureBan>& List() const { return bans_; }

    // The ban that would hold the entry's picture; false for an entry of
    // no album or folder.
    static bool BanOf(const TWallFileInfo& entry, TPictureBan& ban);

private:
    static std::string KeyOf(const TPictureBan& ban);
    void Load();
    bool Save() const;

    std::string file_;
    std::vector<TPictureBan> bans_;
    std::unordered_set<std::string> keys_;
};
