/*
 * Lists the desktop's monitors, drops those with empty rectangles and sorts the rest. The monitors
 * come from a process-wide lister when one is installed, otherwise from Windows through
 * SystemMonitors. SetMonitorLister swaps that shared lister, and VirtualScreen bounds any list.
 */
#include "core/Monitors.h"

#include <algorithm>
#include <utility>

namespace {

TMonitorLister& Lister()
{
    // Empty until SetMonitorLister installs one; that empty state selects the system's monitors.
    static TMonitorLister lister;
    return lister;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM found)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(monitor, &info)) {
        TMonitor entry;
        entry.Rect = info.rcMonitor;
        entry.Primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        reinterpret_cast<TMonitorList*>(found)->push_back(entry);
    }
    // TRUE keeps enumerating, so a monitor whose info cannot be read is only skipped.
    return TRUE;
}

} // namespace

TMonitorList SystemMonitors()
{
    TMonitorList monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

void SortMonitors(TMonitorList& monitors)
{
    std::stable_sort(monitors.begin(), monitors.end(), [](const TMonitor& a, const TMonitor& b) {
        // Primaries sort first; others at left -1920 and 1920 then order -1920, 1920.
        if (a.Primary != b.Primary) return a.Primary;
        if (a.Rect.left != b.Rect.left) return a.Rect.left < b.Rect.left;
        return a.Rect.top < b.Rect.top;
    });
}

TMonitorList ListMonitors()
{
    TMonitorList monitors = Lister() ? Lister()() : SystemMonitors();
    // Empty rectangles are no place to show a picture.
    monitors.erase(std::remove_if(monitors.begin(), monitors.end(),
                                  [](const TMonitor& m) { return m.Width() <= 0 || m.Height() <= 0; }),
                   monitors.end());
    if (monitors.empty()) {
        TMonitor only;
        // Nothing usable was reported, so the primary screen's size at the origin stands in.
        only.Rect = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        only.Primary = true;
        monitors.push_back(only);
    }
    SortMonitors(monitors);
    return monitors;
}

TMonitorLister SetMonitorLister(TMonitorLister lister)
{
    return std::exchange(Lister(), std::move(lister));
}

RECT VirtualScreen(const TMonitorList& monitors)
{
    if (monitors.empty()) return RECT{};
    // Seeding from the first rectangle keeps (0,0) out unless a monitor covers it.
    RECT all = monitors.front().Rect;
    for (const TMonitor& m : monitors) {
        all.left = std::min(all.left, m.Rect.left);
        all.top = std::min(all.top, m.Rect.top);
        all.right = std::max(all.right, m.Rect.right);
        all.bottom = std::max(all.bottom, m.Rect.bottom);
    }
    return all;
}
