// The dialogs and the slideshow the main window opens. Each call creates
// its window for the one run, shows it modally and frees it afterwards;
// while a dialog is shown, its Refresh entry reaches it.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// Plays the picture files full-screen; callers pass existing files only and
// never an empty list.
void ShowSlideshow(HWND owner, const std::vector<std::string>& pictures);
// The settings dialog, owned by the application.
void ShowSetupDialog();
// The wallpaper list dialog; true when it was closed with OK.
bool ShowPaperList(HWND owner);
// The category presets dialog.
void ShowCategorySetup(HWND owner);

// The open wallpaper list / category presets dialog shows the windows'
// model again after it changed; nothing when the dialog is not open.
void RefreshPaperList();
void RefreshCategorySetup();
// The open settings dialog shows the windows' settings again.
void RefreshSetupDialog();
