// One complete model of the wallpaper library: the catalog, the user's
// choices and settings. The worker and the windows each keep one; data
// passes between them only by Assign and the settings copies.
#pragma once

#include "core/WallAds.h"
#include "core/WallCategorys.h"
#include "core/WallClass.h"
#include "core/WallPapers.h"
#include "core/WallSubjects.h"

class TMainSetupFiles {
public:
    TWallCategorys Categorys;
    TWallSubjects Subjects;    // the latest subjects of the catalog
    TWallSubjects DSubjects;   // the downloaded subjects
    TWallPapers Papers;        // the current wallpaper list
    TWallUser User;
    TWallParas Paras;
    TWallAds Ads;

    TMainSetupFiles() = default;
    TMainSetupFiles(const TMainSetupFiles&) = delete;
    TMainSetupFiles& operator=(const TMainSetupFiles&) = delete;

    // Makes this a deep copy of other.
    void Assign(const TMainSetupFiles& other);
    // Exchanges the whole content with other; nothing is copied.
    void Swap(TMainSetupFiles& other);
};
