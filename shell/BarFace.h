// What the two bar windows show in common: the pictures at their places,
// the caption with its link, and whether the start glyph covers the stop
// glyph. The bar window owns one; the background window draws from it.
#pragma once

#include "ui/Dpi.h"

#include <windows.h>
#include <string>

// The pictures of the bar, by their place on both windows.
enum TPictureId : int {
    ImgMove,
    ImgPriorTitle,
    ImgPrior,
    ImgPlay,
    ImgNext,
    ImgNextTitle,
    ImgPopup,
    ImgPlay2,
    PictureCount
};

struct TPicture {
    int Glyph;
    int Left, Top;
    const char* Hint;   // GBK
};

// Places (at 96 DPI), glyphs and hints of the pictures.
const TPicture& Picture(int id);
// A picture's place at dpi.
RECT PictureRect(int id, int dpi = ui::BaseDpi);

// The caption's place on both windows at 96 DPI.
constexpr RECT PutInfoRect{32, 6, 32 + 241, 6 + 17};

// The caption as a place for the keyboard's ring, beside the pictures.
constexpr int CaptionFocus = PictureCount;

struct TBarFace {
    std::string Caption = "桌面背景图片库";   // GBK
    std::string Link;                        // opened on a click; may be empty
    bool Play2Visible = false;               // start glyph shown over the stop glyph
    int Dpi = ui::SystemDpi();               // everything is drawn and placed for it
    bool HighContrast = false;               // drawn in the system's colours
    int Focus = -1;                          // picture (or CaptionFocus) ringed for the keyboard, -1 for none

    bool PictureVisible(int id) const
    {
        if (id == ImgPlay2) return Play2Visible;
        if (id == ImgPlay) return !Play2Visible;
        return true;
    }
    // The picture under a client point, or -1.
    int PictureAt(POINT pt) const;
    // The caption's place and the windows' size at Dpi.
    RECT CaptionRect() const;
    SIZE Size() const;
    bool OnCaption(POINT pt) const
    {
        const RECT rc = CaptionRect();
        return ::PtInRect(&rc, pt) != FALSE;
    }
};

// Client area of both windows at 96 DPI.
constexpr int BarWidth = 304;
constexpr int BarHeight = 52;

// The place of the keyboard's ring around a picture or the caption.
RECT FocusRect(const TBarFace& face);

// Paints the background window: glyphs and a blue caption on `key`.
void PaintBackgroundFace(HDC dc, const TBarFace& face, COLORREF key);
// Paints the bar window: background picture, glyphs and a white caption.
// With HighContrast the theme's colours take the place of the artwork's.
void PaintBarFace(HDC dc, const TBarFace& face, COLORREF key);

// Shapes a window to what `paint` draws into its client area: every pixel
// of another colour than the top-left one belongs to the window.
void ShapeWindow(HWND wnd, void (*paint)(HDC, const TBarFace&, COLORREF), const TBarFace& face, COLORREF key);
