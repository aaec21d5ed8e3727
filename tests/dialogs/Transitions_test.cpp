// The transition effects as pictures in memory: each number is its own
// effect, starts at the old picture, ends exactly at the new one and moves
// towards it.
#include "core/GdiplusSession.h"
#include "core/TextCodec.h"
#include "dialogs/Transitions.h"
#include "tests/dialogs/DialogTest.h"

#include <objbase.h>
#include <gdiplus.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

// Frame size for most tests; the odd-size test and the sheet recorder pass their own sizes.
constexpr int W = 160;
constexpr int H = 120;

// Packs a colour as 0x00RRGGBB. Each channel is masked to 0..255, so an out-of-range value wraps
// instead of spilling into the next channel: Rgb(256, 1, 2) gives 0x000102.
uint32_t Rgb(int r, int g, int b)
{
    return (static_cast<uint32_t>(r & 255) << 16) | (static_cast<uint32_t>(g & 255) << 8) | static_cast<uint32_t>(b & 255);
}

// Two pictures unlike each other everywhere and unlike themselves when
// moved, so every kind of effect shows in the frames.
TFrame OldPicture(int w = W, int h = H)
{
    TFrame f(w, h);
    // Red rises with x and green with y. Blue follows x*y, so the picture changes when shifted
    // either way. At x = 159 of 160, red is 159*255/160 = 253.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.Row(y)[x] = Rgb(x * 255 / w, y * 255 / h, 40 + (x * y) % 50);
    return f;
}

TFrame NewPicture(int w = W, int h = H)
{
    TFrame f(w, h);
    // Blue falls from 255 in the top row to 255 - 119*200/120 = 57 in the bottom row of 120. Red
    // and green repeat along diagonals, so the two pictures differ at every pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.Row(y)[x] = Rgb(230 - (x + y) % 60, 60 + (x * 3 + y) % 90, 255 - y * 200 / h);
    return f;
}

// Sum over the pixels of the channel differences.
long long Distance(const TFrame& a, const TFrame& b)
{
    // Only a's pixel count is walked, and b must have at least as many pixels. Only the low three
    // bytes are compared, so the top byte never counts.
    long long sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) {
        const uint32_t p = a.Pixels[i], q = b.Pixels[i];
        for (int shift : {0, 8, 16}) sum += std::abs(static_cast<int>((p >> shift) & 255) - static_cast<int>((q >> shift) & 255));
    }
    return sum;
}

// Builds a fresh transition for each call, so the frame does not depend on any earlier Render
// call.
TFrame Frame(int effect, int percent, const TFrame& from, const TFrame& to)
{
    TTransition transition(effect, from, to);
    TFrame out;
    transition.Render(percent, out);
    return out;
}

class Transitions : public ::testing::Test {
protected:
    TFrame from_ = OldPicture();
    TFrame to_ = NewPicture();
};

TEST_F(Transitions, EveryNumberHasItsOwnName)
{
    std::set<std::string> names;
    for (int effect = 1; effect <= TransitionCount; ++effect) {
        const std::string name = TransitionName(effect);
        EXPECT_FALSE(name.empty()) << effect;
        EXPECT_TRUE(names.insert(name).second) << effect << " " << name;
    }
    // Pins the count at 172, so adding or removing an effect must change this line. Numbers 0 and
    // count+1 name no effect.
    EXPECT_EQ(TransitionCount, 172);
    EXPECT_EQ(TransitionName(0), "");
    EXPECT_EQ(TransitionName(TransitionCount + 1), "");
}

TEST_F(Transitions, StartAtTheOldPictureAndEndExactlyAtTheNewOne)
{
    // Starts at 0 so that effect 0 is also checked at 100 percent. Its 0 percent frame is not
    // checked, because effect 0 shows the new picture at once.
    for (int effect = 0; effect <= TransitionCount; ++effect) {
        TTransition transition(effect, from_, to_);
        TFrame out;
        transition.Render(100, out);
        EXPECT_EQ(out.Pixels, to_.Pixels) << effect << " " << TransitionName(effect);
        if (effect == 0) continue;
        transition.Render(0, out);
        EXPECT_EQ(out.Pixels, from_.Pixels) << effect << " " << TransitionName(effect);
    }
}

TEST_F(Transitions, NoneShowsTheNewPictureAtOnce)
{
    // Effect 0 and the out-of-range numbers -1 and count+1 must all show the new picture at every
    // percent in between.
    for (int effect : {0, -1, TransitionCount + 1})
        for (int percent : {1, 50, 99}) EXPECT_EQ(Frame(effect, percent, from_, to_).Pixels, to_.Pixels) << effect;
}

TEST_F(Transitions, HalfWayIsNeitherPicture)
{
    for (int effect = 1; effect <= TransitionCount; ++effect) {
        const TFrame half = Frame(effect, 50, from_, to_);
        EXPECT_NE(half.Pixels, from_.Pixels) << effect << " " << TransitionName(effect);
        EXPECT_NE(half.Pixels, to_.Pixels) << effect << " " << TransitionName(effect);
    }
}

TEST_F(Transitions, EveryEffectIsDistinct)
{
    // Two frames of each effect; no two effects may show the same pair.
    std::map<std::vector<uint32_t>, int> seen;
    // The key joins the frames at 30 and 65 percent into one vector of 2*W*H values. The map
    // compares whole vectors, so effects collide only when every pixel of both frames matches.
    for (int effect = 1; effect <= TransitionCount; ++effect) {
        TTransition transition(effect, from_, to_);
        TFrame a, b;
        transition.Render(30, a);
        transition.Render(65, b);
        std::vector<uint32_t> key = a.Pixels;
        key.insert(key.end(), b.Pixels.begin(), b.Pixels.end());
        // When the key already exists, emplace inserts nothing, and it->second names the earlier
        // effect with identical frames.
        const auto [it, added] = seen.emplace(std::move(key), effect);
        EXPECT_TRUE(added) << effect << " " << TransitionName(effect) << " looks like " << it->second << " "
                           << TransitionName(it->second);
    }
}

TEST_F(Transitions, LateFramesAreCloserToTheNewPictureThanEarlyOnes)
{
    for (int effect = 1; effect <= TransitionCount; ++effect) {
        TTransition transition(effect, from_, to_);
        TFrame early, late;
        transition.Render(10, early);
        // The test is strict, so an effect whose 90 percent frame is no closer to the new picture
        // than its 10 percent frame fails.
        transition.Render(90, late);
        EXPECT_LT(Distance(late, to_), Distance(early, to_)) << effect << " " << TransitionName(effect);
    }
}

TEST_F(Transitions, OddSizesAndTinyPicturesWork)
{
    // The 1x1 and 3x2 sizes are smaller than any band or block. The 97x13 and 13x97 sizes are odd
    // and narrow in each direction.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{97, 13}, std::pair{13, 97}}) {
        const TFrame from = OldPicture(w, h), to = NewPicture(w, h);
        for (int effect = 1; effect <= TransitionCount; ++effect) {
            TTransition transition(effect, from, to);
            TFrame out;
            // One output frame is reused for every percent. The last render is at 100 percent, so
            // the check after the loop sees the end frame.
            for (int percent : {0, 1, 37, 99, 100}) {
                transition.Render(percent, out);
                ASSERT_EQ(out.Width, w);
                ASSERT_EQ(out.Height, h);
            }
            EXPECT_EQ(out.Pixels, to.Pixels) << effect;
        }
    }
}

// ---- For looking ----------------------------------------------------------------

// Two pleasant pictures: a sunset of soft bands with a sun, and a night
// sky of blues with a moon.
TFrame Sunset(int w, int h)
{
    // A vertical gradient with a bright disc of radius 0.12h centred at (0.65w, 0.55h). The rows
    // below 0.7h are darkened.
    TFrame f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double v = static_cast<double>(y) / h;
            int r = static_cast<int>(250 - 60 * v), g = static_cast<int>(170 - 120 * v), b = static_cast<int>(90 + 60 * v);
            const double dx = x - w * 0.65, dy = y - h * 0.55;
            if (dx * dx + dy * dy < (h * 0.12) * (h * 0.12)) r = 255, g = 235, b = 150;
            if (y > h * 0.7) r /= 2, g /= 2, b = b * 2 / 3;
            f.Row(y)[x] = Rgb(r, g, b);
        }
    }
    return f;
}

TFrame Night(int w, int h)
{
    // A darker gradient with a disc of radius 0.09h at (0.3w, 0.3h), plus scattered white pixels
    // chosen by a fixed arithmetic test on x and y.
    TFrame f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double v = static_cast<double>(y) / h;
            int r = static_cast<int>(20 + 30 * v), g = static_cast<int>(30 + 50 * v), b = static_cast<int>(90 + 80 * v);
            const double dx = x - w * 0.3, dy = y - h * 0.3;
            if (dx * dx + dy * dy < (h * 0.09) * (h * 0.09)) r = 235, g = 235, b = 210;
            if (((x * 7919 + y * 104729) % 997) == 0) r = g = b = 255;
            f.Row(y)[x] = Rgb(r, g, b);
        }
    }
    return f;
}

// With TESSALY_SHOTS set: a sheet per effect group of frames at 0, 20,
// 40, 60, 80 and 100 percent, to look at.
TEST(TransitionFrames, RecordedForLooking)
{
    wchar_t folder[MAX_PATH] = L"";
    // GetEnvironmentVariableW returns 0 when the variable is unset, which skips the test.
    if (!::GetEnvironmentVariableW(L"TESSALY_SHOTS", folder, MAX_PATH)) GTEST_SKIP() << "TESSALY_SHOTS not set";
    ASSERT_TRUE(EnsureGdiplus());
    CLSID png{};
    ASSERT_TRUE(FindImageEncoder(L"image/png", png));
    constexpr int w = 256, h = 160, gap = 4;
    const TFrame from = Sunset(w, h), to = Night(w, h);
    const int percents[] = {0, 20, 40, 60, 80, 100};
    const int perSheet = 12;
    // With 172 effects at 12 per sheet there are 15 sheets. The last sheet starts at 169 and is
    // cut to 172 by std::min, giving 4 rows.
    for (int first = 1; first <= TransitionCount; first += perSheet) {
        const int last = std::min(TransitionCount, first + perSheet - 1);
        // Six columns of frame plus gap and one row per effect: 6*260 = 1560 wide, and 12*164 =
        // 1968 high for a full sheet.
        const int sheetW = 6 * (w + gap), sheetH = (last - first + 1) * (h + gap);
        // The dark grey fill is what remains visible in the gaps between frames.
        TFrame sheet(sheetW, sheetH, 0x202020);
        for (int effect = first; effect <= last; ++effect) {
            TTransition transition(effect, from, to);
            TFrame out;
            for (int i = 0; i < 6; ++i) {
                // Each row of the frame goes to column i*(w+gap) in row (effect-first)*(h+gap)+y
                // of the sheet.
                transition.Render(percents[i], out);
                for (int y = 0; y < h; ++y)
                    std::copy(out.Row(y), out.Row(y) + w, sheet.Row((effect - first) * (h + gap) + y) + i * (w + gap));
            }
        }
        // The bitmap reads the sheet's own pixel memory with a stride of sheetW*4 bytes.
        // PixelFormat32bppRGB ignores the top byte, which matches Rgb's 0x00RRGGBB layout.
        Gdiplus::Bitmap bitmap(sheetW, sheetH, sheetW * 4, PixelFormat32bppRGB,
                               reinterpret_cast<BYTE*>(sheet.Pixels.data()));
        char name[64];
        // Zero-padded range names such as transitions-001-012 sort in effect order. The leading
        // backslash joins the name to the folder taken from the environment.
        std::snprintf(name, sizeof(name), "\\transitions-%03d-%03d.png", first, last);
        bitmap.Save((std::wstring(folder) + GbkToWide(name)).c_str(), &png, nullptr);
    }
}

} // namespace
