/*
 * Tests for two helpers. WriteBadPicture writes a small JPEG over a given file; the tests decode
 * it with GDI+, check its pixels for a white ground and red text, and check that failed writes
 * leave the folder and the old bytes as they were. RegionFromBitmap turns a 32-bit DIB with a key
 * colour into a region; the tests check it pixel by pixel with PtInRegion, by its bounding box and
 * by its rectangle count. The BadPicture fixture needs GDI+ running before any decoding, and each
 * of its tests gets a fresh temporary folder. MakeBitmap fills the DIBs from a pixel function.
 */
#include "core/MyFunc.h"

#include "core/GdiplusSession.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <objbase.h>
#include <gdiplus.h>
#include <vector>

namespace {

// Pixels are stored row by row, so At uses y * width + x: in a 160-pixel-wide picture, (20, 60) is
// element 9620.
struct Decoded {
    UINT width = 0, height = 0;
    std::vector<Gdiplus::ARGB> pixels;   // row by row
    Gdiplus::ARGB At(UINT x, UINT y) const { return pixels[y * width + x]; }
};

// Reads every pixel through Bitmap::GetPixel. When GDI+ cannot open the file it returns false
// before touching out. The status of each GetPixel call is not checked.
bool Decode(const std::string& path, Decoded& out)
{
    Gdiplus::Bitmap picture(GbkToWide(path).c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok) return false;
    out.width = picture.GetWidth();
    out.height = picture.GetHeight();
    out.pixels.clear();
    for (UINT y = 0; y < out.height; ++y) {
        for (UINT x = 0; x < out.width; ++x) {
            Gdiplus::Color c;
            picture.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
            out.pixels.push_back(c.GetValue());
        }
    }
    return true;
}

// ARGB keeps red in bits 16-23 and blue in the low byte. The wide thresholds accept the shifted
// colours a decoded JPEG gives instead of demanding pure red.
bool IsRed(Gdiplus::ARGB c)
{
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 180 && g < 110 && b < 110;
}

// All three colour channels above 240 count as white; alpha is ignored.
bool IsWhite(Gdiplus::ARGB c)
{
    return ((c >> 16) & 0xFF) > 240 && ((c >> 8) & 0xFF) > 240 && (c & 0xFF) > 240;
}

// Lists recursively and counts what was found. The tests use it to show that only the picture
// itself is in the folder.
size_t CountEntries(const std::string& folder)
{
    TextList list;
    ListFiles(folder, list, true);
    return list.size();
}

} // namespace

// SetUp asserts that GDI+ started; a fatal failure there stops the test before its body runs.
class BadPicture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureGdiplus()); }
    TempDir dir;
};

TEST_F(BadPicture, ReplacesAFileWithAWhitePictureWithRedText)
{
    const std::string path = dir.Path() + "picture.jpg";
    ASSERT_TRUE(WriteWholeFile(path, "<html>not a picture</html>"));
    // The file holds text, not a picture, and WriteBadPicture replaces it anyway.
    ASSERT_TRUE(WriteBadPicture(path));
    EXPECT_TRUE(IsJpegFile(path));
    EXPECT_EQ(CountEntries(dir.Path()), 1u);   // no temporary file left behind

    Decoded picture;
    ASSERT_TRUE(Decode(path, picture));
    ASSERT_EQ(picture.width, 160u);
    ASSERT_EQ(picture.height, 120u);
    // The four corners and a point left of the text must all stay white.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {159u, 0u}, {0u, 119u}, {159u, 119u}, {20u, 60u}})
        EXPECT_TRUE(IsWhite(picture.At(x, y))) << x << "," << y;

    // The text starts at (32, 48); JPEG blocks of 16 pixels start there too,
    // so no red may bleed above or left of it.
    size_t red = 0, misplaced = 0;
    // Counts every red pixel, and every red pixel above or left of the text's corner.
    for (UINT y = 0; y < picture.height; ++y)
        for (UINT x = 0; x < picture.width; ++x)
            if (IsRed(picture.At(x, y))) {
                ++red;
                if (x < 32 || y < 48) ++misplaced;
            }
    // More than 50 red pixels shows that text was really drawn.
    EXPECT_GT(red, 50u);
    EXPECT_EQ(misplaced, 0u);
}

TEST_F(BadPicture, FailsCleanlyWhereItCannotWrite)
{
    // A missing parent folder and an empty path must both fail.
    EXPECT_FALSE(WriteBadPicture(dir.Path() + "missing\\x.jpg"));
    EXPECT_FALSE(WriteBadPicture(""));

    // A folder in the way, and a file held open without delete sharing.
    ASSERT_TRUE(::CreateDirectoryW((dir.WPath() + L"folder.jpg").c_str(), nullptr));
    EXPECT_FALSE(WriteBadPicture(dir.Path() + "folder.jpg"));
    const std::string held = dir.Path() + "held.jpg";
    ASSERT_TRUE(WriteWholeFile(held, "old"));
    {
        // The handle shares reading only, so replacing the file fails while it is open. The inner
        // block closes it before the old bytes are read back.
        ScopedFile open(::CreateFileW(GbkToWide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(open);
        EXPECT_FALSE(WriteBadPicture(held));
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(held, bytes));
    // The failed write left the old content whole.
    EXPECT_TRUE(bytes == "old");
    EXPECT_EQ(CountEntries(dir.Path()), 1u);   // no temporary file left behind
}

// ---- RegionFromBitmap -------------------------------------------------------

namespace {

// Magenta has equal red and blue, so this DIB value and the COLORREF RGB(255, 0, 255) passed below
// hold the same number.
constexpr DWORD Key = 0xFF00FF;   // magenta, as a DIB pixel 0x00RRGGBB

// A 32-bit top-down DIB section; the pixel function gives 0x00RRGGBB.
template <typename PixelFn>
ScopedBitmap MakeBitmap(int width, int height, PixelFn pixel)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 of the bits is pattern[0].
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A null device context is allowed for a DIB_RGB_COLORS section; bits receives the pixel
    // memory written below.
    ScopedBitmap bitmap(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap) {
        auto* p = static_cast<DWORD*>(bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) p[y * width + x] = pixel(x, y);
    }
    ::GdiFlush();
    return bitmap;
}

} // namespace

TEST(RegionFromBitmap, HoldsExactlyTheOpaquePixels)
{
    // 8 x 6, transparent magenta with: a 3 x 2 block, a column reaching the
    // bottom edge, the bottom-right pixel, and a pixel one step off magenta.
    static const char* const pattern[] = {
        "......#.",
        ".###..#.",
        ".###..#.",
        "......#.",
        "......#.",
        "o.....##",
    };
    // 'o' is 0xFF00FE, one off the key in blue, and must count as opaque: only an exact key match
    // is transparent.
    auto pixel = [](int x, int y) -> DWORD {
        switch (pattern[y][x]) {
            case '#': return 0x000000;
            case 'o': return 0xFF00FE;
            default: return Key;
        }
    };
    ScopedBitmap bitmap = MakeBitmap(8, 6, pixel);
    ASSERT_TRUE(bitmap);
    ScopedRegion region(RegionFromBitmap(bitmap.Get(), RGB(255, 0, 255), nullptr));
    ASSERT_TRUE(region);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(::PtInRegion(region.Get(), x, y) != 0, pattern[y][x] != '.') << x << "," << y;
    RECT box;
    // The region has more than one rectangle, so it is COMPLEXREGION. The box runs from (0,0) to
    // (8,6) because opaque pixels touch the top row, the left column, the right column and the
    // bottom row; right and bottom are exclusive.
    EXPECT_EQ(::GetRgnBox(region.Get(), &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 8);
    EXPECT_EQ(box.bottom, 6);
}

TEST(RegionFromBitmap, AllTransparentGivesAnEmptyRegion)
{
    ScopedBitmap bitmap = MakeBitmap(5, 5, [](int, int) { return Key; });
    ScopedRegion region(RegionFromBitmap(bitmap.Get(), RGB(255, 0, 255), nullptr));
    ASSERT_TRUE(region);
    RECT box;
    EXPECT_EQ(::GetRgnBox(region.Get(), &box), NULLREGION);
    // A null bitmap gives no region at all.
    EXPECT_EQ(RegionFromBitmap(nullptr, RGB(255, 0, 255), nullptr), nullptr);
}

TEST(RegionFromBitmap, LargeRegionsAreJoinedCompletely)
{
    // A one-pixel checkerboard: tens of thousands of separate rectangles.
    const int size = 300;
    // Pixels with an odd x + y get the key; those with an even x + y are opaque 0x123456.
    ScopedBitmap bitmap = MakeBitmap(size, size, [](int x, int y) { return (x + y) % 2 ? Key : 0x123456u; });
    ScopedRegion region(RegionFromBitmap(bitmap.Get(), RGB(255, 0, 255), nullptr));
    ASSERT_TRUE(region);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {299, 299}, {298, 299}, {150, 151}, {151, 151}, {7, 293}})
        EXPECT_EQ(::PtInRegion(region.Get(), x, y) != 0, (x + y) % 2 == 0) << x << "," << y;
    // With a size of 0, GetRegionData returns the number of bytes the data needs.
    const DWORD bytes = ::GetRegionData(region.Get(), 0, nullptr);
    ASSERT_GT(bytes, 0u);
    std::vector<BYTE> data(bytes);
    ASSERT_EQ(::GetRegionData(region.Get(), bytes, reinterpret_cast<RGNDATA*>(data.data())), bytes);
    // No two opaque pixels touch in a row, and opaque pixels in neighbouring rows sit one column
    // apart. So each opaque pixel stays its own rectangle: 300 * 300 / 2 = 45000.
    EXPECT_EQ(reinterpret_cast<RGNDATA*>(data.data())->rdh.nCount, static_cast<DWORD>(size * size / 2));
}
