/*
 * Builds one bitmap spanning every monitor's rectangle and draws each monitor's picture, clipped
 * to that rectangle, in the chosen desktop style. It then rolls the pixels so that virtual point
 * (0,0) becomes the top-left pixel, and saves the result as a BMP. ComposeWallpaper drives the
 * whole path: it sizes the canvas from the union of the rectangles and calls DrawPart once per
 * part. DrawPart asks PlacePicture where the picture goes, and the rolled bitmap is handed to
 * SaveBitmap. GDI+ is started through EnsureGdiplus before any bitmap is made.
 */
#include "core/WallComposer.h"

#include "core/GdiplusSession.h"

#include <objbase.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// x mod n in 0 .. n-1 for negative x too.
int Wrap(long x, long n) { return static_cast<int>(((x % n) + n) % n); }

// Loads the picture from its path and draws it clipped to the part's rectangle. It returns false,
// with nothing drawn, when the file cannot be read or has no pixels. The clip is reset afterwards
// so the next part is not limited by it.
bool DrawPart(Gdiplus::Graphics& canvas, const TComposePart& part, TDesktopStyle style, const RECT& screen)
{
    Gdiplus::Bitmap picture(part.Picture.c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok) return false;
    const int width = static_cast<int>(picture.GetWidth());
    const int height = static_cast<int>(picture.GetHeight());
    if (width <= 0 || height <= 0) return false;
    // Canvas pixels are virtual-screen pixels moved by the screen's origin.
    RECT monitor = part.Rect;
    ::OffsetRect(&monitor, -screen.left, -screen.top);
    const Gdiplus::Rect clip(monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top);
    canvas.SetClip(clip);
    // Edge pixels repeated rather than faded into nothing when scaled.
    Gdiplus::ImageAttributes edges;
    edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    const RECT place = PlacePicture(monitor, width, height, style);
    const int stepX = place.right - place.left, stepY = place.bottom - place.top;
    const bool tile = style == TDesktopStyle::Tile;
    // For styles other than Tile, each bound is the start plus one, so each loop runs exactly
    // once. For Tile the loops step by the picture size until past the monitor edge, and the clip
    // trims the last tile. Example: a 1920-wide monitor and an 800-wide picture draw at x = 0, 800
    // and 1600, and the last tile shows 320 columns.
    for (int y = place.top; y < (tile ? monitor.bottom : place.top + 1); y += stepY)
        for (int x = place.left; x < (tile ? monitor.right : place.left + 1); x += stepX)
            canvas.DrawImage(&picture, Gdiplus::Rect(x, y, stepX, stepY), 0, 0, width, height, Gdiplus::UnitPixel,
                             &edges);
    canvas.ResetClip();
    return true;
}

// Saves under target plus ".new" and moves that file over target. A failed save or move deletes
// the temporary file and leaves target untouched.
bool SaveBitmap(Gdiplus::Bitmap& bitmap, const std::wstring& target)
{
    CLSID bmp;
    if (!FindImageEncoder(L"image/bmp", bmp)) return false;
    const std::wstring temp = target + L".new";
    if (bitmap.Save(temp.c_str(), &bmp, nullptr) != Gdiplus::Ok) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// A tile value of "1" wins over any style; otherwise "6" means Fit and "10" means Fill. Example:
// ("0", "22") falls through to Stretch.
TDesktopStyle DesktopStyleFromPair(const std::string& tile, const std::string& style)
{
    if (tile == "1") return TDesktopStyle::Tile;
    if (style.empty() || style == "0") return TDesktopStyle::Centre;
    if (style == "6") return TDesktopStyle::Fit;
    if (style == "10") return TDesktopStyle::Fill;
    return TDesktopStyle::Stretch;
}

// Tile and Centre keep the picture's size, with Tile anchored at the monitor's corner and Centre
// centred. Stretch takes the whole monitor. Fit and Fill scale the picture while keeping its
// aspect ratio, then centre it. A result may reach past the monitor; DrawPart's clip cuts that
// off.
RECT PlacePicture(const RECT& monitor, int pictureWidth, int pictureHeight, TDesktopStyle style)
{
    const long mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
    long w = pictureWidth, h = pictureHeight;
    switch (style) {
    case TDesktopStyle::Tile:
        return RECT{monitor.left, monitor.top, monitor.left + w, monitor.top + h};
    case TDesktopStyle::Stretch:
        return monitor;
    case TDesktopStyle::Fit:
    case TDesktopStyle::Fill: {
        // Compared in integers: mw/w against mh/h.
        const bool widthDecides = (static_cast<long long>(mw) * h < static_cast<long long>(mh) * w) ==
                                  (style == TDesktopStyle::Fit);
        if (widthDecides) {
            // The products are taken in 64 bits, so large pictures on large monitors cannot
            // overflow long.
            h = static_cast<long>(static_cast<long long>(h) * mw / w);
            w = mw;
        } else {
            w = static_cast<long>(static_cast<long long>(w) * mh / h);
            h = mh;
        }
        break;
    }
    case TDesktopStyle::Centre:
        break;
    }
    const long left = monitor.left + (mw - w) / 2, top = monitor.top + (mh - h) / 2;
    return RECT{left, top, left + w, top + h};
}

bool ComposeWallpaper(const std::vector<TComposePart>& parts, TDesktopStyle style, COLORREF background,
                      const std::wstring& target)
{
    if (parts.empty() || !EnsureGdiplus()) return false;
    RECT screen = parts.front().Rect;
    // The union starts from the first rectangle, so the canvas is the smallest box holding every
    // part. Gaps between monitors stay in the background colour.
    for (const TComposePart& part : parts) ::UnionRect(&screen, &screen, &part.Rect);
    const int width = screen.right - screen.left, height = screen.bottom - screen.top;
    if (width <= 0 || height <= 0) return false;

    Gdiplus::Bitmap canvas(width, height, PixelFormat24bppRGB);
    if (canvas.GetLastStatus() != Gdiplus::Ok) return false;
    {
        Gdiplus::Graphics graphics(&canvas);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        graphics.Clear(Gdiplus::Color(GetRValue(background), GetGValue(background), GetBValue(background)));
        bool drawn = false;
        // DrawPart is called before the || test, so every part is drawn even after one has
        // succeeded. The function fails only when no part could be drawn.
        for (const TComposePart& part : parts) drawn = DrawPart(graphics, part, style, screen) || drawn;
        if (!drawn) return false;
    }

    // Roll the canvas so virtual point (0,0) lands on the top-left pixel:
    // canvas column c shows virtual x = c + screen.left, which the tiled
    // desktop draws from picture column (x mod width).
    Gdiplus::Bitmap rolled(width, height, PixelFormat24bppRGB);
    if (rolled.GetLastStatus() != Gdiplus::Ok) return false;
    const Gdiplus::Rect whole(0, 0, width, height);
    Gdiplus::BitmapData from{}, to{};
    if (canvas.LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &from) != Gdiplus::Ok) return false;
    if (rolled.LockBits(&whole, Gdiplus::ImageLockModeWrite, PixelFormat24bppRGB, &to) != Gdiplus::Ok) {
        canvas.UnlockBits(&from);
        return false;
    }
    // Example: a 1280-wide monitor left of a 1920-wide primary gives screen.left = -1280 and width
    // 3200, so dx = 1920, and canvas column 1280 (virtual x 0) lands in column 0.
    const int dx = Wrap(screen.left, width), dy = Wrap(screen.top, height);
    // 24-bit RGB uses three bytes per pixel. Rows are reached through Stride because a locked row
    // may be padded beyond width*3 bytes.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t splitBytes = static_cast<size_t>(width - dx) * 3;
    for (int y = 0; y < height; ++y) {
        const auto* source = static_cast<const BYTE*>(from.Scan0) + static_cast<ptrdiff_t>(y) * from.Stride;
        auto* row = static_cast<BYTE*>(to.Scan0) + static_cast<ptrdiff_t>((y + dy) % height) * to.Stride;
        // Columns 0 .. width-dx-1 go to dx ..; the rest wrap to the start.
        std::memcpy(row + static_cast<size_t>(dx) * 3, source, splitBytes);
        // With dx = 0 this copies no bytes, and the first copy has already moved the whole row.
        std::memcpy(row, source + splitBytes, rowBytes - splitBytes);
    }
    // Both locks are released before the file is written.
    rolled.UnlockBits(&to);
    canvas.UnlockBits(&from);
    return SaveBitmap(rolled, target);
}
