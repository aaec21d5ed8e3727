/*
 * Builds the numbered list of transition effects and renders any frame of a transition between two
 * frames of 32-bit pixels. An effect number n selects entry n - 1 of a list built once on first
 * use. For a mask effect, TTransition's constructor computes a level from 0 to MaskLevels - 1 for
 * every pixel. Render then turns the eased progress into a table of weights indexed by level and
 * mixes the old and new pixel by it. Effects of the other kinds copy one frame and use Draw to
 * place the other, moved, scaled or faded. Render accepts any percent: 0 or less gives the old
 * frame, 100 or more the new one.
 */
#include "dialogs/Transitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace {

constexpr double Pi = 3.14159265358979323846;

// ---- The effects ------------------------------------------------------------------

// Mask effects reveal the new picture where a per-pixel value lies below
// the progress; the rest move or scale the pictures frame by frame.
enum class Kind {
    // masks (a, b, c: shape parameters)
    Linear,        // a: direction 0..7
    Split,         // a: 0 vertical line / 1 horizontal line; b: 0 out, 1 in
    Box,           // b: 0 out, 1 in
    Diamond,
    Circle,
    Ellipse,
    CircleFrom,    // a: point 0..7 (corners, then edge middles)
    Clock,         // a: start 0..3 (12, 3, 6, 9 o'clock); b: 1 clockwise, -1 counter-clockwise
    Fan,           // a: start 0..3
    Pinwheel,      // a: blades; b: direction
    Blinds,        // a: 0 horizontal bands, 1 vertical; b: bands; c: reverse
    BlindsCentre,  // a: axis; b: bands
    Checker,       // a: columns; b: rows; c: 0 across, 1 down
    CheckerBoxes,  // a, b: columns, rows
    CheckerCircles,
    RandomBlocks,  // a: block size in pixels
    RandomPixels,
    RandomLines,   // a: axis
    BlockOrder,    // a: order 0..9
    Star,          // a: points; b: depth in percent
    Plus,
    Cross,
    Polygon,       // a: sides
    RoundedBox,
    GridCircles,   // a, b: columns, rows
    GridDiamonds,
    Wave,          // a: axis
    Zigzag,        // a: axis
    Rings,
    Spokes,
    // blends
    Fade,          // a: 0 cross, 1 through black, 2 through white
    // moves
    SlideIn,       // a: direction 0..7 the picture comes from
    Push,          // a: direction 0..3
    Uncover,       // a: direction 0..7 the old picture leaves to
    ZoomIn,        // a: anchor 0 centre, 1..4 corners
    ZoomInFade,
    ZoomOut,
    ZoomOutFade,
    ShrinkIn,
    StretchIn,     // a: edge 0..3 (left, right, top, bottom)
    Squeeze,       // a: edge
    StretchCentre, // a: 0 horizontal, 1 vertical
    SplitIn,       // a: 0 left and right halves, 1 top and bottom
    SplitOut,
    QuartersOut,
    QuartersIn,
    StripsAlternate,   // a: 0 horizontal strips, 1 vertical
    StripsCascade,
};

struct Effect {
    Kind kind;
    int a = 0;
    int b = 0;
    int c = 0;
    double soft = 0;   // width of a mask's soft edge, 0 for a hard one
    std::string name;
};

bool IsMask(Kind kind)
{
    // Depends on the declaration order of Kind: every mask kind is declared up to Spokes, and Fade
    // and the moving kinds after it. A new mask kind must be declared no later than Spokes, and
    // any other kind after it.
    return kind <= Kind::Spokes;
}

// Directions: left, right, top, bottom, then the corners top-left,
// top-right, bottom-left, bottom-right.
constexpr int DirX[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
// Index d matches SideNames. Moving effects scale these signs by the frame's width and height to
// get the offset of a full frame in direction d.
constexpr int DirY[8] = {0, 0, -1, 1, -1, -1, 1, 1};
const char* const SideNames[8] = {"left", "right", "top", "bottom", "top left", "top right", "bottom left",
                                  "bottom right"};

std::vector<Effect> MakeEffects()
{
    std::vector<Effect> list;
    auto add = [&list](Kind kind, int a, int b, int c, double soft, std::string name) {
        list.push_back(Effect{kind, a, b, c, soft, std::move(name)});
    };
    // Width of the soft edge as a fraction of the mask's range of levels.
    const double Soft = 0.14;

    // The order of the add calls fixes the effect numbers, since number n is list[n - 1]. Here the
    // hard wipes become 1..8 and the soft wipes 9..16. Inserting or reordering entries changes
    // which effect a stored style number selects.
    for (int d = 0; d < 8; ++d) add(Kind::Linear, d, 0, 0, 0, std::string("wipe from the ") + SideNames[d]);
    for (int d = 0; d < 8; ++d) add(Kind::Linear, d, 0, 0, Soft, std::string("soft wipe from the ") + SideNames[d]);
    for (double soft : {0.0, Soft}) {
        const std::string s = soft > 0 ? "soft " : "";
        add(Kind::Split, 0, 0, 0, soft, s + "split out sideways");
        add(Kind::Split, 0, 1, 0, soft, s + "split in sideways");
        add(Kind::Split, 1, 0, 0, soft, s + "split out up and down");
        add(Kind::Split, 1, 1, 0, soft, s + "split in up and down");
    }
    for (double soft : {0.0, Soft}) {
        const std::string s = soft > 0 ? "soft " : "";
        add(Kind::Box, 0, 0, 0, soft, s + "box out");
        add(Kind::Box, 0, 1, 0, soft, s + "box in");
    }
    for (double soft : {0.0, Soft}) {
        const std::string s = soft > 0 ? "soft " : "";
        add(Kind::Diamond, 0, 0, 0, soft, s + "diamond out");
        add(Kind::Diamond, 0, 1, 0, soft, s + "diamond in");
    }
    for (double soft : {0.0, Soft}) {
        const std::string s = soft > 0 ? "soft " : "";
        add(Kind::Circle, 0, 0, 0, soft, s + "circle out");
        add(Kind::Circle, 0, 1, 0, soft, s + "circle in");
    }
    const char* const points[8] = {"top left corner", "top right corner", "bottom left corner",
                                   "bottom right corner", "top edge", "bottom edge", "left edge", "right edge"};
    for (int p = 0; p < 8; ++p)
        add(Kind::CircleFrom, p, 0, 0, p < 4 ? 0.0 : 0.08, std::string("circle from the ") + points[p]);
    add(Kind::Ellipse, 0, 0, 0, 0.1, "ellipse out");
    add(Kind::Ellipse, 0, 1, 0, 0.1, "ellipse in");
    const char* const hours[4] = {"12", "3", "6", "9"};
    // Direction is the outer loop, so the four clockwise sweeps come before the four
    // counter-clockwise ones.
    for (int dir : {1, -1})
        for (int s = 0; s < 4; ++s)
            add(Kind::Clock, s, dir, 0, 0.02,
                std::string(dir > 0 ? "clockwise" : "counter-clockwise") + " sweep from " + hours[s] + " o'clock");
    for (int s = 0; s < 4; ++s) add(Kind::Fan, s, 0, 0, 0.03, std::string("fan from ") + hours[s] + " o'clock");
    add(Kind::Pinwheel, 2, 1, 0, 0.02, "pinwheel of two blades");
    add(Kind::Pinwheel, 4, 1, 0, 0.02, "pinwheel of four blades");
    add(Kind::Pinwheel, 8, 1, 0, 0.02, "pinwheel of eight blades");
    add(Kind::Pinwheel, 4, -1, 0, 0.02, "counter-clockwise pinwheel of four blades");
    for (int axis = 0; axis < 2; ++axis)
        for (int bands : {6, 12, 24})
            for (int reverse = 0; reverse < 2; ++reverse)
                add(Kind::Blinds, axis, bands, reverse, 0,
                    std::to_string(bands) + (axis == 0 ? " horizontal blinds " : " vertical blinds ") +
                        (axis == 0 ? (reverse ? "upwards" : "downwards") : (reverse ? "leftwards" : "rightwards")));
    for (int axis = 0; axis < 2; ++axis)
        for (int bands : {8, 16})
            add(Kind::BlindsCentre, axis, bands, 0, 0,
                std::to_string(bands) + (axis == 0 ? " horizontal" : " vertical") + " blinds opening from the middle");
    add(Kind::Checker, 8, 6, 0, 0, "checkerboard across");
    add(Kind::Checker, 8, 6, 1, 0, "checkerboard down");
    add(Kind::Checker, 16, 12, 0, 0, "fine checkerboard across");
    add(Kind::Checker, 16, 12, 1, 0, "fine checkerboard down");
    add(Kind::CheckerBoxes, 8, 6, 0, 0.05, "checkerboard of growing squares");
    add(Kind::CheckerCircles, 8, 6, 0, 0.05, "checkerboard of growing circles");
    for (int size : {2, 4, 8, 16, 32, 64})
        add(Kind::RandomBlocks, size, 0, 0, 0, "dissolve in blocks of " + std::to_string(size));
    add(Kind::RandomPixels, 0, 0, 0, 0.35, "soft dissolve");
    add(Kind::RandomLines, 0, 0, 0, 0, "random horizontal lines");
    add(Kind::RandomLines, 1, 0, 0, 0, "random vertical lines");
    const char* const orders[10] = {"blocks row by row", "blocks in a snake by rows", "blocks column by column",
                                    "blocks in a snake by columns", "blocks spiralling in", "blocks spiralling out",
                                    "blocks from the top left", "blocks from the top right",
                                    "blocks from the bottom left", "blocks from the bottom right"};
    for (int order = 0; order < 10; ++order) add(Kind::BlockOrder, order, 0, 0, 0.06, orders[order]);
    add(Kind::Star, 5, 45, 0, 0.03, "five-pointed star");
    add(Kind::Star, 8, 25, 0, 0.03, "eight-pointed star");
    add(Kind::Plus, 0, 0, 0, 0.03, "cross growing from the middle lines");
    add(Kind::Cross, 0, 0, 0, 0.03, "diagonal cross");
    add(Kind::Polygon, 6, 0, 0, 0.03, "hexagon");
    add(Kind::Polygon, 3, 0, 0, 0.03, "triangle");
    add(Kind::RoundedBox, 0, 0, 0, 0.06, "rounded box");
    add(Kind::GridCircles, 4, 3, 0, 0.05, "twelve circles");
    add(Kind::GridCircles, 8, 6, 0, 0.05, "many circles");
    add(Kind::GridDiamonds, 4, 3, 0, 0.05, "twelve diamonds");
    add(Kind::GridDiamonds, 8, 6, 0, 0.05, "many diamonds");
    add(Kind::Wave, 0, 0, 0, 0.06, "wave from the left");
    add(Kind::Wave, 1, 0, 0, 0.06, "wave from the top");
    add(Kind::Zigzag, 0, 0, 0, 0.03, "zigzag from the left");
    add(Kind::Zigzag, 1, 0, 0, 0.03, "zigzag from the top");
    add(Kind::Rings, 0, 0, 0, 0.03, "alternate rings");
    add(Kind::Spokes, 0, 0, 0, 0.03, "alternate spokes");
    add(Kind::Fade, 0, 0, 0, 0, "cross-fade");
    add(Kind::Fade, 1, 0, 0, 0, "fade through black");
    add(Kind::Fade, 2, 0, 0, 0, "fade through white");
    for (int d = 0; d < 8; ++d) add(Kind::SlideIn, d, 0, 0, 0, std::string("slide in from the ") + SideNames[d]);
    for (int d = 0; d < 4; ++d) add(Kind::Push, d, 0, 0, 0, std::string("push from the ") + SideNames[d]);
    for (int d = 0; d < 8; ++d) add(Kind::Uncover, d, 0, 0, 0, std::string("uncover to the ") + SideNames[d]);
    add(Kind::ZoomIn, 0, 0, 0, 0, "zoom in from the middle");
    for (int corner = 1; corner <= 4; ++corner)
        add(Kind::ZoomIn, corner, 0, 0, 0, std::string("zoom in from the ") + SideNames[corner + 3] + " corner");
    add(Kind::ZoomInFade, 0, 0, 0, 0, "zoom and fade in");
    add(Kind::ZoomOut, 0, 0, 0, 0, "old picture shrinks away");
    add(Kind::ZoomOutFade, 0, 0, 0, 0, "old picture grows and fades");
    add(Kind::ShrinkIn, 0, 0, 0, 0, "new picture settles from large");
    for (int edge = 0; edge < 4; ++edge)
        add(Kind::StretchIn, edge, 0, 0, 0, std::string("stretch in from the ") + SideNames[edge]);
    for (int edge = 0; edge < 4; ++edge)
        add(Kind::Squeeze, edge, 0, 0, 0, std::string("squeeze from the ") + SideNames[edge]);
    add(Kind::StretchCentre, 0, 0, 0, 0, "stretch out sideways from the middle");
    add(Kind::StretchCentre, 1, 0, 0, 0, "stretch out up and down from the middle");
    add(Kind::SplitIn, 0, 0, 0, 0, "halves slide in from both sides");
    add(Kind::SplitIn, 1, 0, 0, 0, "halves slide in from top and bottom");
    add(Kind::SplitOut, 0, 0, 0, 0, "old picture parts sideways");
    add(Kind::SplitOut, 1, 0, 0, 0, "old picture parts up and down");
    add(Kind::QuartersOut, 0, 0, 0, 0, "old quarters fly out");
    add(Kind::QuartersIn, 0, 0, 0, 0, "new quarters fly in");
    add(Kind::StripsAlternate, 0, 0, 0, 0, "horizontal strips from alternate sides");
    add(Kind::StripsAlternate, 1, 0, 0, 0, "vertical strips from alternate sides");
    add(Kind::StripsCascade, 0, 0, 0, 0, "horizontal strips one after another");
    add(Kind::StripsCascade, 1, 0, 0, 0, "vertical strips one after another");
    return list;
}

const std::vector<Effect>& Effects()
{
    // A function-local static, built on first use and then shared. C++ makes its initialisation
    // happen once, even with several threads.
    static const std::vector<Effect> list = MakeEffects();
    return list;
}

const Effect* FindEffect(int number)
{
    const auto& list = Effects();
    // Numbers below 1, including 0, and numbers past the list give nullptr, which Render treats as
    // showing the new frame at once.
    if (number < 1 || number > static_cast<int>(list.size())) return nullptr;
    return &list[static_cast<size_t>(number - 1)];
}

// ---- Pixels ---------------------------------------------------------------------

// a and b mixed, k of 256 parts b.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t k)
{
    // Red and blue are weighted in one multiply. Each 8-bit channel times at most 256 fits below
    // the next channel's bits until the shift. The masks drop the top byte, so the result always
    // has 0 there. k = 0 returns a unchanged and k = 256 returns b.
    const uint32_t j = 256 - k;
    const uint32_t rb = (((a & 0xFF00FFu) * j + (b & 0xFF00FFu) * k) >> 8) & 0xFF00FFu;
    // Green alone. For example, mixing green 0xFF with 0x00 at k = 128 gives (255 * 128) >> 8 =
    // 127.
    const uint32_t g = (((a & 0x00FF00u) * j + (b & 0x00FF00u) * k) >> 8) & 0x00FF00u;
    return rb | g;
}

// Slow at both ends: motion that starts and settles gently.
double Ease(double p)
{
    // Smoothstep: Ease(0) = 0, Ease(0.25) = 0.15625, Ease(0.5) = 0.5, Ease(1) = 1.
    return p * p * (3 - 2 * p);
}

int Weight(double alpha)
{
    // Clamps to 0..1 and scales to the 0..256 weights Mix takes, so 0.5 gives 128.
    return static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 256));
}

void CopyFrame(const TFrame& source, TFrame& out)
{
    // Copies the pixels only. The callers have already made out the same size as source.
    out.Pixels = source.Pixels;
}

void BlendFrames(const TFrame& a, const TFrame& b, int k, TFrame& out)
{
    // Uses out's length, so a and b must hold at least as many pixels; Render has checked their
    // sizes.
    const size_t n = out.Pixels.size();
    for (size_t i = 0; i < n; ++i) out.Pixels[i] = Mix(a.Pixels[i], b.Pixels[i], static_cast<uint32_t>(k));
}

void BlendToColour(const TFrame& a, uint32_t colour, int k, TFrame& out)
{
    const size_t n = out.Pixels.size();
    for (size_t i = 0; i < n; ++i) out.Pixels[i] = Mix(a.Pixels[i], colour, static_cast<uint32_t>(k));
}

struct RectI {
    int x, y, w, h;
};
struct RectD {
    double x, y, w, h;
};

// Draws the part src of the picture into dest of out, scaled when the
// sizes differ (bilinear), mixed in with weight k of 256.
void Draw(TFrame& out, const TFrame& picture, RectI src, RectD dest, int k = 256)
{
    // Nothing to draw when the source is empty, the target is half a pixel or less, or the weight
    // is zero.
    if (src.w <= 0 || src.h <= 0 || dest.w <= 0.5 || dest.h <= 0.5 || k <= 0) return;
    // Target edges are rounded to whole pixels and clipped to out. For example, dest.x = -12.3
    // with width 100 gives columns 0 up to 88.
    const int x0 = std::max(0, static_cast<int>(std::floor(dest.x + 0.5)));
    const int y0 = std::max(0, static_cast<int>(std::floor(dest.y + 0.5)));
    const int x1 = std::min(out.Width, static_cast<int>(std::floor(dest.x + dest.w + 0.5)));
    const int y1 = std::min(out.Height, static_cast<int>(std::floor(dest.y + dest.h + 0.5)));
    if (x0 >= x1 || y0 >= y1) return;

    // When only the position changes, pixels are copied at the rounded offset without filtering,
    // which keeps a moving picture sharp.
    const bool sameSize = std::fabs(dest.w - src.w) < 0.5 && std::fabs(dest.h - src.h) < 0.5;
    if (sameSize) {
        // Moved only: whole rows at the rounded offset.
        const int dx = static_cast<int>(std::floor(dest.x + 0.5)) - src.x;
        const int dy = static_cast<int>(std::floor(dest.y + 0.5)) - src.y;
        for (int y = y0; y < y1; ++y) {
            const int sy = y - dy;
            if (sy < src.y || sy >= src.y + src.h) continue;
            // Columns are clipped both to the target span and to the source rectangle moved by dx.
            const int from = std::max(x0, src.x + dx), to = std::min(x1, src.x + src.w + dx);
            if (from >= to) continue;
            const uint32_t* s = picture.Row(sy) + (from - dx);
            uint32_t* d = out.Row(y) + from;
            if (k >= 256) {
                std::memcpy(d, s, static_cast<size_t>(to - from) * sizeof(uint32_t));
            } else {
                for (int x = from; x < to; ++x, ++s, ++d) *d = Mix(*d, *s, static_cast<uint32_t>(k));
            }
        }
        return;
    }

    // Source positions in 1/256 pixels for each column of the destination.
    const double scaleX = src.w / dest.w, scaleY = src.h / dest.h;
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        const double sx = std::clamp((x + 0.5 - dest.x) * scaleX - 0.5, 0.0, src.w - 1.0);
        columns[static_cast<size_t>(x - x0)] = static_cast<int>(sx * 256);
    }
    for (int y = y0; y < y1; ++y) {
        const double syd = std::clamp((y + 0.5 - dest.y) * scaleY - 0.5, 0.0, src.h - 1.0);
        const int sy = static_cast<int>(syd * 256);
        // Splits a position in 1/256 pixels into a whole row and a fraction from 0 to 255.
        const int row = sy >> 8, fy = sy & 255;
        const uint32_t* top = picture.Row(src.y + row) + src.x;
        // The second row is clamped to the last row of the source rectangle, so a sample there
        // never reads past it.
        const uint32_t* bottom = picture.Row(src.y + std::min(row + 1, src.h - 1)) + src.x;
        uint32_t* d = out.Row(y) + x0;
        for (int x = x0; x < x1; ++x, ++d) {
            const int sx = columns[static_cast<size_t>(x - x0)];
            const int col = sx >> 8, fx = sx & 255;
            // The second column is clamped the same way.
            const int next = std::min(col + 1, src.w - 1);
            const uint32_t upper = Mix(top[col], top[next], static_cast<uint32_t>(fx));
            const uint32_t lower = Mix(bottom[col], bottom[next], static_cast<uint32_t>(fx));
            // Bilinear sampling: two mixes across, then one between their results down.
            const uint32_t value = Mix(upper, lower, static_cast<uint32_t>(fy));
            *d = k >= 256 ? value : Mix(*d, value, static_cast<uint32_t>(k));
        }
    }
}

RectI Whole(const TFrame& f)
{
    return RectI{0, 0, f.Width, f.Height};
}

// ---- Masks -----------------------------------------------------------------------

constexpr int MaskLevels = 4096;

// A stable pseudo-random value in [0, 1) for a number.
double Hash01(uint32_t n)
{
    // Integer mixing steps spread neighbouring inputs over unrelated outputs. The top 24 bits
    // divided by 2^24 give a value below 1.
    n ^= n >> 16;
    n *= 0x7FEB352Du;
    n ^= n >> 15;
    n *= 0x846CA68Bu;
    n ^= n >> 16;
    return (n >> 8) / 16777216.0;
}

// The order of the cells of a grid along a spiral from the outer ring in.
std::vector<int> SpiralOrder(int cols, int rows)
{
    // Indexed by cell, row by row, and holding that cell's rank along the spiral.
    std::vector<int> order(static_cast<size_t>(cols * rows), 0);
    int left = 0, top = 0, right = cols - 1, bottom = rows - 1, n = 0;
    auto put = [&](int i, int j) { order[static_cast<size_t>(j * cols + i)] = n++; };
    // Each pass walks the top row, the right column, the bottom row back and the left column up,
    // then shrinks by one cell on each side. The two checks stop a single row or column from being
    // visited twice. For 3 x 2, the top row gets 0, 1, 2, cell (2, 1) gets 3, then (1, 1) gets 4
    // and (0, 1) gets 5.
    while (left <= right && top <= bottom) {
        for (int i = left; i <= right; ++i) put(i, top);
        for (int j = top + 1; j <= bottom; ++j) put(right, j);
        if (top < bottom)
            for (int i = right - 1; i >= left; --i) put(i, bottom);
        if (left < right)
            for (int j = bottom - 1; j > top; --j) put(left, j);
        ++left;
        ++top;
        --right;
        --bottom;
    }
    return order;
}

double Frac(double v)
{
    // Also correct for negative values: -0.25 gives 0.75.
    return v - std::floor(v);
}

// Clock angle of a point around the middle: 0 at 12 o'clock, growing
// clockwise, in [0, 2 pi).
double ClockAngle(double dx, double dy)
{
    // Screen y grows downward, so atan2(dx, -dy) gives 0 for a point straight above the middle and
    // pi / 2 for one straight to its right.
    const double a = std::atan2(dx, -dy);
    return a < 0 ? a + 2 * Pi : a;
}

// The value of each pixel for a mask effect; any range, the caller scales.
std::vector<double> MaskValues(const Effect& e, int w, int h)
{
    std::vector<double> values(static_cast<size_t>(w) * static_cast<size_t>(h));
    const double W = w, H = h, cx = W / 2, cy = H / 2;
    // Half the diagonal, the largest distance from the middle; Rings uses it as its scale.
    const double longest = std::sqrt(cx * cx + cy * cy);

    // Grids of cells for the checkerboards, block orders and shape grids.
    const int cols = e.kind == Kind::BlockOrder ? 16 : std::max(1, e.a);
    const int rows = e.kind == Kind::BlockOrder ? 12 : std::max(1, e.b);
    std::vector<int> order;
    if (e.kind == Kind::BlockOrder) {
        order.resize(static_cast<size_t>(cols * rows));
        const std::vector<int> spiral = SpiralOrder(cols, rows);
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < cols; ++i) {
                int v = 0;
                // A rank for each block. Cases 0 to 3 go row by row or column by column, straight
                // or as a snake. Cases 4 and 5 follow the spiral in or out. Cases 6 to 9 sum
                // distances from one corner, so blocks on the same diagonal share a rank; for
                // example, cell (2, 3) gets 5 in case 6.
                switch (e.a) {
                case 0: v = j * cols + i; break;
                case 1: v = j * cols + (j % 2 ? cols - 1 - i : i); break;
                case 2: v = i * rows + j; break;
                case 3: v = i * rows + (i % 2 ? rows - 1 - j : j); break;
                case 4: v = spiral[static_cast<size_t>(j * cols + i)]; break;
                case 5: v = cols * rows - 1 - spiral[static_cast<size_t>(j * cols + i)]; break;
                case 6: v = i + j; break;
                case 7: v = (cols - 1 - i) + j; break;
                case 8: v = i + (rows - 1 - j); break;
                default: v = (cols - 1 - i) + (rows - 1 - j); break;
                }
                order[static_cast<size_t>(j * cols + i)] = v;
            }
        }
    }
    // Random values by block: one draw per block, fixed by the effect.
    std::vector<double> random;
    int blockSize = 1, blocksAcross = 1;
    if (e.kind == Kind::RandomBlocks || e.kind == Kind::RandomLines) {
        blockSize = e.kind == Kind::RandomBlocks ? e.a : 2;
        blocksAcross = (w + blockSize - 1) / blockSize;
        const int blocksDown = (h + blockSize - 1) / blockSize;
        // The seed depends only on the effect, so an effect shows the same pattern every time, and
        // each block size gets its own pattern.
        std::mt19937 generator(static_cast<unsigned>(1000 + e.a * 7 + static_cast<int>(e.kind)));
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        // RandomLines needs one value per band of rows or columns, RandomBlocks one per block.
        const size_t count = e.kind == Kind::RandomLines
                                 ? static_cast<size_t>(e.a == 0 ? blocksDown : blocksAcross)
                                 : static_cast<size_t>(blocksAcross) * static_cast<size_t>(blocksDown);
        random.resize(count);
        for (double& r : random) r = uniform(generator);
    }
    // Negating the values reverses the order in which pixels turn, because MakeMask rescales them:
    // the middle, first when b is 0, becomes last.
    const double sign = e.b == 1 ? -1.0 : 1.0;   // "in" variants run the shape backwards

    for (int y = 0; y < h; ++y) {
        const double py = y + 0.5, v = py / H, dy = py - cy;
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5, u = px / W, dx = px - cx;
            double value = 0;
            switch (e.kind) {
            case Kind::Linear: {
                static const double ax[8] = {1, -1, 0, 0, 1, -1, 1, -1};
                static const double ay[8] = {0, 0, 1, -1, 1, 1, -1, -1};
                // Value grows away from the starting side. Direction 0 uses u, so the left edge
                // turns first; direction 4 uses u + v, so the top left corner turns first.
                value = ax[e.a] * u + ay[e.a] * v;
                break;
            }
            case Kind::Split:
                // Distance from the centre line: when b is 0 the centre line opens first, and the
                // edges open first when b is 1.
                value = sign * (e.a == 0 ? std::fabs(u - 0.5) : std::fabs(v - 0.5));
                break;
            case Kind::Box:
                value = sign * std::max(std::fabs(u - 0.5), std::fabs(v - 0.5));
                break;
            case Kind::Diamond:
                value = sign * (std::fabs(u - 0.5) + std::fabs(v - 0.5));
                break;
            case Kind::Circle:
                // Measured in pixels, so the shape stays round on a frame that is not square.
                value = sign * std::sqrt(dx * dx + dy * dy);
                break;
            case Kind::Ellipse:
                // Measured in fractions of the frame, so the shape follows its aspect ratio.
                value = sign * std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
                break;
            case Kind::CircleFrom: {
                static const double fx[8] = {0, 1, 0, 1, 0.5, 0.5, 0, 1};
                static const double fy[8] = {0, 0, 1, 1, 0, 1, 0.5, 0.5};
                const double ex = px - fx[e.a] * W, ey = py - fy[e.a] * H;
                value = std::sqrt(ex * ex + ey * ey);
                break;
            }
            case Kind::Clock:
                // Turns the start by a quarter turns and the direction by the sign of b, then
                // wraps into [0, 1). For example, a = 1 (3 o'clock) clockwise gives a point at 6
                // o'clock (pi - pi / 2) / (2 pi) = 0.25.
                value = Frac(e.b * (ClockAngle(dx, dy) - e.a * Pi / 2) / (2 * Pi));
                break;
            case Kind::Fan: {
                // Angular distance from the start either way round, so both sides open together
                // and the opposite point is reached last. Adding 4 pi keeps the fmod argument
                // positive.
                double a = std::fmod(ClockAngle(dx, dy) - e.a * Pi / 2 + 4 * Pi, 2 * Pi);
                value = a > Pi ? 2 * Pi - a : a;
                break;
            }
            case Kind::Pinwheel:
                // Angle times a repeats the sweep a times round the middle, one blade per repeat;
                // b sets the direction.
                value = Frac(e.b * ClockAngle(dx, dy) * e.a / (2 * Pi));
                break;
            case Kind::Blinds: {
                // Position within each of b bands, so every band opens at once; c reverses the
                // direction.
                const double f = Frac((e.a == 0 ? v : u) * e.b);
                value = e.c ? 1 - f : f;
                break;
            }
            case Kind::BlindsCentre:
                // Distance from each band's middle, so every band opens from its centre line
                // outward.
                value = std::fabs(Frac((e.a == 0 ? v : u) * e.b) - 0.5);
                break;
            case Kind::Checker:
            case Kind::CheckerBoxes:
            case Kind::CheckerCircles: {
                const double gu = u * cols, gv = v * rows;
                const int i = static_cast<int>(gu), j = static_cast<int>(gv);
                const double fu = gu - i, fv = gv - j;
                double local = 0;
                if (e.kind == Kind::Checker) local = e.c == 0 ? fu : fv;
                else if (e.kind == Kind::CheckerBoxes) local = std::max(std::fabs(fu - 0.5), std::fabs(fv - 0.5)) * 2;
                else {
                    const double ex = (fu - 0.5) * W / cols, ey = (fv - 0.5) * H / rows;
                    // Normalised by half the cell's diagonal, so a cell's corners reach about 1.
                    local = std::sqrt(ex * ex + ey * ey) / std::sqrt(0.25 * (W / cols) * (W / cols) +
                                                                     0.25 * (H / rows) * (H / rows));
                }
                // Adding 1 to odd cells makes every even cell finish before any odd one starts.
                // local is capped at 0.999 so a cell never reaches the next cell's values; for
                // example, cell (1, 0) at fu = 0.3 gives 1.3 when shown across.
                value = ((i + j) & 1) + std::min(local, 0.999);
                break;
            }
            case Kind::RandomBlocks:
                // One value per block, so a block turns all at once.
                value = random[static_cast<size_t>((y / blockSize) * blocksAcross + x / blockSize)];
                break;
            case Kind::RandomPixels:
                // Hashed from the pixel's position, with no generator state, so it is the same on
                // every call.
                value = Hash01(static_cast<uint32_t>(y) * 40503u + static_cast<uint32_t>(x) * 2654435761u);
                break;
            case Kind::RandomLines:
                value = random[static_cast<size_t>(e.a == 0 ? y / blockSize : x / blockSize)];
                break;
            case Kind::BlockOrder: {
                const int i = std::min(cols - 1, static_cast<int>(u * cols));
                const int j = std::min(rows - 1, static_cast<int>(v * rows));
                // The block's rank. MakeMask spreads the ranks over the levels, and the soft edge
                // of 0.06 lets neighbouring ranks overlap.
                value = order[static_cast<size_t>(j * cols + i)];
                break;
            }
            case Kind::Star: {
                // The radius swells by b percent where the cosine of a times the angle is 1.
                // Dividing the distance by it makes those directions reach further at the same
                // level, which forms the points, one of them at 12 o'clock. For example, five
                // points with depth 45 give radii from 0.55 to 1.45.
                const double r = 1 + e.b / 100.0 * std::cos(e.a * ClockAngle(dx, dy));
                value = std::sqrt(dx * dx + dy * dy) / r;
                break;
            }
            case Kind::Plus:
                // Smaller of the two distances to the middle lines, as fractions of the frame, so
                // both lines open first and grow into a cross.
                value = std::min(std::fabs(dx) / W, std::fabs(dy) / H);
                break;
            case Kind::Cross:
                // Distance in normalised coordinates to the nearer of the two diagonals.
                value = std::min(std::fabs(dx / W - dy / H), std::fabs(dx / W + dy / H));
                break;
            case Kind::Polygon: {
                // A regular polygon with a corner at the top.
                const double sector = 2 * Pi / e.a;
                // Angle from the middle of the sector the point lies in. The distance times its
                // cosine is the projection onto that middle direction, which is constant along a
                // straight edge. The sectors start at 12 o'clock, so a corner sits there.
                const double a = std::fmod(ClockAngle(dx, dy), sector) - sector / 2;
                value = std::sqrt(dx * dx + dy * dy) * std::cos(a) / std::cos(sector / 2);
                break;
            }
            case Kind::RoundedBox: {
                const double a = std::fabs(u - 0.5), b = std::fabs(v - 0.5);
                // A superellipse with exponent 4: a square with rounded corners.
                value = std::pow(std::pow(a, 4) + std::pow(b, 4), 0.25);
                break;
            }
            case Kind::GridCircles:
            case Kind::GridDiamonds: {
                const double gu = u * cols, gv = v * rows;
                // Position within each cell, centred on -0.5..0.5, so every cell opens from its
                // middle at once.
                const double fu = gu - std::floor(gu) - 0.5, fv = gv - std::floor(gv) - 0.5;
                if (e.kind == Kind::GridCircles) {
                    const double ex = fu * W / cols, ey = fv * H / rows;
                    value = std::sqrt(ex * ex + ey * ey);
                } else {
                    value = std::fabs(fu) + std::fabs(fv);
                }
                break;
            }
            case Kind::Wave:
                // A straight front bent by a sine of 0.08 of the frame: three waves down when
                // moving across, four across when moving down.
                value = e.a == 0 ? u + 0.08 * std::sin(v * 2 * Pi * 3) : v + 0.08 * std::sin(u * 2 * Pi * 4);
                break;
            case Kind::Zigzag: {
                // A triangle wave with 8 teeth that adds up to 0.06 to the front's position.
                const double t = std::fabs(Frac((e.a == 0 ? v : u) * 8) - 0.5) * 2;
                value = (e.a == 0 ? u : v) + 0.06 * t;
                break;
            }
            case Kind::Rings: {
                const double d = std::sqrt(dx * dx + dy * dy) / longest * 8;
                // Eight rings over the half diagonal. Odd rings add 1, so the even rings fill
                // outward first, then the odd ones.
                value = (static_cast<int>(d) & 1) + Frac(d);
                break;
            }
            case Kind::Spokes: {
                // Twelve sectors; odd sectors add 1, so the even sectors sweep first.
                const double s = ClockAngle(dx, dy) * 12 / (2 * Pi);
                value = (static_cast<int>(s) & 1) + Frac(s);
                break;
            }
            default:
                break;
            }
            values[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = value;
        }
    }
    return values;
}

// Per-pixel levels 0 .. MaskLevels - 1 spread over the values' range.
std::vector<uint16_t> MakeMask(const Effect& e, int w, int h)
{
    const std::vector<double> values = MaskValues(e, w, h);
    std::vector<uint16_t> mask(values.size(), 0);
    if (values.empty()) return mask;
    // When all values are equal, for example on a one-pixel frame, every level stays 0 and all
    // pixels switch together.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double span = *high - *low;
    if (span <= 0) return mask;
    // Maps the lowest value to 0 and the highest to just under MaskLevels. For example, values
    // 0..2 give scale 2047.9995, so value 1 lands on level 2047.
    const double scale = (MaskLevels - 0.001) / span;
    for (size_t i = 0; i < values.size(); ++i)
        mask[i] = static_cast<uint16_t>(std::min<double>(MaskLevels - 1, (values[i] - *low) * scale));
    return mask;
}

} // namespace

// ---- TFrame -------------------------------------------------------------------------

TFrame::TFrame(int width, int height, uint32_t fill)
    : Width(std::max(0, width)), Height(std::max(0, height)),
      Pixels(static_cast<size_t>(Width) * static_cast<size_t>(Height), fill)
{
}

// ---- TTransition -------------------------------------------------------------------

struct TTransition::Plan {
    // Null when the effect number is outside the list.
    const Effect* effect = nullptr;
    // One level per pixel of the new frame; left empty for kinds that are not masks.
    std::vector<uint16_t> mask;
};

TTransition::TTransition(int effect, const TFrame& from, const TFrame& to)
    : plan_(std::make_unique<Plan>()), from_(from), to_(to)
{
    plan_->effect = FindEffect(effect);
    // Built once here at the new frame's size and reused for every frame Render draws.
    if (plan_->effect && IsMask(plan_->effect->kind)) plan_->mask = MakeMask(*plan_->effect, to.Width, to.Height);
}

TTransition::~TTransition() = default;

void TTransition::Render(int percent, TFrame& out) const
{
    // out is reshaped to the new frame's size, so a caller may pass a frame of any size.
    if (out.Width != to_.Width || out.Height != to_.Height || out.Pixels.size() != to_.Pixels.size())
        out = TFrame(to_.Width, to_.Height);
    // Frames of different sizes cannot be mixed pixel by pixel; such a transition shows the new
    // frame at once.
    const bool sameSize = from_.Pixels.size() == to_.Pixels.size() && from_.Width == to_.Width;
    const Effect* e = plan_->effect;
    if (!e || !sameSize || percent >= 100) {
        CopyFrame(to_, out);
        return;
    }
    if (percent <= 0) {
        CopyFrame(from_, out);
        return;
    }
    const double p = percent / 100.0, ease = Ease(p);
    const int W = to_.Width, H = to_.Height;

    if (IsMask(e->kind)) {
        // A level's weight of the new picture at this progress; the soft
        // edge is a ramp of the given width that passes over all levels.
        std::array<uint16_t, MaskLevels> weight{};
        // Floored at one level's width so the division below never divides by zero and a hard edge
        // becomes a one-level step.
        const double soft = std::max(e->soft, 1.0 / MaskLevels);
        // The front runs from 0 to 1 + soft, so at the end even the highest level gets full
        // weight. For example, with soft 0.14 and ease 0.5, the front is 0.57: levels up to 0.43
        // are new, level 0.5 weighs 128, and those from 0.57 up are still old.
        const double front = ease * (1 + soft);
        for (int level = 0; level < MaskLevels; ++level) {
            const double t = static_cast<double>(level) / MaskLevels;
            weight[static_cast<size_t>(level)] = static_cast<uint16_t>(Weight((front - t) / soft));
        }
        const uint16_t* mask = plan_->mask.data();
        const uint32_t* a = from_.Pixels.data();
        const uint32_t* b = to_.Pixels.data();
        uint32_t* o = out.Pixels.data();
        const size_t n = out.Pixels.size();
        for (size_t i = 0; i < n; ++i) {
            // One table lookup per pixel. Weights of 0 and 256 skip the mix.
            const uint32_t k = weight[mask[i]];
            o[i] = k == 0 ? a[i] : k >= 256 ? b[i] : Mix(a[i], b[i], k);
        }
        return;
    }

    // Eased fractions of the way done and of the way left, used as offsets and scales below.
    const double shown = ease, gone = 1 - ease;
    switch (e->kind) {
    case Kind::Fade:
        if (e->a == 0) {
            BlendFrames(from_, to_, Weight(ease), out);
        } else {
            const uint32_t colour = e->a == 1 ? 0x000000u : 0xFFFFFFu;
            // The old frame fades to the colour in the first half and the colour to the new frame
            // in the second. For example, p = 0.25 gives Ease(0.5), so 128 of 256 parts are
            // colour.
            if (p < 0.5) BlendToColour(from_, colour, Weight(Ease(p * 2)), out);
            else BlendToColour(to_, colour, Weight(1 - Ease(p * 2 - 1)), out);
        }
        break;
    case Kind::SlideIn:
        CopyFrame(from_, out);
        // The new frame starts one full frame away in direction a and eases to no offset. For
        // example, a = 0, gone = 0.75 and W = 800 put it at x = -600.
        Draw(out, to_, Whole(to_), RectD{gone * DirX[e->a] * W, gone * DirY[e->a] * H, double(W), double(H)});
        break;
    case Kind::Push:
        // The old frame moves the other way by the part done. The two offsets always add up to one
        // full frame, so the frames stay joined.
        Draw(out, from_, Whole(from_), RectD{-shown * DirX[e->a] * W, -shown * DirY[e->a] * H, double(W), double(H)});
        Draw(out, to_, Whole(to_), RectD{gone * DirX[e->a] * W, gone * DirY[e->a] * H, double(W), double(H)});
        break;
    case Kind::Uncover:
        CopyFrame(to_, out);
        // The new frame stays still while the old one moves off toward direction a.
        Draw(out, from_, Whole(from_), RectD{shown * DirX[e->a] * W, shown * DirY[e->a] * H, double(W), double(H)});
        break;
    case Kind::ZoomIn: {
        // Anchor 0 is the middle and anchors 1..4 are the top left, top right, bottom left and
        // bottom right corners. x = ax * (W - w) keeps the anchor point in place while the size
        // grows.
        static const double ax[5] = {0.5, 0, 1, 0, 1};
        static const double ay[5] = {0.5, 0, 0, 1, 1};
        const double w = shown * W, h = shown * H;
        CopyFrame(from_, out);
        Draw(out, to_, Whole(to_), RectD{ax[e->a] * (W - w), ay[e->a] * (H - h), w, h});
        break;
    }
    case Kind::ZoomInFade: {
        // Grows from 55 % to full size while fading in.
        const double s = 0.55 + 0.45 * shown;
        CopyFrame(from_, out);
        Draw(out, to_, Whole(to_), RectD{(W - s * W) / 2, (H - s * H) / 2, s * W, s * H}, Weight(Ease(p)));
        break;
    }
    case Kind::ZoomOut: {
        const double w = gone * W, h = gone * H;
        CopyFrame(to_, out);
        Draw(out, from_, Whole(from_), RectD{(W - w) / 2, (H - h) / 2, w, h});
        break;
    }
    case Kind::ZoomOutFade: {
        // Grows to 160 % while fading out over the new frame.
        const double s = 1 + 0.6 * shown;
        CopyFrame(to_, out);
        Draw(out, from_, Whole(from_), RectD{(W - s * W) / 2, (H - s * H) / 2, s * W, s * H}, Weight(gone));
        break;
    }
    case Kind::ShrinkIn: {
        // Starts at 160 % and shrinks to full size while fading in.
        const double s = 1.6 - 0.6 * shown;
        CopyFrame(from_, out);
        Draw(out, to_, Whole(to_), RectD{(W - s * W) / 2, (H - s * H) / 2, s * W, s * H}, Weight(shown));
        break;
    }
    case Kind::StretchIn: {
        CopyFrame(from_, out);
        // Edges 0 and 1 stretch the width from the left or right edge; edges 2 and 3 stretch the
        // height from the top or bottom edge.
        const double w = e->a < 2 ? shown * W : W, h = e->a < 2 ? H : shown * H;
        Draw(out, to_, Whole(to_), RectD{e->a == 1 ? W - w : 0.0, e->a == 3 ? H - h : 0.0, w, h});
        break;
    }
    case Kind::Squeeze: {
        // Cleared first because the two squeezed pictures only meet at rounded pixel edges, and
        // any gap between them stays black.
        out.Pixels.assign(out.Pixels.size(), 0);
        if (e->a < 2) {
            const double w = shown * W;
            const double newX = e->a == 0 ? 0.0 : W - w, oldX = e->a == 0 ? w : 0.0;
            Draw(out, from_, Whole(from_), RectD{oldX, 0, W - w, double(H)});
            Draw(out, to_, Whole(to_), RectD{newX, 0, w, double(H)});
        } else {
            const double h = shown * H;
            const double newY = e->a == 2 ? 0.0 : H - h, oldY = e->a == 2 ? h : 0.0;
            Draw(out, from_, Whole(from_), RectD{0, oldY, double(W), H - h});
            Draw(out, to_, Whole(to_), RectD{0, newY, double(W), h});
        }
        break;
    }
    case Kind::StretchCentre: {
        CopyFrame(from_, out);
        if (e->a == 0) Draw(out, to_, Whole(to_), RectD{(W - shown * W) / 2, 0, shown * W, double(H)});
        else Draw(out, to_, Whole(to_), RectD{0, (H - shown * H) / 2, double(W), shown * H});
        break;
    }
    case Kind::SplitIn:
    case Kind::SplitOut: {
        const bool in = e->kind == Kind::SplitIn;
        const TFrame& moving = in ? to_ : from_;
        CopyFrame(in ? from_ : to_, out);
        // SplitIn halves start half a frame out and close in; SplitOut moves the old halves out.
        const double off = in ? gone : shown;
        if (e->a == 0) {
            // For an odd width the right half is the wider one, for example 801 gives halves of
            // 400 and 401.
            const int half = W / 2;
            Draw(out, moving, RectI{0, 0, half, H}, RectD{-off * half, 0, double(half), double(H)});
            Draw(out, moving, RectI{half, 0, W - half, H}, RectD{half + off * (W - half), 0, double(W - half), double(H)});
        } else {
            const int half = H / 2;
            Draw(out, moving, RectI{0, 0, W, half}, RectD{0, -off * half, double(W), double(half)});
            Draw(out, moving, RectI{0, half, W, H - half}, RectD{0, half + off * (H - half), double(W), double(H - half)});
        }
        break;
    }
    case Kind::QuartersOut:
    case Kind::QuartersIn: {
        const bool in = e->kind == Kind::QuartersIn;
        const TFrame& moving = in ? to_ : from_;
        CopyFrame(in ? from_ : to_, out);
        const double off = in ? gone : shown;
        const int hw = W / 2, hh = H / 2;
        for (int q = 0; q < 4; ++q) {
            const int qx = q % 2, qy = q / 2;
            const RectI part{qx * hw, qy * hh, qx ? W - hw : hw, qy ? H - hh : hh};
            // Each quarter moves diagonally away from the middle by its own size times off.
            const double sx = (qx ? 1 : -1) * off * (qx ? W - hw : hw);
            const double sy = (qy ? 1 : -1) * off * (qy ? H - hh : hh);
            Draw(out, moving, part, RectD{part.x + sx, part.y + sy, double(part.w), double(part.h)});
        }
        break;
    }
    case Kind::StripsAlternate:
    case Kind::StripsCascade: {
        CopyFrame(from_, out);
        const int strips = 12;
        const bool horizontal = e->a == 0;
        const int length = horizontal ? H : W;
        for (int i = 0; i < strips; ++i) {
            // Integer bounds spread the remainder over the strips; for H = 100, strip 0 spans rows
            // 0..7 and strip 1 rows 8..15.
            const int start = length * i / strips, end = length * (i + 1) / strips;
            double off = gone;
            // Even strips come from the left or top, odd ones from the right or bottom.
            int side = (i % 2) ? 1 : -1;
            if (e->kind == Kind::StripsCascade) {
                // Each strip starts a little after the one before it.
                const double q = std::clamp((p - 0.5 * i / (strips - 1)) / 0.5, 0.0, 1.0);
                off = 1 - Ease(q);
                // In a cascade every strip comes from the same side: from the right for horizontal
                // strips and from the top for vertical ones.
                side = horizontal ? 1 : -1;
            }
            if (horizontal) {
                const RectI part{0, start, W, end - start};
                Draw(out, to_, part, RectD{side * off * W, double(start), double(W), double(end - start)});
            } else {
                const RectI part{start, 0, end - start, H};
                Draw(out, to_, part, RectD{double(start), side * off * H, double(end - start), double(H)});
            }
        }
        break;
    }
    default:
        CopyFrame(to_, out);
        break;
    }
}

std::string TransitionName(int effect)
{
    const Effect* e = FindEffect(effect);
    // Numbers outside the list, 0 included, give an empty name.
    return e ? e->name : std::string();
}
