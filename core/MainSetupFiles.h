// One complete model of the wallpaper library: the catalog, the user's
// choices and settings. The worker and the windows each keep one; data
// passes between them only by Assign and the settings copies.
//
// The windows' copy (MainSetupFiles) is replaced, in whole or in part,
// whenever the worker hands a new model over: at the first settings load,
// after a catalog change, after a guide file and when a downloaded subject
// is deleted. Any message loop may run such a delivery: a modal dialog, a
// question box, a menu. Hence the rule for every window and dialog:
//
//   - A category, subject or wallpaper entry is referred to by its Id (for
//     an entry, its Type and Id), never by a pointer or a row number kept
//     across a message loop. After each delivery the record is looked up
//     again; one that left the model is gone for the window too.
//   - Every open window and dialog shows the new model when the part it
//     shows was replaced. Its pending edits stay, by Id, where the record
//     still exists, and are dropped where it left.
//   - A question's action looks its record up again after the answer.
//   - What the main thread needs of the worker's side (the picture store's
//     folder and the like) reaches it in this model, with the hand-over.
#pragma once

#include "core/WallAds.h"
#include "core/WallCategorys.h"
#include "core/WallClass.h"
#include "core/WallPapers.h"
#include "core/WallSubjects.h"

#include <string>

class TMainSetupFiles {
public:
    TWallCategorys Categorys;
    TWallSubjects Subjects;    // the latest subjects of the catalog
    TWallSubjects DSubjects;   // the downloaded subjects
    TWallPapers Papers;        // the current wallpaper list
    TWallUser User;
    TWallParas Paras;
    TWallAds Ads;
    // The picture store this model's files lie in (trailing backslash).
    // Settled by the worker at start-up; the windows read their copy,
    // never the worker's DownloadDir. Empty until the first hand-over.
    std::string DownloadDir;

    TMainSetupFiles() = default;
    TMainSetupFiles(const TMainSetupFiles&) = delete;
    TMainSetupFiles& operator=(const TMainSetupFiles&) = delete;

    // Makes this a deep copy of other.
    void Assign(const TMainSetupFiles& other);
    // Exchanges the whole content with other; nothing is copied.
    void Swap(TMainSetupFiles& other);
};
