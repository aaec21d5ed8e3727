// utils.dll as any program sees it: loaded by name, functions found under
// their undecorated names, effect read back from the system's setting.
#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/Scoped.h"
#include "tests/support/FakeDesktopWallpaper.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <gdiplus.h>

namespace {

using ChangeFn = BOOL(WINAPI*)(const char*);
using ClearFn = BOOL(WINAPI*)();
using ChangeMonitorsFn = BOOL(WINAPI*)(int, const RECT*, const char* const*);

std::wstring DesktopWallpaper()
{
    wchar_t path[MAX_PATH] = L"";
    ::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
    return path;
}

// ChangeMonitorWallpapers called by a window procedure of this thread
// for a message another thread sent.
struct SentChange {
    ChangeMonitorsFn Change;
    const RECT* Monitors;
    const char* const* Paths;
    BOOL Result = FALSE;
};

LRESULT CALLBACK SentChangeProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_APP) return ::DefWindowProcW(window, msg, wParam, lParam);
    SentChange& sent = *reinterpret_cast<SentChange*>(lParam);
    sent.Result = sent.Change(2, sent.Monitors, sent.Paths);
    return 0;
}

struct SendJob {
    HWND Window;
    SentChange* Sent;
};

DWORD WINAPI SendThread(void* job)
{
    const SendJob& j = *static_cast<SendJob*>(job);
    ::SendMessageW(j.Window, WM_APP, 0, reinterpret_cast<LPARAM>(j.Sent));
    return 0;
}

// True when the message was handled; this thread serves it meanwhile.
bool SendFromAnotherThread(SentChange& sent)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = SentChangeProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TessalySentChange";
    ::RegisterClassW(&wc);
    const HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          wc.hInstance, nullptr);
    if (!window) return false;
    SendJob job{window, &sent};
    const HANDLE thread = ::CreateThread(nullptr, 0, SendThread, &job, 0, nullptr);
    bool done = false;
    if (thread) {
        while (::MsgWaitForMultipleObjects(1, &thread, FALSE, 30000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        done = ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        ::CloseHandle(thread);
    }
    ::DestroyWindow(window);
    return done;
}

class UtilsDll : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = ::LoadLibraryW(GbkToWide(BinDir() + "utils.dll").c_str());
        ASSERT_TRUE(module_);
        change_ = reinterpret_cast<ChangeFn>(reinterpret_cast<void*>(::GetProcAddress(module_, "ChangeWallpaper")));
        clear_ = reinterpret_cast<ClearFn>(reinterpret_cast<void*>(::GetProcAddress(module_, "ClearWallpaper")));
        ASSERT_TRUE(change_ && clear_);
    }
    void TearDown() override
    {
        if (module_) ::FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    ChangeFn change_ = nullptr;
    ClearFn clear_ = nullptr;
    TempDir dir_;
};

// Fading is on, as by default: Wine's IActiveDesktop is a stub that refuses
// every call, so this is the fallback to the plain call, the real one.
TEST_F(UtilsDll, ChangeShowsTheConvertedPictureAndClearShowsNone)
{
    using FadeFn = BOOL(WINAPI*)(BOOL);
    const auto fade = reinterpret_cast<FadeFn>(reinterpret_cast<void*>(::GetProcAddress(module_, "SetWallpaperFade")));
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade(TRUE));
    const std::string name = GbkFileNamesWork() ? "壁纸 一.jpg" : "wall one.jpg";
    const std::string picture = dir_.Path() + name;
    ASSERT_TRUE(WriteBadPicture(picture));

    EXPECT_TRUE(change_(picture.c_str()));
    const std::wstring shown = DesktopWallpaper();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(L".bmp", shown.substr(shown.size() - 4)) << "older desktops take bitmaps only";
    {
        ASSERT_TRUE(EnsureGdiplus());
        Gdiplus::Bitmap bmp(shown.c_str());
        ASSERT_EQ(Gdiplus::Ok, bmp.GetLastStatus());
        EXPECT_EQ(160u, bmp.GetWidth());
        EXPECT_EQ(120u, bmp.GetHeight());
        Gdiplus::Color corner;
        bmp.GetPixel(0, 0, &corner);
        EXPECT_GT(corner.GetR(), 240);
    }

    // A picture that cannot be read changes nothing.
    EXPECT_FALSE(change_((dir_.Path() + "missing.jpg").c_str()));
    ASSERT_TRUE(WriteWholeFile(dir_.Path() + "broken.jpg", "\xFF\xD8 not really"));
    EXPECT_FALSE(change_((dir_.Path() + "broken.jpg").c_str()));
    EXPECT_EQ(shown, DesktopWallpaper());

    EXPECT_TRUE(clear_());
    EXPECT_EQ(L"", DesktopWallpaper());
}

// Wine has no per-monitor wallpapers: two monitors get one composed
// picture of the whole virtual screen, set tiled; the user's style comes
// back with the next single picture.
TEST_F(UtilsDll, TwoMonitorsSpanOneTiledPictureAndTheStyleComesBack)
{
    const auto changeMonitors = reinterpret_cast<ChangeMonitorsFn>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "ChangeMonitorWallpapers")));
    ASSERT_TRUE(changeMonitors);
    const std::string picture = dir_.Path() + "one.jpg";
    ASSERT_TRUE(WriteBadPicture(picture));
    const std::string savedTile = DesktopValue(L"TileWallpaper"), savedStyle = DesktopValue(L"WallpaperStyle");
    SetDesktopValue(L"TileWallpaper", "0");
    SetDesktopValue(L"WallpaperStyle", "2");

    const RECT monitors[2] = {{0, 0, 320, 240}, {-200, -40, 0, 260}};
    const char* const paths[2] = {picture.c_str(), picture.c_str()};
    EXPECT_FALSE(changeMonitors(0, monitors, paths));
    EXPECT_TRUE(changeMonitors(2, monitors, paths));
    {
        ASSERT_TRUE(EnsureGdiplus());
        Gdiplus::Bitmap bmp(DesktopWallpaper().c_str());
        ASSERT_EQ(Gdiplus::Ok, bmp.GetLastStatus());
        EXPECT_EQ(520u, bmp.GetWidth());
        EXPECT_EQ(300u, bmp.GetHeight());
    }
    EXPECT_EQ("1", DesktopValue(L"TileWallpaper"));
    EXPECT_EQ("0", DesktopValue(L"WallpaperStyle"));
    // A second composed change keeps the user's stretch, not the tiled pair.
    EXPECT_TRUE(changeMonitors(2, monitors, paths));
    EXPECT_TRUE(change_(picture.c_str()));
    EXPECT_EQ("0", DesktopValue(L"TileWallpaper"));
    EXPECT_EQ("2", DesktopValue(L"WallpaperStyle"));

    SetDesktopValue(L"TileWallpaper", savedTile == "(none)" ? "0" : savedTile);
    SetDesktopValue(L"WallpaperStyle", savedStyle == "(none)" ? "0" : savedStyle);
}

// Windows 8 and later: the desktop's per-monitor wallpaper object takes
// each monitor's picture and the user's style, and nothing is composed.
// The object is a call into the desktop's process, which Windows refuses
// from inside a message another thread sent: then the call falls back to
// the composed picture, set tiled.
TEST_F(UtilsDll, PerMonitorWallpapersGoToTheDesktopsObjectUnlessItRefusesTheCall)
{
    const auto changeMonitors = reinterpret_cast<ChangeMonitorsFn>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "ChangeMonitorWallpapers")));
    ASSERT_TRUE(changeMonitors);
    ComApartment com;
    const std::string one = dir_.Path() + "one.jpg", two = dir_.Path() + "two.jpg";
    ASSERT_TRUE(WriteBadPicture(one));
    ASSERT_TRUE(WriteBadPicture(two));
    const std::string savedTile = DesktopValue(L"TileWallpaper"), savedStyle = DesktopValue(L"WallpaperStyle");
    SetDesktopValue(L"TileWallpaper", "0");
    SetDesktopValue(L"WallpaperStyle", "10");
    ASSERT_TRUE(clear_());

    const RECT monitors[2] = {{0, 0, 320, 240}, {320, 0, 640, 480}};
    const char* const paths[2] = {one.c_str(), two.c_str()};
    FakeDesktopWallpaper desktop({monitors[1], monitors[0]});
    ASSERT_TRUE(desktop.Registered());
    EXPECT_TRUE(changeMonitors(2, monitors, paths));
    EXPECT_EQ(desktop.Pictures(), (std::vector<FakeDesktopWallpaper::Picture>{
                                      {FakeDesktopWallpaper::MonitorId(1), GbkToWide(one)},
                                      {FakeDesktopWallpaper::MonitorId(0), GbkToWide(two)}}));
    EXPECT_EQ(desktop.Position(), 4) << "fill";
    EXPECT_EQ(L"", DesktopWallpaper()) << "nothing composed";
    EXPECT_EQ("0", DesktopValue(L"TileWallpaper"));

    // The same call from inside a message sent by another thread.
    SentChange sent{changeMonitors, monitors, paths};
    EXPECT_TRUE(SendFromAnotherThread(sent));
    EXPECT_TRUE(sent.Result);
    EXPECT_GT(desktop.Refused(), 0);
    EXPECT_EQ(desktop.Pictures().size(), 2u) << "nothing more reached the object";
    EXPECT_NE(L"", DesktopWallpaper()) << "the composed picture";
    EXPECT_EQ("1", DesktopValue(L"TileWallpaper"));

    EXPECT_TRUE(clear_());
    SetDesktopValue(L"TileWallpaper", savedTile == "(none)" ? "0" : savedTile);
    SetDesktopValue(L"WallpaperStyle", savedStyle == "(none)" ? "0" : savedStyle);
}

} // namespace
