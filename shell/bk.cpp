#include "shell/bk.h"

#include "shell/Desktop.h"
#include "shell/navigator.h"

TFmBk* FmBk = nullptr;

namespace {
constexpr UINT_PTR Timer1 = 1;
}

bool TFmBk::Create(TFmNavigator* bar)
{
    bar_ = bar;
    if (!RegisterClassOnce(L"TFmBk")) return false;
    if (!TWindow::Create(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"TFmBk", L"FmBk", WS_POPUP | WS_DISABLED, 0, 0,
                         ClientWidth, ClientHeight, nullptr))
        return false;
    FormCreate();
    return true;
}

void TFmBk::FormCreate()
{
    ::SetLayeredWindowAttributes(hwnd_, 0, Opacity, LWA_ALPHA);
    // Bottom-right corner of the screen, clear of the task bar.
    const int x = ::GetSystemMetrics(SM_CXSCREEN) - ClientWidth - 10;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) - ClientHeight - 60;
    ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (const HWND iconView = DesktopIconView()) ::SetParent(hwnd_, iconView);
    ::SetTimer(hwnd_, Timer1, 10, nullptr);
}

void TFmBk::Timer1Timer()
{
    ::KillTimer(hwnd_, Timer1);
    if (bar_) bar_->Show();
}

void TFmBk::FormDestroy()
{
    ::KillTimer(hwnd_, Timer1);
    // Closing the main form ends the application.
    ::PostQuitMessage(0);
}

void TFmBk::Paint(HDC dc)
{
    RECT rc{0, 0, ClientWidth, ClientHeight};
    ::FillRect(dc, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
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
        Paint(dc);
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_DESTROY:
        FormDestroy();
        return 0;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}
