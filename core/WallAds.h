// The advertisement lines of the main window.
#pragma once

#include "core/WallClass.h"

#include <utility>

class TWallAds : public TWallList<TWallAd> {
public:
    int Interval = 0;   // seconds between two lines

    // Copies the lines and Interval.
    void Assign(const TWallAds& other)
    {
        TWallList::Assign(other);
        Interval = other.Interval;
    }
    // Exchanges the lines and Interval: a hand-over that swaps the lists
    // must not leave the rotation of the lines without its period.
    void Swap(TWallAds& other)
    {
        TWallList::Swap(other);
        std::swap(Interval, other.Interval);
    }
};
