// Windows' high-contrast themes. Where the program draws for itself (the
// bar, the list's progress cell and check boxes, the links) it uses the
// system's colours while one is on, and follows a change of theme while it
// runs (WM_SYSCOLORCHANGE, WM_SETTINGCHANGE).
#pragma once

#include <windows.h>
#include <functional>

namespace ui {

// Whether a high-contrast theme is on: SPI_GETHIGHCONTRAST unless a test
// answers instead.
bool HighContrast();
using THighContrastQuery = std::function<bool()>;
// Installs query and returns the one it replaces; an empty one puts the
// system's back.
THighContrastQuery SetHighContrastQuery(THighContrastQuery query);

// True for a message after which colours may have changed: the system
// colours, or a setting change that names high contrast (or names nothing,
// as older programs send it).
bool ColoursMayHaveChanged(UINT msg, WPARAM wParam);

} // namespace ui
