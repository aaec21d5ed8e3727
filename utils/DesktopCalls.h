// What utils.dll asks of Windows to show a wallpaper, one call per way.
// On Windows 7 and later the desktop's own interfaces fade the new picture
// in, as Windows' slideshow does; they live in the desktop's process, and
// Wine has only stubs of them, so tests put recorders in their place. Not
// exported: tests reach it through the static build of the library.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct TDesktopCalls {
    // Windows' "show animations in Windows" (SPI_GETCLIENTAREAANIMATION).
    std::function<bool()> AnimationsOn;
    // One picture through IActiveDesktop, applied so that it fades in; false
    // with nothing set when the interface refuses. style: WPSTYLE_*.
    std::function<bool(const std::wstring& picture, DWORD style)> FadeOne;
    // Each monitor's picture through IDesktopWallpaper (Windows 8 and
    // later), which fades; false with nothing set when it cannot.
    std::function<bool(const std::vector<RECT>& monitors, const std::vector<std::wstring>& pictures)> FadeEach;
    // The plain system call (SPI_SETDESKWALLPAPER): the picture is there at once.
    std::function<BOOL(const std::wstring& picture)> Plain;
};

// Installs calls (an empty member leaves that call as it is) and returns
// all the ones in place before, to be put back.
TDesktopCalls SetDesktopCalls(TDesktopCalls calls);
