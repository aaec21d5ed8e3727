// The catalog's categories.
#pragma once

#include "core/WallClass.h"

class TWallCategorys : public TWallList<TWallCategory> {
public:
    using TWallList::Assign;

    // First category with that Id, nullptr when none.
    TWallCategory* FindById(int id) const
    {
        return FindFirst([id](const TWallCategory& c) { return c.Id == id; });
    }
};
