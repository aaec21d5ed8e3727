// The flat rotation list: one entry per picture file, in wallpaper-list
// order.
#pragma once

#include "core/WallClass.h"

#include <string>

class TWallFiles : public TWallList<TWallFileInfo> {
public:
    // Index of the first entry whose FileName is exactly fileName, -1 when
    // none.
    int IndexOf(const std::string& fileName) const
    {
        for (int i = 0; i < Count(); ++i)
            if (Get(i)->FileName == fileName) return i;
        return -1;
    }

    // Empties the list without freeing: the records go to the caller, who
    // moves them into another list.
    [[nodiscard]] Records Detach() { return TWallList::Detach(); }
    // Takes these records as the whole list; the ones it held are freed.
    void Replace(Records records) noexcept { TWallList::Replace(std::move(records)); }
};
