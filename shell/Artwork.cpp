/*
 * Draws the bar's artwork with GDI+ and GDI. BarColours picks either fixed artwork colours or, in
 * high contrast, the theme's window, text, link and selection colours. DrawGlyph builds each
 * symbol from rectangles, triangles or an ellipse inside a 19-unit box at (x, y), and strokes a
 * rim in GlyphRim before filling with GlyphFill so the shape stands out on any background.
 * DrawBarBackground fills the whole picture with the key colour, clips to a rounded panel, paints
 * the gradient, divider and shine, then frames the panel with the border colour.
 */
#include "shell/Artwork.h"

#include "ui/Dpi.h"

#include "core/Scoped.h"

#include <algorithm>
#include <objbase.h>
#include <gdiplus.h>

using namespace Gdiplus;

namespace {

// A default alpha of 255 gives an opaque colour.
Color Opaque(COLORREF c, BYTE alpha = 255)
{
    return Color(alpha, GetRValue(c), GetGValue(c), GetBValue(c));
}

// The triangle fills a w by h box with its tip at mid-height on the right edge, or on the left.
// For example, (5, 3.5, 9, 12, left) gives (14, 3.5), (5, 9.5) and (14, 15.5). StartFigure keeps
// each shape a separate figure of the path.
void Triangle(GraphicsPath& path, float x, float y, float w, float h, bool pointsRight)
{
    PointF pts[3];
    if (pointsRight) {
        pts[0] = PointF(x, y);
        pts[1] = PointF(x + w, y + h / 2);
        pts[2] = PointF(x, y + h);
    } else {
        pts[0] = PointF(x + w, y);
        pts[1] = PointF(x, y + h / 2);
        pts[2] = PointF(x + w, y + h);
    }
    path.StartFigure();
    path.AddPolygon(pts, 3);
}

void Bar(GraphicsPath& path, float x, float y, float w, float h)
{
    path.StartFigure();
    path.AddRectangle(RectF(x, y, w, h));
}

// The artwork's rim is slightly translucent; the system's colours are
// drawn solid.
Color RimOf(const TBarColours& colours)
{
    return Opaque(colours.GlyphRim, colours.System ? 255 : 235);
}

// Rim first, then the shape over it.
void Paint(Graphics& g, GraphicsPath& path, const TBarColours& colours)
{
    // The 2.2 pen is centred on the outline, so the fill drawn after it covers the inner half and
    // about 1.1 units of rim stay outside.
    Pen rim(RimOf(colours), 2.2f);
    rim.SetLineJoin(LineJoinRound);
    g.DrawPath(&rim, &path);
    SolidBrush fill(Opaque(colours.GlyphFill));
    g.FillPath(&fill, &path);
}

} // namespace

TBarColours BarColours(bool highContrast)
{
    if (!highContrast)
        return TBarColours{RGB(255, 255, 255), RGB(20, 30, 45), RGB(62, 84, 118), RGB(22, 30, 48),
                           RGB(120, 140, 170), RGB(95, 120, 160), RGB(12, 18, 30), RGB(255, 255, 255),
                           RGB(255, 255, 255), RGB(20, 30, 45), false};
    // The theme's window, its text, links and the selection: what the
    // user chose to read.
    const COLORREF back = ::GetSysColor(COLOR_WINDOW), text = ::GetSysColor(COLOR_WINDOWTEXT);
    // The values follow the field order. Both panel ends are the window colour, so the gradient is
    // flat.
    return TBarColours{text, back, back, back, text, back, text, ::GetSysColor(COLOR_HOTLIGHT),
                       ::GetSysColor(COLOR_HIGHLIGHT), back, true};
}

void DrawGlyph(Graphics& g, int glyph, int x, int y, const TBarColours& colours)
{
    const Color glyphFill = Opaque(colours.GlyphFill);
    const Color glyphRim = RimOf(colours);
    // The smoothing, pixel offset and translation set here are undone at the Restore, which leaves
    // the caller's Graphics as it was.
    const GraphicsState state = g.Save();
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    g.TranslateTransform(static_cast<REAL>(x), static_cast<REAL>(y));
    GraphicsPath path;
    switch (glyph) {
    case GlyphMainWindow: {
        // A small window: frame with a title bar.
        path.AddRectangle(RectF(2.5f, 3.5f, 14, 12));
        // The 3.6 rim under a 1.6 frame on the same outline leaves (3.6 - 1.6) / 2 = 1 unit of rim
        // on each side of the frame line.
        Pen rim(glyphRim, 3.6f);
        g.DrawPath(&rim, &path);
        Pen frame(glyphFill, 1.6f);
        g.DrawPath(&frame, &path);
        GraphicsPath title;
        title.AddRectangle(RectF(2.5f, 3.5f, 14, 3.5f));
        SolidBrush fill(glyphFill);
        g.FillPath(&fill, &title);
        break;
    }
    case GlyphPriorTitle:
        Bar(path, 2.5f, 4.5f, 2.2f, 10);
        Triangle(path, 5.2f, 4.5f, 5.5f, 10, false);
        Triangle(path, 10.7f, 4.5f, 5.5f, 10, false);
        Paint(g, path, colours);
        break;
    case GlyphPrior:
        Triangle(path, 5, 3.5f, 9, 12, false);
        Paint(g, path, colours);
        break;
    case GlyphStop:
        Bar(path, 5, 4, 3.2f, 11);
        Bar(path, 10.8f, 4, 3.2f, 11);
        Paint(g, path, colours);
        break;
    case GlyphNext:
        Triangle(path, 5.5f, 3.5f, 9, 12, true);
        Paint(g, path, colours);
        break;
    case GlyphNextTitle:
        Triangle(path, 2.8f, 4.5f, 5.5f, 10, true);
        Triangle(path, 8.3f, 4.5f, 5.5f, 10, true);
        Bar(path, 14.3f, 4.5f, 2.2f, 10);
        Paint(g, path, colours);
        break;
    case GlyphAlbumList:
        for (int i = 0; i < 3; ++i) {
            Bar(path, 3, 4.5f + i * 4, 2.2f, 2.2f);
            Bar(path, 7, 4.5f + i * 4, 9, 2.2f);
        }
        Paint(g, path, colours);
        break;
    case GlyphStart: {
        // Play inside a ring: automatic change is off.
        path.AddEllipse(RectF(2, 2, 15, 15));
        Pen rim(glyphRim, 3.6f);
        g.DrawPath(&rim, &path);
        Pen ring(glyphFill, 1.6f);
        g.DrawPath(&ring, &path);
        GraphicsPath play;
        Triangle(play, 7.5f, 5.5f, 6.5f, 8, true);
        Paint(g, play, colours);
        break;
    }
    // Any other number, GlyphUnused included, draws nothing.
    default:
        break;
    }
    g.Restore(state);
}

void DrawBarBackground(HDC dc, int width, int height, int dpi, COLORREF key, const TBarColours& colours)
{
    RECT all{0, 0, width, height};
    // The key colour covers everything first, so whatever lies outside the rounded panel keeps it.
    ScopedBrush keyBrush(::CreateSolidBrush(key));
    ::FillRect(dc, &all, keyBrush.Get());

    // The outline is drawn without smoothing so the shape's edge has no
    // pixels of the key colour mixed in.
    ScopedRegion panel(::CreateRoundRectRgn(0, 0, width + 1, height + 1, ui::Scale(14, dpi), ui::Scale(14, dpi)));
    ::SelectClipRgn(dc, panel.Get());
    {
        // The Graphics lives only inside this block, so its drawing is finished before the clip is
        // cleared and GDI draws the frame.
        Graphics g(dc);
        LinearGradientBrush shade(Point(0, 0), Point(0, height), Opaque(colours.PanelTop),
                                  Opaque(colours.PanelBottom));
        g.FillRectangle(&shade, 0, 0, width, height);
        Pen line(Opaque(colours.Line), 1);
        // The divider sits at row 26 at 96 DPI and is inset 8 units on the left and 9 on the
        // right.
        g.DrawLine(&line, ui::Scale(8, dpi), ui::Scale(26, dpi), width - ui::Scale(9, dpi), ui::Scale(26, dpi));
        if (!colours.System) {
            Pen shine(Opaque(colours.Shine), 1);
            g.DrawLine(&shine, ui::Scale(6, dpi), 1, width - ui::Scale(7, dpi), 1);
        }
    }
    ::SelectClipRgn(dc, nullptr);
    // FrameRgn runs after the clip is cleared and draws a one-pixel outline along the panel
    // region's edge.
    ScopedBrush border(::CreateSolidBrush(colours.Border));
    ::FrameRgn(dc, panel.Get(), border.Get(), 1, 1);
}
