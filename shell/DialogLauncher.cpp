// The main window's way into the dialogs.
#include "shell/DialogLauncher.h"

#include "core/comm.h"
#include "dialogs/CategorySetup.h"
#include "dialogs/PaperList.h"
#include "dialogs/Setup.h"
#include "dialogs/ShowImages.h"
#include "shell/main.h"

// Each entry forwards to the dialog's own run or refresh function.
void ShowSlideshow(HWND owner, const std::vector<std::string>& pictures)
{
    RunSlideshow(owner, pictures);
}

void ShowSetupDialog()
{
    // The main window owns the dialog while it exists and has a handle; otherwise the bar window
    // NavigatorWindow does.
    RunSetupDialog(FmMain && FmMain->Handle() ? FmMain->Handle() : NavigatorWindow);
}

bool ShowPaperList(HWND owner)
{
    return RunPaperList(owner);
}

void ShowCategorySetup(HWND owner)
{
    RunCategorySetup(owner);
}

void RefreshPaperList()
{
    RefreshOpenPaperList();
}

void RefreshCategorySetup()
{
    RefreshOpenCategorySetup();
}

void RefreshSetupDialog()
{
    RefreshOpenSetupDialog();
}
