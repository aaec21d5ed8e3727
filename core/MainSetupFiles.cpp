#include "core/MainSetupFiles.h"

void TMainSetupFiles::Assign(const TMainSetupFiles& other)
{
    Categorys.Assign(other.Categorys);
    Subjects.Assign(other.Subjects);
    DSubjects.Assign(other.DSubjects);
    Papers.Assign(other.Papers);
    CopyUser(User, other.User);
    CopyParas(Paras, other.Paras);
    Ads.Assign(other.Ads);
}
