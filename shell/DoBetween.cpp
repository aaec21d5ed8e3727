#include "shell/DoBetween.h"

#include "catalog/Rotation.h"
#include "core/comm.h"
#include "shell/main.h"
#include "shell/navigator.h"

namespace {

TFmMain* ShownMainWindow()
{
    return IsFormShown("TFmMain") ? FmMain : nullptr;
}

} // namespace

void TDoBetween::SetupLoaded()
{
    // The automatic change starts here for the first time.
    if (FmNavigator) FmNavigator->ApplyTimerSettings();
    if (TFmMain* main = ShownMainWindow()) main->RefreshLists();
}

void TDoBetween::ParasChanged()
{
    if (FmNavigator) FmNavigator->ApplyTimerSettings();
}

void TDoBetween::SubjectDownloaded(char list, int subjectId)
{
    if (TFmMain* main = ShownMainWindow()) main->SubjectDownloaded(list, subjectId);
}

void TDoBetween::ImageDownloaded(char list, int subjectId, int no)
{
    if (TFmMain* main = ShownMainWindow()) main->ImageDownloaded(list, subjectId, no);
}

void TDoBetween::CatalogChanged()
{
    if (TFmMain* main = ShownMainWindow()) main->RefreshLists();
}

void TDoBetween::RotationReady()
{
    // This sets the wallpaper at start, whatever the automatic change says.
    if (WallFiles) ShowCurrentWallpaper(*WallFiles, FileIndex);
    if (FmNavigator) FmNavigator->UpdateCaption();
}

void TDoBetween::DownloadsChanged()
{
    TFmMain::OpenOnDownloads();
}
