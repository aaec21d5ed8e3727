/*
 * Runs a small layered bar, drawn from face_, that steers the wallpaper rotation, with a second
 * background window behind it that is moved, shaped and repainted along with it. FormCreate builds
 * the run's shared objects (WallFiles, FileIndex, MainSetupFiles, the local pictures) before it
 * starts the worker, then adds the tray icon and the Ctrl+Alt hot keys. A window timer and the
 * manual buttons step FileIndex through WallFiles and refresh the caption. Mouse, keyboard, tray
 * menu and accessibility requests all end in ClickPicture or the same click handlers. FormClose,
 * reached through WM_DESTROY, stops the worker and local pictures before the objects they use are
 * deleted.
 */
#include "shell/navigator.h"

#include "catalog/FileIndex.h"
#include "catalog/LocalPictures.h"
#include "catalog/Planning.h"
#include "catalog/Rotation.h"
#include "core/Language.h"
#include "core/MeetingPlace.h"
#include "core/MyFunc.h"
#include "core/Protocol.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "shell/Application.h"
#include "shell/ChangePause.h"
#include "shell/Desktop.h"
#include "shell/DoBetween.h"
#include "shell/HandOff.h"
#include "shell/LocalPicturesWindow.h"
#include "shell/Messages.h"
#include "shell/bk.h"
#include "shell/main.h"
#include "ui/Contrast.h"
#include "utils/utils.h"

#include <commctrl.h>

#include <algorithm>

// The one navigator of the run. It is set outside this file; here it is only declared.
TFmNavigator* FmNavigator = nullptr;

namespace {

// The timer id under which WM_TIMER reaches TimerTimer, and which StopTimer kills.
constexpr UINT_PTR ChangeTimer = TFmNavigator::ChangeTimerId;
// Command ids for the tray menu. Album entries of the popup menu take IdAlbumFirst plus their
// index, so they never collide with the fixed ids below it.
enum MenuId : UINT {
    IdMenuSetup = 101,
    IdMenuNavigator,
    IdMenuClearWallpaper,
    IdMenuExit,
    IdMenuHidePicture,
    IdMenuFavouritePicture,
    IdMenuOpenPictureFolder,
    IdAlbumFirst = 1000
};
// "显示导航条": the bar takes the keyboard.
constexpr UINT IdMenuShowBar = 120;

// Falls back to a default-constructed TLanguage while the global Language is not yet set, so menu
// texts can be built at any time.
std::string LanguageText(int row)
{
    return Language ? Language->Text(row) : TLanguage().Text(row);
}

// The keys of Ctrl+Alt+P, N and C, in the order of their atoms.
constexpr UINT HotKeyKeys[3] = {'P', 'N', 'C'};
// OnHotKey compares the low word of WM_HOTKEY's lParam with exactly this pair, so Ctrl+Alt+Shift+P
// does not count.
constexpr UINT HotKeyModifiers = MOD_ALT | MOD_CONTROL;

// How often a change that had to wait looks again whether it may happen.
constexpr UINT WaitingInterval = 1000;

// The default fade setter, which passes the setting straight to SetWallpaperFade.
void FadeThroughUtils(bool on)
{
    ::SetWallpaperFade(on ? TRUE : FALSE);
}

// A function-local static, built on first use, that ApplyTimerSettings calls and SetFadeSetter
// replaces.
TFadeSetter& FadeSetter()
{
    // Starts as the default that goes through SetWallpaperFade.
    static TFadeSetter setter = FadeThroughUtils;
    return setter;
}

} // namespace

// Swaps in a new fade setter and returns the old one so a caller can put it back; an empty setter
// restores FadeThroughUtils rather than leaving an empty function to be called.
TFadeSetter SetFadeSetter(TFadeSetter setter)
{
    TFadeSetter before = std::move(FadeSetter());
    FadeSetter() = setter ? std::move(setter) : TFadeSetter(FadeThroughUtils);
    return before;
}

TFmNavigator::TFmNavigator() = default;
TFmNavigator::~TFmNavigator() = default;

// Keeps the background window and the first argument for FormCreate and the worker, then creates
// the bar at the background's top-left corner with face_'s size. On any failure it returns false
// before FormCreate runs, so nothing shared is built.
bool TFmNavigator::Create(TFmBk* background, const std::string& firstArgument)
{
    background_ = background;
    firstArgument_ = firstArgument;
    // The class is registered only once however many times Create is called.
    if (!RegisterClassOnce(L"TFmNavigator", 0, nullptr, nullptr)) return false;
    // Screen coordinates: the bar is still a top-level popup here, so no mapping is needed yet.
    RECT rc{};
    ::GetWindowRect(background->Handle(), &rc);
    // Owned by the background window so it always stays above it.
    if (!TWindow::Create(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"TFmNavigator", L"FmNavigator", WS_POPUP, rc.left,
                         rc.top, face_.Size().cx, face_.Size().cy, background->Handle()))
        return false;
    // face_ takes the window's DPI only once the window exists and dpi_ is known.
    face_.Dpi = dpi_;
    access_.Bind(hwnd_, this);
    FormCreate();
    return true;
}

// The steps run in this order because each needs what came before: the shape needs the final
// parent and position, the tray icon needs hwnd_, and the worker needs WallFiles, MainSetupFiles
// and the local pictures to exist before its first events arrive.
void TFmNavigator::FormCreate()
{
    face_.HighContrast = ui::HighContrast();
    ::SetLayeredWindowAttributes(hwnd_, 0, face_.HighContrast ? 255 : Opacity, LWA_ALPHA);
    // 1. The program lives on the desktop: no task-bar button.
    if (Application && Application->Handle()) {
        ::SetWindowLongPtrW(Application->Handle(), GWL_EXSTYLE, WS_EX_TOOLWINDOW);
        ::ShowWindow(Application->Handle(), SW_HIDE);
    }
    // 2. Into the desktop's icon view, over the background window.
    if (const HWND iconView = DesktopIconView()) {
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(hwnd_, iconView);
    }
    // After SetParent the bar is a child, so the background's screen rectangle is mapped into the
    // parent's client coordinates before the bar is placed over it.
    RECT rc{};
    ::GetWindowRect(background_->Handle(), &rc);
    // Mapping happens only when there is a parent and the bar really is a child; a top-level bar
    // keeps screen coordinates.
    if (const HWND parent = ::GetParent(hwnd_); parent && (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD))
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    ::SetWindowPos(hwnd_, nullptr, rc.left, rc.top, face_.Size().cx, face_.Size().cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // 3-5. Pictures, shapes, start glyph hidden. In the theme's colours
    // both windows are opaque: see-through text would lose its contrast.
    if (face_.HighContrast) ::SetLayeredWindowAttributes(background_->Handle(), 0, 255, LWA_ALPHA);
    // The play button starts showing (Play2 hidden) until ApplyTimerSettings reads whether
    // changing is on.
    SetPlay2Visible(false);
    // Cuts the bar's window region to what PaintBarFace draws with face_; the background is
    // reshaped to match.
    ShapeWindow(hwnd_, PaintBarFace, face_, Key);
    background_->Reshape();
    CreateHints();
    // 6.
    NavigatorWindow = hwnd_;
    // 7.
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // Also re-sent from HandleMessage when the TaskbarCreated message registered just above
    // arrives.
    AddTrayIcon();
    // 8. The run's shared objects.
    WallFiles = new TWallFiles;
    FileIndex = 0;
    MainSetupFiles = new TMainSetupFiles;
    // The local folders, before the worker's first rotation list names them.
    localWindow_ = std::make_unique<TLocalPicturesWindow>();
    if (localWindow_->Create()) {
        const TLocalPicturesWindow* window = localWindow_.get();
        // The wake callback holds a raw pointer to the window; localPictures_ is reset before
        // localWindow_ in FormClose, so the window outlives it.
        localPictures_ = std::make_unique<TLocalPictures>(TLocalPictures::DefaultOptions([window] { window->Wake(); }));
        LocalPictures = localPictures_.get();
        // Each list change recomputes the caption; UpdateCaption skips the repaint when nothing
        // changed.
        localPictures_->OnListChanged = [this] { UpdateCaption(); };
        // A picture that cannot be shown is skipped: the rotation moves on to the next entry.
        localPictures_->OnPictureFailed = [this] {
            if (WallFiles) NextWallpaper(*WallFiles, FileIndex);
            UpdateCaption();
        };
        localPictures_->OnWaitForReady = [this] { localWindow_->WatchReady(); };
    }
    // 9. The worker, bound to the go-between's handlers, then started.
    TWorkerEvents events;
    // With no DoBetween the events stay empty and the worker runs without these handlers.
    if (TDoBetween* between = DoBetween) {
        events.OnSetupLoaded = [between] { between->SetupLoaded(); };
        events.OnParasChanged = [between] { between->ParasChanged(); };
        events.OnSubjectDownloaded = [between](char list, int id) { between->SubjectDownloaded(list, id); };
        events.OnImageDownloaded = [between](char list, int id, int no) { between->ImageDownloaded(list, id, no); };
        events.OnCatalogChanged = [between] { between->CatalogChanged(); };
        events.OnRotationReady = [between] { between->RotationReady(); };
        events.OnDownloadsChanged = [between] { between->DownloadsChanged(); };
    }
    // The worker is owned through worker_ and is stopped and released in FormClose.
    worker_ = StartWorker(firstArgument_, std::move(events));
    // 10.
    RegisterHotKeys();
}

// The background is shown first and the bar then raised to the top of the z-order, so the bar sits
// over it; neither takes activation.
void TFmNavigator::Show()
{
    ::ShowWindow(background_->Handle(), SW_SHOWNOACTIVATE);
    ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    ::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- Closing ----------------------------------------------------------------

void TFmNavigator::MenuExitClick()
{
    // Destroying the windows sends WM_DESTROY, which runs FormClose; each handle is checked
    // because the background may already be gone.
    if (background_ && background_->Handle()) ::DestroyWindow(background_->Handle());
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void TFmNavigator::FormClose()
{
    // WM_DESTROY and other paths may both reach here; the flag makes every later call return at
    // once.
    if (closed_) return;
    closed_ = true;
    access_.Disconnect();
    StopTimer();
    RemoveTrayIcon();
    // Fetches and long catalog loops end early. Then the worker is stopped
    // before anything it uses goes.
    AppClosing = true;
    if (worker_) {
        worker_->Stop();
        worker_.reset();
    }
    // The position is written only after the worker has stopped, so the index can no longer move
    // under it.
    WriteFileIndex(FileIndex);
    // Its threads stop before the list they feed goes.
    LocalPictures = nullptr;
    localPictures_.reset();
    localWindow_.reset();

    // Deleted only after every thread that reads them has stopped.
    delete WallFiles;
    WallFiles = nullptr;
    delete MainSetupFiles;
    MainSetupFiles = nullptr;
    // Hot keys are released while hwnd_ still names the window they were registered on.
    UnregisterHotKeys();
    NavigatorWindow = nullptr;
}

// ---- Timer --------------------------------------------------------------------

void TFmNavigator::StopTimer()
{
    // Also clears changeWaiting_, so a restart always begins with the full period, not the
    // one-second wait.
    if (hwnd_) ::KillTimer(hwnd_, ChangeTimer);
    timerEnabled_ = false;
    changeWaiting_ = false;
}

void TFmNavigator::StartTimerIfChanging()
{
    // Nothing starts unless the setup exists and automatic change is on.
    if (!MainSetupFiles || !MainSetupFiles->Paras.Change) return;
    // Marked enabled even when the interval is zero, although no timer is then set.
    timerEnabled_ = true;
    // A zero interval never fires.
    if (timerInterval_ > 0) ::SetTimer(hwnd_, ChangeTimer, timerInterval_, nullptr);
}

// Rebuilds the timer from the setup: stop, recompute the interval, apply play, shuffle and fade,
// then start again if changing is on.
void TFmNavigator::ApplyTimerSettings()
{
    StopTimer();
    if (!MainSetupFiles) return;
    const TWallParas& paras = MainSetupFiles->Paras;
    // Worked example: 1 h 30 min 0 s gives 3600 + 1800 = 5400 seconds, so 5,400,000 ms. Sums are
    // in 64 bits so large hours do not overflow.
    const long long seconds = static_cast<long long>(paras.Hour) * 3600 + paras.Minute * 60LL + paras.Second;
    // Negative totals become 0, so no timer is set; totals above USER_TIMER_MAXIMUM are cut to it.
    timerInterval_ = static_cast<UINT>(std::clamp(seconds * 1000, 0LL, static_cast<long long>(USER_TIMER_MAXIMUM)));
    SetPlay2Visible(!paras.Change);
    SetRotationShuffled(paras.Shuffle);
    // Calls whatever SetFadeSetter last installed, by default SetWallpaperFade.
    FadeSetter()(paras.Fade);
    StartTimerIfChanging();
}

// Runs on each tick of ChangeTimer: changes the wallpaper unless ChangePause says to wait.
void TFmNavigator::TimerTimer()
{
    // Someone works or watches full-screen, or the battery is to be spared:
    // the change waits, and the timer looks again every second so that it
    // comes as soon as that ends rather than a whole period later.
    const TChangePause pause = ChangePause(!MainSetupFiles || MainSetupFiles->Paras.PauseOnBattery);
    // When the setup is missing, the pause check is made as if pausing on battery were on.
    if (pause != TChangePause::None) {
        if (!changeWaiting_) {
            Trace(std::string("Navigator: the automatic change waits for ") + ChangePauseName(pause));
            changeWaiting_ = true;
            // Only the first waiting tick reschedules, and only when the period is longer than a
            // second; a shorter period keeps its own pace while waiting.
            if (timerInterval_ > WaitingInterval) ::SetTimer(hwnd_, ChangeTimer, WaitingInterval, nullptr);
        }
        return;
    }
    // WallFiles may already be gone when a tick arrives during closing; the step then does
    // nothing.
    if (WallFiles) NextWallpaper(*WallFiles, FileIndex);
    UpdateCaption();
    // After a wait the timer still ticks every second; it is set back to the full period here.
    if (changeWaiting_) {
        // The next change a full period after this one.
        changeWaiting_ = false;
        ::SetTimer(hwnd_, ChangeTimer, timerInterval_, nullptr);
    }
}

// Wraps each manual move so the timer restarts from it: the next automatic change then comes a
// whole period after the click, not on the old schedule.
template <typename Step>
void TFmNavigator::ManualStep(Step step)
{
    // StopTimer also ends any waiting state left by TimerTimer.
    StopTimer();
    if (WallFiles) step(*WallFiles, FileIndex);
    UpdateCaption();
    StartTimerIfChanging();
}

// These four differ only in the rotation step; each passes the live FileIndex so the step moves it
// in place.
void TFmNavigator::ImgPriorClick() { ManualStep([](TWallFiles& l, int& p) { PreviousWallpaper(l, p); }); }
void TFmNavigator::ImgNextClick() { ManualStep([](TWallFiles& l, int& p) { NextWallpaper(l, p); }); }
void TFmNavigator::ImgPriorTitleClick() { ManualStep([](TWallFiles& l, int& p) { PreviousGroup(l, p); }); }
void TFmNavigator::ImgNextTitleClick() { ManualStep([](TWallFiles& l, int& p) { NextGroup(l, p); }); }

// Toggles automatic change; Play2 is shown while changing is off.
void TFmNavigator::ImgPlayClick()
{
    StopTimer();
    if (!MainSetupFiles) return;
    TWallParas& paras = MainSetupFiles->Paras;
    // The setting is changed in MainSetupFiles itself, so it is the value the rest of the run
    // reads.
    paras.Change = !paras.Change;
    SetPlay2Visible(!paras.Change);
    StartTimerIfChanging();
    // The changed setting is then handed on through PostCommand.
    PostCommand(msg::SetupToDownloadFiles);
}

void TFmNavigator::MenuClearWallpaperClick()
{
    ClearWallpaper();
}

void TFmNavigator::MenuHidePictureClick(const TWallFileInfo& picture)
{
    // Does nothing when there are no local pictures or Hide refuses the picture.
    if (!LocalPictures || !LocalPictures->Hide(picture)) return;
    // Off the desktop at once when it is still there.
    const TWallFileInfo* current = WallFiles ? WallFiles->Get(FileIndex) : nullptr;
    // Pictures are matched by file name; when the hidden one is on screen, ImgNextClick moves on
    // and restarts the timer.
    if (current && current->FileName == picture.FileName) ImgNextClick();
}

void TFmNavigator::MenuFavouritePictureClick(const TWallFileInfo& picture)
{
    // The picture is favourited against the current view download folder.
    if (LocalPictures) LocalPictures->Favourite(picture, ViewDownloadDir());
}

void TFmNavigator::MenuOpenPictureFolderClick(const TWallFileInfo& picture)
{
    if (LocalPictures) LocalPictures->OpenFolder(picture);
}

// Shows or hides both windows together; neither takes activation when shown.
void TFmNavigator::MenuNavigatorClick(bool checked)
{
    const int show = checked ? SW_SHOWNOACTIVATE : SW_HIDE;
    ::ShowWindow(background_->Handle(), show);
    ::ShowWindow(hwnd_, show);
}

// Opens the main window, or restores it if it already exists.
void TFmNavigator::BtnSetupClick()
{
    TFmMain::OpenOrRestore();
}

// ---- Caption --------------------------------------------------------------------

void TFmNavigator::UpdateCaption()
{
    // Kept to decide below whether to repaint and reshape.
    const std::string before = face_.Caption;
    std::string caption = "桌面背景图片库";
    std::string link = VendorSiteURL;
    // Falls back to the default caption and VendorSiteURL link when there is no setup or FileIndex
    // is outside the list.
    if (WallFiles && MainSetupFiles && FileIndex >= 0 && FileIndex < WallFiles->Count()) {
        const TWallFileInfo* entry = WallFiles->Get(FileIndex);
        int id = 0;
        // Group ids are parsed as decimals only for the subject lists; a non-numeric id on type
        // '1' or '2' keeps the default caption.
        const bool numeric = ParseDecimal(entry->GroupId, id);
        // Type '1' reads Subjects, type '2' DSubjects. Example: entry type '2' with GroupId "17"
        // looks up subject 17 in DSubjects and shows its Desc shortened to 36 with "...", linked
        // to its GoURL.
        if ((entry->GroupType == '1' || entry->GroupType == '2') && numeric) {
            const TWallSubjects& list = entry->GroupType == '1' ? MainSetupFiles->Subjects : MainSetupFiles->DSubjects;
            if (const TWallSubject* subject = list.FindById(id)) {
                caption = ShortenText(subject->Desc, 36, "...");
                link = subject->GoURL;
            }
        } else if (entry->GroupType == '0') {
            // Type '0' shows the local paper's name with no link; other types keep the default.
            if (const TWallPaper* paper = MainSetupFiles->Papers.Find('0', entry->GroupId)) {
                caption = paper->Name;
                link.clear();
            }
        }
    }
    // The local folders' batches land here several times a second while a
    // large tree is listed; the same caption is not painted again.
    if (caption == before && link == face_.Link) return;
    // SetCaption repaints, moves the keyboard off a caption that lost its link and tells screen
    // readers of a new name.
    SetCaption(caption, link);
    // The background is reshaped only when the text changed, since its cut follows the caption; a
    // new link alone does not reshape it.
    if (face_.Caption != before) background_->Reshape();
}

void TFmNavigator::SetCaption(const std::string& caption, const std::string& link)
{
    // Compared before the assignment, so the name-change event fires only for new text.
    const bool renamed = caption != face_.Caption;
    face_.Caption = caption;
    face_.Link = link;
    // A caption without a link is no stop for the keyboard.
    if (keyFocus_ == CaptionFocus && link.empty()) SetKeyboardFocus(ImgMove);
    // Repainted even when only the link changed, since the link affects how the caption is drawn
    // and the cursor over it.
    Repaint();
    // Screen readers are told the name changed, on the caption's part number from PartOf.
    if (renamed) access_.Notify(EVENT_OBJECT_NAMECHANGE, PartOf(CaptionFocus));
}

void TFmNavigator::SetPlay2Visible(bool visible)
{
    // Computed before the field is set; the name-change event below fires only on a real switch.
    const bool changed = visible != face_.Play2Visible;
    face_.Play2Visible = visible;
    // The keyboard stays on the button in that place, whichever shows.
    if (keyFocus_ == ImgPlay || keyFocus_ == ImgPlay2) keyFocus_ = visible ? ImgPlay2 : ImgPlay;
    // The ring and the hint follow the button now shown.
    ShowKeyboardRing();
    UpdatePlayHint();
    Repaint();
    if (changed) access_.Notify(EVENT_OBJECT_NAMECHANGE, PartOf(visible ? ImgPlay2 : ImgPlay));
}

void TFmNavigator::Repaint()
{
    // Both windows are invalidated without erasing; each paints its whole face.
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, FALSE);
    if (background_ && background_->Handle()) ::InvalidateRect(background_->Handle(), nullptr, FALSE);
}

// ---- Album list ------------------------------------------------------------------

std::vector<TFmNavigator::TAlbumItem> TFmNavigator::BuildAlbumList() const
{
    // One item per run of neighbouring entries with the same group key; keys A,A,B,B,B,A give
    // three items A, B, A.
    std::vector<TAlbumItem> items;
    // With no list the menu stays empty.
    if (!WallFiles) return items;
    std::string previous;
    for (int i = 0; i < WallFiles->Count(); ++i) {
        const TWallFileInfo* entry = WallFiles->Get(i);
        const std::string key = RotationGroupKey(*entry);
        // The first entry always opens an item, so previous needs no starting value.
        if (i > 0 && key == previous) continue;
        previous = key;
        std::string caption;
        // The caption stays empty when there is no setup or no paper for the group; the item is
        // still added so its key stays reachable.
        if (const TWallPaper* paper = MainSetupFiles ? MainSetupFiles->Papers.Find(entry->GroupType, entry->GroupId)
                                                     : nullptr) {
            switch (entry->GroupType) {
            case '1': caption = "[最新更新]" + paper->Name; break;
            case '2': caption = "[我的下载]" + paper->Name; break;
            case '0': caption = "[本地壁纸]" + paper->Name; break;
            default: caption = paper->Name; break;
            }
        }
        // The key, not the caption, is what ChooseAlbum uses to find the group.
        items.push_back(TAlbumItem{caption, key});
    }
    return items;
}

void TFmNavigator::ImgPopupClick()
{
    // Rebuilt on every opening so the menu matches the current rotation.
    const std::vector<TAlbumItem> items = BuildAlbumList();
    // The menu is released when menu leaves scope, on every return path.
    ScopedMenu menu(::CreatePopupMenu());
    for (size_t i = 0; i < items.size(); ++i)
        ::AppendMenuW(menu.Get(), MF_STRING, IdAlbumFirst + i, GbkToWide(items[i].Caption).c_str());
    // The menu opens at the popup button's top-left corner, converted from client to screen
    // coordinates.
    POINT at{Picture(ImgPopup).Left, Picture(ImgPopup).Top};
    ::ClientToScreen(hwnd_, &at);
    ::SetForegroundWindow(hwnd_);
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND; a cancelled menu returns
    // 0.
    const UINT cmd = ::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0,
                                      hwnd_, nullptr);
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
    // The id is checked against the range handed out above, so 0 from a cancel and any other id
    // are ignored.
    if (cmd >= IdAlbumFirst && cmd < IdAlbumFirst + items.size()) ChooseAlbum(items[cmd - IdAlbumFirst].Key);
}

void TFmNavigator::ChooseAlbum(const std::string& key)
{
    // ShowGroup moves FileIndex to the group; when it reports failure the caption is left as it
    // is.
    if (!WallFiles || !ShowGroup(key, *WallFiles, FileIndex)) return;
    UpdateCaption();
}

// ---- Tray icon ---------------------------------------------------------------------

void TFmNavigator::AddTrayIcon()
{
    // Rebuilt from zero on each add; the same struct is kept for NIM_MODIFY, NIM_DELETE and the
    // re-add after a taskbar restart.
    tray_ = NOTIFYICONDATAW{};
    // The first-version size, whose tip field holds 64 characters.
    tray_.cbSize = NOTIFYICONDATAW_V1_SIZE;
    tray_.hWnd = hwnd_;
    tray_.uID = TrayIconId;
    tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_.uCallbackMessage = WM_TRAYICON;
    // The icon is loaded at the small-icon size for the window's DPI and freed in RemoveTrayIcon
    // or SetFaceDpi.
    tray_.hIcon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), L"WICON16_RUN", IMAGE_ICON, ui::SmallIconSize(dpi_),
                     ui::SmallIconSize(dpi_), LR_DEFAULTCOLOR));
    // Without Language the tip is empty.
    const std::wstring tip = GbkToWide(Language ? ShortenText(Language->Text(0), 63, "") : std::string());
    // lstrcpynW stops at 64 characters including the terminator, the size of szTip.
    lstrcpynW(tray_.szTip, tip.c_str(), 64);
    // Whether the add succeeded decides if RemoveTrayIcon deletes the icon and if SetFaceDpi
    // modifies it.
    trayAdded_ = ::Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
}

void TFmNavigator::RemoveTrayIcon()
{
    // The icon handle is freed even when the tray never accepted it.
    if (trayAdded_) ::Shell_NotifyIconW(NIM_DELETE, &tray_);
    trayAdded_ = false;
    if (tray_.hIcon) ::DestroyIcon(tray_.hIcon);
    tray_.hIcon = nullptr;
}

void TFmNavigator::OnTrayIcon(LPARAM mouseMessage)
{
    // Only button-down messages act; other mouse messages from the icon are ignored.
    switch (mouseMessage) {
    // A left click is a manual next step, timer restarted.
    case WM_LBUTTONDOWN:
        ImgNextClick();
        break;
    // The menu opens at the cursor, in screen coordinates.
    case WM_RBUTTONDOWN: {
        POINT pt;
        ::GetCursorPos(&pt);
        ShowTrayMenu(pt);
        break;
    }
    default:
        break;
    }
}

void TFmNavigator::ShowTrayMenu(POINT pos)
{
    // Read before the menu opens, so the check mark and the toggle below agree.
    const bool visible = ::IsWindowVisible(hwnd_) != FALSE;
    ScopedMenu menu(::CreatePopupMenu());
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuSetup, GbkToWide("Tessaly主界面").c_str());
    ::AppendMenuW(menu.Get(), MF_STRING | (visible ? MF_CHECKED : 0), IdMenuNavigator,
                  GbkToWide("壁纸导航面板").c_str());
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuShowBar, GbkToWide(TLanguage().Name(TLanguage::TName::ShowBar)).c_str());
    // The current picture's commands, for the picture shown now: a copy,
    // since the rotation may move while the menu is open.
    const TWallFileInfo* shown = WallFiles ? WallFiles->Get(FileIndex) : nullptr;
    // An empty info when nothing is shown; the commands that would take it are then greyed.
    const TWallFileInfo picture = shown ? *shown : TWallFileInfo{};
    // The three picture commands need both a current picture and the local pictures.
    const UINT pictureState = shown && LocalPictures ? 0 : MF_GRAYED;
    ::AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu.Get(), MF_STRING | pictureState, IdMenuHidePicture,
                  GbkToWide(LanguageText(TextHidePicture)).c_str());
    ::AppendMenuW(menu.Get(), MF_STRING | pictureState, IdMenuFavouritePicture,
                  GbkToWide(LanguageText(TextFavouritePicture)).c_str());
    ::AppendMenuW(menu.Get(), MF_STRING | pictureState, IdMenuOpenPictureFolder,
                  GbkToWide(LanguageText(TextOpenPictureFolder)).c_str());
    ::AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuClearWallpaper, GbkToWide("清除壁纸\tCtrl+Alt+C").c_str());
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuExit, GbkToWide("退出").c_str());
    // Without this the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(hwnd_);
    // TPM_RETURNCMD makes the choice the return value, handled right here; 0 means cancelled.
    const UINT cmd = ::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pos.x, pos.y, 0, hwnd_, nullptr);
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
    // Each command runs after the menu has closed, with the picture copied before it opened.
    switch (cmd) {
    case IdMenuSetup: BtnSetupClick(); break;
    // Toggles the visibility read before the menu opened.
    case IdMenuNavigator: MenuNavigatorClick(!visible); break;
    case IdMenuShowBar: TakeKeyboard(); break;
    case IdMenuClearWallpaper: MenuClearWallpaperClick(); break;
    case IdMenuExit: MenuExitClick(); break;
    case IdMenuHidePicture: MenuHidePictureClick(picture); break;
    case IdMenuFavouritePicture: MenuFavouritePictureClick(picture); break;
    case IdMenuOpenPictureFolder: MenuOpenPictureFolderClick(picture); break;
    default: break;
    }
}

// ---- Hot keys -------------------------------------------------------------------------

void TFmNavigator::RegisterHotKeys()
{
    // One atom per key, named "MyHotkey0" to "MyHotkey2", in the order of HotKeyKeys.
    for (int i = 0; i < 3; ++i) {
        // GlobalAddAtomW returns the existing atom when the name is already there.
        const std::wstring name = L"MyHotkey" + std::to_wstring(i);
        hotKeyAtoms_[i] = ::GlobalAddAtomW(name.c_str());
        // String atoms start at 0xC000, so the hot-key id is the atom's offset from that base.
        hotKeys_[i] = hotKeyAtoms_[i] - 0xC000;
        // Taken by another program: the key simply does nothing.
        ::RegisterHotKey(hwnd_, hotKeys_[i], HotKeyModifiers, HotKeyKeys[i]);
    }
}

void TFmNavigator::UnregisterHotKeys()
{
    // Zeroing each atom after release makes a second call skip it.
    for (int i = 0; i < 3; ++i) {
        // A slot whose atom was never added holds 0 and is skipped.
        if (!hotKeyAtoms_[i]) continue;
        ::UnregisterHotKey(hwnd_, hotKeys_[i]);
        ::GlobalDeleteAtom(hotKeyAtoms_[i]);
        hotKeyAtoms_[i] = 0;
    }
}

bool TFmNavigator::OnHotKey(LPARAM lParam)
{
    // WM_HOTKEY carries the modifiers in the low word and the key in the high word; anything but
    // exactly Ctrl+Alt is refused.
    if (LOWORD(lParam) != HotKeyModifiers) return false;
    // The key, not the hot-key id, chooses the action; a false return hands the message on.
    switch (HIWORD(lParam)) {
    case 'P': ImgPriorClick(); return true;
    case 'N': ImgNextClick(); return true;
    case 'C': MenuClearWallpaperClick(); return true;
    default: return false;
    }
}

// ---- Hints and mouse ---------------------------------------------------------------------

void TFmNavigator::OnDpiChanged(int, int toDpi)
{
    SetFaceDpi(toDpi);
}

void TFmNavigator::SetFaceDpi(int dpi)
{
    // A zero, negative or unchanged DPI does nothing, so repeated notices cost nothing.
    if (dpi <= 0 || dpi == face_.Dpi) return;
    face_.Dpi = dpi;
    const SIZE size = face_.Size();
    // Both windows take the face's new size; their positions stay.
    for (HWND wnd : {hwnd_, background_ ? background_->Handle() : nullptr}) {
        if (wnd) ::SetWindowPos(wnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The window region is cut again for the new size, and the background matches it.
    ShapeWindow(hwnd_, PaintBarFace, face_, Key);
    if (background_) background_->Reshape();
    // The hints' places and the tray icon's size follow.
    if (hints_) {
        ::DestroyWindow(hints_);
        hints_ = nullptr;
    }
    CreateHints();
    // Only an icon the tray already holds is replaced.
    if (trayAdded_) {
        if (tray_.hIcon) ::DestroyIcon(tray_.hIcon);
        tray_.hIcon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), L"WICON16_RUN", IMAGE_ICON,
                                                      ui::SmallIconSize(dpi), ui::SmallIconSize(dpi), LR_DEFAULTCOLOR));
        // NIF_ICON alone makes the modify touch only the icon.
        tray_.uFlags = NIF_ICON;
        ::Shell_NotifyIconW(NIM_MODIFY, &tray_);
        // The full flags come back so a later NIM_ADD after a taskbar restart sends message, icon
        // and tip again.
        tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    }
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void TFmNavigator::CreateHints()
{
    // A tooltip window owned by the bar; each tool below covers one picture's rectangle.
    hints_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    if (!hints_) return;
    // Pictures are numbered from 0 to PictureCount - 1.
    for (int id = 0; id < PictureCount; ++id) {
        if (id == ImgPlay2) continue;   // shares its place with ImgPlay; see UpdatePlayHint
        const std::wstring text = GbkToWide(Picture(id).Hint);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = hwnd_;
        // Tool ids are the picture index plus one; UpdatePlayHint uses ImgPlay + 1 to find the
        // shared play tool.
        tool.uId = static_cast<UINT_PTR>(id + 1);
        // Rectangles come from the face's DPI, which is why SetFaceDpi rebuilds the hints.
        tool.rect = PictureRect(id, face_.Dpi);
        tool.lpszText = const_cast<wchar_t*>(text.c_str());
        ::SendMessageW(hints_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Puts in the text of whichever play button is shown now.
    UpdatePlayHint();
}

void TFmNavigator::UpdatePlayHint()
{
    // Does nothing before CreateHints or when it failed.
    if (!hints_) return;
    const std::wstring text = GbkToWide(Picture(face_.Play2Visible ? ImgPlay2 : ImgPlay).Hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = hwnd_;
    // The one tool over the play place, named by ImgPlay's id even while Play2 shows.
    tool.uId = ImgPlay + 1;
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(hints_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Records what was pressed so OnMouseUp can tell a click from a press that moved off; empty areas
// start a drag instead.
void TFmNavigator::OnMouseDown(POINT pt, bool left)
{
    // The ring is the keyboard's: a click hides it.
    if (keyboardCues_) {
        keyboardCues_ = false;
        ShowKeyboardRing();
    }
    // -1 when no picture is under the point.
    pressed_ = face_.PictureAt(pt);
    // The caption counts as pressed only when it has a link and no picture is under the point.
    pressedOnCaption_ = pressed_ < 0 && face_.OnCaption(pt) && !face_.Link.empty();
    // Right presses and presses on a part never drag.
    if (pressed_ >= 0 || pressedOnCaption_ || !left) return;
    // The background picture: dragging moves both windows.
    dragging_ = true;
    dragOrigin_ = pt;
    ::SetCapture(hwnd_);
}

void TFmNavigator::OnMouseMove(POINT pt, WPARAM keys)
{
    // dragOrigin_ is in client coordinates and MoveBy moves the window by the same amount, so the
    // grabbed spot stays under the cursor. Example: grab at (10,5), cursor at (14,5): both windows
    // move 4 right.
    if (dragging_ && (keys & MK_LBUTTON)) MoveBy(pt.x - dragOrigin_.x, pt.y - dragOrigin_.y);
}

void TFmNavigator::OnMouseUp(POINT pt)
{
    // Ending a drag clicks nothing.
    if (dragging_) {
        dragging_ = false;
        ::ReleaseCapture();
        return;
    }
    // The press is copied and cleared first, so any early return below leaves no stale press
    // behind.
    const int picture = pressed_;
    const bool caption = pressedOnCaption_;
    pressed_ = -1;
    pressedOnCaption_ = false;
    // The link opens only when both press and release fall on the caption.
    if (caption && face_.OnCaption(pt)) {
        ClickPicture(CaptionFocus);
        return;
    }
    // A release on another picture than the one pressed clicks nothing.
    if (picture < 0 || face_.PictureAt(pt) != picture) return;
    ClickPicture(picture);
}

// The single place where every part's action lives; mouse, keyboard, tray and accessibility all
// come here.
void TFmNavigator::ClickPicture(int picture)
{
    switch (picture) {
    case ImgMove: BtnSetupClick(); break;
    case ImgPriorTitle: ImgPriorTitleClick(); break;
    case ImgPrior: ImgPriorClick(); break;
    case ImgPlay:
    case ImgPlay2: ImgPlayClick(); break;
    case ImgNext: ImgNextClick(); break;
    case ImgNextTitle: ImgNextTitleClick(); break;
    case ImgPopup: ImgPopupClick(); break;
    case CaptionFocus: {
        // The link comes from the catalog or a guide file: only a web address is opened.
        const std::string link = WebLinkToOpen(face_.Link);
        // An empty result from WebLinkToOpen opens nothing.
        if (!link.empty()) ::ShellExecuteW(hwnd_, L"open", GbkToWide(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        break;
    }
    default: break;
    }
}

// Moves the background and the bar by the same amount so they stay stacked.
void TFmNavigator::MoveBy(int dx, int dy)
{
    // A zero move skips the repositioning.
    if (dx == 0 && dy == 0) return;
    // The background is moved first, then the bar over it.
    for (const HWND wnd : {background_->Handle(), hwnd_}) {
        RECT rc{};
        ::GetWindowRect(wnd, &rc);
        // A child window is placed in its parent's coordinates, so its screen rectangle is mapped
        // there first.
        if (const HWND parent = ::GetParent(wnd); parent && (::GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD))
            ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
        ::SetWindowPos(wnd, nullptr, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// ---- Keyboard and screen readers ------------------------------------------------------

std::vector<int> TFmNavigator::PartOrder() const
{
    // Reading order: the top row, then the bottom row.
    return {ImgPopup, CaptionFocus, ImgMove, ImgPriorTitle, ImgPrior, face_.Play2Visible ? ImgPlay2 : ImgPlay,
            ImgNext, ImgNextTitle};
}

// The caption is a stop only while it has a link; with a link the order has 8 places, without it
// 7.
std::vector<int> TFmNavigator::KeyboardOrder() const
{
    std::vector<int> order = PartOrder();
    // PartOrder always holds CaptionFocus, so the iterator erased is a real element.
    if (face_.Link.empty()) order.erase(std::find(order.begin(), order.end(), CaptionFocus));
    return order;
}

// Part numbers for accessibility are 1-based positions in PartOrder; 0 stands for the bar itself.
int TFmNavigator::PartOf(int place) const
{
    const std::vector<int> order = PartOrder();
    const auto it = std::find(order.begin(), order.end(), place);
    // A place not in the order maps to 0, the bar.
    return it == order.end() ? 0 : static_cast<int>(it - order.begin()) + 1;
}

// Brings the bar up with keyboard cues on and gives it focus, remembering where to return on
// Escape.
void TFmNavigator::TakeKeyboard()
{
    // Only a window outside the bar's own top-level window is remembered; otherwise returnTo_
    // keeps its old value.
    const HWND before = ::GetForegroundWindow();
    if (before && before != hwnd_ && ::GetAncestor(before, GA_ROOT) != ::GetAncestor(hwnd_, GA_ROOT))
        returnTo_ = before;
    // The bar is shown first; a hidden window would not take the focus.
    MenuNavigatorClick(true);
    keyboardCues_ = true;
    // Inside the desktop the bar is a child window: the desktop's window
    // comes forward and the bar takes the keyboard within it.
    ::SetForegroundWindow(::GetAncestor(hwnd_, GA_ROOT));
    // The first stop is the popup button, the head of KeyboardOrder.
    if (keyFocus_ < 0) keyFocus_ = KeyboardOrder().front();
    // When the bar already has focus, WM_SETFOCUS will not come, so the ring is shown here.
    if (::GetFocus() == hwnd_) ShowKeyboardRing();
    else ::SetFocus(hwnd_);
}

// Hides the ring and hands the keyboard back to the remembered window, or drops focus when it is
// gone or hidden.
void TFmNavigator::GiveBackKeyboard()
{
    keyboardCues_ = false;
    ShowKeyboardRing();
    // Else the bar keeps focus no longer: focus is set to nothing.
    if (returnTo_ && ::IsWindow(returnTo_) && ::IsWindowVisible(returnTo_)) ::SetForegroundWindow(returnTo_);
    else ::SetFocus(nullptr);
    returnTo_ = nullptr;
}

void TFmNavigator::SetKeyboardFocus(int place)
{
    keyFocus_ = place;
    ShowKeyboardRing();
    if (::GetFocus() == hwnd_) access_.Notify(EVENT_OBJECT_FOCUS, PartOf(place));
}

// The drawn ring appears only while keyboard cues are on and the bar holds focus; otherwise
// face_.Focus is -1.
void TFmNavigator::ShowKeyboardRing()
{
    // Example: cues on and focused on ImgNext draws the ring on ImgNext; losing focus sets it to
    // -1.
    const int ring = keyboardCues_ && hwnd_ && ::GetFocus() == hwnd_ ? keyFocus_ : -1;
    // An unchanged ring skips the repaint and reshape.
    if (ring == face_.Focus) return;
    face_.Focus = ring;
    Repaint();
    // The background window is cut to what it draws, the ring included.
    if (background_) background_->Reshape();
}

// Steps cyclically through KeyboardOrder, which is never empty, so the modulo never divides by
// zero.
void TFmNavigator::MoveKeyboard(int step)
{
    const std::vector<int> order = KeyboardOrder();
    const auto it = std::find(order.begin(), order.end(), keyFocus_);
    const int count = static_cast<int>(order.size());
    // A focus not in the order starts just outside it: forward lands on the first stop, backward
    // on the last.
    int at = it == order.end() ? (step > 0 ? -1 : 0) : static_cast<int>(it - order.begin());
    // The double modulo keeps negatives in range; with 7 stops, 0 - 1 gives (-1 % 7 + 7) % 7 = 6,
    // the last stop.
    at = ((at + step) % count + count) % count;
    SetKeyboardFocus(order[static_cast<size_t>(at)]);
}

// Returns true for the keys it uses; others go on to default handling.
bool TFmNavigator::OnKeyDown(WPARAM key)
{
    // Shift is read from the key state at the time of the message, for Shift+Tab.
    const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // Any key turns the ring on, even one not handled below.
    if (!keyboardCues_) {
        keyboardCues_ = true;
        ShowKeyboardRing();
    }
    // Right and Down move forward, Left and Up back, as Tab and Shift+Tab do.
    switch (key) {
    case VK_TAB: MoveKeyboard(shift ? -1 : 1); return true;
    case VK_RIGHT:
    case VK_DOWN: MoveKeyboard(1); return true;
    case VK_LEFT:
    case VK_UP: MoveKeyboard(-1); return true;
    case VK_HOME: SetKeyboardFocus(KeyboardOrder().front()); return true;
    case VK_END: SetKeyboardFocus(KeyboardOrder().back()); return true;
    case VK_RETURN:
    case VK_SPACE:
        if (keyFocus_ >= 0) ClickPicture(keyFocus_);
        return true;
    // Escape gives the keyboard back and hides the ring.
    case VK_ESCAPE: GiveBackKeyboard(); return true;
    default: return false;
    }
}

// High contrast makes both windows fully opaque; otherwise each takes its own Opacity.
void TFmNavigator::ApplyContrast()
{
    const bool on = ui::HighContrast();
    face_.HighContrast = on;
    // Each window is checked, since this may run before either exists.
    if (hwnd_) ::SetLayeredWindowAttributes(hwnd_, 0, on ? 255 : Opacity, LWA_ALPHA);
    if (background_ && background_->Handle())
        ::SetLayeredWindowAttributes(background_->Handle(), 0, on ? 255 : TFmBk::Opacity, LWA_ALPHA);
    Repaint();
    if (background_) background_->Reshape();
}

// One part per PartOrder entry; the bar itself, part 0, is not counted.
int TFmNavigator::PartCount() const
{
    return static_cast<int>(PartOrder().size());
}

// Valid parts run from 0, the bar, to PartCount(); PartOrder is indexed at part - 1.
ui::TAccessiblePart TFmNavigator::Part(int part) const
{
    const TLanguage language;
    ui::TAccessiblePart result;
    // The bar as a whole: a toolbar covering its client area.
    if (part == 0) {
        result.Name = language.Name(TLanguage::TName::BarName);
        result.Role = ROLE_SYSTEM_TOOLBAR;
        result.State = STATE_SYSTEM_FOCUSABLE;
        ::GetClientRect(hwnd_, &result.Place);
        return result;
    }
    // Part n is PartOrder's entry n - 1, so the play part names whichever play button is shown.
    const int place = PartOrder()[static_cast<size_t>(part - 1)];
    if (place == CaptionFocus) {
        result.Name = face_.Caption;
        result.Place = face_.CaptionRect();
        // Without a link the caption is read-only text; with one it is a link whose value is the
        // address.
        if (face_.Link.empty()) {
            result.Role = ROLE_SYSTEM_STATICTEXT;
            result.State = STATE_SYSTEM_READONLY;
        } else {
            result.Role = ROLE_SYSTEM_LINK;
            result.State = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_LINKED;
            result.Value = face_.Link;
            result.DefaultAction = language.Name(TLanguage::TName::OpenLink);
        }
        return result;
    }
    result.Name = Picture(place).Hint;
    // Only the popup button opens a menu; every other picture is a push button.
    result.Role = place == ImgPopup ? ROLE_SYSTEM_BUTTONMENU : ROLE_SYSTEM_PUSHBUTTON;
    result.State = STATE_SYSTEM_FOCUSABLE;
    result.Place = PictureRect(place, face_.Dpi);
    result.DefaultAction = language.Name(TLanguage::TName::Press);
    // Only the previous and next buttons report their hot keys.
    if (place == ImgPrior) result.Shortcut = "Ctrl+Alt+P";
    if (place == ImgNext) result.Shortcut = "Ctrl+Alt+N";
    return result;
}

// -1 when the bar lacks focus, 0 when no part is chosen, else the focused part's number.
int TFmNavigator::FocusedPart() const
{
    // Focus is read live, not from keyboardCues_, so it holds even with the ring hidden.
    if (!hwnd_ || ::GetFocus() != hwnd_) return -1;
    // With no place chosen yet the bar itself is reported.
    return keyFocus_ < 0 ? 0 : PartOf(keyFocus_);
}

// Posts the action instead of running it, so the click runs later from the window's own message
// loop and not inside the accessibility call.
bool TFmNavigator::DoDefaultAction(int part)
{
    // The bar itself, 0, has no action, nor do numbers past the last part.
    if (part <= 0 || part > PartCount()) return false;
    const int place = PartOrder()[static_cast<size_t>(part - 1)];
    // A caption without a link has no action.
    if (place == CaptionFocus && face_.Link.empty()) return false;
    ::PostMessageW(hwnd_, WM_PARTACTION, static_cast<WPARAM>(place), 0);
    return true;
}

// Only taking focus is supported, and only for parts that are keyboard stops.
bool TFmNavigator::SelectPart(int part, long flags)
{
    // Any other selection flag, the bar itself or a part out of range is refused.
    if (!(flags & SELFLAG_TAKEFOCUS) || part <= 0 || part > PartCount()) return false;
    const int place = PartOrder()[static_cast<size_t>(part - 1)];
    const std::vector<int> stops = KeyboardOrder();
    // A caption without a link is not a stop, so it is refused.
    if (std::find(stops.begin(), stops.end(), place) == stops.end()) return false;
    // Set before SetFocus so WM_SETFOCUS rings this place and not the old one.
    keyFocus_ = place;
    ::SetFocus(hwnd_);
    // Called again so the focus event fires for the place now that the bar has focus.
    SetKeyboardFocus(place);
    return true;
}

// ---- Messages --------------------------------------------------------------------------------

void TFmNavigator::OnHandOff()
{
    // Reading and deleting the file are guarded apart inside TakeHandOff:
    // the file goes even when it could not be read.
    const std::string command = TakeHandOff();
    // An empty result, such as an unreadable file, posts nothing.
    if (!command.empty()) PostCommand(command);
}

// Every message of the bar comes here; those not answered fall through to TWindow's default.
LRESULT TFmNavigator::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Casting to short keeps negative coordinates, which occur on monitors left of or above the
    // primary one.
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (msg) {
    case WM_HANDOFF:
        OnHandOff();
        return 0;
    case WM_TRAYICON:
        if (wParam == TrayIconId) OnTrayIcon(lParam);
        return 0;
    case WM_HOTKEY:
        // Returns 1 only when OnHotKey recognised the combination.
        return OnHotKey(lParam) ? 1 : 0;
    case WM_TIMER:
        if (wParam == ChangeTimer) TimerTimer();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        OnMouseDown(pt, msg == WM_LBUTTONDOWN);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(pt, wParam);
        return 0;
    case WM_LBUTTONUP:
        OnMouseUp(pt);
        return 0;
    case WM_RBUTTONUP: {
        // The tray menu on the bar too: where no tray area is shown, it is
        // the way to the program's commands.
        POINT screen = pt;
        ::ClientToScreen(hwnd_, &screen);
        // Only an empty area opens the menu; a right release on a part does nothing.
        if (face_.PictureAt(pt) < 0) ShowTrayMenu(screen);
        return 0;
    }
    case WM_SETCURSOR: {
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(hwnd_, &cursor);
        // The hand marks what can be clicked; elsewhere the size-all cursor tells that dragging
        // moves the bar.
        const bool onLink = face_.OnCaption(cursor) && !face_.Link.empty();
        ::SetCursor(::LoadCursorW(nullptr, face_.PictureAt(cursor) >= 0 || onLink ? IDC_HAND : IDC_SIZEALL));
        // TRUE stops the default handling from setting another cursor.
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The whole face is painted from face_ each time, over any update region.
        const HDC dc = ::BeginPaint(hwnd_, &ps);
        PaintBarFace(dc, face_, Key);
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Erasing is skipped: the paint covers every pixel, and erasing first would flicker.
        return 1;
    case WM_PRINTCLIENT:
        // Draws the same face into a device context the caller supplies.
        PaintBarFace(reinterpret_cast<HDC>(wParam), face_, Key);
        return 0;
    case WM_KEYDOWN:
        // Unhandled keys break out to default handling.
        if (OnKeyDown(wParam)) return 0;
        break;
    case WM_SETFOCUS:
        // Focus from any source, such as a screen reader or SetFocus, starts on the first stop
        // when no place is chosen.
        if (keyFocus_ < 0) keyFocus_ = KeyboardOrder().front();
        ShowKeyboardRing();
        access_.Notify(EVENT_OBJECT_FOCUS, PartOf(keyFocus_));
        return 0;
    case WM_KILLFOCUS:
        ShowKeyboardRing();
        return 0;
    case WM_CONTEXTMENU: {
        // From the keyboard (Shift+F10, the menu key): below the part the
        // keyboard is on.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // -1, -1 marks a menu asked for from the keyboard rather than by a click.
        if (at.x == -1 && at.y == -1) {
            // FocusRect reads the face's Focus, which is -1 while the ring is hidden, so a copy
            // takes keyFocus_ instead.
            TBarFace ringed = face_;
            ringed.Focus = keyFocus_;
            // With no place chosen the rectangle is empty and the menu opens at the bar's top-left
            // corner.
            const RECT place = keyFocus_ >= 0 ? FocusRect(ringed) : RECT{};
            at = POINT{place.left, place.bottom};
            ::ClientToScreen(hwnd_, &at);
        }
        ShowTrayMenu(at);
        return 0;
    }
    case WM_GETOBJECT:
        // A zero answer means the request is not for this bar and falls to default handling.
        if (const LRESULT answer = access_.Answer(wParam, lParam)) return answer;
        break;
    case WM_PARTACTION:
        // Runs the action DoDefaultAction posted; wParam is the place, not the part number.
        ClickPicture(static_cast<int>(wParam));
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
        // Contrast is re-applied only when the helper says the colours may have changed; the
        // message still goes on to default handling.
        if (ui::ColoursMayHaveChanged(msg, wParam)) ApplyContrast();
        break;
    case WM_CLOSE:
        MenuExitClick();
        return 0;
    case WM_DESTROY:
        FormClose();
        return 0;
    default:
        // taskbarCreated_ is 0 if registration failed; the extra test keeps message 0 from being
        // taken for it.
        if (msg == taskbarCreated_ && msg != 0) {
            // Explorer restarted: the tray area is new and empty.
            trayAdded_ = ::Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
            return 0;
        }
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}
