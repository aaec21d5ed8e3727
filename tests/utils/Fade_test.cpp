// Which way a wallpaper change goes: through the desktop's interfaces,
// which fade the new picture in, or the plain system call, which cuts. The
// interfaces live in the desktop's process on Windows and are stubs under
// Wine, so recorders stand in for them (and for Windows' animation
// setting); the library's own code decides and falls back.
#include "utils/DesktopCalls.h"
#include "utils/utils.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// IActiveDesktop's styles (WPSTYLE_*), as the desktop numbers them.
enum : DWORD { Centre = 0, Tile = 1, Stretch = 2, KeepAspect = 3, CropToFit = 4 };

std::string FileName(const std::wstring& path)
{
    return WideToGbk(path.substr(path.find_last_of(L'\\') + 1));
}

// One way of asking for a change and the calls it must make, in order.
struct TFadeCase {
    const char* Case;
    bool Setting, Animations, Works;
    std::vector<std::string> Calls;
};

class WallpaperFade : public ::testing::Test {
protected:
    // The program's setting, Windows' animations and the desktop's answer
    // as the case says, nothing recorded yet.
    void Given(const TFadeCase& row)
    {
        calls_.clear();
        SetWallpaperFade(row.Setting ? TRUE : FALSE);
        animations_ = row.Animations;
        fadeWorks_ = row.Works;
    }

    void SetUp() override
    {
        savedTile_ = DesktopValue(L"TileWallpaper");
        savedStyle_ = DesktopValue(L"WallpaperStyle");
        TDesktopCalls recorders;
        recorders.AnimationsOn = [this] { return animations_; };
        recorders.FadeOne = [this](const std::wstring& picture, DWORD style) {
            calls_.push_back("fade one " + FileName(picture));
            style_ = style;
            return fadeWorks_;
        };
        recorders.FadeEach = [this](const std::vector<RECT>& monitors, const std::vector<std::wstring>&) {
            calls_.push_back("fade each " + std::to_string(monitors.size()));
            return fadeWorks_;
        };
        recorders.Plain = [this](const std::wstring& picture) {
            calls_.push_back("plain " + FileName(picture));
            return TRUE;
        };
        saved_ = SetDesktopCalls(recorders);
        picture_ = dir_.Path() + "picture.jpg";
        ASSERT_TRUE(WriteBadPicture(picture_));
    }
    void TearDown() override
    {
        SetDesktopCalls(saved_);
        SetWallpaperFade(TRUE);
        SetDesktopValue(L"TileWallpaper", savedTile_ == "(none)" ? "0" : savedTile_);
        SetDesktopValue(L"WallpaperStyle", savedStyle_ == "(none)" ? "0" : savedStyle_);
    }

    bool animations_ = true;
    bool fadeWorks_ = true;
    std::vector<std::string> calls_;
    DWORD style_ = 99;
    std::string picture_;
    TempDir dir_;

private:
    TDesktopCalls saved_;
    std::string savedTile_, savedStyle_;
};

// One picture: the faded way when the setting and Windows' animations allow
// it, the plain call when either says no or the desktop refuses.
TEST_F(WallpaperFade, OnePictureFadesWhereAllowedAndCutsOtherwise)
{
    const TFadeCase table[] = {
        {"fading on", true, true, true, {"fade one wallpaper.bmp"}},
        {"the desktop refuses", true, true, false, {"fade one wallpaper.bmp", "plain wallpaper.bmp"}},
        {"fading off in the settings", false, true, true, {"plain wallpaper.bmp"}},
        {"Windows' animations off", true, false, true, {"plain wallpaper.bmp"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Case);
        Given(row);
        EXPECT_TRUE(ChangeWallpaper(picture_.c_str()));
        EXPECT_EQ(row.Calls, calls_);
    }
    // A picture that cannot be read goes nowhere.
    calls_.clear();
    EXPECT_FALSE(ChangeWallpaper((dir_.Path() + "missing.jpg").c_str()));
    EXPECT_TRUE(calls_.empty());
}

// The faded way lays the picture out in the user's style.
TEST_F(WallpaperFade, TheFadedWayKeepsTheDesktopStyle)
{
    struct {
        const char* Tile;
        const char* Style;
        DWORD Expected;
    } const table[] = {
        {"0", "0", Centre}, {"0", "2", Stretch}, {"1", "0", Tile}, {"0", "6", KeepAspect}, {"0", "10", CropToFit},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.Tile) + "/" + row.Style);
        SetDesktopValue(L"TileWallpaper", row.Tile);
        SetDesktopValue(L"WallpaperStyle", row.Style);
        EXPECT_TRUE(ChangeWallpaper(picture_.c_str()));
        EXPECT_EQ(row.Expected, style_);
    }
}

// Several monitors: the per-monitor interface fades; without fading, or
// when it cannot, one composed picture goes through the plain call.
TEST_F(WallpaperFade, SeveralMonitorsFadeThroughThePerMonitorWayOrComposeAndCut)
{
    const RECT monitors[2] = {{0, 0, 320, 240}, {320, 0, 640, 240}};
    const char* const paths[2] = {picture_.c_str(), picture_.c_str()};
    SetDesktopValue(L"TileWallpaper", "0");
    SetDesktopValue(L"WallpaperStyle", "2");
    const TFadeCase table[] = {
        {"fading on", true, true, true, {"fade each 2"}},
        {"the desktop cannot", true, true, false, {"fade each 2", "plain wallpaper.bmp"}},
        {"fading off in the settings", false, true, true, {"plain wallpaper.bmp"}},
        {"Windows' animations off", true, false, true, {"plain wallpaper.bmp"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Case);
        Given(row);
        EXPECT_TRUE(ChangeMonitorWallpapers(2, monitors, paths));
        EXPECT_EQ(row.Calls, calls_);
        // The composed picture spans tiled; the faded way leaves the style.
        EXPECT_EQ(row.Calls.back().rfind("plain", 0) == 0 ? "1" : "0", DesktopValue(L"TileWallpaper"));
        // The next single picture puts the user's style back.
        SetWallpaperFade(FALSE);
        EXPECT_TRUE(ChangeWallpaper(picture_.c_str()));
        SetDesktopValue(L"TileWallpaper", "0");
    }
}

} // namespace
