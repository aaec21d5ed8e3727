/*
 * Finds the desktop's icon view two child levels below Progman, and a running bar window inside
 * it.
 */
#include "shell/Desktop.h"

HWND DesktopIconView()
{
    const HWND progman = ::FindWindowW(L"Progman", nullptr);
    const HWND defView = progman ? ::GetWindow(progman, GW_CHILD) : nullptr;
    return defView ? ::GetWindow(defView, GW_CHILD) : nullptr;
}

HWND FindRunningNavigator()
{
    // With a null parent FindWindowExW searches the top-level windows.
    return ::FindWindowExW(DesktopIconView(), nullptr, L"TFmNavigator", L"FmNavigator");
}
