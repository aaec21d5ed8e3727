// The monitors of the desktop, in the order the program numbers them:
// the primary first (monitor 1, the one every single-screen setting is
// about), then the others from left to right, top to bottom. Rectangles
// are in virtual-screen pixels, so a monitor left of or above the primary
// has a negative origin.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

struct TMonitor {
    RECT Rect{};
    bool Primary = false;
    int Width() const { return Rect.right - Rect.left; }
    int Height() const { return Rect.bottom - Rect.top; }
};

using TMonitorList = std::vector<TMonitor>;
using TMonitorLister = std::function<TMonitorList()>;

// The monitors as the lister in place reports them, put in program order.
// Never empty: when the lister finds none, the primary screen's size at
// the origin stands for one monitor.
TMonitorList ListMonitors();
// Installs lister and returns the one it replaces; an empty lister puts
// the system's back. Tests list made-up monitors through it.
TMonitorLister SetMonitorLister(TMonitorLister lister);
// What Windows reports now, in no particular order.
TMonitorList SystemMonitors();
// Primary first, then by left edge, then by top edge.
void SortMonitors(TMonitorList& monitors);
// The smallest rectangle holding every monitor; empty for none.
RECT VirtualScreen(const TMonitorList& monitors);
