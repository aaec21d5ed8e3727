/*
 * Shows one picture in a child window and brings it in with a numbered transition effect. LoadFile
 * decodes a file into a 32-bit ARGB GDI+ bitmap. Execute renders that bitmap into a frame the size
 * of the viewer, centred or stretched, and then either shows it at once or gives the frame on
 * screen and the new frame to a TTransition. A timer then calls Step, which raises the progress by
 * one percent and draws the result straight to the window. At 100 the timer stops and the working
 * frames are dropped. shown_ holds the frame last drawn, and Move keeps it in place when the
 * bounds change, so the next transition starts from it.
 */
#include "dialogs/TransitionView.h"

#include "core/GdiplusSession.h"
#include "core/PictureCodec.h"
#include "core/TextCodec.h"

#include <objbase.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT_PTR FrameTimer = 1;
// The shortest timer the system offers; the frames then follow each other
// as fast as they can be drawn.
constexpr UINT FrameInterval = USER_TIMER_MINIMUM;

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// The longest side a picture is decoded at: larger than any screen, small
// enough for the 32-bit program's memory.
constexpr UINT LargestSide = 8192;

} // namespace

TTransitionView::TTransitionView() = default;

TTransitionView::~TTransitionView()
{
    if (hwnd_) ::DestroyWindow(hwnd_);
    picture_.reset();
}

bool TTransitionView::Create(HWND parent, int x, int y, int width, int height)
{
    EnsureGdiplus();
    if (!RegisterClassOnce(L"TTransitionView", 0, nullptr, nullptr)) return false;
    // bounds_ is set before the window exists so that Move and PictureRect have the viewer's
    // rectangle in the parent from the start.
    bounds_ = RECT{x, y, x + width, y + height};
    // A frame the size of the viewer, so that the size check in Execute passes for the first
    // transition.
    shown_ = TFrame(width, height);
    return TWindow::Create(0, L"TTransitionView", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width, height,
                           parent) != nullptr;
}

bool TTransitionView::LoadFile(const std::string& path)
{
    Clear();
    if (!EnsureGdiplus()) return false;
    // Every format the system has a decoder for, a JPEG turned upright by
    // its EXIF orientation.
    const std::wstring file = GbkToWide(path);
    // Files other than JPEG get orientation 1, which EXIF defines as upright, so no turn is
    // applied.
    const int orientation = PictureFormatOf(path) == TPictureFormat::Jpeg ? JpegOrientationOfFile(file) : 1;
    TPicturePixels pixels;
    if (!DecodePicture(file, orientation, LargestSide, pixels)) return false;
    // Built at the decoded size. On any failure below, picture_ stays empty because Clear already
    // dropped it.
    auto picture = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(pixels.Width), static_cast<INT>(pixels.Height),
                                                     PixelFormat32bppARGB);
    Gdiplus::Rect all(0, 0, static_cast<INT>(pixels.Width), static_cast<INT>(pixels.Height));
    Gdiplus::BitmapData data{};
    if (picture->GetLastStatus() != Gdiplus::Ok ||
        picture->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return false;
    // The bitmap's Stride need not equal 4 * Width, so rows are copied one at a time rather than
    // in a single block.
    for (UINT y = 0; y < pixels.Height; ++y)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    &pixels.Bgra[4 * static_cast<size_t>(y) * pixels.Width], 4 * static_cast<size_t>(pixels.Width));
    picture->UnlockBits(&data);
    picture_ = std::move(picture);
    return true;
}

void TTransitionView::Clear()
{
    picture_.reset();
}

int TTransitionView::PictureWidth() const
{
    return picture_ ? static_cast<int>(picture_->GetWidth()) : 0;
}

int TTransitionView::PictureHeight() const
{
    return picture_ ? static_cast<int>(picture_->GetHeight()) : 0;
}

void TTransitionView::FillParent()
{
    RECT client{};
    ::GetClientRect(::GetParent(hwnd_), &client);
    Move(client);
}

void TTransitionView::SetBounds(int x, int y, int width, int height)
{
    Move(RECT{x, y, x + width, y + height});
}

void TTransitionView::Move(RECT bounds)
{
    // Unchanged bounds leave a running transition and the frame alone.
    if (EqualRect(&bounds, &bounds_)) return;
    // Stop ends any transition at its last frame first, so shown_ holds finished pixels before
    // they are moved into the new frame.
    Stop();
    // What was on the screen stays where it was, so the next transition
    // starts from it; the rest of the new area is black like the form.
    TFrame moved(Width(bounds), Height(bounds));
    // Offsets of the old origin in the new one. For example, an old left edge of 10 and a new one
    // of 0 give dx = 10, so old column 0 lands at new column 10.
    const int dx = bounds_.left - bounds.left, dy = bounds_.top - bounds.top;
    for (int y = 0; y < shown_.Height; ++y) {
        const int ty = y + dy;
        if (ty < 0 || ty >= moved.Height) continue;
        // Clips the source columns so that each target column x + dx stays inside the new frame.
        // For example, dx = -5 with both frames 100 wide gives from = 5 and to = 100, and columns
        // 5..99 land at 0..94.
        const int from = std::max(0, -dx), to = std::min(shown_.Width, moved.Width - dx);
        if (from < to) std::copy(shown_.Row(y) + from, shown_.Row(y) + to, moved.Row(ty) + from + dx);
    }
    shown_ = std::move(moved);
    bounds_ = bounds;
    ::SetWindowPos(hwnd_, nullptr, bounds.left, bounds.top, Width(bounds), Height(bounds),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    ::InvalidateRect(hwnd_, nullptr, FALSE);
}

RECT TTransitionView::PictureRect() const
{
    if (!picture_) return RECT{};
    if (stretch_) return bounds_;
    const int w = PictureWidth(), h = PictureHeight();
    // Integer centring. An 800-wide viewer and a 600-wide picture give left = bounds_.left + 100.
    // A picture larger than the viewer gets a negative offset, and the drawing clips it.
    const int left = bounds_.left + (Width(bounds_) - w) / 2, top = bounds_.top + (Height(bounds_) - h) / 2;
    return RECT{left, top, left + w, top + h};
}

void TTransitionView::RenderPicture(TFrame& target) const
{
    // A fresh frame each time, so a changed viewer size is picked up. Without a picture it stays
    // as the TFrame constructor fills it.
    target = TFrame(Width(bounds_), Height(bounds_));
    if (!picture_ || target.Pixels.empty()) return;
    // The GDI+ bitmap wraps target's own pixel buffer with a stride of Width * 4, so drawing
    // writes straight into the frame. The 32bppRGB format ignores the top byte.
    Gdiplus::Bitmap canvas(target.Width, target.Height, target.Width * 4, PixelFormat32bppRGB,
                           reinterpret_cast<BYTE*>(target.Pixels.data()));
    Gdiplus::Graphics g(&canvas);
    // Half-pixel offset puts sample centres at pixel centres, so a picture at its own size maps
    // one source pixel onto one target pixel.
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    const RECT place = PictureRect();
    const int x = place.left - bounds_.left, y = place.top - bounds_.top;
    if (stretch_) {
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        // Clamped edges: no half-transparent seam along the border.
        Gdiplus::ImageAttributes clamp;
        // Mirrored tiling makes samples taken just outside the picture read its edge pixels
        // instead of transparency.
        clamp.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        g.DrawImage(picture_.get(), Gdiplus::Rect(x, y, Width(place), Height(place)), 0, 0, PictureWidth(),
                    PictureHeight(), Gdiplus::UnitPixel, &clamp);
    } else {
        // At its own size, pixel for pixel.
        g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        g.DrawImage(picture_.get(), Gdiplus::Rect(x, y, PictureWidth(), PictureHeight()), 0, 0, PictureWidth(),
                    PictureHeight(), Gdiplus::UnitPixel);
    }
}

void TTransitionView::Execute()
{
    Stop();
    RenderPicture(to_);
    // A style outside 1..TransitionCount, or a frame size that differs from the one on screen,
    // shows the picture at once and runs no transition.
    if (style_ < 1 || style_ > TransitionCount || shown_.Pixels.size() != to_.Pixels.size()) {
        shown_ = to_;
        to_ = TFrame();
        DrawNow();
        return;
    }
    // from_ and to_ stay alive for the whole transition and are only released in Step once it
    // reaches 100.
    from_ = shown_;
    transition_ = std::make_unique<TTransition>(style_, from_, to_);
    percent_ = 0;
    ::SetTimer(hwnd_, FrameTimer, FrameInterval, nullptr);
}

void TTransitionView::Step()
{
    if (!transition_) return;
    // Capped at 100, so a transition ends after exactly 100 timer steps from 0.
    percent_ = std::min(100, percent_ + 1);
    transition_->Render(percent_, shown_);
    DrawNow();
    // The last frame is drawn before the cleanup, so Busy turns false only once the new picture is
    // on the screen.
    if (percent_ >= 100) {
        ::KillTimer(hwnd_, FrameTimer);
        transition_.reset();
        from_ = TFrame();
        to_ = TFrame();
    }
}

void TTransitionView::Stop()
{
    if (!transition_) return;
    ::KillTimer(hwnd_, FrameTimer);
    // Set to 99 so that the single Step below renders percent 100 and runs its cleanup branch.
    percent_ = 99;
    Step();
}

void TTransitionView::Paint(HDC dc) const
{
    if (shown_.Pixels.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shown_.Width;
    info.bmiHeader.biHeight = -shown_.Height;   // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(shown_.Width), static_cast<DWORD>(shown_.Height), 0, 0, 0,
                        static_cast<UINT>(shown_.Height), shown_.Pixels.data(), &info, DIB_RGB_COLORS);
}

void TTransitionView::DrawNow() const
{
    // A hidden window is not drawn. shown_ keeps the frame, and WM_PAINT draws it once the window
    // shows.
    if (!hwnd_ || !::IsWindowVisible(hwnd_)) return;
    WindowDC dc(hwnd_);
    Paint(dc.Get());
    ::ValidateRect(hwnd_, nullptr);
}

LRESULT TTransitionView::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;   // every pixel is painted from the frame
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd_, &ps);
        Paint(dc);
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == FrameTimer) Step();
        return 0;
    case WM_LBUTTONUP:
        if (OnClick) OnClick();
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}
