/*
 * Copies or exchanges the model one field at a time: the lists by their own Assign and Swap, User
 * and Paras by CopyUser, CopyParas or std::swap, and the folder string directly.
 */
#include "core/MainSetupFiles.h"

#include <utility>

void TMainSetupFiles::Assign(const TMainSetupFiles& other)
{
    Categorys.Assign(other.Categorys);
    Subjects.Assign(other.Subjects);
    DSubjects.Assign(other.DSubjects);
    Papers.Assign(other.Papers);
    CopyUser(User, other.User);
    CopyParas(Paras, other.Paras);
    Ads.Assign(other.Ads);
    DownloadDir = other.DownloadDir;
}

void TMainSetupFiles::Swap(TMainSetupFiles& other)
{
    Categorys.Swap(other.Categorys);
    Subjects.Swap(other.Subjects);
    DSubjects.Swap(other.DSubjects);
    Papers.Swap(other.Papers);
    std::swap(User, other.User);
    std::swap(Paras, other.Paras);
    Ads.Swap(other.Ads);
    DownloadDir.swap(other.DownloadDir);
}
