// The transition effects of the slideshow's viewer: how one picture turns
// into the next, frame by frame. Pure pixel work on pictures in memory, so
// every effect can be checked without a window.
//
// Effects are numbered 1 .. TransitionCount; 0 (or any other number) means
// none: the new picture at once. They are wipes and soft wipes from every
// side and corner, splits, boxes, diamonds, circles and other shapes,
// clock and fan sweeps, blinds, checkerboards, dissolves, block sequences,
// waves, fades, slides, pushes, uncovers, zooms, stretches and strips.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int TransitionCount = 172;

// A picture in memory: rows top to bottom, one 32-bit 0x00RRGGBB per pixel.
struct TFrame {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;

    TFrame() = default;
    TFrame(int width, int height, uint32_t fill = 0);
    uint32_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width); }
    const uint32_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width); }
};

// One run of an effect between two pictures of the same size. The two
// pictures must outlive it.
class TTransition {
public:
    TTransition(int effect, const TFrame& from, const TFrame& to);
    ~TTransition();
    TTransition(const TTransition&) = delete;
    TTransition& operator=(const TTransition&) = delete;

    // The picture at percent 0 .. 100 into out (made the pictures' size):
    // 0 shows from, 100 shows to, each exactly.
    void Render(int percent, TFrame& out) const;

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
    const TFrame& from_;
    const TFrame& to_;
};

// A short English description of the effect ("circle out", "slide in from
// the left"), empty for none.
std::string TransitionName(int effect);
