// The advertisement lines of the main window.
#pragma once

#include "core/WallClass.h"

class TWallAds : public TWallList<TWallAd> {
public:
    int Interval = 0;   // seconds between two lines

    // Copies the lines and Interval.
    void Assign(const TWallAds& other)
    {
        TWallList::Assign(other);
        Interval = other.Interval;
    }
};
