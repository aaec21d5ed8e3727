// Until the dialogs exist these calls only leave a trace line: the main
// window already calls them where the dialogs belong.
#include "shell/DialogLauncher.h"

#include "core/comm.h"

void ShowSlideshow(HWND, const std::vector<std::string>& pictures)
{
    Trace("Slideshow: " + std::to_string(pictures.size()) + " pictures");
}

void ShowSetupDialog()
{
    Trace("Setup dialog");
}

bool ShowPaperList(HWND)
{
    Trace("Wallpaper list dialog");
    return false;
}

void ShowCategorySetup(HWND)
{
    Trace("Category presets dialog");
}

void RefreshPaperList() {}

void RefreshCategorySetup() {}
