// The desktop bar as real windows in this process: the background window and
// the bar made the way the entry makes them, the worker running against a
// private data folder and the test vendor server (or a closed loopback
// port), and every wallpaper change recorded instead of shown.
#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/LocalPictures.h"
#include "catalog/Rotation.h"
#include "catalog/WallDownloadFiles.h"
#include "core/Language.h"
#include "core/MyFunc.h"
#include "core/Protocol.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/DownloadThread.h"
#include "download/WallHttpThread.h"
#include "shell/Application.h"
#include "shell/BarFace.h"
#include "shell/ChangePause.h"
#include "shell/DoBetween.h"
#include "shell/Messages.h"
#include "shell/bk.h"
#include "shell/navigator.h"
#include "tests/catalog/WatchedDisk.h"
#include "tests/support/Accessibility.h"
#include "tests/support/Keys.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"
#include "tests/support/VendorServer.h"
#include "ui/Contrast.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr UINT CtrlAlt = MOD_ALT | MOD_CONTROL;
const char* const DefaultCaption = "桌面背景图片库";

bool AlwaysOnline() { return true; }

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

RECT WindowRect(HWND wnd)
{
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    return rc;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string RectText(const RECT& rc)
{
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + " - " + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom);
}

BYTE LayeredAlpha(HWND wnd)
{
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    if (!::GetLayeredWindowAttributes(wnd, &key, &alpha, &flags) || !(flags & LWA_ALPHA)) return 0;
    return alpha;
}

// The worker's message-only window lives exactly as long as the worker
// object.
HWND WorkerSyncWindow() { return ::FindWindowExW(HWND_MESSAGE, nullptr, L"TessalyWorkerSync", nullptr); }

std::wstring HotKeyAtomName(int i) { return L"MyHotkey" + std::to_wstring(i); }
constexpr UINT HotKeyKeys[3] = {'P', 'N', 'C'};

// True when this thread could take the combination for itself (it is given
// back at once).
bool HotKeyFree(UINT key)
{
    constexpr int probeId = 0x3A00;
    if (!::RegisterHotKey(nullptr, probeId, CtrlAlt, key)) return false;
    ::UnregisterHotKey(nullptr, probeId);
    return true;
}

// Asks the shell about the bar's tray icon: only an icon it holds can be
// modified.
bool TrayIconKnown(HWND bar)
{
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V1_SIZE;
    data.hWnd = bar;
    data.uID = TFmNavigator::TrayIconId;
    data.uFlags = NIF_TIP;
    lstrcpynW(data.szTip, L"probe", 64);
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

std::wstring DesktopWallpaper()
{
    wchar_t path[MAX_PATH] = L"";
    ::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
    return path;
}

// A 2 x 2 bitmap file the desktop accepts as its wallpaper.
std::string TinyBitmap()
{
    std::string bytes(54 + 16, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

// ---- Popup menus ----------------------------------------------------------
//
// A popup menu runs its own modal loop. A thread timer, which that loop
// dispatches, reads the open menu and then either closes it or sends it
// keys, so the test sees what the user would see and can choose an item.

struct TMenuSeen {
    bool Seen = false;
    std::vector<std::string> Items;   // GBK
    std::vector<UINT> States;         // GetMenuState by position
};

TMenuSeen* menuSeen = nullptr;
std::vector<WPARAM> menuKeys;
// Runs while the menu is open, before the keys go: what a delivery would do
// inside the menu's loop.
std::function<void()> menuMeanwhile;

// The shown popup menu window; a closed menu may leave a hidden one behind.
HWND ShownMenuWindow()
{
    for (HWND wnd = nullptr; (wnd = ::FindWindowExW(nullptr, wnd, L"#32768", nullptr)) != nullptr;)
        if (::IsWindowVisible(wnd)) return wnd;
    return nullptr;
}

VOID CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    const HWND menuWindow = ShownMenuWindow();
    if (!menuWindow) return;
    ::KillTimer(nullptr, timer);
    const HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    if (menuSeen && menu) {
        menuSeen->Seen = true;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[256] = L"";
            ::GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
            menuSeen->Items.push_back(WideToGbk(text));
            menuSeen->States.push_back(::GetMenuState(menu, i, MF_BYPOSITION));
        }
    }
    if (menuMeanwhile) menuMeanwhile();
    for (WPARAM key : menuKeys) ::PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
}

// Runs open (which shows a popup menu and returns when it closes) with the
// reader armed; keys choose an item, Escape closes the menu.
TMenuSeen WithOpenMenu(const std::function<void()>& open, std::vector<WPARAM> keys = {VK_ESCAPE},
                       std::function<void()> meanwhile = {})
{
    TMenuSeen seen;
    menuSeen = &seen;
    menuKeys = std::move(keys);
    menuMeanwhile = std::move(meanwhile);
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, ReadOpenMenu);
    open();
    ::KillTimer(nullptr, timer);
    menuSeen = nullptr;
    menuKeys.clear();
    menuMeanwhile = nullptr;
    // What the closed menu left queued is handled before anything else.
    WaitUntil([] { return false; }, 100ms);
    return seen;
}

// ---- The fixture ----------------------------------------------------------

class NavigatorBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(com_.Ok());
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
        // A program an earlier test killed (the scenarios' kills, a test
        // ended at its time limit) never released its hot keys' global
        // atoms, which outlive processes: these tests count on their own.
        for (int i = 0; i < 3; ++i)
            for (int n = 0; n < 100; ++n) {
                const ATOM left = ::GlobalFindAtomW(HotKeyAtomName(i).c_str());
                if (!left) break;
                ::GlobalDeleteAtom(left);
            }

        savedReceive_ = ReceiveDir;
        savedDownload_ = DownloadDir;
        savedServer_ = strServerURL;
        savedFiles_ = FilesURL;
        savedHttp_ = HttpSettings();

        ReceiveDir = root.Path() + "Receive\\";
        DownloadDir = root.Path() + "Download\\";
        ASSERT_TRUE(EnsureFolder(ReceiveDir));
        ASSERT_TRUE(EnsureFolder(DownloadDir));
        if (VendorServer::Available()) {
            strServerURL = server.Url("");
            strServerURL.pop_back();
        } else {
            strServerURL = "http://127.0.0.1:1";   // nothing listens there
        }
        FilesURL = strServerURL + "/wallfiles";
        HttpSettings().ConnectTimeoutMs = 3000;
        HttpSettings().ProbeTimeoutMs = 3000;
        HttpSettings().RetryPauseMs = 50;
        HttpSettings().MaxTransferTimeoutMs = 3000;
        HttpSettings().OnlineCheck = AlwaysOnline;
        AppClosing = false;

        previousSetter_ = SetWallpaperSetter([this](const std::string& file) { shown.push_back(file); });

        Language = &language_;
        DoBetween = &between_;
        ASSERT_TRUE(app_.Create("Tessaly"));
        Application = &app_;
    }

    void TearDown() override
    {
        SetPauseProbes({});
        TLocalPictures::SetOptionsAdjustment({});
        TLocalPictures::SetFolderOpener({});
        CloseBar();
        FmNavigator = nullptr;
        FmBk = nullptr;
        bar_.reset();
        bk_.reset();
        if (app_.Handle()) ::DestroyWindow(app_.Handle());
        Application = nullptr;
        DoBetween = nullptr;
        Language = nullptr;
        NavigatorWindow = nullptr;
        FileIndex = 0;
        SetWallpaperSetter(std::move(previousSetter_));
        HttpSettings() = savedHttp_;
        ReceiveDir = savedReceive_;
        DownloadDir = savedDownload_;
        strServerURL = savedServer_;
        FilesURL = savedFiles_;
        AppClosing = false;
    }

    // The stored setup the worker loads at start.
    void SeedSetup(const std::function<void(TDownLoadFiles&)>& fill)
    {
        TDownLoadFiles files;
        files.Paras().DownloadPath = DownloadDir;
        fill(files);
        ASSERT_TRUE(files.WriteSetup(ReceiveFile(SetupFileName)));
        files.ReleaseDocument();
    }

    TWallParas StoredParas()
    {
        TDownLoadFiles files;
        EXPECT_TRUE(files.ReadSetup(ReceiveFile(SetupFileName)));
        files.ReleaseDocument();
        return files.Paras();
    }

    // Both windows, made as the entry makes them; nothing is pumped yet.
    void CreateBar()
    {
        bk_ = std::make_unique<TFmBk>();
        bar_ = std::make_unique<TFmNavigator>();
        FmBk = bk_.get();
        FmNavigator = bar_.get();
        ASSERT_TRUE(bk_->Create(bar_.get()));
        ASSERT_TRUE(bar_->Create(bk_.get()));
    }

    // Shows the bar over a painted scene for a while, the keyboard on
    // 下一张壁纸 when asked (defined with the scene below).
    void LookOverScene(bool keyboard);

    // The bar once the worker has delivered the loaded setup: the start
    // glyph or the timer then shows the stored change setting.
    void StartBar()
    {
        CreateBar();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntil([this] { return bar_->TimerEnabled() || bar_->Face().Play2Visible; }))
            << "the setup never arrived";
        shown.clear();
    }

    // The exit command, as the tray menu gives it; true when it asked the
    // application to end.
    bool CloseBar()
    {
        if (!bar_ || !bar_->Handle()) return false;
        bar_->MenuExitClick();
        MSG msg;
        return ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    }

    // Exit and a new start of both windows, as a user's restart.
    void RestartBar()
    {
        CloseBar();
        FmNavigator = nullptr;
        FmBk = nullptr;
        bar_.reset();
        bk_.reset();
        NavigatorWindow = nullptr;
        AppClosing = false;
        shown.clear();
        CreateBar();
    }

    // A local folder of pictures on the stored wallpaper list.
    void SeedFolder(const std::string& folder, const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            ASSERT_TRUE(EnsureFileFolder(folder + name));
            ASSERT_TRUE(WriteWholeFile(folder + name, "picture " + name));
        }
        SeedSetup([&](TDownLoadFiles& files) {
            auto paper = std::make_unique<TWallPaper>();
            paper->Type = '0';
            paper->Id = folder;
            paper->Name = "本地";
            paper->HasSub = 'Y';
            files.Papers().Add(std::move(paper));
        });
    }

    // The tray menu, with the item after downs steps of the arrow key chosen.
    TMenuSeen TrayMenu(int downs)
    {
        std::vector<WPARAM> keys(static_cast<size_t>(downs), VK_DOWN);
        keys.push_back(VK_RETURN);
        return WithOpenMenu([this] { ::SendMessageW(Bar(), WM_TRAYICON, TFmNavigator::TrayIconId, WM_RBUTTONDOWN); },
                            keys);
    }
    // Arrow-key steps to the current picture's items (the separator is
    // passed over).
    static constexpr int HideItem = 4, FavouriteItem = 5, OpenFolderItem = 6;

    HWND Bar() const { return bar_->Handle(); }
    HWND Bk() const { return bk_->Handle(); }

    // A picture file (content does not matter: the recorder never opens it).
    std::string PutPicture(const std::string& name)
    {
        const std::string path = root.Path() + "Pictures\\" + name;
        EXPECT_TRUE(EnsureFileFolder(path));
        EXPECT_TRUE(WriteWholeFile(path, "picture " + name));
        return path;
    }

    struct TEntry {
        char Type;
        std::string Id;
        std::string File;   // picture name below the pictures folder
    };
    // WallFiles by hand; returns the full paths, by index.
    std::vector<std::string> FillRotation(const std::vector<TEntry>& entries)
    {
        std::vector<std::string> files;
        WallFiles->Clear();
        for (const TEntry& e : entries) {
            auto info = std::make_unique<TWallFileInfo>();
            info->GroupType = e.Type;
            info->GroupId = e.Id;
            info->FileName = PutPicture(e.File);
            files.push_back(info->FileName);
            WallFiles->Add(std::move(info));
        }
        return files;
    }

    static void AddPaper(char type, const std::string& id, const std::string& name)
    {
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = type;
        paper->Id = id;
        paper->Name = name;
        paper->HasSub = 'N';
        MainSetupFiles->Papers.Add(std::move(paper));
    }

    static void AddSubject(TWallSubjects& list, int id, const std::string& desc, const std::string& url)
    {
        auto subject = std::make_unique<TWallSubject>();
        subject->Id = id;
        subject->Desc = desc;
        subject->GoURL = url;
        list.Add(std::move(subject));
    }

    void SetChange(int hour, int minute, int second, bool change)
    {
        TWallParas& paras = MainSetupFiles->Paras;
        paras.Hour = hour;
        paras.Minute = minute;
        paras.Second = second;
        paras.Change = change;
        bar_->ApplyTimerSettings();
    }

    // Whether the change timer was set on the bar window. It is killed by
    // looking, so look last.
    bool TimerWasArmed() { return ::KillTimer(Bar(), TFmNavigator::ChangeTimerId) != FALSE; }

    void Click(POINT pt)
    {
        const LPARAM at = MAKELPARAM(pt.x, pt.y);
        ::SendMessageW(Bar(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(Bar(), WM_LBUTTONUP, 0, at);
    }
    static POINT CentreOf(int picture)
    {
        const RECT rc = PictureRect(picture);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }

    TempDir root;
    VendorServer server;
    std::vector<std::string> shown;   // wallpapers set, oldest first
    std::unique_ptr<TFmBk> bk_;
    std::unique_ptr<TFmNavigator> bar_;

private:
    ComApartment com_;
    TLanguage language_;
    TDoBetween between_;
    TApplication app_;
    TWallpaperSetter previousSetter_;
    std::string savedReceive_, savedDownload_, savedServer_, savedFiles_;
    THttpSettings savedHttp_;
};

// ---- Creation -------------------------------------------------------------------

TEST_F(NavigatorBar, CreationMakesTheRunsObjectsAndTakesTheTrayAndTheKeys)
{
    ASSERT_EQ(nullptr, WallFiles);
    ASSERT_EQ(nullptr, MainSetupFiles);
    ASSERT_EQ(nullptr, MainInbox);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, ::GlobalFindAtomW(HotKeyAtomName(i).c_str())) << i;
    FileIndex = 42;

    CreateBar();
    ASSERT_FALSE(HasFatalFailure());

    // Right after creation, before any message is pumped.
    EXPECT_EQ(Bar(), NavigatorWindow);
    ASSERT_NE(nullptr, WallFiles);
    EXPECT_EQ(0, WallFiles->Count());
    EXPECT_EQ(0, FileIndex);
    ASSERT_NE(nullptr, MainSetupFiles);
    ASSERT_NE(nullptr, MainInbox);
    EXPECT_TRUE(MainInbox->empty());
    EXPECT_NE(nullptr, WorkerSyncWindow()) << "the worker was made";

    wchar_t text[64] = L"";
    ::GetClassNameW(Bar(), text, 64);
    EXPECT_STREQ(L"TFmNavigator", text);
    ::GetWindowTextW(Bar(), text, 64);
    EXPECT_STREQ(L"FmNavigator", text);
    EXPECT_EQ(60, LayeredAlpha(Bar()));
    EXPECT_EQ(160, LayeredAlpha(Bk()));
    EXPECT_FALSE(::IsWindowEnabled(Bk())) << "the background window never takes input";
    RECT client{};
    ::GetClientRect(Bar(), &client);
    EXPECT_EQ(304, client.right);
    EXPECT_EQ(52, client.bottom);
    EXPECT_TRUE(SameRect(WindowRect(Bk()), WindowRect(Bar())))
        << RectText(WindowRect(Bk())) << " / " << RectText(WindowRect(Bar()));
    for (const HWND wnd : {Bar(), Bk()}) {
        ScopedRegion region(::CreateRectRgn(0, 0, 0, 0));
        const int kind = ::GetWindowRgn(wnd, region.Get());
        EXPECT_TRUE(kind == SIMPLEREGION || kind == COMPLEXREGION) << "shaped: " << kind;
    }
    // No task-bar button for the program. (The system adds the edge style
    // of a captioned window by itself.)
    const LONG_PTR appStyle = ::GetWindowLongPtrW(Application->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(appStyle & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(appStyle & WS_EX_APPWINDOW);
    EXPECT_FALSE(::IsWindowVisible(Application->Handle()));

    // The start glyph is hidden and the timer waits for the setup.
    EXPECT_FALSE(bar_->Face().Play2Visible);
    EXPECT_EQ(DefaultCaption, bar_->Face().Caption);
    EXPECT_FALSE(bar_->TimerEnabled());

    EXPECT_TRUE(bar_->TrayIconAdded());
    EXPECT_TRUE(TrayIconKnown(Bar())) << "the shell holds the icon";

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ATOM atom = ::GlobalFindAtomW(HotKeyAtomName(i).c_str());
        ASSERT_NE(0, atom);
        EXPECT_EQ(atom - 0xC000, bar_->HotKeyId(i));
        EXPECT_FALSE(HotKeyFree(HotKeyKeys[i])) << "Ctrl+Alt+" << static_cast<char>(HotKeyKeys[i]) << " is taken";
    }

    // The background window's timer shows both once the loop runs.
    EXPECT_TRUE(WaitUntil([this] { return ::IsWindowVisible(Bar()) && ::IsWindowVisible(Bk()); }));
    EXPECT_FALSE(::IsWindowEnabled(Bk()));
    if (VendorServer::Available()) {
        // The worker runs: its first catalog check reaches the server.
        EXPECT_TRUE(WaitUntil([this] {
            for (const VendorRequest& r : server.Log())
                if (r.Path.ends_with("wallfiles/filetotal.xmz")) return true;
            return false;
        }));
    }
}

BOOL CALLBACK FindBarHints(HWND wnd, LPARAM found)
{
    wchar_t name[64] = L"";
    ::GetClassNameW(wnd, name, 64);
    if (lstrcmpiW(name, TOOLTIPS_CLASSW) != 0 || ::GetWindow(wnd, GW_OWNER) != NavigatorWindow) return TRUE;
    *reinterpret_cast<HWND*>(found) = wnd;
    return FALSE;
}

// The bar's hints window: a tool-tip window of this thread owned by the bar.
HWND BarHintsWindow()
{
    HWND tips = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindBarHints, reinterpret_cast<LPARAM>(&tips));
    return tips;
}

TEST_F(NavigatorBar, PicturesCarryTheirHints)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const HWND tips = BarHintsWindow();
    ASSERT_NE(nullptr, tips);

    // The hint of a place, from the hints window.
    auto hintAt = [tips](POINT pt) -> std::string {
        const int count = static_cast<int>(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[80] = L"";
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof(tool);
            tool.lpszText = text;
            if (!::SendMessageW(tips, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool))) continue;
            if (::PtInRect(&tool.rect, pt)) return WideToGbk(text);
        }
        return "<none>";
    };
    struct {
        int Picture;
        const char* Hint;
    } const table[] = {
        {ImgMove, "主界面"},        {ImgPriorTitle, "上一个专辑"}, {ImgPrior, "上一张壁纸"},
        {ImgPlay, "壁纸自动更换"},  // the start glyph shows: automatic change is off
        {ImgNext, "下一张壁纸"},    {ImgNextTitle, "下一个专辑"},  {ImgPopup, "壁纸列表"},
    };
    SetChange(0, 0, 30, false);
    for (const auto& row : table) EXPECT_EQ(row.Hint, hintAt(CentreOf(row.Picture))) << row.Picture;

    SetChange(0, 0, 30, true);
    EXPECT_EQ("停止壁纸自动更换", hintAt(CentreOf(ImgPlay)));
}

// The worker's first delivery runs the handlers the bar bound: the stored
// change setting arms the timer, and the stored position is shown.
TEST_F(NavigatorBar, LoadedSetupStartsTheTimerAndShowsTheStoredPicture)
{
    const std::string folder = root.Path() + "Pictures\\";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) PutPicture(name);
    SeedSetup([&](TDownLoadFiles& files) {
        files.Paras().Change = true;
        files.Paras().Minute = 1;
        files.Paras().Second = 30;
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = '0';
        paper->Id = folder;
        paper->Name = "假日";
        paper->HasSub = 'N';
        files.Papers().Add(std::move(paper));
    });
    ASSERT_FALSE(HasFatalFailure());
    WriteFileIndex(1);

    CreateBar();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(bar_->TimerEnabled()) << "off until the setup has loaded";
    // The folder's pictures come from its own thread; the stored position
    // waits for them.
    ASSERT_TRUE(WaitUntil([this] { return bar_->TimerEnabled() && !shown.empty(); }));

    EXPECT_EQ(90000u, bar_->TimerInterval());
    EXPECT_FALSE(bar_->Face().Play2Visible);
    ASSERT_EQ(3, WallFiles->Count());
    EXPECT_EQ(1, FileIndex);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(WallFiles->Get(1)->FileName, shown[0]);
    EXPECT_EQ("假日", bar_->Face().Caption);
    EXPECT_EQ("", bar_->Face().Link);
    EXPECT_TRUE(TimerWasArmed());
}

// ---- The change timer ---------------------------------------------------------

TEST_F(NavigatorBar, TimerSettingsGiveIntervalGlyphAndTimer)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    struct {
        int Hour, Minute, Second;
        bool Change;
        UINT Interval;
        bool Armed;
    } const table[] = {
        {0, 0, 15, true, 15000, true},
        {0, 0, 15, false, 15000, false},
        {0, 2, 0, true, 120000, true},
        {1, 0, 0, false, 3600000, false},
        {1, 0, 0, true, 3600000, true},
        {1, 2, 3, true, 3723000, true},
        {0, 0, 0, true, 0, false},   // on, but a zero interval never fires
        {0, 0, 0, false, 0, false},
        {0, 90, 0, true, 5400000, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.Hour) + ":" + std::to_string(row.Minute) + ":" + std::to_string(row.Second) +
                     (row.Change ? " on" : " off"));
        // From the opposite state, with a running timer.
        SetChange(0, 0, 7, !row.Change);
        SetChange(row.Hour, row.Minute, row.Second, row.Change);
        EXPECT_EQ(row.Interval, bar_->TimerInterval());
        EXPECT_EQ(row.Change, bar_->TimerEnabled());
        EXPECT_EQ(!row.Change, bar_->Face().Play2Visible) << "the start glyph shows while change is off";
        EXPECT_EQ(row.Armed, TimerWasArmed());
    }
}

TEST_F(NavigatorBar, TimerChangesTheWallpaperEachInterval)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}, {'0', "A", "a3.jpg"}});
    AddPaper('0', "A", "风景");
    FileIndex = 0;

    SetChange(0, 0, 1, true);
    ASSERT_TRUE(WaitUntil([this] { return shown.size() >= 2; }, 10s));
    EXPECT_EQ(files[1], shown[0]);
    EXPECT_EQ(files[2], shown[1]);
    EXPECT_EQ("风景", bar_->Face().Caption);
    EXPECT_TRUE(bar_->TimerEnabled());
}

TEST_F(NavigatorBar, ZeroIntervalNeverFires)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}});
    FileIndex = 0;

    SetChange(0, 0, 0, true);
    EXPECT_TRUE(bar_->TimerEnabled());
    EXPECT_FALSE(WaitUntil([this] { return !shown.empty(); }, 700ms)) << "changed to " << shown.front();
    EXPECT_EQ(0, FileIndex);
}

TEST_F(NavigatorBar, ManualStepsRestartTheTimer)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"},
                                     {'0', "A", "a2.jpg"},
                                     {'0', "B", "b1.jpg"},
                                     {'0', "B", "b2.jpg"},
                                     {'0', "C", "c1.jpg"}});
    AddPaper('0', "A", "甲");
    AddPaper('0', "B", "乙");
    AddPaper('0', "C", "丙");
    struct {
        const char* Name;
        void (TFmNavigator::*Step)();
        int Expected;
        const char* Caption;
    } const table[] = {
        {"previous wallpaper", &TFmNavigator::ImgPriorClick, 1, "甲"},
        {"next wallpaper", &TFmNavigator::ImgNextClick, 3, "乙"},
        {"previous album", &TFmNavigator::ImgPriorTitleClick, 0, "甲"},
        {"next album", &TFmNavigator::ImgNextTitleClick, 4, "丙"},
    };
    for (const auto& row : table) {
        for (const bool change : {true, false}) {
            SCOPED_TRACE(std::string(row.Name) + (change ? ", change on" : ", change off"));
            FileIndex = 2;
            SetChange(0, 0, 15, change);
            // Disarmed by looking: only the step can arm it again.
            EXPECT_EQ(change, TimerWasArmed());
            shown.clear();
            (bar_.get()->*row.Step)();
            ASSERT_EQ(1u, shown.size());
            EXPECT_EQ(files[row.Expected], shown[0]);
            EXPECT_EQ(row.Expected, FileIndex);
            EXPECT_EQ(row.Caption, bar_->Face().Caption);
            EXPECT_EQ(change, bar_->TimerEnabled());
            EXPECT_EQ(change, TimerWasArmed());
        }
    }
}

// With a 2-second interval, a step 1.2 seconds in puts the next automatic
// change a full interval after the step, not 0.8 seconds after it.
TEST_F(NavigatorBar, StepPutsTheNextChangeAFullIntervalLater)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}, {'0', "A", "a3.jpg"}});
    FileIndex = 0;
    SetChange(0, 0, 2, true);
    WaitUntil([] { return false; }, 1200ms);
    ASSERT_TRUE(shown.empty()) << "the first change came early";

    bar_->ImgNextClick();
    const auto step = std::chrono::steady_clock::now();
    ASSERT_EQ(1u, shown.size());
    ASSERT_TRUE(WaitUntil([this] { return shown.size() >= 2; }, 10s));
    const auto after = std::chrono::steady_clock::now() - step;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(after).count(), 1900);
}

TEST_F(NavigatorBar, VisibleMaximisedWindowSkipsTheTick)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}});
    SetChange(0, 0, 30, true);

    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TessalyTestWorkWindow";
    ::RegisterClassW(&wc);

    struct {
        const char* Name;
        int Show[2];   // ShowWindow commands for a new window, in order; -1 for none
        bool Maximised, Visible;
        bool Cloaked;  // what the window manager says of it (Wine's own answer: never)
        bool Changes;
    } const table[] = {
        {"normal window", {SW_SHOWNORMAL, -1}, false, true, false, true},
        {"shown maximised", {SW_SHOWMAXIMIZED, -1}, true, true, false, false},
        {"minimised from maximised", {SW_SHOWMAXIMIZED, SW_MINIMIZE}, false, true, false, true},
        {"restored", {SW_SHOWMAXIMIZED, SW_RESTORE}, false, true, false, true},
        {"hidden while maximised", {SW_SHOWMAXIMIZED, SW_HIDE}, true, false, false, true},
        {"maximised on another virtual desktop", {SW_SHOWMAXIMIZED, -1}, true, true, true, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        const HWND work = ::CreateWindowExW(0, wc.lpszClassName, L"work", WS_OVERLAPPEDWINDOW, 50, 50, 400, 300,
                                            nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, work);
        TPauseProbes probes;
        if (row.Cloaked) probes.WindowCloaked = [work](HWND wnd) { return wnd == work; };
        SetPauseProbes(std::move(probes));
        for (const int show : row.Show)
            if (show >= 0) ::ShowWindow(work, show);
        WaitUntil([] { return false; }, 50ms);
        EXPECT_EQ(row.Maximised, ::IsZoomed(work) != FALSE);
        EXPECT_EQ(row.Visible, ::IsWindowVisible(work) != FALSE);

        FileIndex = 0;
        shown.clear();
        ::SendMessageW(Bar(), WM_TIMER, TFmNavigator::ChangeTimerId, 0);
        if (row.Changes) {
            // The probe sees every window of the desktop, other programs' too.
            EXPECT_EQ(std::vector<std::string>{files[1]}, shown)
                << "held back by " << ChangePauseName(ChangePause(MainSetupFiles->Paras.PauseOnBattery));
            EXPECT_EQ(1, FileIndex);
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(0, FileIndex);
        }
        // Skipped or not, the timer runs on.
        EXPECT_TRUE(bar_->TimerEnabled());
        EXPECT_TRUE(TimerWasArmed());
        SetChange(0, 0, 30, true);
        ::DestroyWindow(work);
    }
}

// A change that had to wait comes within about a second of the end of
// what held it back, whatever the period, and the period then starts anew.
TEST_F(NavigatorBar, AWaitingChangeComesWhenThePauseEnds)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}, {'0', "A", "a3.jpg"}});

    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TessalyTestFullWindow";
    ::RegisterClassW(&wc);
    HWND work = nullptr;
    int state = QUNS_ACCEPTS_NOTIFICATIONS;
    bool saver = false;
    TPauseProbes probes;
    probes.NotificationState = [&state](int& answer) {
        answer = state;
        return true;
    };
    probes.PowerStatus = [&saver](SYSTEM_POWER_STATUS& status) {
        status.ACLineStatus = saver ? 0 : 1;
        status.Reserved1 = saver ? 1 : 0;
        return true;
    };
    const TPauseProbes previous = SetPauseProbes(probes);

    struct {
        const char* Name;
        std::function<void()> Begin, End;
    } const table[] = {
        {"maximised window",
         [&] {
             work = ::CreateWindowExW(0, wc.lpszClassName, L"work", WS_OVERLAPPEDWINDOW, 50, 50, 400, 300, nullptr,
                                      nullptr, wc.hInstance, nullptr);
             ::ShowWindow(work, SW_SHOWMAXIMIZED);
         },
         [&] { ::ShowWindow(work, SW_RESTORE); }},
        {"full-screen game", [&] { state = QUNS_RUNNING_D3D_FULL_SCREEN; },
         [&] { state = QUNS_ACCEPTS_NOTIFICATIONS; }},
        {"presentation", [&] { state = QUNS_PRESENTATION_MODE; }, [&] { state = QUNS_ACCEPTS_NOTIFICATIONS; }},
        {"busy", [&] { state = QUNS_BUSY; }, [&] { state = QUNS_ACCEPTS_NOTIFICATIONS; }},
        {"battery saver", [&] { saver = true; }, [&] { saver = false; }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        SetChange(0, 0, 30, true);
        FileIndex = 0;
        shown.clear();
        row.Begin();
        WaitUntil([] { return false; }, 50ms);
        ::SendMessageW(Bar(), WM_TIMER, TFmNavigator::ChangeTimerId, 0);
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(bar_->ChangeWaiting());
        // Still held back a second and more later.
        WaitUntil([] { return false; }, 1500ms);
        EXPECT_TRUE(shown.empty());

        row.End();
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitUntil([this] { return !shown.empty(); }, 5s)) << "not within seconds of the end";
        EXPECT_LT(std::chrono::steady_clock::now() - ended, 3s);
        EXPECT_EQ(std::vector<std::string>{files[1]}, shown);
        EXPECT_FALSE(bar_->ChangeWaiting());
        EXPECT_TRUE(bar_->TimerEnabled());
        // Back to the whole period: no second change a moment later.
        EXPECT_FALSE(WaitUntil([this] { return shown.size() > 1; }, 2500ms));
        if (work) ::DestroyWindow(work);
        work = nullptr;
    }

    // Unticked, battery saver holds nothing back.
    saver = true;
    MainSetupFiles->Paras.PauseOnBattery = false;
    SetChange(0, 0, 30, true);
    FileIndex = 0;
    shown.clear();
    ::SendMessageW(Bar(), WM_TIMER, TFmNavigator::ChangeTimerId, 0);
    EXPECT_EQ(std::vector<std::string>{files[1]}, shown);
    EXPECT_FALSE(bar_->ChangeWaiting());

    // A manual step while the change waits ends the waiting.
    MainSetupFiles->Paras.PauseOnBattery = true;
    ::SendMessageW(Bar(), WM_TIMER, TFmNavigator::ChangeTimerId, 0);
    EXPECT_TRUE(bar_->ChangeWaiting());
    bar_->ImgNextClick();
    EXPECT_FALSE(bar_->ChangeWaiting());
    SetPauseProbes(previous);
}

// ---- Start and stop ---------------------------------------------------------------

TEST_F(NavigatorBar, PlayButtonTogglesChangeAndStoresIt)
{
    SeedSetup([](TDownLoadFiles& files) {
        files.Paras().Change = false;
        files.Paras().Second = 20;
    });
    ASSERT_FALSE(HasFatalFailure());
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(bar_->Face().Play2Visible);
    ASSERT_FALSE(bar_->TimerEnabled());
    const std::string setup = ReceiveFile(SetupFileName);
    auto writeTime = [&setup] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(GbkToWide(setup).c_str(), GetFileExInfoStandard, &data)) return 0ULL;
        return (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
               data.ftLastWriteTime.dwLowDateTime;
    };

    // The start glyph: change goes on.
    auto before = writeTime();
    Click(CentreOf(ImgPlay2));
    EXPECT_TRUE(MainSetupFiles->Paras.Change);
    EXPECT_FALSE(bar_->Face().Play2Visible);
    EXPECT_TRUE(bar_->TimerEnabled());
    // Still queued: the worker has not been served since the click.
    ASSERT_NE(nullptr, MainInbox);
    EXPECT_EQ(TMessageList{"SetupToDownloadFiles"}, *MainInbox);
    // Changed meanwhile in the window's model: the worker's answer to the
    // command applies the timer settings again.
    MainSetupFiles->Paras.Second = 40;
    EXPECT_TRUE(WaitUntil([this] { return bar_->TimerInterval() == 40000; })) << "no ParasChanged";
    ASSERT_TRUE(WaitUntil([&] { return writeTime() != before; })) << "the setup was not stored";
    EXPECT_TRUE(StoredParas().Change);
    EXPECT_EQ(40, StoredParas().Second);
    EXPECT_TRUE(TimerWasArmed());
    SetChange(0, 0, 40, true);

    // The stop glyph, at the same place: change goes off.
    before = writeTime();
    Click(CentreOf(ImgPlay));
    EXPECT_FALSE(MainSetupFiles->Paras.Change);
    EXPECT_TRUE(bar_->Face().Play2Visible);
    EXPECT_FALSE(bar_->TimerEnabled());
    EXPECT_FALSE(TimerWasArmed()) << "stopped at once";
    EXPECT_EQ(TMessageList{"SetupToDownloadFiles"}, *MainInbox);
    ASSERT_TRUE(WaitUntil([&] { return writeTime() != before; })) << "the setup was not stored";
    EXPECT_FALSE(StoredParas().Change);
}

// ---- Hot keys and the tray icon ---------------------------------------------------

TEST_F(NavigatorBar, HotKeysAndTrayClicksStepTheRotation)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}, {'0', "A", "a3.jpg"}});
    struct {
        const char* Name;
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
        int Expected;   // index shown, -1 for nothing
        LRESULT Result;
    } const table[] = {
        {"Ctrl+Alt+P", WM_HOTKEY, static_cast<WPARAM>(bar_->HotKeyId(0)), MAKELPARAM(CtrlAlt, 'P'), 0, 1},
        {"Ctrl+Alt+N", WM_HOTKEY, static_cast<WPARAM>(bar_->HotKeyId(1)), MAKELPARAM(CtrlAlt, 'N'), 2, 1},
        {"Alt+N", WM_HOTKEY, static_cast<WPARAM>(bar_->HotKeyId(1)), MAKELPARAM(MOD_ALT, 'N'), -1, 0},
        {"Ctrl+Alt+Shift+P", WM_HOTKEY, 0, MAKELPARAM(CtrlAlt | MOD_SHIFT, 'P'), -1, 0},
        {"Ctrl+Alt+X", WM_HOTKEY, 0, MAKELPARAM(CtrlAlt, 'X'), -1, 0},
        {"tray left press", WM_TRAYICON, TFmNavigator::TrayIconId, WM_LBUTTONDOWN, 2, 0},
        {"tray left release", WM_TRAYICON, TFmNavigator::TrayIconId, WM_LBUTTONUP, -1, 0},
        {"tray double click", WM_TRAYICON, TFmNavigator::TrayIconId, WM_LBUTTONDBLCLK, -1, 0},
        {"tray mouse move", WM_TRAYICON, TFmNavigator::TrayIconId, WM_MOUSEMOVE, -1, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        FileIndex = 1;
        SetChange(0, 0, 15, true);
        ASSERT_TRUE(TimerWasArmed());
        shown.clear();
        const LRESULT result = ::SendMessageW(Bar(), row.Message, row.WParam, row.LParam);
        if (row.Message == WM_HOTKEY) {
            EXPECT_EQ(row.Result, result);
        }
        if (row.Expected < 0) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(1, FileIndex);
            EXPECT_FALSE(TimerWasArmed()) << "the timer was not touched";
        } else {
            EXPECT_EQ(std::vector<std::string>{files[row.Expected]}, shown);
            EXPECT_EQ(row.Expected, FileIndex);
            EXPECT_TRUE(TimerWasArmed()) << "restarted after the step";
        }
    }
}

// Presses Ctrl+Alt and the key, as the keyboard would.
void PressCtrlAlt(WORD key)
{
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(in);
    };
    add(VK_CONTROL, false);
    add(VK_MENU, false);
    add(key, false);
    add(key, true);
    add(VK_MENU, true);
    add(VK_CONTROL, true);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The registered combinations themselves, pressed on the keyboard.
TEST_F(NavigatorBar, PressedHotKeysReachTheBar)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}, {'0', "A", "a3.jpg"}});
    FileIndex = 1;

    PressCtrlAlt('N');
    ASSERT_TRUE(WaitUntil([this] { return !shown.empty(); }, 5s)) << "Ctrl+Alt+N did nothing";
    EXPECT_EQ(std::vector<std::string>{files[2]}, shown);
    PressCtrlAlt('P');
    ASSERT_TRUE(WaitUntil([this] { return shown.size() >= 2; }, 5s)) << "Ctrl+Alt+P did nothing";
    EXPECT_EQ(files[1], shown[1]);
    EXPECT_EQ(1, FileIndex);
}

TEST_F(NavigatorBar, CtrlAltCClearsTheWallpaperAndChangeGoesOn)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}});
    const std::string bitmap = root.Path() + "desk.bmp";
    ASSERT_TRUE(WriteWholeFile(bitmap, TinyBitmap()));
    std::wstring wide = GbkToWide(bitmap);
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, wide.data(), SPIF_UPDATEINIFILE));
    ASSERT_FALSE(DesktopWallpaper().empty());
    FileIndex = 0;
    SetChange(0, 0, 15, true);

    EXPECT_EQ(1, ::SendMessageW(Bar(), WM_HOTKEY, bar_->HotKeyId(2), MAKELPARAM(CtrlAlt, 'C')));
    EXPECT_EQ(L"", DesktopWallpaper());
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(bar_->TimerEnabled());

    // The next tick sets a wallpaper again.
    ::SendMessageW(Bar(), WM_TIMER, TFmNavigator::ChangeTimerId, 0);
    EXPECT_EQ(std::vector<std::string>{files[1]}, shown);
    EXPECT_TRUE(TimerWasArmed());
}

TEST_F(NavigatorBar, TrayMenuOffersTheProgramsCommandsAndThoseOfTheCurrentPicture)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([this] { return ::IsWindowVisible(Bar()) != FALSE; }));

    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "bar shown" : "bar hidden");
        bar_->MenuNavigatorClick(visible);
        // Hiding moves the focus elsewhere, and a menu closes when the
        // focus moves: let it settle first.
        WaitUntil([] { return false; }, 300ms);
        ASSERT_EQ(visible, ::IsWindowVisible(Bar()) != FALSE);
        ASSERT_EQ(visible, ::IsWindowVisible(Bk()) != FALSE);
        const TMenuSeen seen = WithOpenMenu(
            [this] { ::SendMessageW(Bar(), WM_TRAYICON, TFmNavigator::TrayIconId, WM_RBUTTONDOWN); });
        ASSERT_TRUE(seen.Seen) << "no menu";
        ASSERT_EQ(10u, seen.Items.size());
        EXPECT_EQ("Tessaly主界面", seen.Items[0]);
        EXPECT_EQ("壁纸导航面板", seen.Items[1]);
        EXPECT_EQ("显示导航条", seen.Items[2]);
        EXPECT_NE(0u, seen.States[3] & MF_SEPARATOR);
        EXPECT_EQ("不再显示此图片", seen.Items[4]);
        EXPECT_EQ("收藏此图片", seen.Items[5]);
        EXPECT_EQ("打开图片所在文件夹", seen.Items[6]);
        // No picture is shown: nothing to hide, keep or find.
        for (int i = 4; i <= 6; ++i) EXPECT_NE(0u, seen.States[i] & MF_GRAYED) << seen.Items[i];
        EXPECT_NE(0u, seen.States[7] & MF_SEPARATOR);
        EXPECT_EQ(0u, seen.Items[8].rfind("清除壁纸", 0)) << seen.Items[8];
        EXPECT_NE(std::string::npos, seen.Items[8].find("Ctrl+Alt+C")) << seen.Items[8];
        EXPECT_EQ("退出", seen.Items[9]);
        EXPECT_EQ(visible, (seen.States[1] & MF_CHECKED) != 0) << "checked exactly when the bar shows";
    }

    // Choosing the navigator item on a hidden bar shows both windows again.
    const TMenuSeen seen = WithOpenMenu(
        [this] { ::SendMessageW(Bar(), WM_TRAYICON, TFmNavigator::TrayIconId, WM_RBUTTONDOWN); },
        {VK_DOWN, VK_DOWN, VK_RETURN});
    ASSERT_TRUE(seen.Seen);
    EXPECT_TRUE(::IsWindowVisible(Bar()));
    EXPECT_TRUE(::IsWindowVisible(Bk()));
}

// ---- The album list -------------------------------------------------------------------

TEST_F(NavigatorBar, AlbumListHasOneItemPerRunOfAGroup)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({
        {'1', "10", "s10-1.jpg"},       // 0
        {'1', "10", "s10-2.jpg"},       // 1
        {'2', "10", "d10-1.jpg"},       // 2: same Id, other list
        {'0', "C:\\pics", "p-1.jpg"},   // 3
        {'0', "C:\\pics", "p-2.jpg"},   // 4
        {'1', "10", "s10-3.jpg"},       // 5: the first group again
        {'3', "7", "x-1.jpg"},          // 6: a type of no list
        {'1', "99", "gone-1.jpg"},      // 7: no longer on the wallpaper list
    });
    AddPaper('1', "10", "春天");
    AddPaper('2', "10", "夏天");
    AddPaper('0', "C:\\pics", "秋天");
    AddPaper('3', "7", "冬天");
    AddPaper('0', "99", "不是它");   // same Id as entry 7, other type
    AddSubject(MainSetupFiles->Subjects, 10, "春天的花", "http://example.com/10");

    const std::vector<TFmNavigator::TAlbumItem> items = bar_->BuildAlbumList();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"[最新更新]春天", "1:10"}, {"[我的下载]夏天", "2:10"}, {"[本地壁纸]秋天", "0:C:\\pics"},
        {"[最新更新]春天", "1:10"}, {"冬天", "3:7"},            {"", "1:99"},
    };
    ASSERT_EQ(expected.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(expected[i].first, items[i].Caption) << i;
        EXPECT_EQ(expected[i].second, items[i].Key) << i;
    }

    // The second run of a group leads to its first run.
    FileIndex = 3;
    bar_->ChooseAlbum(items[3].Key);
    EXPECT_EQ(std::vector<std::string>{files[0]}, shown);
    EXPECT_EQ(0, FileIndex);
    EXPECT_EQ("春天的花", bar_->Face().Caption);
    EXPECT_EQ("http://example.com/10", bar_->Face().Link);

    // An entry gone from the wallpaper list still leads to its files.
    shown.clear();
    bar_->ChooseAlbum(items[5].Key);
    EXPECT_EQ(std::vector<std::string>{files[7]}, shown);
    EXPECT_EQ(7, FileIndex);

    shown.clear();
    for (const char* bad : {"", "-", "1:11", "0:C:\\"}) bar_->ChooseAlbum(bad);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(7, FileIndex);
}

TEST_F(NavigatorBar, AlbumMenuShowsTheListAndChoosesFromIt)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'0', "A", "a1.jpg"}, {'0', "B", "b1.jpg"}, {'0', "B", "b2.jpg"},
                                     {'0', "Z", "z1.jpg"}, {'0', "C", "c1.jpg"}});
    AddPaper('0', "A", "甲");
    AddPaper('0', "B", "乙");
    AddPaper('0', "C", "丙");
    SetChange(0, 0, 15, true);
    ASSERT_TRUE(TimerWasArmed());

    // Through the button, as the user opens it.
    const TMenuSeen seen = WithOpenMenu([this] { Click(CentreOf(ImgPopup)); }, {VK_DOWN, VK_DOWN, VK_RETURN});
    ASSERT_TRUE(seen.Seen) << "no menu";
    const std::vector<std::string> expected = {"[本地壁纸]甲", "[本地壁纸]乙", "", "[本地壁纸]丙"};
    EXPECT_EQ(expected, seen.Items);
    for (size_t i = 0; i < seen.States.size(); ++i)
        EXPECT_FALSE(seen.States[i] & (MF_SEPARATOR | MF_DISABLED | MF_GRAYED)) << "item " << i << " can be chosen";
    EXPECT_EQ(std::vector<std::string>{files[1]}, shown) << "the second item: album B";
    EXPECT_EQ(1, FileIndex);
    EXPECT_EQ("乙", bar_->Face().Caption);
    EXPECT_FALSE(TimerWasArmed()) << "choosing an album leaves the timer alone";
}

// A delivery may rebuild the rotation list while the menu is open: the
// item chosen is the album it showed, wherever that album now stands, and
// an album that left the list meanwhile is not replaced by another.
TEST_F(NavigatorBar, AnAlbumChosenAfterTheListChangedUnderTheMenuIsTheOneShown)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    AddPaper('0', "A", "甲");
    AddPaper('0', "B", "乙");
    AddPaper('0', "C", "丙");
    const struct {
        const char* name;
        std::vector<TEntry> rebuilt;
        const char* shown;   // the file expected on the desktop; none: nothing changes
    } cases[] = {
        {"album moved", {{'0', "C", "c1.jpg"}, {'0', "A", "a1.jpg"}, {'0', "B", "b1.jpg"}, {'0', "B", "b2.jpg"}},
         "b1.jpg"},
        {"album gone", {{'0', "C", "c1.jpg"}, {'0', "A", "a1.jpg"}, {'0', "A", "a2.jpg"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillRotation({{'0', "A", "a1.jpg"}, {'0', "B", "b1.jpg"}, {'0', "B", "b2.jpg"}, {'0', "C", "c1.jpg"}});
        FileIndex = 3;
        shown.clear();
        std::vector<std::string> files;
        // The second item, album B ("乙").
        const TMenuSeen seen = WithOpenMenu([this] { Click(CentreOf(ImgPopup)); }, {VK_DOWN, VK_DOWN, VK_RETURN},
                                            [&] { files = FillRotation(c.rebuilt); });
        ASSERT_TRUE(seen.Seen) << "no menu";
        ASSERT_EQ((std::vector<std::string>{"[本地壁纸]甲", "[本地壁纸]乙", "[本地壁纸]丙"}), seen.Items);
        if (c.shown) {
            EXPECT_EQ(std::vector<std::string>{root.Path() + "Pictures\\" + c.shown}, shown);
            ASSERT_GE(FileIndex, 0);
            ASSERT_LT(FileIndex, WallFiles->Count());
            EXPECT_EQ("B", WallFiles->Get(FileIndex)->GroupId);
            EXPECT_EQ("乙", bar_->Face().Caption);
        } else {
            EXPECT_TRUE(shown.empty()) << "another album instead: " << (shown.empty() ? "" : shown[0]);
            EXPECT_EQ(3, FileIndex);
        }
    }
}

// ---- The caption ------------------------------------------------------------------------

TEST_F(NavigatorBar, CaptionShowsTheAlbumShortenedOnCharacterBoundaries)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    FillRotation({{'1', "5", "s5.jpg"}, {'2', "5", "d5.jpg"}, {'0', "F", "f.jpg"}, {'1', "6", "s6.jpg"},
                  {'1', "x", "sx.jpg"}});
    const std::string vendor = VendorSiteURL;
    const std::string han = "壁";   // two bytes
    struct {
        const char* Name;
        int Index;
        std::string Desc;   // of subject 5 in the entry's list
        std::string Caption;
        std::string Link;
    } const table[] = {
        {"short", 0, "花", "花", "http://l/5"},
        {"36 bytes shown whole", 0, Repeat("a", 36), Repeat("a", 36), "http://l/5"},
        {"37 bytes", 0, Repeat("a", 37), Repeat("a", 33) + "...", "http://l/5"},
        {"18 characters, 36 bytes", 0, Repeat(han, 18), Repeat(han, 18), "http://l/5"},
        {"19 characters: no half character", 0, Repeat(han, 19), Repeat(han, 16) + "...", "http://l/5"},
        {"odd start", 0, "a" + Repeat(han, 19), "a" + Repeat(han, 16) + "...", "http://l/5"},
        {"mixed, 35 bytes", 0, "ab" + Repeat(han, 16) + "c", "ab" + Repeat(han, 16) + "c", "http://l/5"},
        {"empty title", 0, "", "", "http://l/5"},
        {"downloaded list", 1, Repeat(han, 20), Repeat(han, 16) + "...", "http://d/5"},
        {"folder: its name, whole, no link", 2, "", Repeat("长", 25), ""},
        {"subject missing", 3, "", DefaultCaption, vendor},
        {"group id not a number", 4, "", DefaultCaption, vendor},
        {"before the list", -1, "", DefaultCaption, vendor},
        {"after the list", 5, "", DefaultCaption, vendor},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        MainSetupFiles->Subjects.Clear();
        MainSetupFiles->DSubjects.Clear();
        MainSetupFiles->Papers.Clear();
        AddSubject(MainSetupFiles->Subjects, 5, row.Index == 1 ? "最新" : row.Desc, "http://l/5");
        AddSubject(MainSetupFiles->DSubjects, 5, row.Index == 1 ? row.Desc : "下载", "http://d/5");
        AddPaper('0', "F", Repeat("长", 25));
        AddPaper('1', "6", "不算");   // the caption of a subject comes from the subject
        FileIndex = row.Index;
        bar_->UpdateCaption();
        EXPECT_EQ(row.Caption, bar_->Face().Caption);
        EXPECT_EQ(row.Link, bar_->Face().Link);
    }
}

TEST_F(NavigatorBar, NewCaptionReshapesTheBackgroundWindow)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    FillRotation({{'0', "F", "f.jpg"}});
    AddPaper('0', "F", "一个很长很长的本地壁纸文件夹");
    auto region = [this] {
        HRGN rgn = ::CreateRectRgn(0, 0, 0, 0);
        ::GetWindowRgn(Bk(), rgn);
        return rgn;
    };
    ScopedRegion before(region());
    FileIndex = 0;
    bar_->UpdateCaption();
    ScopedRegion after(region());
    EXPECT_FALSE(::EqualRgn(before.Get(), after.Get())) << "the text's pixels belong to the window";
}

// ---- Place ---------------------------------------------------------------------------------

TEST(BarStartPosition, UsesTheSavedPlaceOrTheBottomRightCorner)
{
    struct {
        int X, Y, Width, Height;
        POINT Expected;
    } const table[] = {
        {-1, -1, 1280, 1024, {1280 - 304 - 10, 1024 - 52 - 60}},
        {-1, -1, 800, 600, {486, 488}},
        {100, 200, 1280, 1024, {100, 200}},
        {100, -1, 1280, 1024, {100, -1}},   // a single coordinate is used as it is
        {-1, 200, 1280, 1024, {-1, 200}},
        {0, 0, 1280, 1024, {0, 0}},
    };
    for (const auto& row : table) {
        const POINT at = BarStartPosition(row.X, row.Y, row.Width, row.Height);
        EXPECT_EQ(row.Expected.x, at.x) << row.X << "," << row.Y;
        EXPECT_EQ(row.Expected.y, at.y) << row.X << "," << row.Y;
    }
}

TEST_F(NavigatorBar, WithoutSavedPlaceTheBarSitsAtTheBottomRight)
{
    ASSERT_EQ(-1, ReadBarPosition().X);
    CreateBar();
    ASSERT_FALSE(HasFatalFailure());
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    const RECT expected{width - 10 - 304, height - 60 - 52, width - 10, height - 60};
    EXPECT_TRUE(SameRect(expected, WindowRect(Bk()))) << RectText(WindowRect(Bk()));
    EXPECT_TRUE(SameRect(expected, WindowRect(Bar()))) << RectText(WindowRect(Bar()));
}

TEST_F(NavigatorBar, DraggingMovesBothWindowsAndThePlaceIsKept)
{
    WriteBarPosition(120, 340);
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(SameRect(RECT{120, 340, 424, 392}, WindowRect(Bk()))) << RectText(WindowRect(Bk()));
    EXPECT_TRUE(SameRect(RECT{120, 340, 424, 392}, WindowRect(Bar()))) << RectText(WindowRect(Bar()));

    // A free spot of the background picture: no glyph, no caption.
    const POINT from{250, 42};
    ASSERT_EQ(-1, bar_->Face().PictureAt(from));
    ::SendMessageW(Bar(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    ::SendMessageW(Bar(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x + 30, from.y - 20));
    ::SendMessageW(Bar(), WM_LBUTTONUP, 0, MAKELPARAM(from.x + 30, from.y - 20));
    EXPECT_TRUE(SameRect(RECT{150, 320, 454, 372}, WindowRect(Bk()))) << RectText(WindowRect(Bk()));
    EXPECT_TRUE(SameRect(RECT{150, 320, 454, 372}, WindowRect(Bar()))) << RectText(WindowRect(Bar()));
    EXPECT_TRUE(shown.empty());
    // A move without the button moves nothing.
    ::SendMessageW(Bar(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(SameRect(RECT{150, 320, 454, 372}, WindowRect(Bar()))) << RectText(WindowRect(Bar()));
    EXPECT_EQ(120, ReadBarPosition().X) << "written only at the end";

    EXPECT_TRUE(CloseBar());
    EXPECT_EQ(150, ReadBarPosition().X);
    EXPECT_EQ(320, ReadBarPosition().Y);
}

// ---- Closing -------------------------------------------------------------------------------

TEST_F(NavigatorBar, ExitReleasesTrayKeysAndWorkerAndStoresThePosition)
{
    // Ten pictures in the rotation, so a refresh the worker delivers while
    // closing finds the current picture and keeps its place.
    const std::string folder = root.Path() + "Pictures\\";
    for (int i = 0; i < 10; ++i) PutPicture(std::string("p").append(std::to_string(i)).append(".jpg"));
    SeedSetup([&](TDownLoadFiles& files) {
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = '0';
        paper->Id = folder;
        paper->Name = "假日";
        paper->HasSub = 'N';
        files.Papers().Add(std::move(paper));
    });
    ASSERT_FALSE(HasFatalFailure());
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const HWND bar = Bar();
    const HWND bk = Bk();
    ASSERT_TRUE(TrayIconKnown(bar));
    ASSERT_NE(nullptr, WorkerSyncWindow());
    ASSERT_TRUE(WaitUntil([] { return WallFiles->Count() == 10; }));
    // Set by hand, not by a step: only the close handler stores it.
    FileIndex = 7;
    ASSERT_NE(7, ReadFileIndex());

    EXPECT_TRUE(CloseBar()) << "the application was asked to end";

    EXPECT_FALSE(::IsWindow(bar));
    EXPECT_FALSE(::IsWindow(bk));
    EXPECT_FALSE(bar_->TrayIconAdded());
    EXPECT_FALSE(TrayIconKnown(bar)) << "the shell no longer holds the icon";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, ::GlobalFindAtomW(HotKeyAtomName(i).c_str()));
        EXPECT_TRUE(HotKeyFree(HotKeyKeys[i]));
    }
    EXPECT_EQ(nullptr, WorkerSyncWindow()) << "the worker was stopped and freed";
    EXPECT_TRUE(AppClosing);
    EXPECT_EQ(nullptr, WallFiles);
    EXPECT_EQ(nullptr, MainSetupFiles);
    EXPECT_EQ(nullptr, MainInbox);
    EXPECT_EQ(nullptr, NavigatorWindow);
    EXPECT_EQ(7, ReadFileIndex());
    const TBarPosition place = ReadBarPosition();
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(width - 314, place.X);
    EXPECT_EQ(height - 112, place.Y);
}

// ---- The current picture's commands ------------------------------------------------

TEST_F(NavigatorBar, TheCurrentPictureIsHiddenKeptAsAFavouriteOrFoundInItsFolderThroughTheMenu)
{
    const std::string folder = root.Path() + "照片\\";
    SeedFolder(folder, {"a.png", "b.png", "sub\\c.png"});
    ASSERT_FALSE(HasFatalFailure());
    WriteFileIndex(0);
    std::vector<std::string> opened;
    TLocalPictures::SetFolderOpener([&opened](const std::string& file) {
        opened.push_back(file);
        return true;
    });
    CreateBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([this] { return !shown.empty() && WallFiles->Count() == 3; }));
    ASSERT_EQ(folder + "a.png", shown.back());

    // Its folder: Explorer is asked to show the picture.
    TMenuSeen seen = TrayMenu(OpenFolderItem);
    ASSERT_TRUE(seen.Seen);
    for (int i = HideItem; i <= OpenFolderItem; ++i) EXPECT_EQ(0u, seen.States[i] & MF_GRAYED) << seen.Items[i];
    EXPECT_EQ(std::vector<std::string>{folder + "a.png"}, opened);

    // A favourite: a copy in the picture store's favourites, once.
    ASSERT_TRUE(TrayMenu(FavouriteItem).Seen);
    const std::string favourite = TLocalPictures::FavouritesFolder(DownloadDir) + "a.png";
    ASSERT_TRUE(WaitUntil([&] { return FileExists(favourite); }));
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(favourite, bytes) && bytes == "picture a.png");
    ASSERT_TRUE(TrayMenu(FavouriteItem).Seen);
    WaitUntil([] { return false; }, 1500ms);
    EXPECT_FALSE(FileExists(TLocalPictures::FavouritesFolder(DownloadDir) + "a (2).png")) << "kept once";

    // Never again: it leaves the desktop at once and every step after.
    shown.clear();
    ASSERT_TRUE(TrayMenu(HideItem).Seen);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(folder + "b.png", shown[0]);
    for (int i = 0; i < 4; ++i) bar_->ImgNextClick();
    EXPECT_EQ(0, std::count(shown.begin(), shown.end(), folder + "a.png"));

    // After a restart too.
    RestartBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([this] { return !shown.empty() && WallFiles->Count() == 3; }));
    for (int i = 0; i < 4; ++i) bar_->ImgNextClick();
    EXPECT_EQ(0, std::count(shown.begin(), shown.end(), folder + "a.png"));
    EXPECT_EQ(1u, LocalPictures->Bans().List().size());
}

TEST_F(NavigatorBar, ThePictureCommandsSpeakEnglishOnOtherSystems)
{
    TLanguage english(1033);
    Language = &english;
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const TMenuSeen seen =
        WithOpenMenu([this] { ::SendMessageW(Bar(), WM_TRAYICON, TFmNavigator::TrayIconId, WM_RBUTTONDOWN); });
    ASSERT_EQ(10u, seen.Items.size());
    EXPECT_EQ("Never show this picture again", seen.Items[HideItem]);
    EXPECT_EQ("Add this picture to favourites", seen.Items[FavouriteItem]);
    EXPECT_EQ("Open the picture's folder", seen.Items[OpenFolderItem]);
}

TEST_F(NavigatorBar, DeletingAnAlbumTakesItsHiddenPicturesAlong)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto ban = [](const char* id, const char* file) {
        TWallFileInfo picture;
        picture.GroupType = '2';
        picture.GroupId = id;
        picture.FileName = DownloadDir + "download\\wallpaper\\s" + id + "\\" + file;
        return LocalPictures->Hide(picture);
    };
    ASSERT_TRUE(ban("9", "p1.jpg"));
    ASSERT_TRUE(ban("9", "p2.jpg"));
    ASSERT_TRUE(ban("8", "p1.jpg"));
    PostCommand(msg::With(msg::DSubjectDelete, "9"));
    ASSERT_TRUE(WaitUntil([] { return LocalPictures->Bans().List().size() == 1; }));
    EXPECT_EQ(8, LocalPictures->Bans().List()[0].SubjectId);
}

TEST_F(NavigatorBar, ADiskThatLeavesOrArrivesIsLookedForAtOnce)
{
    // A removable disk, looked for by itself only every minute: Windows'
    // news of the disk is what makes the difference.
    const std::string folder = root.Path() + "usb\\";
    auto disk = std::make_shared<TWatchedDisk>();
    disk->Kind = TDiskKind::Removable;
    disk->SetSpecial(folder);
    TLocalPictures::SetOptionsAdjustment([disk](TLocalPictures::TOptions& options) {
        options.Disk = disk;
        options.Times.ProbeAwayable = 60000;
    });
    SeedFolder(folder, {"a.png", "b.png"});
    ASSERT_FALSE(HasFatalFailure());
    CreateBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([&] { return WallFiles->Count() == 2 && LocalPictures->FolderOf(folder) &&
                                       LocalPictures->FolderOf(folder)->State == TFolderState::Present; }));
    const HWND news = ::FindWindowW(L"TessalyLocalPictures", nullptr);
    ASSERT_NE(nullptr, news);

    std::string away = folder;
    away.back() = '2';
    ASSERT_TRUE(::MoveFileW(GbkToWide(folder).c_str(), GbkToWide(away).c_str()));
    ::SendMessageW(news, WM_DEVICECHANGE, 0x8004 /* DBT_DEVICEREMOVECOMPLETE */, 0);
    ASSERT_TRUE(WaitUntil([&] { return LocalPictures->FolderOf(folder)->State == TFolderState::Away; }, 10s));
    EXPECT_EQ(2, WallFiles->Count()) << "its pictures wait on the list";
    shown.clear();
    bar_->ImgNextClick();
    EXPECT_TRUE(shown.empty()) << "nothing else to show";

    ASSERT_TRUE(::MoveFileW(GbkToWide(away).c_str(), GbkToWide(folder).c_str()));
    ::SendMessageW(news, WM_DEVICECHANGE, 0x8000 /* DBT_DEVICEARRIVAL */, 0);
    ASSERT_TRUE(WaitUntil([&] { return LocalPictures->FolderOf(folder)->State == TFolderState::Present; }, 10s));
    bar_->ImgNextClick();
    ASSERT_TRUE(WaitUntil([this] { return !shown.empty(); }));
    EXPECT_EQ(0u, shown.back().find(ReceiveDir + "pictures\\")) << "a copy, never the disk itself";
}

// A sky over hills: light and dark areas under the bar.
LRESULT CALLBACK SceneProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_PAINT) return ::DefWindowProcW(wnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(wnd, &ps);
    RECT rc{};
    ::GetClientRect(wnd, &rc);
    for (int y = 0; y < rc.bottom; y += 4) {
        const int t = y * 255 / std::max<LONG>(1, rc.bottom);
        ScopedBrush band(::CreateSolidBrush(RGB(90 + t / 3, 150 + t / 4, 230 - t / 2)));
        RECT line{0, y, rc.right, y + 4};
        ::FillRect(dc, &line, band.Get());
    }
    ScopedBrush hill(::CreateSolidBrush(RGB(60, 120, 50)));
    SelectObjectGuard select(dc, hill.Get());
    ::Ellipse(dc, rc.right / 2, rc.bottom * 3 / 4, rc.right * 3 / 2, rc.bottom * 5 / 4);
    ScopedBrush snow(::CreateSolidBrush(RGB(245, 245, 240)));
    SelectObjectGuard select2(dc, snow.Get());
    ::Ellipse(dc, rc.right - 260, rc.bottom - 150, rc.right + 40, rc.bottom - 60);
    ::EndPaint(wnd, &ps);
    return 0;
}

// For looking, not asserting: shows the bar over a painted scene for a
// while, so a screenshot of the display can be taken from outside
// (TESSALY_LOOK_SECONDS, default 10).
VOID CALLBACK CloseOpenMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    ::KillTimer(nullptr, timer);
    if (const HWND menu = ShownMenuWindow()) ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
}

// The scene over the whole screen, shown.
HWND ShowScene()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = SceneProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TessalyTestScene";
    ::RegisterClassW(&wc);
    const HWND scene = ::CreateWindowExW(0, wc.lpszClassName, L"scene", WS_POPUP, 0, 0,
                                         ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), nullptr,
                                         nullptr, wc.hInstance, nullptr);
    ::ShowWindow(scene, SW_SHOWNOACTIVATE);
    return scene;
}

// Seconds to look: TESSALY_LOOK_SECONDS, default 10, so a screenshot of
// the display can be taken from outside.
void NavigatorBar::LookOverScene(bool keyboard)
{
    const HWND scene = ShowScene();
    WaitUntil([] { return false; }, 300ms);

    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    FillRotation({{'1', "5", "s5.jpg"}});
    AddSubject(MainSetupFiles->Subjects, 5, "江南水乡 - 春天的小桥流水人家与古镇风光", "http://example.com");
    FileIndex = 0;
    bar_->UpdateCaption();
    SetChange(0, 10, 0, true);
    if (keyboard) {
        bar_->TakeKeyboard();
        for (int i = 0; i < 6; ++i) {
            keys::Press(VK_TAB);
            keys::Settle();
        }
    }
    const char* seconds = std::getenv("TESSALY_LOOK_SECONDS");
    WaitUntil([] { return false; }, std::chrono::seconds(seconds ? std::atoi(seconds) : 10));
    ::DestroyWindow(scene);
}

// For looking, not asserting: the bar's menu open over the painted scene,
// with a local folder's picture on show, for TESSALY_LOOK_SECONDS (10).
TEST_F(NavigatorBar, DISABLED_LookAtThePictureMenu)
{
    const HWND scene = ShowScene();
    SeedFolder(root.Path() + "照片\\", {"海边.png", "山谷.png"});
    ASSERT_FALSE(HasFatalFailure());
    CreateBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([this] { return !shown.empty(); }));
    // Up from the screen's edge, so the menu opens below the bar.
    for (const HWND wnd : {Bk(), Bar()})
        ::SetWindowPos(wnd, nullptr, 420, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const char* seconds = std::getenv("TESSALY_LOOK_SECONDS");
    const int hold = seconds ? std::atoi(seconds) : 10;
    // The menu closes by itself when the time is up.
    ::SetTimer(nullptr, 0, static_cast<UINT>(hold * 1000), CloseOpenMenu);
    ::SendMessageW(Bar(), WM_RBUTTONUP, 0, MAKELPARAM(30, 50));
    ::DestroyWindow(scene);
}

// For looking, not asserting.
TEST_F(NavigatorBar, DISABLED_LookAtTheBar)
{
    LookOverScene(false);
}

// The stored fade setting reaches utils.dll when the setup arrives, and
// again whenever the settings change.
TEST_F(NavigatorBar, TheFadeSettingReachesTheWallpaperSetter)
{
    std::vector<bool> told;
    const TFadeSetter before = SetFadeSetter([&told](bool on) { told.push_back(on); });
    SeedSetup([](TDownLoadFiles& files) { files.Paras().Fade = false; });
    ASSERT_FALSE(HasFatalFailure());
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(told.back()) << "off as stored";
    MainSetupFiles->Paras.Fade = true;
    bar_->ApplyTimerSettings();
    EXPECT_TRUE(told.back());
    SetFadeSetter(before);
}

// ---- Keyboard, screen readers and high contrast -------------------------------------

// "显示导航条" in the tray menu gives the bar the keyboard; real key presses
// then walk the buttons and press them.
TEST_F(NavigatorBar, TheTrayMenuGivesTheBarTheKeyboardAndItsKeysPressTheButtons)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    const auto files = FillRotation({{'1', "5", "a.jpg"}, {'1', "5", "b.jpg"}, {'1', "5", "c.jpg"}});
    AddSubject(MainSetupFiles->Subjects, 5, "春日花园", "http://example.com/5");
    FileIndex = 0;
    bar_->UpdateCaption();
    SetChange(0, 10, 0, true);
    ASSERT_EQ(-1, bar_->Face().Focus) << "no ring before the keyboard comes";

    const TMenuSeen seen = WithOpenMenu(
        [this] { ::SendMessageW(Bar(), WM_TRAYICON, TFmNavigator::TrayIconId, WM_RBUTTONDOWN); },
        {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
    ASSERT_TRUE(seen.Seen);
    ASSERT_EQ("显示导航条", seen.Items.at(2));
    ASSERT_TRUE(keys::PumpUntil([this] { return keys::Focus() == Bar(); })) << "the bar has not the keyboard";
    EXPECT_EQ(ImgPopup, bar_->KeyboardFocus());
    EXPECT_EQ(ImgPopup, bar_->Face().Focus) << "the ring shows where the keyboard is";

    // Tab visits every button and the caption's link once, in reading
    // order, and comes back round; Shift+Tab goes the other way.
    const std::vector<int> order = {CaptionFocus, ImgMove, ImgPriorTitle, ImgPrior, ImgPlay,
                                    ImgNext,      ImgNextTitle, ImgPopup};
    std::vector<int> visited;
    for (size_t i = 0; i < order.size(); ++i) {
        keys::Press(VK_TAB);
        keys::Settle();
        visited.push_back(bar_->KeyboardFocus());
    }
    EXPECT_EQ(order, visited);
    keys::Press(VK_TAB, {VK_SHIFT});
    keys::Settle();
    EXPECT_EQ(ImgNextTitle, bar_->KeyboardFocus());
    keys::Press(VK_LEFT);
    keys::Settle();
    EXPECT_EQ(ImgNext, bar_->KeyboardFocus());

    // Each action from the keyboard alone.
    struct {
        int Place;
        WORD Key;
    } const presses[] = {{ImgNext, VK_RETURN}, {ImgPrior, VK_SPACE}};
    for (const auto& press : presses) {
        while (bar_->KeyboardFocus() != press.Place) {
            keys::Press(VK_RIGHT);
            keys::Settle();
        }
        shown.clear();
        keys::Press(press.Key);
        keys::Settle();
        EXPECT_EQ(1u, shown.size()) << "the button at " << press.Place << " changed the wallpaper";
    }
    while (bar_->KeyboardFocus() != ImgPlay) {
        keys::Press(VK_RIGHT);
        keys::Settle();
    }
    keys::Press(VK_SPACE);
    keys::Settle();
    EXPECT_FALSE(MainSetupFiles->Paras.Change) << "Space on the stop button stops the change";
    EXPECT_EQ(ImgPlay2, bar_->KeyboardFocus()) << "the keyboard stays on the button in that place";
    keys::Press(VK_RETURN);
    keys::Settle();
    EXPECT_TRUE(MainSetupFiles->Paras.Change);

    // Esc gives the keyboard back; the ring goes.
    keys::Press(VK_ESCAPE);
    keys::Settle();
    EXPECT_NE(Bar(), keys::Focus());
    EXPECT_EQ(-1, bar_->Face().Focus);
}

// A screen reader finds the bar, its buttons by their hints, the caption as
// a link, and hears when the caption or the play button changes.
TEST_F(NavigatorBar, AScreenReaderReadsTheButtonsAndTheCaptionAndHearsTheirChanges)
{
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    FillRotation({{'1', "5", "a.jpg"}, {'1', "6", "b.jpg"}});
    AddSubject(MainSetupFiles->Subjects, 5, "春日花园", "http://example.com/5");
    AddSubject(MainSetupFiles->Subjects, 6, "秋日山林", "");
    FileIndex = 0;
    bar_->UpdateCaption();
    SetChange(0, 10, 0, true);

    const screenreader::TNode self = screenreader::Self(Bar());
    ASSERT_TRUE(self.Found) << "no object for the bar";
    EXPECT_EQ("壁纸导航面板", self.Name);
    EXPECT_EQ(ROLE_SYSTEM_TOOLBAR, self.Role);

    struct {
        const char* Name;
        long Role;
        int Place;
    } const expected[] = {
        {"壁纸列表", ROLE_SYSTEM_BUTTONMENU, ImgPopup},   {"春日花园", ROLE_SYSTEM_LINK, CaptionFocus},
        {"主界面", ROLE_SYSTEM_PUSHBUTTON, ImgMove},      {"上一个专辑", ROLE_SYSTEM_PUSHBUTTON, ImgPriorTitle},
        {"上一张壁纸", ROLE_SYSTEM_PUSHBUTTON, ImgPrior}, {"停止壁纸自动更换", ROLE_SYSTEM_PUSHBUTTON, ImgPlay},
        {"下一张壁纸", ROLE_SYSTEM_PUSHBUTTON, ImgNext},  {"下一个专辑", ROLE_SYSTEM_PUSHBUTTON, ImgNextTitle},
    };
    const std::vector<screenreader::TNode> parts = screenreader::Children(Bar());
    ASSERT_EQ(std::size(expected), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(expected[i].Name, parts[i].Name);
        EXPECT_EQ(expected[i].Role, parts[i].Role);
        // Where the part is drawn, on the screen.
        RECT place = expected[i].Place == CaptionFocus ? bar_->Face().CaptionRect()
                                                       : PictureRect(expected[i].Place, bar_->Face().Dpi);
        ::MapWindowPoints(Bar(), nullptr, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_TRUE(SameRect(place, parts[i].Place)) << RectText(parts[i].Place);
    }

    // Changes a user waits for are told.
    screenreader::TEventLog log;
    bar_->ImgNextClick();
    bar_->ImgPlayClick();
    keys::Settle();
    EXPECT_EQ(1, log.Count(EVENT_OBJECT_NAMECHANGE, Bar(), 2)) << "the caption's new album";
    EXPECT_EQ(1, log.Count(EVENT_OBJECT_NAMECHANGE, Bar(), 6)) << "stop became start";
    const std::vector<screenreader::TNode> after = screenreader::Children(Bar());
    ASSERT_EQ(std::size(expected), after.size());
    EXPECT_EQ("秋日山林", after[1].Name);
    EXPECT_EQ(ROLE_SYSTEM_STATICTEXT, after[1].Role) << "a caption without a link is text";
    EXPECT_EQ("壁纸自动更换", after[5].Name);

    // The reader's default action presses the button, once its call has
    // returned.
    shown.clear();
    ASSERT_TRUE(screenreader::DoDefaultAction(Bar(), 7));
    EXPECT_TRUE(shown.empty()) << "not inside the reader's call";
    keys::Settle();
    EXPECT_EQ(1u, shown.size()) << "下一张壁纸 through the reader";
}

// Under a high-contrast theme the bar is drawn, opaque, in the theme's own
// colours, and it follows the theme when it changes while it runs.
TEST_F(NavigatorBar, HighContrastPaintsTheBarInSystemColoursAndFollowsTheChange)
{
    bool highContrast = false;
    const ui::THighContrastQuery before = ui::SetHighContrastQuery([&highContrast] { return highContrast; });
    StartBar();
    ASSERT_FALSE(HasFatalFailure());
    SetChange(0, 10, 0, true);   // the stop glyph shows

    // The face as the bar paints it, read back pixel by pixel.
    const SIZE size = bar_->Face().Size();
    auto paint = [&](const std::function<void(HDC)>& read) {
        WindowDC screen(nullptr);
        ScopedDC dc(::CreateCompatibleDC(screen.Get()));
        ScopedBitmap picture(::CreateCompatibleBitmap(screen.Get(), size.cx, size.cy));
        SelectObjectGuard select(dc.Get(), picture.Get());
        ::SendMessageW(Bar(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
        read(dc.Get());
    };
    const int dpi = bar_->Face().Dpi;
    // Inside the panel, clear of every glyph and the caption; inside the
    // left bar of the stop glyph.
    const POINT panel{ui::Scale(230, dpi), ui::Scale(40, dpi)};
    const RECT stop = PictureRect(ImgPlay, dpi);
    const POINT glyph{stop.left + ui::Scale(6, dpi), stop.top + ui::Scale(9, dpi)};
    const COLORREF window = ::GetSysColor(COLOR_WINDOW), text = ::GetSysColor(COLOR_WINDOWTEXT);

    COLORREF panelColour = 0, glyphColour = 0;
    paint([&](HDC dc) {
        panelColour = ::GetPixel(dc, panel.x, panel.y);
        glyphColour = ::GetPixel(dc, glyph.x, glyph.y);
    });
    EXPECT_NE(window, panelColour) << "the artwork's own panel";
    EXPECT_EQ(RGB(255, 255, 255), glyphColour) << "the artwork's white glyphs";
    EXPECT_EQ(TFmNavigator::Opacity, LayeredAlpha(Bar()));

    // The theme comes on while the bar runs: the change message repaints.
    highContrast = true;
    ::SendMessageW(Bar(), WM_SYSCOLORCHANGE, 0, 0);
    RECT pending{};
    EXPECT_TRUE(::GetUpdateRect(Bar(), &pending, FALSE)) << "the bar is to be painted again";
    keys::Settle();
    paint([&](HDC dc) {
        panelColour = ::GetPixel(dc, panel.x, panel.y);
        glyphColour = ::GetPixel(dc, glyph.x, glyph.y);
    });
    EXPECT_EQ(window, panelColour);
    EXPECT_EQ(text, glyphColour);
    EXPECT_EQ(255, LayeredAlpha(Bar())) << "see-through text loses its contrast";
    EXPECT_EQ(255, LayeredAlpha(Bk()));

    // And goes again, as Windows says with a setting change.
    highContrast = false;
    ::SendMessageW(Bar(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    keys::Settle();
    paint([&](HDC dc) { glyphColour = ::GetPixel(dc, glyph.x, glyph.y); });
    EXPECT_EQ(RGB(255, 255, 255), glyphColour);
    EXPECT_EQ(TFmNavigator::Opacity, LayeredAlpha(Bar()));
    EXPECT_EQ(TFmBk::Opacity, LayeredAlpha(Bk()));
    ui::SetHighContrastQuery(before);
}

// For looking, not asserting: the bar under a high-contrast theme (black,
// as Windows' "High Contrast Black"), the keyboard on 下一张壁纸, shown for a
// while over a painted scene (TESSALY_LOOK_SECONDS, default 10).
TEST_F(NavigatorBar, DISABLED_LookAtTheBarInHighContrast)
{
    const int elements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_HOTLIGHT};
    const COLORREF theme[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(26, 235, 255), RGB(0, 0, 0), RGB(255, 255, 0)};
    COLORREF before[std::size(elements)];
    for (size_t i = 0; i < std::size(elements); ++i) before[i] = ::GetSysColor(elements[i]);
    ::SetSysColors(static_cast<int>(std::size(elements)), elements, theme);
    const ui::THighContrastQuery saved = ui::SetHighContrastQuery([] { return true; });
    LookOverScene(true);
    ui::SetHighContrastQuery(saved);
    ::SetSysColors(static_cast<int>(std::size(elements)), elements, before);
}

} // namespace
