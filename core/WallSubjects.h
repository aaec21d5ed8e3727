// A list of subjects: the catalog's latest subjects or the downloaded ones.
#pragma once

#include "core/WallClass.h"

class TWallSubjects : public TWallList<TWallSubject> {
public:
    // Deep copies: each copied image points to its copied subject.
    using TWallList::Assign;
    // Frees the subject with its images if this list holds it.
    using TWallList::Delete;

    // First subject with that Id, nullptr when none.
    TWallSubject* FindById(int id) const;
    // Image numbered no of the first subject with that Id; nullptr when
    // either is missing.
    TWallImage* FindImage(int subjectId, int no) const;
};
