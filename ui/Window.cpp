#include "ui/Window.h"

#include "ui/Dpi.h"

#include "core/comm.h"

#include <exception>
#include <string>

namespace {

bool IsGroupBox(HWND wnd)
{
    wchar_t name[16] = L"";
    ::GetClassNameW(wnd, name, 16);
    return ::lstrcmpiW(name, L"Button") == 0 && (::GetWindowLongPtrW(wnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The control that takes the keyboard inside a group box: the first tab
// stop among its siblings that lies within the box, wherever the box
// stands in their order.
HWND InsideGroupBox(HWND box)
{
    RECT frame{};
    ::GetWindowRect(box, &frame);
    for (HWND child = ::GetWindow(::GetParent(box), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
        if (child == box || (style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) != (WS_TABSTOP | WS_VISIBLE)) continue;
        RECT place{};
        ::GetWindowRect(child, &place);
        RECT both{};
        if (::IntersectRect(&both, &place, &frame) && ::EqualRect(&both, &place)) return child;
    }
    return nullptr;
}

} // namespace

bool TWindow::RegisterClassOnce(const wchar_t* className, UINT style, HICON icon, HBRUSH background)
{
    const HINSTANCE inst = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(inst, className, &existing)) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = Proc;
    wc.hInstance = inst;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    return ::RegisterClassExW(&wc) != 0;
}

HWND TWindow::Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                     int w, int h, HWND parent)
{
    return ::CreateWindowExW(exStyle, className, title, style, x, y, w, h, parent, nullptr,
                             ::GetModuleHandleW(nullptr), this);
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

LRESULT TWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DPICHANGED) {
        const int from = dpi_, to = LOWORD(wParam);
        if (to <= 0 || to == from) return 0;
        RECT client{};
        ::GetClientRect(hwnd_, &client);
        OnDpiChanged(from, to);
        dpi_ = to;
        ui::TakeSuggestedRect(hwnd_, reinterpret_cast<const RECT*>(lParam));
        // The layout needs the client area scaled; where the frame did not
        // scale with the suggestion (older systems) the size is made so.
        ui::FitClient(hwnd_, ::MulDiv(client.right, to, from), ::MulDiv(client.bottom, to, from));
        return 0;
    }
    if (msg == WM_NEXTDLGCTL) {
        // IsDialogMessage moves the keyboard for the arrow keys and the
        // access keys by asking the window with this message, which only a
        // dialog's own procedure answers: our windows do what it does.
        // A group box's access key first gives the box the keyboard, then
        // asks for the next control: the one chosen inside it.
        const HWND focus = ::GetFocus();
        HWND target = lParam ? reinterpret_cast<HWND>(wParam)
                             : focus && wParam == 0 && IsGroupBox(focus) ? InsideGroupBox(focus) : nullptr;
        if (!lParam && !target) target = ::GetNextDlgTabItem(hwnd_, focus, wParam != 0 ? TRUE : FALSE);
        if (target && (target == hwnd_ || ::IsChild(hwnd_, target))) {
            if (::SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                ::SendMessageW(target, EM_SETSEL, 0, -1);
            ::SetFocus(target);
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd_, msg, wParam, lParam);
}

void TWindow::OnDpiChanged(int fromDpi, int toDpi)
{
    ui::RescaleChildren(hwnd_, fromDpi, toDpi);
}

LRESULT CALLBACK TWindow::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<TWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = wnd;
        self->dpi_ = ui::DpiOf(wnd);
        ::SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<TWindow*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(wnd, msg, wParam, lParam);

    // No exception crosses into the system's frames: a handler that throws
    // (out of memory, say) is written to the trace and its message answered
    // as if unhandled.
    LRESULT result = 0;
    try {
        result = self->HandleMessage(msg, wParam, lParam);
    } catch (const std::exception& e) {
        Trace("Window message " + std::to_string(msg) + ": unexpected error: " + e.what());
        result = ::DefWindowProcW(wnd, msg, wParam, lParam);
    } catch (...) {
        Trace("Window message " + std::to_string(msg) + ": unexpected error");
        result = ::DefWindowProcW(wnd, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->OnFinalDestroy();
    }
    return result;
}
