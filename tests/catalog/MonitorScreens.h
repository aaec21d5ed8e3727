// Made-up monitors for the tests that list them through the monitor seam.
#pragma once

#include "core/Monitors.h"

inline TMonitor Screen(int left, int top, int width, int height, bool primary = false)
{
    TMonitor m;
    m.Rect = RECT{left, top, left + width, top + height};
    m.Primary = primary;
    return m;
}

// The primary monitor of every layout: 1024 x 768 at the origin.
inline const TMonitor Primary = Screen(0, 0, 1024, 768, true);
