/*
 * Draws the face the two bar windows share and cuts a window to its shape. The Pictures table
 * holds each picture's glyph, 96-DPI place and GBK hint. Picture and PictureRect read it, scaling
 * places to a DPI, and PictureAt and FocusRect build on them. PaintBarFace and PaintBackgroundFace
 * take the same steps in the same order: background, glyphs, caption, focus ring. They differ only
 * in the background and caption colour and in whether the caption is smoothed. ShapeWindow paints
 * a face into a memory bitmap and keeps as the window every pixel not of the top-left colour.
 */
#include "shell/BarFace.h"

#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "shell/Artwork.h"

#include <algorithm>
#include <objbase.h>
#include <gdiplus.h>

namespace {

// Indexed by TPictureId, so the rows must stay in the enumeration's order; ImgPlay and ImgPlay2
// share the place (140, 30), and PictureVisible lets only one of them show.
const TPicture Pictures[PictureCount] = {
    {GlyphMainWindow, 278, 6, "主界面"},
    {GlyphPriorTitle, 92, 30, "上一个专辑"},
    {GlyphPrior, 116, 30, "上一张壁纸"},
    {GlyphStop, 140, 30, "停止壁纸自动更换"},
    {GlyphNext, 164, 30, "下一张壁纸"},
    {GlyphNextTitle, 188, 30, "下一个专辑"},
    {GlyphAlbumList, 8, 5, "壁纸列表"},
    {GlyphStart, 140, 30, "壁纸自动更换"},
};

void DrawGlyphs(HDC dc, const TBarFace& face, const TBarColours& colours)
{
    // Without GDI+ no glyph is drawn, but the caption and the ring still are.
    if (!EnsureGdiplus()) return;
    Gdiplus::Graphics g(dc);
    // The glyphs are paths: drawn at the face's DPI they stay sharp.
    const float scale = static_cast<float>(face.Dpi) / ui::BaseDpi;
    // One transform scales both the 96-DPI places and the glyph paths; with BaseDpi 96, 144 DPI
    // gives 1.5, and the main-window glyph at (278, 6) lands at (417, 9).
    g.ScaleTransform(scale, scale);
    for (int id = 0; id < PictureCount; ++id)
        if (face.PictureVisible(id)) DrawGlyph(g, Pictures[id].Glyph, Pictures[id].Left, Pictures[id].Top, colours);
}

// In the theme's colours a caption without a link is plain text.
COLORREF CaptionColour(const TBarFace& face, const TBarColours& colours)
{
    // && binds tighter than ?:, so GlyphFill is taken only when System is set and Link is empty;
    // every other case takes Caption.
    return colours.System && face.Link.empty() ? colours.GlyphFill : colours.Caption;
}

// Two lines round the focused part, the ring's colour inside its rim, so it
// shows over any wallpaper; without aliasing, so the shaping keeps it whole.
void DrawFocus(HDC dc, const TBarFace& face, const TBarColours& colours)
{
    // -1 means no picture or caption has the keyboard's ring.
    if (face.Focus < 0) return;
    RECT ring = FocusRect(face);
    // The ring's thickness is one scaled pixel and never less than 1. Each colour gets that many
    // one-pixel frames, each shrinking inward, so the rim colour lies outside and the focus colour
    // inside.
    const int width = std::max(1, ui::Scale(1, face.Dpi));
    for (const COLORREF colour : {colours.FocusRim, colours.Focus}) {
        ScopedBrush brush(::CreateSolidBrush(colour));
        for (int i = 0; i < width; ++i) {
            ::FrameRect(dc, &ring, brush.Get());
            ::InflateRect(&ring, -1, -1);
        }
    }
}

void DrawCaption(HDC dc, const TBarFace& face, COLORREF colour, bool smooth)
{
    // "新宋体" bold, as the caption has always looked; the system maps it
    // to a Chinese face where it is missing.
    ScopedFont font(::CreateFontW(-ui::Scale(12, face.Dpi), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, smooth ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY,
                                  FIXED_PITCH | FF_MODERN, L"新宋体"));
    SelectObjectGuard select(dc, font.Get());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colour);
    RECT rc = face.CaptionRect();
    // Caption is GBK and is drawn as wide text on one line; text longer than CaptionRect ends in
    // an ellipsis.
    const std::wstring text = GbkToWide(face.Caption);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

} // namespace

const TPicture& Picture(int id)
{
    // Out-of-range ids are clamped: -1 yields the first row and PictureCount or more the last, so
    // no caller reads past the table.
    return Pictures[std::clamp(id, 0, PictureCount - 1)];
}

RECT PictureRect(int id, int dpi)
{
    const TPicture& p = Picture(id);
    // Each corner is scaled on its own from its 96-DPI value, so the width is Scale(Left +
    // GlyphSize) - Scale(Left), which rounding may make differ by one from Scale(GlyphSize).
    return RECT{ui::Scale(p.Left, dpi), ui::Scale(p.Top, dpi), ui::Scale(p.Left + GlyphSize, dpi),
                ui::Scale(p.Top + GlyphSize, dpi)};
}

RECT TBarFace::CaptionRect() const
{
    // PutInfoRect scaled corner by corner to Dpi, the same way PictureRect scales a picture.
    return RECT{ui::Scale(PutInfoRect.left, Dpi), ui::Scale(PutInfoRect.top, Dpi), ui::Scale(PutInfoRect.right, Dpi),
                ui::Scale(PutInfoRect.bottom, Dpi)};
}

SIZE TBarFace::Size() const
{
    return SIZE{ui::Scale(BarWidth, Dpi), ui::Scale(BarHeight, Dpi)};
}

RECT FocusRect(const TBarFace& face)
{
    // CaptionFocus selects the caption's rectangle; any other value is a picture id, and
    // PictureRect clamps it.
    RECT ring = face.Focus == CaptionFocus ? face.CaptionRect() : PictureRect(face.Focus, face.Dpi);
    // The ring grows by two scaled pixels on each side, but around the caption only sideways; at
    // 96 DPI the caption's ring spans 30..275 across and 6..23 down.
    const int out = ui::Scale(2, face.Dpi);
    ::InflateRect(&ring, out, face.Focus == CaptionFocus ? 0 : out);
    return ring;
}

int TBarFace::PictureAt(POINT pt) const
{
    // Ids are tried in order and hidden pictures are skipped; since ImgPlay and ImgPlay2 share a
    // place, only the one shown can be hit.
    for (int id = 0; id < PictureCount; ++id) {
        const RECT rc = PictureRect(id, Dpi);
        if (PictureVisible(id) && ::PtInRect(&rc, pt)) return id;
    }
    // -1 when no visible picture contains pt.
    return -1;
}

void PaintBackgroundFace(HDC dc, const TBarFace& face, COLORREF key)
{
    const SIZE size = face.Size();
    RECT all{0, 0, size.cx, size.cy};
    // The key colour covers the whole face first; what ShapeWindow cuts away is this colour, read
    // back from the corner.
    ScopedBrush keyBrush(::CreateSolidBrush(key));
    ::FillRect(dc, &all, keyBrush.Get());
    // Under the theme the caption keeps its theme colour; otherwise it is a fixed blue.
    const TBarColours colours = BarColours(face.HighContrast);
    DrawGlyphs(dc, face, colours);
    // No smoothing: the window is cut to the text's pixels.
    DrawCaption(dc, face, colours.System ? CaptionColour(face, colours) : RGB(0, 0, 255), false);
    // The ring comes last, so it lies over glyphs and caption.
    DrawFocus(dc, face, colours);
}

void PaintBarFace(HDC dc, const TBarFace& face, COLORREF key)
{
    const SIZE size = face.Size();
    const TBarColours colours = BarColours(face.HighContrast);
    // Background first; glyphs, caption and ring are painted over it in this order.
    DrawBarBackground(dc, size.cx, size.cy, face.Dpi, key, colours);
    DrawGlyphs(dc, face, colours);
    // The caption is smoothed only outside the system theme.
    DrawCaption(dc, face, CaptionColour(face, colours), !colours.System);
    DrawFocus(dc, face, colours);
}

void ShapeWindow(HWND wnd, void (*paint)(HDC, const TBarFace&, COLORREF), const TBarFace& face, COLORREF key)
{
    WindowDC screen(wnd);
    ScopedDC mem(::CreateCompatibleDC(screen.Get()));
    const SIZE size = face.Size();
    ScopedBitmap picture(::CreateCompatibleBitmap(screen.Get(), size.cx, size.cy));
    // Without a memory DC or a bitmap the window keeps the shape it had.
    if (!mem || !picture) return;
    {
        SelectObjectGuard select(mem.Get(), picture.Get());
        // paint draws into the bitmap while it is selected; the guard's scope ends before the
        // pixel is read.
        paint(mem.Get(), face, key);
    }
    COLORREF transparent = key;
    {
        SelectObjectGuard select(mem.Get(), picture.Get());
        // The colour that is cut away is read back from pixel (0, 0) of what paint drew, so it
        // always overwrites key.
        transparent = ::GetPixel(mem.Get(), 0, 0);
    }
    const HRGN region = RegionFromBitmap(picture.Get(), transparent, wnd);
    // Without a region the window's shape stays as it was.
    if (!region) return;
    // The window owns the region from here on.
    if (!::SetWindowRgn(wnd, region, TRUE)) ::DeleteObject(region);
}
