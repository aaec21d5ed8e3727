/*
 * Scales windows and controls from the 96-DPI layout to the DPI of a window's monitor. DpiOf and
 * SmallIconSize use the per-monitor functions of user32 when the running system exports them, each
 * looked up once, and fall back to the screen or window DC and to the system metric scaled by
 * hand. On a DPI change RescaleChildren walks the whole child tree, moving, sizing and refonting
 * every control by toDpi/fromDpi; TakeSuggestedRect then places the window itself. FitClient sizes
 * a window from the client size it should have, keeping whatever frame it has.
 */
#include "ui/Dpi.h"

#include "core/Scoped.h"

#include <map>
#include <string>
#include <vector>

namespace ui {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// Looked up once: missing before Windows 10 1607.
template <class Fn> Fn User32Function(const char* name)
{
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, name))) : nullptr;
}

// GetDeviceCaps may answer 0; such a value falls back to 96.
int Valid(int dpi)
{
    return dpi > 0 ? dpi : BaseDpi;
}

// The font of a control at another DPI. Fonts made here live as long as the
// process: one per face, size and style ever asked for, so a window that
// moves between monitors does not make a new one each time.
HFONT FontAt(HFONT font, int fromDpi, int toDpi)
{
    LOGFONTW wanted{};
    if (!font || !::GetObjectW(font, sizeof(wanted), &wanted)) return nullptr;
    // e.g. lfHeight -12 moved from 96 to 144 DPI becomes -18; MulDiv rounds to the nearest.
    wanted.lfHeight = ::MulDiv(wanted.lfHeight, toDpi, fromDpi);
    wanted.lfWidth = ::MulDiv(wanted.lfWidth, toDpi, fromDpi);
    static std::map<std::string, HFONT> made;
    // The key is the raw bytes of the whole LOGFONTW, so fonts differing in any field, face name
    // included, are kept apart.
    const std::string key(reinterpret_cast<const char*>(&wanted), sizeof(wanted));
    auto it = made.find(key);
    // A failed CreateFontIndirectW stores null, which callers read as no font, so the control
    // keeps the one it has.
    if (it == made.end()) it = made.emplace(key, ::CreateFontIndirectW(&wanted)).first;
    return it->second;
}

void RescaleBelow(HWND parent, int fromDpi, int toDpi)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    // Deepest first: a container's own resize may move its controls.
    for (HWND child : children) RescaleBelow(child, fromDpi, toDpi);
    // Window rectangles are in screen coordinates and are mapped into the parent's client area for
    // SetWindowPos, e.g. a child at (10,20) sized 80x24 going from 96 to 144 DPI ends at (15,30)
    // sized 120x36.
    for (HWND child : children) {
        RECT rc{};
        ::GetWindowRect(child, &rc);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
        const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
        if (const HFONT scaled = FontAt(font, fromDpi, toDpi))
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(scaled), FALSE);
        ::SetWindowPos(child, nullptr, ::MulDiv(rc.left, toDpi, fromDpi), ::MulDiv(rc.top, toDpi, fromDpi),
                       ::MulDiv(rc.right - rc.left, toDpi, fromDpi), ::MulDiv(rc.bottom - rc.top, toDpi, fromDpi),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace

int SystemDpi()
{
    WindowDC screen(nullptr);
    return Valid(::GetDeviceCaps(screen.Get(), LOGPIXELSY));
}

int DpiOf(HWND wnd)
{
    if (!wnd) return BaseDpi;
    static const auto forWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (forWindow) {
        // GetDpiForWindow may answer 0, which falls through to the window DC.
        if (const UINT dpi = forWindow(wnd)) return static_cast<int>(dpi);
    }
    WindowDC dc(wnd);
    return Valid(::GetDeviceCaps(dc.Get(), LOGPIXELSY));
}

// e.g. where only the old metric exists, a 16-pixel icon at 96 system DPI asked for at 120 gives
// 20.
int SmallIconSize(int dpi)
{
    static const auto forDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    if (forDpi) {
        if (const int size = forDpi(SM_CXSMICON, static_cast<UINT>(dpi))) return size;
    }
    // Older systems answer for the system DPI, which is the only one there.
    return ::MulDiv(::GetSystemMetrics(SM_CXSMICON), dpi, SystemDpi());
}

void RescaleChildren(HWND wnd, int fromDpi, int toDpi)
{
    // Nothing to do for no window, a non-positive DPI or an unchanged one, which also keeps MulDiv
    // from dividing by 0.
    if (!wnd || fromDpi <= 0 || toDpi <= 0 || fromDpi == toDpi) return;
    RescaleBelow(wnd, fromDpi, toDpi);
}

void TakeSuggestedRect(HWND wnd, const RECT* suggested)
{
    if (!suggested) return;
    ::SetWindowPos(wnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FitClient(HWND wnd, int width, int height)
{
    RECT client{};
    ::GetClientRect(wnd, &client);
    if (client.right == width && client.bottom == height) return;
    RECT outer{};
    ::GetWindowRect(wnd, &outer);
    // The frame keeps its size: outer 300x200 with client 284x161, asked for 400x300, gives a
    // window of 416x339.
    const int w = outer.right - outer.left + width - client.right;
    const int h = outer.bottom - outer.top + height - client.bottom;
    ::SetWindowPos(wnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace ui
