#include "shell/DoBetween.h"

#include "catalog/LocalPictures.h"
#include "catalog/Rotation.h"
#include "core/MeetingPlace.h"
#include "core/comm.h"
#include "shell/DialogLauncher.h"
#include "shell/main.h"
#include "shell/navigator.h"

namespace {

TFmMain* ShownMainWindow()
{
    return IsFormShown("TFmMain") ? FmMain : nullptr;
}

const TWallSubjects* SubjectsOf(char list)
{
    if (!MainSetupFiles) return nullptr;
    return list == '1' ? &MainSetupFiles->Subjects : &MainSetupFiles->DSubjects;
}

HWND ListOf(const TFmMain& main, char list)
{
    return list == '1' ? main.ListTitle : main.ListDownloadSubject;
}

// Shows the downloads page with its last subject selected.
void ShowLastDownload(TFmMain& main)
{
    main.SetActivePage(TFmMain::SheetDownload);
    const int count = TFmMain::ItemCount(main.ListDownloadSubject);
    if (count > 0) main.SelectItem(main.ListDownloadSubject, count - 1);
}

// Every open window and dialog shows the model that was just handed over
// (each keeps its pending edits by Id). Dialogs that are not open are
// skipped by their refresh entries.
void RefreshOpenWindows()
{
    if (TFmMain* main = ShownMainWindow()) main->RefreshLists();
    RefreshCategorySetup();
    RefreshPaperList();
    RefreshSetupDialog();
}

} // namespace

void TDoBetween::SetupLoaded()
{
    // The automatic change starts here for the first time.
    if (FmNavigator) FmNavigator->ApplyTimerSettings();
    RefreshOpenWindows();
}

void TDoBetween::ParasChanged()
{
    if (FmNavigator) FmNavigator->ApplyTimerSettings();
    // The bar's switch may change a setting the open dialog shows.
    RefreshSetupDialog();
}

void TDoBetween::SubjectDownloaded(char list, int subjectId)
{
    TFmMain* main = ShownMainWindow();
    if (!main) return;
    const TWallSubjects* subjects = SubjectsOf(list);
    if (!subjects || !subjects->FindById(subjectId)) return;
    // Only the subject on show gets its new preview at once.
    const HWND view = ListOf(*main, list);
    const int selected = TFmMain::SelectedItem(view);
    const TWallSubject* shown = TFmMain::ItemSubject(view, selected);
    if (!shown || shown->Id != subjectId) return;
    main->UpdateItem(view, selected, true, true);
    // The panel belongs to the page in front; a preview of the other page's
    // subject waits until that subject is chosen there.
    if (view == main->ActiveList()) main->ShowSubject(view, selected);
}

void TDoBetween::ImageDownloaded(char list, int subjectId, int no)
{
    TFmMain* main = ShownMainWindow();
    if (!main) return;
    const TWallSubjects* subjects = SubjectsOf(list);
    const TWallImage* image = subjects ? subjects->FindImage(subjectId, no) : nullptr;
    if (!image || !image->Subject) return;
    const HWND view = ListOf(*main, list);
    for (int i = 0; i < TFmMain::ItemCount(view); ++i)
        if (TFmMain::ItemSubject(view, i) == image->Subject) main->UpdateItem(view, i, true, true);
}

void TDoBetween::CatalogChanged()
{
    RefreshOpenWindows();
}

void TDoBetween::RotationReady()
{
    // This sets the wallpaper at start, whatever the automatic change says.
    const auto restore = [] {
        if (WallFiles) ShowCurrentWallpaper(*WallFiles, FileIndex);
        if (FmNavigator) FmNavigator->UpdateCaption();
    };
    // The stored position counts the local folders' pictures, which come
    // from their own thread: it waits for them (a moment with a kept
    // index), a limited time at most.
    if (LocalPictures && !LocalPictures->Ready()) LocalPictures->WhenReady(restore);
    else restore();
}

void TDoBetween::DownloadsChanged()
{
    RefreshPaperList();
    if (TFmMain* main = ShownMainWindow()) {
        main->RefreshLists();
        ShowLastDownload(*main);
        ::SetForegroundWindow(main->Handle());
        if (::IsIconic(main->Handle())) ::ShowWindow(main->Handle(), SW_RESTORE);
        return;
    }
    // Made here, its creation fills the lists; the worker waits meanwhile.
    TFmMain* main = TFmMain::Make();
    if (!main) return;
    ShowLastDownload(*main);
    ::ShowWindow(main->Handle(), SW_SHOWNORMAL);
}
