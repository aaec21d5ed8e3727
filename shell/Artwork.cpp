#include "shell/Artwork.h"

#include "ui/Dpi.h"

#include "core/Scoped.h"

#include <algorithm>
#include <objbase.h>
#include <gdiplus.h>

using namespace Gdiplus;

namespace {

const Color Fill(255, 255, 255, 255);
const Color Rim(235, 20, 30, 45);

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

// Rim first, then the white shape over it.
void Paint(Graphics& g, GraphicsPath& path)
{
    Pen rim(Rim, 2.2f);
    rim.SetLineJoin(LineJoinRound);
    g.DrawPath(&rim, &path);
    SolidBrush fill(Fill);
    g.FillPath(&fill, &path);
}

} // namespace

void DrawGlyph(Graphics& g, int glyph, int x, int y)
{
    const GraphicsState state = g.Save();
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    g.TranslateTransform(static_cast<REAL>(x), static_cast<REAL>(y));
    GraphicsPath path;
    switch (glyph) {
    case GlyphMainWindow: {
        // A small window: frame with a title bar.
        path.AddRectangle(RectF(2.5f, 3.5f, 14, 12));
        Pen rim(Rim, 3.6f);
        g.DrawPath(&rim, &path);
        Pen frame(Fill, 1.6f);
        g.DrawPath(&frame, &path);
        GraphicsPath title;
        title.AddRectangle(RectF(2.5f, 3.5f, 14, 3.5f));
        SolidBrush fill(Fill);
        g.FillPath(&fill, &title);
        break;
    }
    case GlyphPriorTitle:
        Bar(path, 2.5f, 4.5f, 2.2f, 10);
        Triangle(path, 5.2f, 4.5f, 5.5f, 10, false);
        Triangle(path, 10.7f, 4.5f, 5.5f, 10, false);
        Paint(g, path);
        break;
    case GlyphPrior:
        Triangle(path, 5, 3.5f, 9, 12, false);
        Paint(g, path);
        break;
    case GlyphStop:
        Bar(path, 5, 4, 3.2f, 11);
        Bar(path, 10.8f, 4, 3.2f, 11);
        Paint(g, path);
        break;
    case GlyphNext:
        Triangle(path, 5.5f, 3.5f, 9, 12, true);
        Paint(g, path);
        break;
    case GlyphNextTitle:
        Triangle(path, 2.8f, 4.5f, 5.5f, 10, true);
        Triangle(path, 8.3f, 4.5f, 5.5f, 10, true);
        Bar(path, 14.3f, 4.5f, 2.2f, 10);
        Paint(g, path);
        break;
    case GlyphAlbumList:
        for (int i = 0; i < 3; ++i) {
            Bar(path, 3, 4.5f + i * 4, 2.2f, 2.2f);
            Bar(path, 7, 4.5f + i * 4, 9, 2.2f);
        }
        Paint(g, path);
        break;
    case GlyphStart: {
        // Play inside a ring: automatic change is off.
        path.AddEllipse(RectF(2, 2, 15, 15));
        Pen rim(Rim, 3.6f);
        g.DrawPath(&rim, &path);
        Pen ring(Fill, 1.6f);
        g.DrawPath(&ring, &path);
        GraphicsPath play;
        Triangle(play, 7.5f, 5.5f, 6.5f, 8, true);
        Paint(g, play);
        break;
    }
    default:
        break;
    }
    g.Restore(state);
}

void DrawBarBackground(HDC dc, int width, int height, int dpi, COLORREF key)
{
    RECT all{0, 0, width, height};
    ScopedBrush keyBrush(::CreateSolidBrush(key));
    ::FillRect(dc, &all, keyBrush.Get());

    // The outline is drawn without smoothing so the shape's edge has no
    // pixels of the key colour mixed in.
    ScopedRegion panel(::CreateRoundRectRgn(0, 0, width + 1, height + 1, ui::Scale(14, dpi), ui::Scale(14, dpi)));
    ::SelectClipRgn(dc, panel.Get());
    {
        Graphics g(dc);
        LinearGradientBrush shade(Point(0, 0), Point(0, height), Color(255, 62, 84, 118), Color(255, 22, 30, 48));
        g.FillRectangle(&shade, 0, 0, width, height);
        Pen line(Color(255, 120, 140, 170), 1);
        g.DrawLine(&line, ui::Scale(8, dpi), ui::Scale(26, dpi), width - ui::Scale(9, dpi), ui::Scale(26, dpi));
        Pen shine(Color(255, 95, 120, 160), 1);
        g.DrawLine(&shine, ui::Scale(6, dpi), 1, width - ui::Scale(7, dpi), 1);
    }
    ::SelectClipRgn(dc, nullptr);
    ScopedBrush border(::CreateSolidBrush(RGB(12, 18, 30)));
    ::FrameRgn(dc, panel.Get(), border.Get(), 1, 1);
}
