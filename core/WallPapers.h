// The current wallpaper list: folders and subjects the rotation walks.
#pragma once

#include "core/WallClass.h"

#include <string>

class TWallPapers : public TWallList<TWallPaper> {
public:
    using TWallList::Assign;
    // Frees the entry if this list holds it.
    using TWallList::Delete;
    // Frees the entry at index; a bad index is ignored.
    using TWallList::DeleteAt;

    // First entry with exactly that Type and Id, nullptr when none.
    TWallPaper* Find(char type, const std::string& id) const
    {
        return FindFirst([type, &id](const TWallPaper& p) { return p.Type == type && p.Id == id; });
    }
};
