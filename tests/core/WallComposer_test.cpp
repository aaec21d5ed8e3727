// The composed picture of several monitors, read back pixel by pixel the
// way a tiled desktop shows it: virtual-screen point (x, y) shows picture
// pixel (x mod width, y mod height).
#include "core/WallComposer.h"

#include "core/GdiplusSession.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <gdiplus.h>

#include <string>
#include <vector>

namespace {

// The fill ComposeWallpaper is given for any part of the composed picture that no monitor's
// picture covers; probes in gaps and margins expect it.
constexpr COLORREF Background = RGB(0, 0, 64);
constexpr COLORREF Red = RGB(255, 0, 0), Green = RGB(0, 255, 0), Blue = RGB(0, 0, 255), White = RGB(255, 255, 255);

// A picture of one colour; with right set its right half has that colour.
std::wstring WritePicture(const TempDir& dir, const std::string& name, int width, int height, COLORREF left,
                          COLORREF right = CLR_INVALID)
{
    const std::wstring path = GbkToWide(dir.Path() + name);
    Gdiplus::Bitmap bitmap(width, height, PixelFormat24bppRGB);
    {
        Gdiplus::Graphics g(&bitmap);
        Gdiplus::SolidBrush a(Gdiplus::Color(GetRValue(left), GetGValue(left), GetBValue(left)));
        g.FillRectangle(&a, 0, 0, width, height);
        if (right != CLR_INVALID) {
            Gdiplus::SolidBrush b(Gdiplus::Color(GetRValue(right), GetGValue(right), GetBValue(right)));
            // The right half starts at width / 2 and spans width - width / 2 columns, so an odd
            // width such as 41 is filled through column 40.
            g.FillRectangle(&b, width / 2, 0, width - width / 2, height);
        }
    }
    CLSID bmp;
    // These are EXPECT, not ASSERT, because gtest's ASSERT returns from the function and compiles
    // only where the function returns void; a failure still marks the test.
    EXPECT_TRUE(FindImageEncoder(L"image/bmp", bmp));
    EXPECT_EQ(Gdiplus::Ok, bitmap.Save(path.c_str(), &bmp, nullptr));
    return path;
}

struct Probe {
    int x, y;          // virtual-screen point
    COLORREF colour;
};

// Width and height are the composed picture's size, which is the bounding box of all the monitors:
// 0..520 by 0..240 for the first row. A negative picture index stands for a file that does not
// exist.
struct ComposeCase {
    const char* what;
    std::vector<RECT> monitors;
    std::vector<int> pictures;   // index into the fixture's pictures, one per monitor
    TDesktopStyle style;
    int width, height;           // of the composed picture
    std::vector<Probe> probes;
};

class Composer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureGdiplus());
        // The table uses these indices: 0 is red 64x48, 1 is green 80x64, 2 is blue on the left
        // and white on the right at 40x20, and 3 is a green portrait 30x60.
        pictures = {
            WritePicture(dir, "red.bmp", 64, 48, Red),
            WritePicture(dir, "green.bmp", 80, 64, Green),
            WritePicture(dir, "halves.bmp", 40, 20, Blue, White),
            WritePicture(dir, "portrait.bmp", 30, 60, Green),
        };
        target = dir.WPath() + L"wallpaper.bmp";
    }

    // Pairs monitors[i] with which[i], so which needs at least as many entries as monitors. A
    // negative entry names missing.jpg, which is never written, so that monitor's picture cannot
    // be read.
    bool Compose(const std::vector<RECT>& monitors, const std::vector<int>& which, TDesktopStyle style)
    {
        std::vector<TComposePart> parts;
        for (size_t i = 0; i < monitors.size(); ++i)
            parts.push_back(TComposePart{monitors[i], which[i] < 0 ? dir.WPath() + L"missing.jpg" : pictures[which[i]]});
        return ComposeWallpaper(parts, style, Background, target);
    }

    TempDir dir;
    std::vector<std::wstring> pictures;
    std::wstring target;
};

// Colours compared with a margin: scaling may blend at most a little.
::testing::AssertionResult Near(COLORREF want, const Gdiplus::Color& got)
{
    // Sums the absolute channel differences and allows at most 24. Wanting red (255, 0, 0) and
    // getting (250, 10, 4) gives 19, so it passes.
    const int d = std::abs(GetRValue(want) - got.GetR()) + std::abs(GetGValue(want) - got.GetG()) +
                  std::abs(GetBValue(want) - got.GetB());
    if (d <= 24) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got rgb(" << int(got.GetR()) << "," << int(got.GetG()) << ","
                                         << int(got.GetB()) << ")";
}

// In the negative-origin row the monitors span x from -300 to 200, so the picture is 500 wide. The
// primary's x 0 lands at picture x 0, and the left monitor wraps round to picture x 200 to 500.
const ComposeCase ComposeCases[] = {
    {"side by side, different sizes", {{0, 0, 200, 150}, {200, 0, 520, 240}}, {0, 1}, TDesktopStyle::Stretch,
     520, 240,
     {{5, 5, Red}, {195, 145, Red}, {205, 5, Green}, {515, 235, Green}, {100, 200, Background}}},
    {"one above the other", {{0, 0, 200, 150}, {0, -100, 200, 0}}, {0, 1}, TDesktopStyle::Stretch, 200, 250,
     {{100, 75, Red}, {100, 140, Red}, {100, -95, Green}, {100, -5, Green}}},
    {"negative origin, left of the primary", {{0, 0, 200, 150}, {-300, 20, 0, 170}}, {1, 0}, TDesktopStyle::Stretch,
     500, 170,
     {{5, 5, Green}, {195, 145, Green}, {-295, 25, Red}, {-5, 165, Red}, {-150, 10, Background}}},
    {"rotated portrait beside the primary", {{0, 0, 200, 150}, {200, 0, 290, 180}}, {0, 3}, TDesktopStyle::Fit,
     290, 180,
     // 30x60 fit into 90x180: the whole monitor; the primary's 64x48 fits 200x150 exactly.
     {{100, 75, Red}, {245, 5, Green}, {245, 175, Green}, {100, 165, Background}}},
    {"halves keep their sides when stretched across a monitor at a negative origin",
     {{0, 0, 100, 100}, {-100, -100, 0, 0}}, {0, 2}, TDesktopStyle::Stretch, 200, 200,
     {{-90, -50, Blue}, {-10, -50, White}, {50, 50, Red}, {50, -50, Background}, {-50, 50, Background}}},
    {"centre leaves the margin in the background colour", {{0, 0, 200, 150}, {200, 0, 400, 150}}, {0, 1},
     TDesktopStyle::Centre, 400, 150,
     // red 64x48 at 68,51; green 80x64 at 260,43
     {{100, 75, Red}, {10, 10, Background}, {300, 75, Green}, {210, 75, Background}}},
    {"fill covers the monitor", {{0, 0, 200, 150}, {200, 0, 300, 300}}, {2, 3}, TDesktopStyle::Fill, 300, 300,
     // 40x20 filled into 200x150 is 300x150, centred: its blue half shows left
     {{5, 75, Blue}, {195, 75, White}, {250, 5, Green}, {250, 295, Green}, {100, 200, Background}}},
    {"tile repeats inside each monitor", {{0, 0, 200, 150}, {200, 0, 300, 150}}, {0, 1}, TDesktopStyle::Tile,
     300, 150, {{190, 140, Red}, {295, 145, Green}}},
    {"a picture that cannot be read leaves its monitor in the background colour",
     {{0, 0, 200, 150}, {200, 0, 300, 150}}, {0, -1}, TDesktopStyle::Stretch, 300, 150,
     {{100, 75, Red}, {250, 75, Background}}},
};

TEST_F(Composer, EachMonitorGetsItsPictureWhereTheTiledDesktopShowsIt)
{
    for (const ComposeCase& c : ComposeCases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileW(target.c_str());
        // ASSERT stops the whole test at the first row that fails to compose, and SCOPED_TRACE
        // names that row.
        ASSERT_TRUE(Compose(c.monitors, c.pictures, c.style));
        Gdiplus::Bitmap shown(target.c_str());
        ASSERT_EQ(Gdiplus::Ok, shown.GetLastStatus());
        ASSERT_EQ(static_cast<UINT>(c.width), shown.GetWidth());
        ASSERT_EQ(static_cast<UINT>(c.height), shown.GetHeight());
        for (const Probe& p : c.probes) {
            Gdiplus::Color got;
            // C++ % keeps the sign of its left operand, so the result is shifted by the size and
            // reduced again. x -295 with width 500 gives -295, then 205; y -95 with height 250
            // gives 155.
            shown.GetPixel(((p.x % c.width) + c.width) % c.width, ((p.y % c.height) + c.height) % c.height, &got);
            EXPECT_TRUE(Near(p.colour, got)) << "at " << p.x << "," << p.y;
        }
    }
}

// A first compose writes the target. Then a call with no readable picture and a call with a
// zero-size monitor must both return false and leave that file's size and write time unchanged.
TEST_F(Composer, NothingToShowKeepsThePreviousFile)
{
    ASSERT_TRUE(Compose({{0, 0, 100, 100}}, {0}, TDesktopStyle::Stretch));
    WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
    ASSERT_TRUE(::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &before));
    EXPECT_FALSE(Compose({{0, 0, 100, 100}, {100, 0, 200, 100}}, {-1, -1}, TDesktopStyle::Stretch));
    EXPECT_FALSE(Compose({{0, 0, 0, 0}}, {0}, TDesktopStyle::Stretch));
    ASSERT_TRUE(::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &after));
    EXPECT_EQ(before.nFileSizeLow, after.nFileSizeLow);
    EXPECT_EQ(0, ::CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime));
}

struct PlaceCase {
    TDesktopStyle style;
    RECT monitor;
    int width, height;
    RECT placed;
};

// Centre puts the picture's middle on the monitor's middle: -100..100 by 0..100 has its middle at
// (0, 50), so a 50x40 picture covers -25..25 by 30..70. Fill scales by the larger ratio: 100x50
// into the 100x200 monitor at y -300 scales by 4 to 400x200, centred on x 50, so it covers
// -150..250. Fit uses the smaller ratio.
TEST(PlacePicture, EachStyleAsTheDesktopPlacesIt)
{
    const PlaceCase cases[] = {
        {TDesktopStyle::Centre, {-100, 0, 100, 100}, 50, 40, {-25, 30, 25, 70}},
        {TDesktopStyle::Centre, {0, 0, 100, 100}, 300, 100, {-100, 0, 200, 100}},
        {TDesktopStyle::Stretch, {10, 20, 110, 70}, 7, 9, {10, 20, 110, 70}},
        {TDesktopStyle::Tile, {10, 20, 110, 70}, 7, 9, {10, 20, 17, 29}},
        {TDesktopStyle::Fit, {0, 0, 200, 100}, 100, 100, {50, 0, 150, 100}},
        {TDesktopStyle::Fit, {0, 0, 100, 200}, 100, 50, {0, 75, 100, 125}},
        {TDesktopStyle::Fill, {0, 0, 200, 100}, 100, 100, {0, -50, 200, 150}},
        {TDesktopStyle::Fill, {0, -300, 100, -100}, 100, 50, {-150, -300, 250, -100}},
    };
    for (const PlaceCase& c : cases) {
        const RECT got = PlacePicture(c.monitor, c.width, c.height, c.style);
        EXPECT_TRUE(::EqualRect(&got, &c.placed))
            << static_cast<int>(c.style) << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
}

// Each pair of strings maps to a style. Two empty strings give Centre, and the pair 0 and 22,
// which is not among the other pairs listed, gives Stretch.
TEST(DesktopStyleFromPair, TheProgramsPairsAndOthers)
{
    EXPECT_EQ(TDesktopStyle::Centre, DesktopStyleFromPair("0", "0"));
    EXPECT_EQ(TDesktopStyle::Centre, DesktopStyleFromPair("", ""));
    EXPECT_EQ(TDesktopStyle::Stretch, DesktopStyleFromPair("0", "2"));
    EXPECT_EQ(TDesktopStyle::Tile, DesktopStyleFromPair("1", "0"));
    EXPECT_EQ(TDesktopStyle::Fit, DesktopStyleFromPair("0", "6"));
    EXPECT_EQ(TDesktopStyle::Fill, DesktopStyleFromPair("0", "10"));
    EXPECT_EQ(TDesktopStyle::Stretch, DesktopStyleFromPair("0", "22"));
}

} // namespace
