/*
 * Looks up subjects by Id through FindFirst, so the first match wins, and images by number within
 * that subject.
 */
#include "core/WallSubjects.h"

TWallSubject* TWallSubjects::FindById(int id) const
{
    return FindFirst([id](const TWallSubject& s) { return s.Id == id; });
}

TWallImage* TWallSubjects::FindImage(int subjectId, int no) const
{
    const TWallSubject* subject = FindById(subjectId);
    return subject ? subject->Images.FindByNo(no) : nullptr;
}
