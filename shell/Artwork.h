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

// The colours the bar is drawn in: its own artwork, or the system's while
// a high-contrast theme is on.
struct TBarColours {
    COLORREF GlyphFill, GlyphRim;     // the symbols and the rim around them
    COLORREF PanelTop, PanelBottom;   // the panel's shade, top to bottom
    COLORREF Line, Shine, Border;     // dividing line, top highlight, outline
    COLORREF Caption;                 // the caption on the bar
    COLORREF Focus, FocusRim;         // the keyboard's ring
    bool System = false;              // taken from the system's colours
};
TBarColours BarColours(bool highContrast);

// Draws one glyph with its top-left corner at (x, y): symbols with a rim
// of the other colour, readable over any wallpaper (white on dark in the
// artwork).
void DrawGlyph(Gdiplus::Graphics& g, int glyph, int x, int y, const TBarColours& colours);

// The bar's background picture (305 x 65; the bar shows its top-left
// 304 x 52): a rounded panel with a dividing line at row 26, at 96 DPI;
// corners and line follow dpi. Outside the panel the colour is `key`,
// which the shaping cuts away.
void DrawBarBackground(HDC dc, int width, int height, int dpi, COLORREF key, const TBarColours& colours);
