// The picture and window helpers: the placeholder picture and window shapes.
#include "core/MyFunc.h"

#include "core/GdiplusSession.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <objbase.h>
#include <gdiplus.h>
#include <vector>

namespace {

// Draws the placeholder: white, the message in red 12-point type.
bool DrawBadPicture(Gdiplus::Bitmap& picture)
{
    Gdiplus::Graphics g(&picture);
    if (g.GetLastStatus() != Gdiplus::Ok) return false;
    g.Clear(Gdiplus::Color(255, 255, 255, 255));
    // Solid strokes keep the text readable after JPEG compression.
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintSingleBitPerPixelGridFit);

    // No face name and the Chinese character set: the system's default face
    // for Chinese text. 12 points at 96 dpi, whatever the screen, so the
    // text always fits the 160-pixel picture.
    LOGFONTW lf{};
    lf.lfHeight = -::MulDiv(12, 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = GB2312_CHARSET;
    ScopedDC dc(::CreateCompatibleDC(nullptr));
    Gdiplus::Font systemFont(dc.Get(), &lf);
    Gdiplus::Font fallbackFont(Gdiplus::FontFamily::GenericSansSerif(), 12, Gdiplus::FontStyleRegular,
                               Gdiplus::UnitPoint);
    const Gdiplus::Font& font = systemFont.IsAvailable() ? systemFont : fallbackFont;

    const std::wstring text = GbkToWide("图片格式错误");
    const Gdiplus::SolidBrush red(Gdiplus::Color(255, 255, 0, 0));
    // Typographic format: no leading padding, so (32, 48) is the text's corner.
    return g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(32, 48),
                        Gdiplus::StringFormat::GenericTypographic(), &red) == Gdiplus::Ok;
}

// One ExtCreateRegion call for a batch of rectangles sorted top to bottom,
// left to right (the banded order regions are kept in).
HRGN RegionFromRects(const RECT* rects, size_t count)
{
    RECT bound = rects[0];
    for (size_t i = 1; i < count; ++i) {
        bound.left = std::min(bound.left, rects[i].left);
        bound.top = std::min(bound.top, rects[i].top);
        bound.right = std::max(bound.right, rects[i].right);
        bound.bottom = std::max(bound.bottom, rects[i].bottom);
    }
    const size_t size = sizeof(RGNDATAHEADER) + count * sizeof(RECT);
    std::vector<BYTE> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(count);
    data->rdh.nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
    data->rdh.rcBound = bound;
    std::memcpy(data->Buffer, rects, count * sizeof(RECT));
    return ::ExtCreateRegion(nullptr, static_cast<DWORD>(size), data);
}

} // namespace

bool WriteBadPicture(const std::string& path)
{
    if (path.empty() || !EnsureGdiplus()) return false;
    CLSID jpeg;
    if (!FindImageEncoder(L"image/jpeg", jpeg)) return false;

    Gdiplus::Bitmap picture(160, 120, PixelFormat24bppRGB);
    if (picture.GetLastStatus() != Gdiplus::Ok || !DrawBadPicture(picture)) return false;

    // Written beside the target and moved over it, so a failure never leaves
    // a half-written picture in its place.
    const std::wstring target = GbkToWide(path);
    const size_t cut = target.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : target.substr(0, cut + 1);
    wchar_t temp[MAX_PATH];
    if (!::GetTempFileNameW(folder.c_str(), L"tsl", 0, temp)) return false;

    ULONG quality = 90;
    Gdiplus::EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = Gdiplus::EncoderQuality;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Value = &quality;
    if (picture.Save(temp, &jpeg, &params) != Gdiplus::Ok ||
        !::MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp);
        return false;
    }
    return true;
}

HRGN RegionFromBitmap(HBITMAP bitmap, COLORREF transparent, HWND window)
{
    BITMAP info{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof info, &info)) return nullptr;
    const int width = info.bmWidth;
    const int height = std::abs(info.bmHeight);
    if (width <= 0 || height <= 0) return ::CreateRectRgn(0, 0, 0, 0);

    // Read the pixels as top-down 32-bit 0x00RRGGBB, whatever the bitmap's format.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    {
        WindowDC dc(window && ::IsWindow(window) ? window : nullptr);
        if (!dc.Get() ||
            ::GetDIBits(dc.Get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &bi, DIB_RGB_COLORS) != height)
            return nullptr;
    }
    const DWORD key = (static_cast<DWORD>(GetRValue(transparent)) << 16) |
                      (static_cast<DWORD>(GetGValue(transparent)) << 8) | GetBValue(transparent);

    // Runs along the rows give the same pixels as runs down the columns, in
    // far fewer rectangles for the usual shapes.
    std::vector<RECT> rects;
    for (int y = 0; y < height; ++y) {
        const DWORD* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] & 0xFFFFFF) == key) ++x;
            if (x == width) break;
            const int start = x;
            while (x < width && (row[x] & 0xFFFFFF) != key) ++x;
            rects.push_back(RECT{start, y, x, y + 1});
        }
    }
    if (rects.empty()) return ::CreateRectRgn(0, 0, 0, 0);

    // Some systems refuse very large region data: build in batches and join.
    constexpr size_t batch = 2000;
    ScopedRegion region(RegionFromRects(rects.data(), std::min(batch, rects.size())));
    for (size_t done = batch; region && done < rects.size(); done += batch) {
        ScopedRegion part(RegionFromRects(rects.data() + done, std::min(batch, rects.size() - done)));
        if (!part || ::CombineRgn(region.Get(), region.Get(), part.Get(), RGN_OR) == ERROR) return nullptr;
    }
    return region.Release();
}
