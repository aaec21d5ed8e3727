/*
 * Runs the full-screen slideshow. RunSlideshow makes a TFmShowImage, gives it the picture list and
 * runs it modally. FormShow shows the first picture, sets the menu ticks from Paras, opens the
 * music and starts a half-second timer. Every step, whether from the timer, a key, a click on the
 * picture or the popup menu, changes Current and goes through ShowCurrent, which loads and places
 * the picture, picks an effect and grays Prior and Next. The menu's check marks hold the
 * auto-play, loop and music state that the timer and the steps read. Close only sets closed_,
 * stops the timer and closes the music; the modal run is given closed_ as its end test, and the
 * destructor destroys the window and the menu.
 */
#include "dialogs/ShowImages.h"

#include "core/MeetingPlace.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "dialogs/Music.h"

#include <random>

namespace {

constexpr UINT_PTR TickTimer = 1;
// Ticks counts these half seconds, so an Interval in seconds becomes 2 * Interval ticks.
constexpr UINT TickInterval = 500;

const TWallParas& Paras()
{
    return MainSetupFiles->Paras;
}

int UniformEffect()
{
    // Seeded once and shared by every form, so successive effects keep drawing from one sequence.
    static std::mt19937 generator{std::random_device{}()};
    // 0 .. 171: a cut now and then among the effects.
    return std::uniform_int_distribution<int>(0, 171)(generator);
}

} // namespace

TFmShowImage::TFmShowImage(SIZE screen) : RandomEffect(UniformEffect), screen_(screen)
{
    Ticks = 2 * Paras().Interval;
}

TFmShowImage::~TFmShowImage()
{
    StopTimer();
    Image.Stop();
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (PopupMenu) ::DestroyMenu(PopupMenu);
}

SIZE TFmShowImage::PrimaryScreen()
{
    return SIZE{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

bool TFmShowImage::Create(HWND owner)
{
    // The black brush paints whatever the viewer leaves uncovered around a centred, scaled
    // picture.
    if (!RegisterClassOnce(L"TFmShowImage", 0, nullptr, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH))))
        return false;
    if (!TWindow::Create(0, L"TFmShowImage", L"Tessaly", WS_POPUP | WS_CLIPCHILDREN, 0, 0, screen_.cx, screen_.cy,
                         owner))
        return false;
    if (!Image.Create(hwnd_, 0, 0, screen_.cx, screen_.cy)) return false;
    // A click on the picture steps forward exactly as Next does, including closing at the end when
    // looping is off.
    Image.OnClick = [this] { MenuNextClick(); };

    PopupMenu = ::CreatePopupMenu();
    // Pairs with a null text become separators.
    const std::pair<UINT, const char*> items[] = {{MenuFirst, "第一张"}, {MenuPrior, "前一张"}, {MenuNext, "后一张"},
                                                  {MenuLast, "最后一张"}, {0, nullptr}, {MenuAutoPlay, "自动放映"},
                                                  {MenuPlayReCycle, "循环播放"}, {MenuMusic, "播放背景音乐"},
                                                  {0, nullptr}, {MenuClose, "关闭"}};
    for (const auto& [id, text] : items) {
        if (!text) ::AppendMenuW(PopupMenu, MF_SEPARATOR, 0, nullptr);
        else ::AppendMenuW(PopupMenu, MF_STRING, id, GbkToWide(text).c_str());
    }
    // All three start checked; FormShow then sets loop and music from Paras, while auto-play stays
    // on.
    for (UINT id : {MenuAutoPlay, MenuPlayReCycle, MenuMusic}) ::CheckMenuItem(PopupMenu, id, MF_CHECKED);
    return true;
}

void TFmShowImage::FormShow()
{
    // With no pictures the form closes before showing anything, and closed_ ends the modal run at
    // once.
    if (Pictures.empty()) {
        Close();
        return;
    }
    ShowCurrent();
    ::CheckMenuItem(PopupMenu, MenuPlayReCycle, Paras().PlayRecycle ? MF_CHECKED : MF_UNCHECKED);
    ::CheckMenuItem(PopupMenu, MenuMusic, Paras().PlayMusic ? MF_CHECKED : MF_UNCHECKED);
    // MusicType '1' picks the default music file; any other value uses the file from the settings.
    MusicFile = Paras().MusicType == '1' ? DefaultMusicFile() : Paras().MusicFile;
    if (MenuChecked(MenuMusic)) OpenMusic();
    StartTimer();
}

void TFmShowImage::ShowModal(HWND owner)
{
    ::ShowWindow(hwnd_, SW_SHOW);
    ::UpdateWindow(hwnd_);
    FormShow();
    // The keys work whichever of the form's windows has the keyboard.
    auto keys = [this](MSG& msg) {
        // Only key downs that OnKey handles report true; other messages and keys are left alone.
        return (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && OnKey(msg.wParam);
    };
    ui::RunModal(hwnd_, owner, [this] { return closed_; }, keys, true);
}

bool TFmShowImage::OnKey(WPARAM key)
{
    // The high bit of GetKeyState is set while Shift is held.
    const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    switch (key) {
    case VK_ESCAPE: MenuCloseClick(); return true;
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NEXT:
    case VK_SPACE: MenuNextClick(); return true;
    case VK_LEFT:
    case VK_UP:
    case VK_PRIOR:
    case VK_BACK: MenuPriorClick(); return true;
    case VK_HOME: MenuFirstClick(); return true;
    case VK_END: MenuLastClick(); return true;
    // Plain F10 is not handled; only Shift+F10 falls through to open the menu.
    case VK_F10:
        if (!shift) return false;
        [[fallthrough]];
    case VK_APPS:
        // The menu of the other commands, in the middle of the screen.
        ::SendMessageW(hwnd_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(-1, -1));
        return true;
    default: return false;
    }
}

bool TFmShowImage::MenuChecked(UINT id) const
{
    return (::GetMenuState(PopupMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

bool TFmShowImage::MenuEnabled(UINT id) const
{
    return (::GetMenuState(PopupMenu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

void TFmShowImage::ToggleCheck(UINT id)
{
    ::CheckMenuItem(PopupMenu, id, MenuChecked(id) ? MF_UNCHECKED : MF_CHECKED);
}

void TFmShowImage::StartTimer()
{
    ::SetTimer(hwnd_, TickTimer, TickInterval, nullptr);
    timerRunning_ = true;
}

void TFmShowImage::StopTimer()
{
    if (hwnd_) ::KillTimer(hwnd_, TickTimer);
    timerRunning_ = false;
}

void TFmShowImage::OpenMusic()
{
    // Later commands all address the device by the alias bkfilename.
    SendMusicCommand(MusicOpenCommand(MusicFile));
    SendMusicCommand("PLAY bkfilename FROM 0");
    MusicOpen = true;
}

void TFmShowImage::ShowCurrent()
{
    // A transition still running is stopped before the viewer is cleared.
    if (Image.Busy()) Image.Stop();
    Image.Clear();
    Image.SetStretch(false);
    Image.FillParent();
    if (Current >= 0 && Current < static_cast<int>(Pictures.size()) &&
        Image.LoadFile(Pictures[static_cast<size_t>(Current)])) {
        const int w = Image.PictureWidth(), h = Image.PictureHeight();
        // Only pictures larger than the screen in either direction are scaled; a fitted size of
        // 1920x1000 on a 1920x1080 screen is placed at (0, 40).
        if (w > screen_.cx || h > screen_.cy) {
            const SIZE fitted = FitSize(w, h, screen_.cx, screen_.cy);
            Image.SetBounds((screen_.cx - fitted.cx) / 2, (screen_.cy - fitted.cy) / 2, fitted.cx, fitted.cy);
            Image.SetStretch(true);
        }
    }
    // A picture that cannot be read leaves the viewer empty for its turn.
    Image.SetStyle(Paras().SpecialStyle ? RandomEffect() : 0);
    Image.Execute();
    UpdateMenu();
}

void TFmShowImage::UpdateMenu()
{
    // For an empty list last is -1, so both Prior and Next end up grayed.
    const int last = static_cast<int>(Pictures.size()) - 1;
    ::EnableMenuItem(PopupMenu, MenuPrior, MF_BYCOMMAND | (Current > 0 ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(PopupMenu, MenuNext, MF_BYCOMMAND | (Current < last ? MF_ENABLED : MF_GRAYED));
}

void TFmShowImage::TimerTimer()
{
    --Ticks;
    // Advancing waits until Ticks drops below zero: with Interval 5, Ticks starts at 10 and the
    // picture changes on the 11th tick, after about 5.5 seconds.
    if (Ticks < 0) {
        Ticks = 2 * Paras().Interval;
        // At the last picture the show either wraps to the first or, with looping off, stops and
        // closes.
        if (Current == static_cast<int>(Pictures.size()) - 1) {
            if (!MenuChecked(MenuPlayReCycle)) {
                StopTimer();
                Close();
                return;
            }
            Current = 0;
        } else {
            ++Current;
        }
        ShowCurrent();
    }
    // The music loops: a device that has played to its end starts again.
    if (MenuChecked(MenuMusic) && SendMusicCommand("STATUS bkfilename MODE") == "stopped")
        SendMusicCommand("PLAY bkfilename FROM 0");
}

void TFmShowImage::CommonStep()
{
    StopTimer();
    ShowCurrent();
    // The timer restarts only while auto-play is checked.
    if (MenuChecked(MenuAutoPlay)) StartTimer();
}

void TFmShowImage::MenuFirstClick()
{
    Current = 0;
    CommonStep();
}

void TFmShowImage::MenuPriorClick()
{
    // At the first picture Prior stays there but still shows it again.
    if (Current > 0) --Current;
    CommonStep();
}

void TFmShowImage::MenuNextClick()
{
    // Past the last picture, Next wraps only when looping is checked; otherwise it closes the
    // form.
    if (Current < static_cast<int>(Pictures.size()) - 1) {
        ++Current;
    } else if (MenuChecked(MenuPlayReCycle)) {
        Current = 0;
    } else {
        Close();
        return;
    }
    CommonStep();
}

void TFmShowImage::MenuLastClick()
{
    Current = static_cast<int>(Pictures.size()) - 1;
    CommonStep();
}

void TFmShowImage::MenuAutoPlayClick()
{
    ToggleCheck(MenuAutoPlay);
    if (MenuChecked(MenuAutoPlay)) StartTimer();
    else StopTimer();
}

void TFmShowImage::MenuPlayReCycleClick()
{
    ToggleCheck(MenuPlayReCycle);
}

void TFmShowImage::MenuMusicClick()
{
    ToggleCheck(MenuMusic);
    // Unchecking stops playback but keeps the device open, so checking again resumes with PLAY;
    // the device is opened only the first time.
    if (!MenuChecked(MenuMusic)) SendMusicCommand("STOP bkfilename");
    else if (MusicOpen) SendMusicCommand("PLAY bkfilename");
    else OpenMusic();
}

void TFmShowImage::MenuCloseClick()
{
    StopTimer();
    Close();
}

void TFmShowImage::Close()
{
    // A second call does nothing, so the music device is closed only once.
    if (closed_) return;
    closed_ = true;
    StopTimer();
    if (MusicOpen) SendMusicCommand("CLOSE bkfilename");
    MusicOpen = false;
}

LRESULT TFmShowImage::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        // A tick that arrives after closing is ignored.
        if (wParam == TickTimer && !closed_) TimerTimer();
        return 0;
    case WM_CONTEXTMENU: {
        // Casting to short keeps -1 and negative positions on other monitors signed.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (at.x == -1 && at.y == -1) at = POINT{screen_.cx / 2, screen_.cy / 2};
        ::TrackPopupMenu(PopupMenu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
        return 0;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case MenuFirst: MenuFirstClick(); break;
        case MenuPrior: MenuPriorClick(); break;
        case MenuNext: MenuNextClick(); break;
        case MenuLast: MenuLastClick(); break;
        case MenuAutoPlay: MenuAutoPlayClick(); break;
        case MenuPlayReCycle: MenuPlayReCycleClick(); break;
        case MenuMusic: MenuMusicClick(); break;
        case MenuClose: MenuCloseClick(); break;
        default: break;
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) MenuCloseClick();
        return 0;
    // WM_CLOSE only marks the form closed; the window itself is destroyed in the destructor.
    case WM_CLOSE:
        MenuCloseClick();
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

void RunSlideshow(HWND owner, const std::vector<std::string>& pictures)
{
    // An empty list creates no window.
    if (pictures.empty()) return;
    TFmShowImage form;
    if (!form.Create(owner)) return;
    form.Pictures = pictures;
    form.ShowModal(owner);
}
