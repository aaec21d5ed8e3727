/*
 * Creates and runs the desktop bar's background window. Create makes a layered, non-activating,
 * disabled popup the size of the bar's face. FormCreate then sets its opacity, places it at the
 * saved or default spot, makes it a child of the desktop icon view when one is found, and starts a
 * timer. The first timer tick shows the bar. Painting and reshaping draw the bar's face with Key
 * as the cut-away colour. On destruction the window saves its position and ends the message loop.
 */
#include "shell/bk.h"

#include "catalog/FileIndex.h"
#include "shell/BarFace.h"
#include "shell/Desktop.h"
#include "shell/navigator.h"

TFmBk* FmBk = nullptr;

namespace {
constexpr UINT_PTR Timer1 = 1;
}

POINT BarStartPosition(int savedX, int savedY, int screenWidth, int screenHeight, int dpi)
{
    // Bottom right, above a task bar of the system's size at that DPI.
    if (savedX == -1 && savedY == -1)
        return POINT{screenWidth - ui::Scale(BarWidth + 10, dpi), screenHeight - ui::Scale(BarHeight + 60, dpi)};
    return POINT{savedX, savedY};
}

bool TFmBk::Create(TFmNavigator* bar)
{
    bar_ = bar;
    if (!RegisterClassOnce(L"TFmBk")) return false;
    if (!TWindow::Create(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"TFmBk", L"FmBk",
                         WS_POPUP | WS_DISABLED, 0, 0, bar->Face().Size().cx, bar->Face().Size().cy, nullptr))
        return false;
    FormCreate();
    return true;
}

void TFmBk::FormCreate()
{
    ::SetLayeredWindowAttributes(hwnd_, 0, Opacity, LWA_ALPHA);
    const TBarPosition saved = ReadBarPosition();
    const POINT at = BarStartPosition(saved.X, saved.Y, ::GetSystemMetrics(SM_CXSCREEN),
                                      ::GetSystemMetrics(SM_CYSCREEN), bar_ ? bar_->Face().Dpi : dpi_);
    ::SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // As a child its coordinates relate to the icon view, so FormDestroy maps its rectangle into
    // that parent before saving.
    if (const HWND iconView = DesktopIconView()) {
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(hwnd_, iconView);
    }
    ::SetTimer(hwnd_, Timer1, 10, nullptr);
}

void TFmBk::OnDpiChanged(int, int toDpi)
{
    if (bar_) bar_->SetFaceDpi(toDpi);
}

void TFmBk::Reshape()
{
    if (bar_) ShapeWindow(hwnd_, PaintBackgroundFace, bar_->Face(), Key);
}

// The timer is killed on its first tick, so the bar is shown once.
void TFmBk::Timer1Timer()
{
    ::KillTimer(hwnd_, Timer1);
    if (bar_) bar_->Show();
}

void TFmBk::FormDestroy()
{
    ::KillTimer(hwnd_, Timer1);
    RECT rc{};
    ::GetWindowRect(hwnd_, &rc);
    if (const HWND parent = ::GetParent(hwnd_); parent && (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD))
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    WriteBarPosition(rc.left, rc.top);
    // Closing the main form ends the application.
    ::PostQuitMessage(0);
}

LRESULT TFmBk::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        if (wParam == Timer1) Timer1Timer();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = ::BeginPaint(hwnd_, &ps);
        if (bar_) PaintBackgroundFace(dc, bar_->Face(), Key);
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Background erasing is skipped; WM_PAINT covers the window with the bar's face.
        return 1;
    case WM_DESTROY:
        FormDestroy();
        return 0;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}
