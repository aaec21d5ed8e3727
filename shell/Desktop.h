// Where the bar lives: the desktop's icon view.
#pragma once

#include <windows.h>

// The first child of the first child of the "Progman" window; nullptr when
// there is no such window (the bar is then top-level).
HWND DesktopIconView();

// The bar window of a running instance inside the icon view (or among the
// top-level windows when there is none), visible or not; nullptr if none.
HWND FindRunningNavigator();
