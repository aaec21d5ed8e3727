// The bar's pictures, drawn in code so they stay crisp: the 19 x 19 glyphs
// and the bar's background.
#pragma once

#include <windows.h>

namespace Gdiplus { class Graphics; }

// Glyph numbers of the bar's picture list.
enum TGlyph : int {
    GlyphMainWindow = 0,
    GlyphPriorTitle = 1,
    GlyphPrior = 2,
    GlyphStop = 3,
    GlyphNext = 4,
    GlyphNextTitle = 5,
    GlyphAlbumList = 6,
    GlyphUnused = 7,
    GlyphStart = 8,
};

constexpr int GlyphSize = 19;

// Draws one glyph with its top-left corner at (x, y): white symbols with a
// dark rim, readable over any wallpaper.
void DrawGlyph(Gdiplus::Graphics& g, int glyph, int x, int y);

// The bar's background picture (305 x 65; the bar shows its top-left
// 304 x 52): a dark rounded panel with a dividing line at row 26, at 96
// DPI; corners and line follow dpi. Outside the panel the colour is `key`,
// which the shaping cuts away.
void DrawBarBackground(HDC dc, int width, int height, int dpi, COLORREF key);
