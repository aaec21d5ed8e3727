// "sample": albums of drawn pictures, so the demo and the tests need no
// outside data. Everything is computed from the album and picture numbers,
// so the same command always writes the same files.
#include "tools/ToolCommands.h"
#include "tools/ToolOptions.h"
#include "tools/ToolPictures.h"
#include "tools/ToolText.h"

#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"

#include <windows.h>
#include <objbase.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>

namespace {

struct TColor {
    float R, G, B;
};

// Splits a 0xRRGGBB constant into channels. For example, 0xFF9EBB gives R=255, G=158, B=187. Being
// constexpr, it can fill the Albums table without running code.
constexpr TColor Rgb(uint32_t rgb)
{
    return {float((rgb >> 16) & 0xFF), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)};
}

// Straight linear interpolation: t=0 gives a, t=1 gives b, and t=0.25 between 0 and 200 gives 50.
// A t outside 0..1 extrapolates, and Pack clamps whatever comes out.
TColor Mix(TColor a, TColor b, float t)
{
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// Each channel is rounded to the nearest integer, clamped to 0..255 and packed with an opaque
// alpha byte. For example, 127.6 becomes 128, -3 becomes 0 and 300 becomes 255.
uint32_t Pack(TColor c)
{
    auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255)); };
    return 0xFF000000u | (channel(c.R) << 16) | (channel(c.G) << 8) | channel(c.B);
}

// Drops the alpha byte, so blending always treats the existing pixel as opaque colour.
TColor Unpack(uint32_t p)
{
    return {float((p >> 16) & 0xFF), float((p >> 8) & 0xFF), float(p & 0xFF)};
}

// The Hermite curve 3t²−2t³ over t clamped to 0..1. t=0.5 gives 0.5 and t=0.25 gives 0.15625, so
// ramps start and end flat.
float SmoothStep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// splitmix64: the same numbers on every compiler and run.
class TRandom {
public:
    // The seed alone fixes the whole sequence, which is what makes each picture reproducible.
    explicit TRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 24 bits and divides by 2^24, so every result is a float exactly representable
    // in [0, 1). The largest value is 16777215/16777216.
    float Unit() { return float(Next() >> 40) / float(1u << 24); }   // [0, 1)
    // Uniform in [low, high), using one Next call.
    float Range(float low, float high) { return low + (high - low) * Unit(); }

private:
    uint64_t state_;
};

// Chooses which Draw function DrawPicture calls for an album.
enum class TPattern { Hills, Bokeh, Night, Aurora, Sea, Skyline, Bamboo };

// One sample album: its description and how its pictures look.
struct TSampleAlbum {
    // These texts are passed through GbkToWide for the caption and GbkToUtf8 for the ini files.
    const char* Title;
    const char* Category;
    const char* Remark;
    // Final picture size; the pattern itself is painted at half of each dimension.
    int Width, Height;
    TPattern Pattern;
    // Top and Bottom are the gradient ends. Accent and Deep are a light and a dark colour whose
    // roles differ per pattern.
    TColor Top, Bottom, Accent, Deep;
};

// Album index i always uses entry i % AlbumKinds, so reordering entries changes which pictures
// every folder gets.
const TSampleAlbum Albums[] = {
    {"春日花园", "花卉", "粉色与嫩绿交织的春日光斑", 1920, 1200, TPattern::Bokeh,
     Rgb(0xF9D5E5), Rgb(0xB8E6CF), Rgb(0xFF9EBB), Rgb(0x5C8D6E)},
    {"秋山红叶", "风景", "层层叠叠的秋日山峦", 1920, 1200, TPattern::Hills,
     Rgb(0xF6D365), Rgb(0xFDA085), Rgb(0xFFF1C1), Rgb(0x7B2D26)},
    {"海边日落", "风景", "落日余晖洒满海面", 1920, 1080, TPattern::Sea,
     Rgb(0xFF7E5F), Rgb(0xFEB47B), Rgb(0xFFF3B0), Rgb(0x1F3B5A)},
    {"星空夜色", "星空", "静谧夜空中的点点繁星", 1920, 1200, TPattern::Night,
     Rgb(0x0F2027), Rgb(0x2C5364), Rgb(0xF4F1DE), Rgb(0x0B1320)},
    {"雪原晨光", "风景", "晨光照亮辽阔雪原", 1600, 1200, TPattern::Hills,
     Rgb(0xCFDEF3), Rgb(0xFFE8C7), Rgb(0xFFFFFF), Rgb(0x7A8BA6)},
    {"湖光山色", "风景", "青山倒映在平静湖面", 1920, 1200, TPattern::Hills,
     Rgb(0x89F7FE), Rgb(0x66A6FF), Rgb(0xFFFDE4), Rgb(0x1B4D3E)},
    {"城市灯火", "城市", "夜幕下的万家灯火", 1920, 1080, TPattern::Skyline,
     Rgb(0x141E30), Rgb(0x35577D), Rgb(0xFFD86F), Rgb(0x0A0F1A)},
    {"竹林清风", "植物", "阳光穿过青翠竹林", 1600, 1200, TPattern::Bamboo,
     Rgb(0xE3F9C6), Rgb(0x96E6A1), Rgb(0xFFFFE0), Rgb(0x2F6B3A)},
    {"薰衣草田", "花卉", "紫色花海随风起伏", 1920, 1200, TPattern::Bokeh,
     Rgb(0xE0C3FC), Rgb(0x8EC5FC), Rgb(0xB388EB), Rgb(0x4A3B78)},
    {"极光之夜", "星空", "北方夜空舞动的极光", 1920, 1080, TPattern::Aurora,
     Rgb(0x0B0C2A), Rgb(0x1B2A49), Rgb(0x43E97B), Rgb(0x38C9F9)},
    {"古镇小巷", "城市", "黄昏时分的古镇街巷", 1200, 1920, TPattern::Skyline,
     Rgb(0xF8B195), Rgb(0xF67280), Rgb(0xFFE4A3), Rgb(0x355C7D)},
    {"沙漠驼铃", "风景", "连绵起伏的金色沙丘", 1920, 1440, TPattern::Hills,
     Rgb(0xF7B733), Rgb(0xFFE0A3), Rgb(0xFFF6D5), Rgb(0xB0582A)},
};
constexpr int AlbumKinds = static_cast<int>(std::size(Albums));

const char* const Numerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

// 3 gives the third numeral, while 0 or 11 fall back to digits ("0", "11").
std::string Numeral(int n)
{
    return n >= 1 && n <= 10 ? Numerals[n - 1] : std::to_string(n);
}

// Past the twelve kinds, titles repeat with a round number: 春日花园（二）.
std::string AlbumTitle(int albumIndex)
{
    const TSampleAlbum& a = Albums[albumIndex % AlbumKinds];
    // Example: albumIndex 25 uses kind 1 and round 2, so the suffix is Numeral(3).
    const int round = albumIndex / AlbumKinds;
    return round == 0 ? a.Title : std::string(a.Title) + "（" + Numeral(round + 1) + "）";
}

// ---- Drawing --------------------------------------------------------------

class TPainter {
public:
    // Holds references, so the pixel buffer and the generator must outlive the painter. Width and
    // height are copied here, so the buffer must not be resized while the painter is in use.
    TPainter(TPixels& pixels, TRandom& random) : px_(pixels), rnd_(random), w_(pixels.Width), h_(pixels.Height) {}

    // A two-colour gradient, tilted a little.
    void Gradient(TColor top, TColor bottom, float tilt)
    {
        for (int y = 0; y < h_; ++y) {
            uint32_t* row = px_.Row(y);
            const float ty = float(y) / float(h_);
            for (int x = 0; x < w_; ++x) {
                // Each row's t is its height fraction, shifted by tilt times the column's offset
                // from the centre. With tilt 0.3, the left edge is 0.15 lower and the right edge
                // almost 0.15 higher, clamped to 0..1.
                const float t = std::clamp(ty + tilt * (float(x) / float(w_) - 0.5f), 0.0f, 1.0f);
                row[x] = Pack(Mix(top, bottom, t));
            }
        }
    }

    // Light added around a point, fading with the square of the distance.
    void Glow(float cx, float cy, float radius, TColor color, float strength)
    {
        // The square around the centre is clipped to the picture, so centres off the edge are
        // allowed.
        const int x0 = std::max(0, int(cx - radius)), x1 = std::min(w_ - 1, int(cx + radius));
        const int y0 = std::max(0, int(cy - radius)), y1 = std::min(h_ - 1, int(cy + radius));
        for (int y = y0; y <= y1; ++y) {
            uint32_t* row = px_.Row(y);
            const float dy = float(y) - cy;
            for (int x = x0; x <= x1; ++x) {
                const float dx = float(x) - cx;
                const float d = std::sqrt(dx * dx + dy * dy) / radius;
                if (d >= 1) continue;
                // Falloff is quadratic in normalised distance. At d=0.5 with strength 0.8, a=0.2;
                // min caps strengths above 1 so Mix never overshoots.
                const float a = strength * (1 - d) * (1 - d);
                row[x] = Pack(Mix(Unpack(row[x]), color, std::min(a, 1.0f)));
            }
        }
    }

    // A soft-edged disc.
    void Disc(float cx, float cy, float radius, TColor color, float alpha)
    {
        // The soft rim is at least 2 px or 12% of the radius wide. With radius 50, edge is 6, so a
        // pixel 47 px from the centre gets half of alpha.
        const float edge = std::max(2.0f, radius * 0.12f);
        const int x0 = std::max(0, int(cx - radius)), x1 = std::min(w_ - 1, int(cx + radius));
        const int y0 = std::max(0, int(cy - radius)), y1 = std::min(h_ - 1, int(cy + radius));
        for (int y = y0; y <= y1; ++y) {
            uint32_t* row = px_.Row(y);
            const float dy = float(y) - cy;
            for (int x = x0; x <= x1; ++x) {
                const float dx = float(x) - cx;
                const float a = alpha * std::clamp((radius - std::sqrt(dx * dx + dy * dy)) / edge, 0.0f, 1.0f);
                if (a > 0) row[x] = Pack(Mix(Unpack(row[x]), color, a));
            }
        }
    }

    // Half-open box [x0,x1)×[y0,y1), clipped to the picture. It draws nothing when x1<=x0 or
    // y1<=y0.
    void Rect(int x0, int y0, int x1, int y1, TColor color, float alpha)
    {
        x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(w_, x1), y1 = std::min(h_, y1);
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = px_.Row(y);
            for (int x = x0; x < x1; ++x) row[x] = Pack(Mix(Unpack(row[x]), color, alpha));
        }
    }

    // A range of hills: a ridge line of three waves, filled below, with an
    // anti-aliased edge and a little shade towards the foot.
    void Ridge(float base, float amplitude, float waves, TColor color)
    {
        // Three draws from the shared generator per ridge. Adding or reordering draws anywhere
        // changes every later shape for that seed.
        const float p1 = rnd_.Range(0, 6.283f), p2 = rnd_.Range(0, 6.283f), p3 = rnd_.Range(0, 6.283f);
        // Makes the main wave repeat `waves` times across the width.
        const float f = waves * 6.283f / float(w_);
        for (int x = 0; x < w_; ++x) {
            const float fx = float(x);
            // The weights 0.6, 0.3 and 0.1 sum to 1, so the ridge stays within base ± amplitude.
            const float ridge = base - amplitude * (0.6f * std::sin(f * fx + p1) + 0.3f * std::sin(2.3f * f * fx + p2) +
                                                    0.1f * std::sin(5.1f * f * fx + p3));
            const int top = std::max(0, int(std::floor(ridge)));
            for (int y = top; y < h_; ++y) {
                uint32_t& p = px_.Row(y)[x];
                // Gives the row holding the ridge line partial coverage. With ridge=100.3, row 100
                // gets cover 0.7 and row 101 gets 1.
                const float cover = std::clamp(float(y) + 1 - ridge, 0.0f, 1.0f);
                // Darkening rises smoothly from 0 at the ridge line to 25% at the bottom row.
                const float shade = 0.25f * SmoothStep(ridge, float(h_), float(y));
                p = Pack(Mix(Unpack(p), Mix(color, TColor{0, 0, 0}, shade), cover));
            }
        }
    }

    // Darker towards the bottom, where the caption goes.
    void Vignette()
    {
        for (int y = 0; y < h_; ++y) {
            // k stays 1 over the top 55% of rows, which are skipped, and falls to 0.62 on the last
            // row.
            const float k = 1 - 0.38f * SmoothStep(0.55f * float(h_), float(h_), float(y));
            if (k >= 1) continue;
            uint32_t* row = px_.Row(y);
            for (int x = 0; x < w_; ++x) {
                const TColor c = Unpack(row[x]);
                row[x] = Pack({c.R * k, c.G * k, c.B * k});
            }
        }
    }

    // Draw functions take numbers from this same generator, so their call order is part of the
    // result.
    TRandom& Random() { return rnd_; }
    float W() const { return float(w_); }
    float H() const { return float(h_); }

private:
    TPixels& px_;
    TRandom& rnd_;
    int w_, h_;
};

void DrawHills(TPainter& p, const TSampleAlbum& a, int picture)
{
    TRandom& r = p.Random();
    p.Gradient(a.Top, a.Bottom, r.Range(-0.3f, 0.3f));
    p.Glow(p.W() * r.Range(0.15f, 0.85f), p.H() * r.Range(0.12f, 0.4f), p.H() * 0.5f, a.Accent, 0.9f);
    // Odd picture numbers get four ridges, even ones three.
    const int layers = 3 + picture % 2;
    for (int i = 0; i < layers; ++i) {
        const float depth = float(i + 1) / float(layers);   // far .. near
        // Later, nearer ridges sit lower and move towards Deep. With three layers, the last has
        // depth 1 and is pure Deep.
        const TColor color = Mix(Mix(a.Bottom, a.Top, 0.3f), a.Deep, 0.35f + 0.65f * depth);
        // Bases are 0.45, 0.58, 0.71 and 0.84 of the height; each ridge paints over the ones
        // before it.
        p.Ridge(p.H() * (0.45f + 0.13f * float(i)), p.H() * r.Range(0.05f, 0.12f), r.Range(0.8f, 2.5f), color);
    }
}

void DrawBokeh(TPainter& p, const TSampleAlbum& a, int /*picture*/)
{
    TRandom& r = p.Random();
    p.Gradient(a.Top, a.Bottom, r.Range(0.4f, 0.9f));
    for (int i = 0; i < 36; ++i) {
        // Two discs in three lean towards Top, and every third one towards Deep.
        const TColor color = Mix(a.Accent, i % 3 ? a.Top : a.Deep, r.Range(0.0f, 0.5f));
        p.Disc(p.W() * r.Unit(), p.H() * r.Unit(), p.H() * r.Range(0.02f, 0.11f), color, r.Range(0.15f, 0.45f));
    }
    // A wide white glow is laid over all discs last, washing them out around one spot.
    p.Glow(p.W() * r.Range(0.2f, 0.8f), p.H() * r.Range(0.2f, 0.5f), p.H() * 0.6f, TColor{255, 255, 255}, 0.5f);
}

void DrawStars(TPainter& p, const TSampleAlbum& a, int count)
{
    TRandom& r = p.Random();
    for (int i = 0; i < count; ++i) {
        // Stars keep to the upper 80% of the height.
        const float x = p.W() * r.Unit(), y = p.H() * r.Unit() * 0.8f;
        // About one star in ten is large (2.5 to 4.5 px) and, by the check below, gets a halo.
        const float size = r.Unit() < 0.9f ? r.Range(1.0f, 2.2f) : r.Range(2.5f, 4.5f);
        const TColor star = Mix(a.Accent, TColor{255, 255, 255}, 0.7f);
        p.Disc(x, y, size, star, r.Range(0.4f, 1.0f));
        if (size > 2.5f) p.Glow(x, y, size * 6, star, 0.35f);
    }
}

void DrawNight(TPainter& p, const TSampleAlbum& a, int picture)
{
    TRandom& r = p.Random();
    p.Gradient(a.Top, a.Bottom, r.Range(-0.2f, 0.2f));
    DrawStars(p, a, 500);
    const float mx = p.W() * r.Range(0.2f, 0.8f), my = p.H() * r.Range(0.15f, 0.35f);
    p.Glow(mx, my, p.H() * 0.3f, Mix(a.Accent, a.Bottom, 0.4f), 0.5f);
    // A bright disc with a glow behind it.
    p.Disc(mx, my, p.H() * 0.05f, a.Accent, 0.95f);
    // On even picture numbers, an offset disc in a mid-sky colour covers most of it, leaving a
    // crescent.
    if (picture % 2 == 0) p.Disc(mx + p.H() * 0.02f, my - p.H() * 0.01f, p.H() * 0.045f, Mix(a.Bottom, a.Top, 0.5f), 1.0f);
    // The dark ridge is painted last, so it hides stars near the bottom.
    p.Ridge(p.H() * 0.82f, p.H() * 0.05f, 1.5f, a.Deep);
}

// Curtains of light: bands that sway across the sky and fade upwards.
void DrawAurora(TPainter& p, const TSampleAlbum& a, TPixels& pixels)
{
    TRandom& r = p.Random();
    p.Gradient(a.Top, a.Bottom, 0);
    DrawStars(p, a, 300);
    const float phase = r.Range(0, 6.283f), waves = r.Range(1.0f, 2.5f), base = r.Range(0.35f, 0.5f);
    for (int x = 0; x < pixels.Width; ++x) {
        const float fx = float(x) / p.W();
        // Band centre, height, colour and ripple all vary by column from one shared phase, so
        // neighbouring columns join into smooth curtains.
        const float center = p.H() * (base + 0.1f * std::sin(6.283f * waves * fx + phase));
        const float height = p.H() * (0.18f + 0.08f * std::sin(6.283f * 3.1f * fx + phase * 2));
        const TColor color = Mix(a.Accent, a.Deep, 0.5f + 0.5f * std::sin(6.283f * fx * 1.7f + phase));
        const float ripple = 0.75f + 0.25f * std::sin(fx * 140.0f + phase);
        // Each column covers from `height` above the centre to 3% of the picture height below it,
        // clipped to the picture.
        const int y0 = std::max(0, int(center - height)), y1 = std::min(pixels.Height - 1, int(center + p.H() * 0.03f));
        for (int y = y0; y <= y1; ++y) {
            // Bright at the foot, fading slowly upwards and quickly downwards.
            const float above = (center - float(y)) / height;
            // Above the centre, brightness falls quadratically (above=0.5 gives 0.25). Below it,
            // brightness falls linearly to 0 over 0.03·H.
            const float fade = above >= 0 ? (1 - above) * (1 - above) : 1 - (float(y) - center) / (p.H() * 0.03f);
            // Opacity never exceeds 0.7, so stars stay visible through the bands.
            const float alpha = std::clamp(0.7f * ripple * fade, 0.0f, 1.0f);
            uint32_t& px = pixels.Row(y)[x];
            px = Pack(Mix(Unpack(px), color, alpha));
        }
    }
    // A near-black silhouette painted over the bands' lower part.
    p.Ridge(p.H() * 0.85f, p.H() * 0.04f, 2.0f, TColor{8, 10, 20});
}

void DrawSea(TPainter& p, const TSampleAlbum& a, TPixels& pixels, int picture)
{
    TRandom& r = p.Random();
    // The horizon lies between 55% and 65% of the height.
    const float horizon = p.H() * r.Range(0.55f, 0.65f);
    p.Gradient(a.Top, a.Bottom, 0);
    const float sx = p.W() * r.Range(0.3f, 0.7f);
    // Sun radius steps through 6%, 7% and 8% of the height as picture % 3 runs 0, 1, 2.
    const float sr = p.H() * (0.06f + 0.01f * float(picture % 3));
    p.Glow(sx, horizon, p.H() * 0.7f, a.Accent, 0.8f);
    // The disc sits partly below the horizon. The water loop below writes its rows outright,
    // without blending, which cuts the sun and its glow off at the horizon.
    p.Disc(sx, horizon - sr * 0.3f, sr, a.Accent, 0.95f);
    // The sea: dark water with a shimmering path of light below the sun.
    for (int y = int(horizon); y < pixels.Height; ++y) {
        uint32_t* row = pixels.Row(y);
        // Runs from 0 at the horizon to almost 1 at the bottom row.
        const float depth = (float(y) - horizon) / (p.H() - horizon);
        const TColor water = Mix(Mix(a.Deep, a.Bottom, 0.35f), a.Deep, depth);
        // The light path widens from 3% of the picture width at the horizon to 28% at the bottom.
        const float width = p.W() * (0.03f + 0.25f * depth);
        for (int x = 0; x < pixels.Width; ++x) {
            const float wave = 0.5f + 0.5f * std::sin(float(y) * 0.45f + std::sin(float(x) * 0.02f) * 3.0f);
            // Triangular falloff from the sun's column. With width 100, a pixel 50 px away gets
            // 0.5 × wave.
            const float path = std::max(0.0f, 1 - std::fabs(float(x) - sx) / width) * wave;
            row[x] = Pack(Mix(water, a.Accent, std::min(1.0f, path * 0.8f)));
        }
    }
}

void DrawSkyline(TPainter& p, const TSampleAlbum& a, int /*picture*/)
{
    TRandom& r = p.Random();
    p.Gradient(a.Top, a.Bottom, r.Range(-0.2f, 0.2f));
    p.Glow(p.W() * r.Range(0.2f, 0.8f), p.H() * 0.25f, p.H() * 0.25f, a.Accent, 0.6f);
    for (int row = 0; row < 2; ++row) {
        // The first row is a paler, more distant row. The second row is pure Deep and carries the
        // lit windows.
        const TColor body = Mix(a.Deep, a.Bottom, row == 0 ? 0.45f : 0.0f);
        // Starting up to 60 px left of the edge staggers the first building; Rect clips the
        // negative part.
        float x = -r.Range(0, 60);
        while (x < p.W()) {
            const float bw = p.W() * r.Range(0.04f, 0.11f);
            const float top = p.H() * (row == 0 ? r.Range(0.35f, 0.6f) : r.Range(0.5f, 0.75f));
            p.Rect(int(x), int(top), int(x + bw), int(p.H()), body, 1.0f);
            if (row == 1) {
                // Window cells are at least 6 px. They step 1.8 cells down and 1.6 across, and
                // each is lit with probability 0.35 at a random strength.
                const float cell = std::max(6.0f, p.H() * 0.018f);
                for (float wy = top + cell; wy + cell < p.H(); wy += cell * 1.8f)
                    for (float wx = x + cell * 0.6f; wx + cell < x + bw; wx += cell * 1.6f)
                        if (r.Unit() < 0.35f)
                            p.Rect(int(wx), int(wy), int(wx + cell), int(wy + cell), a.Accent, r.Range(0.5f, 0.95f));
            }
            // Adds gaps of 0 to 1.5% of the width between buildings.
            x += bw + p.W() * r.Range(0.0f, 0.015f);
        }
    }
}

void DrawBamboo(TPainter& p, const TSampleAlbum& a, int /*picture*/)
{
    TRandom& r = p.Random();
    p.Gradient(a.Top, a.Bottom, r.Range(-0.4f, 0.4f));
    for (int i = 0; i < 4; ++i)
        p.Glow(p.W() * r.Unit(), 0, p.H() * 0.8f, a.Accent, 0.35f);
    for (int layer = 0; layer < 3; ++layer) {
        // Each layer is darker than the one before, and its stems are wider, scaled by layer+1;
        // later layers overdraw earlier ones.
        const TColor color = Mix(a.Bottom, a.Deep, 0.35f + 0.3f * float(layer));
        for (int i = 0; i < 7; ++i) {
            const float x = p.W() * r.Unit();
            const float sw = p.W() * r.Range(0.008f, 0.018f) * float(layer + 1);
            p.Rect(int(x), 0, int(x + sw), int(p.H()), color, 0.9f);
            const float gap = p.H() * r.Range(0.12f, 0.2f);
            for (float y = r.Range(0, gap); y < p.H(); y += gap)
                p.Rect(int(x - 1), int(y), int(x + sw + 1), int(y + std::max(3.0f, sw * 0.15f)), a.Deep, 0.8f);
        }
    }
}

// Tried in order; the first available family is used.
const wchar_t* const FontNames[] = {L"Microsoft YaHei", L"SimHei", L"WenQuanYi Micro Hei", L"WenQuanYi Zen Hei",
                                    L"Noto Sans CJK SC", L"SimSun", L"NSimSun"};

// The album title and a small line under it, white with a soft shadow. The
// text is drawn by GDI+ into a transparent strip and blended in here: GDI+
// on the whole picture costs far more than the strip.
bool DrawCaption(TPixels& pixels, const std::string& title, const std::string& line)
{
    const float side = float(std::min(pixels.Width, pixels.Height));
    // The strip is the bottom 26% of the shorter side. For 1920×1080, side=1080, top=800 and
    // height=280.
    const int top = pixels.Height - static_cast<int>(side * 0.26f);
    const int height = pixels.Height - top;
    Gdiplus::Bitmap strip(pixels.Width, height, PixelFormat32bppARGB);
    if (strip.GetLastStatus() != Gdiplus::Ok) return false;
    {
        // The Graphics object lives only in this block, so it is destroyed before the strip's bits
        // are locked and read.
        Gdiplus::Graphics g(&strip);
        if (g.GetLastStatus() != Gdiplus::Ok) return false;
        // A fully transparent background means that only pixels touched by text carry alpha.
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);

        // The first family with Chinese glyphs that this system has.
        std::unique_ptr<Gdiplus::FontFamily> found;
        for (const wchar_t* name : FontNames) {
            found = std::make_unique<Gdiplus::FontFamily>(name);
            // Families that fail to construct or are unavailable are released before the next name
            // is tried. If none succeed, the generic sans-serif family is used.
            if (found->GetLastStatus() == Gdiplus::Ok && found->IsAvailable()) break;
            found.reset();
        }
        const Gdiplus::FontFamily* family = found ? found.get() : Gdiplus::FontFamily::GenericSansSerif();

        // Title and line sizes scale with the shorter side: 91.8 px and 32.4 px for a side of
        // 1080.
        const Gdiplus::Font big(family, side * 0.085f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        const Gdiplus::Font small(family, side * 0.03f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        const Gdiplus::SolidBrush shadow(Gdiplus::Color(110, 0, 0, 0));
        const Gdiplus::SolidBrush white(Gdiplus::Color(240, 255, 255, 255));
        const float x = float(pixels.Width) * 0.06f;
        const float y = side * 0.02f;
        const float offset = std::max(2.0f, side * 0.004f);
        // The shadow is drawn first, offset by at least 2 px, and white text over it. Only the
        // white draw's status decides success.
        const auto draw = [&](const std::string& text, const Gdiplus::Font& font, float tx, float ty) {
            const std::wstring wide = GbkToWide(text);
            g.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font,
                         Gdiplus::PointF(tx + offset, ty + offset), &shadow);
            return g.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font, Gdiplus::PointF(tx, ty),
                                &white) == Gdiplus::Ok;
        };
        // The line sits 11% of the side below the title, slightly indented. It is not drawn when
        // the title fails.
        if (!draw(title, big, x, y) || !draw(line, small, x + side * 0.006f, y + side * 0.11f)) return false;
    }
    Gdiplus::Rect rect(0, 0, pixels.Width, height);
    Gdiplus::BitmapData data{};
    // Stride can exceed Width·4, so each row is addressed through Stride rather than by offset.
    if (strip.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return false;
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(data.Scan0) +
                                                           static_cast<ptrdiff_t>(y) * data.Stride);
        uint32_t* out = pixels.Row(top + y);
        for (int x = 0; x < pixels.Width; ++x) {
            const uint32_t p = in[x];
            const uint32_t alpha = p >> 24;
            // Pixels with zero alpha are skipped. The others are blended by their own alpha over
            // the painted picture.
            if (alpha) out[x] = Pack(Mix(Unpack(out[x]), Unpack(p), float(alpha) / 255.0f));
        }
    }
    strip.UnlockBits(&data);
    return true;
}

// The pattern is painted at half size and scaled up: the soft gradients and
// shapes lose nothing, and painting takes a quarter of the time. The
// caption is drawn at full size so that it stays sharp.
bool DrawPicture(int albumIndex, int picture, TPixels& pixels, std::string& error)
{
    // On any failure, the error is filled in and false is returned.
    const TSampleAlbum& a = Albums[albumIndex % AlbumKinds];
    // Integer halving: 1920×1200 paints at 960×600.
    TPixels half(a.Width / 2, a.Height / 2);
    // Seed = album·1000 + picture, e.g. album 3 picture 2 gives 3002. With at most 99 pictures,
    // seeds never collide.
    TRandom random(uint64_t(albumIndex) * 1000 + uint64_t(picture));
    TPainter painter(half, random);
    switch (a.Pattern) {
    case TPattern::Hills: DrawHills(painter, a, picture); break;
    case TPattern::Bokeh: DrawBokeh(painter, a, picture); break;
    case TPattern::Night: DrawNight(painter, a, picture); break;
    case TPattern::Aurora: DrawAurora(painter, a, half); break;
    case TPattern::Sea: DrawSea(painter, a, half, picture); break;
    case TPattern::Skyline: DrawSkyline(painter, a, picture); break;
    case TPattern::Bamboo: DrawBamboo(painter, a, picture); break;
    }
    painter.Vignette();
    // The caption line reads pixels.Width and Height after this step, so it reports the size of
    // the scaled result.
    pixels = ScaleCover(half, a.Width, a.Height);
    const std::string line = std::string(a.Category) + " · 第" + Numeral(picture) + "张 · " +
                             std::to_string(pixels.Width) + "×" + std::to_string(pixels.Height);
    if (!DrawCaption(pixels, AlbumTitle(albumIndex), line)) {
        error = "cannot draw the caption";
        return false;
    }
    return true;
}

// ---- Albums -----------------------------------------------------------------

std::string TwoDigits(int n)
{
    char text[16];
    // Pads to at least two digits: 7 gives "07", 123 stays "123".
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string AlbumFolder(const std::string& folder, int albumIndex)
{
    // Folders count from 1: index 0 gives album01 and index 99 gives album100.
    return folder + "\\album" + TwoDigits(albumIndex + 1);
}

std::string AlbumDescription(int albumIndex, int pictures)
{
    const TSampleAlbum& a = Albums[albumIndex % AlbumKinds];
    char date[16];
    // Month and day come from the index: index 5 gives month 6 and day 1+35%28 = 8.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + albumIndex % 12, 1 + (albumIndex * 7) % 28);
    std::string text = "; 示例专辑，由 tessaly-tool sample 生成\r\n"
                       "[Album]\r\n"
                       "Title=" + AlbumTitle(albumIndex) + "\r\n"
                       "Category=" + a.Category + "\r\n"
                       "Remark=" + a.Remark + "\r\n"
                       "Date=" + date + "\r\n"
                       "Link=https://tessaly.example/album/" + TwoDigits(albumIndex + 1) + "\r\n"
                       "Author=Tessaly 示例\r\n"
                       "\r\n[Pictures]\r\n";
    // Picture keys 01.jpg upwards match the file names Sample writes for each album.
    for (int n = 1; n <= pictures; ++n)
        text += TwoDigits(n) + ".jpg=" + AlbumTitle(albumIndex) + " 之" + Numeral(n) + "\r\n";
    return text;
}

// The [Categories] section names each Category value used in Albums.
const char CatalogDescription[] =
    "; 整个目录的设置，由 tessaly-tool sample 生成\r\n"
    "[Ad]\r\n"
    "Interval=15\r\n"
    "1=欢迎使用 Tessaly 壁纸|https://tessaly.example/\r\n"
    "2=每周更新精选壁纸专辑|https://tessaly.example/new\r\n"
    "\r\n[Categories]\r\n"
    "风景=山川湖海，四季风光\r\n"
    "花卉=花开满园\r\n"
    "星空=夜空与星辰\r\n"
    "城市=城市与街巷\r\n"
    "植物=林木与田野\r\n";

int Sample(const ToolArgs& args)
{
    TToolOptions options;
    // Both named options take values, and a parse failure is a usage error.
    if (!options.Parse(args, 1, {"--albums", "--pictures"}, {})) return ExitWrongUsage;
    int albums = 12, pictures = 6;
    // The 1..99 limit keeps picture file names at two digits and the seeds in DrawPicture
    // distinct.
    if (!options.Number("--albums", 1, 500, albums) || !options.Number("--pictures", 1, 99, pictures))
        return ExitWrongUsage;
    // Removing a trailing separator keeps joined paths such as folder + "\\album01" free of
    // doubled separators.
    const std::string folder = WithoutTrailingSeparator(options.Positional[0]);
    if (!EnsureFolder(folder)) {
        ToolError("cannot create the folder \"" + folder + "\"");
        return ExitFailed;
    }
    if (!EnsureGdiplus()) {
        ToolError("GDI+ is not available");
        return ExitFailed;
    }
    // All description files are written before any picture. A failure stops the command before
    // painting starts.
    if (!WriteFileBytes(folder + "\\catalog.ini", GbkToUtf8(CatalogDescription))) {
        ToolError("cannot write \"" + folder + "\\catalog.ini\"");
        return ExitFailed;
    }
    for (int i = 0; i < albums; ++i) {
        const std::string path = AlbumFolder(folder, i) + "\\album.ini";
        if (!WriteFileBytes(path, GbkToUtf8(AlbumDescription(i, pictures)))) {
            ToolError("cannot write \"" + path + "\"");
            return ExitFailed;
        }
    }
    // Painting and encoding take nearly all the time; two threads share the
    // pictures.
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string firstError;
    const auto work = [&] {
        // Jobs run album by album. With 6 pictures, job 13 is album 2, picture 2. Each picture
        // seeds its own generator, so the files do not depend on which thread draws them.
        for (int job = next++; job < albums * pictures && !failed; job = next++) {
            const int album = job / pictures, picture = job % pictures + 1;
            const std::string path = AlbumFolder(folder, album) + "\\" + TwoDigits(picture) + ".jpg";
            TPixels pixels;
            std::string error;
            if (!DrawPicture(album, picture, pixels, error) || !SaveJpeg(pixels, path, 90)) {
                const std::lock_guard<std::mutex> hold(errorLock);
                // Only the first failure records its message; later ones leave it unchanged.
                if (!failed.exchange(true))
                    firstError = "cannot write \"" + path + "\"" + (error.empty() ? "" : ": " + error);
            }
        }
    };
    // The helper and the calling thread run the same loop. join must come before failed and
    // firstError are read.
    std::thread helper(work);
    work();
    helper.join();
    if (failed) {
        ToolError(firstError);
        return ExitFailed;
    }
    ToolPrintLine("wrote " + std::to_string(albums) + " albums of " + std::to_string(pictures) + " pictures in \"" +
                  folder + "\"");
    return ExitDone;
}

const TToolCommand Commands[] = {
    {"sample", "FOLDER [--albums N] [--pictures M]",
     "write N (12) albums of M (6) drawn pictures with their descriptions into FOLDER", 1, 5, Sample},
};

} // namespace

// Exposes the one-entry table so the caller can register the sample command.
std::span<const TToolCommand> SampleCommands()
{
    return Commands;
}
