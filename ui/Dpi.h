// The one scaling rule of the program's windows: layouts and artwork are
// written for 96 dots an inch and grow with the DPI of the monitor a window
// is on. The program is per-monitor aware: a window moved to a monitor of
// another DPI gets WM_DPICHANGED and lays itself out again.
#pragma once

#include <windows.h>

namespace ui {

constexpr int BaseDpi = 96;

// The DPI the system gives new windows: the screen DC's LOGPIXELSY.
int SystemDpi();
// The DPI of the window's monitor: GetDpiForWindow where the system has it
// (Windows 10 1607 and later; looked up at run time, Windows 7 and 8 lack
// it), else the LOGPIXELSY of the window's DC. 96 for no window.
int DpiOf(HWND wnd);
// A length of the 96-DPI layout at dpi.
inline int Scale(int value, int dpi) { return ::MulDiv(value, dpi, BaseDpi); }
// The system's small-icon size (tray, title bar) at dpi.
int SmallIconSize(int dpi);

// What a window that lays itself out by rule does on WM_DPICHANGED: every
// control below it moves and grows by toDpi/fromDpi and gets its font at
// the new size; then the window takes the rectangle the system suggests
// (lParam of WM_DPICHANGED), when given.
void RescaleChildren(HWND wnd, int fromDpi, int toDpi);
void TakeSuggestedRect(HWND wnd, const RECT* suggested);
// Sizes a window, keeping its place, so its client area is width x height.
void FitClient(HWND wnd, int width, int height);

} // namespace ui
