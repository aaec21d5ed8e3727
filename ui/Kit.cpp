/*
 * Builds the program's standard Win32 controls and dialogs: texts go in and out as GBK and are
 * converted to wide for the W functions, and positions and sizes are given in 96-DPI units that Px
 * turns into pixels at the system DPI read on first use. Every control made here gets one shared
 * UI font, picked from a list of faces by what is installed. TContainer is a child window that
 * hands its controls' notifications on to a target window, so a page of controls can sit inside
 * another window's layout. RunModal runs a modal message loop over an ordinary window, and
 * DefaultButton answers the dialog-manager query for the default button that IsDialogMessageW
 * makes in that loop.
 */
#include "ui/Kit.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <initializer_list>

namespace ui {

namespace {

// Returning 0 stops the enumeration at the first match; one is enough.
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(const wchar_t* face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // Long face names are cut to LF_FACESIZE characters, terminator included.
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    WindowDC screen(nullptr);
    ::EnumFontFamiliesExW(screen.Get(), &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

} // namespace

HFONT CreateUiFont(std::initializer_list<const wchar_t*> faces, int pointSize, int dpi, bool bold, bool underline)
{
    LOGFONTW font{};
    // A negative height asks for the character height without internal leading: 9 points at 96 DPI
    // is -12, at 144 DPI -18.
    font.lfHeight = -::MulDiv(pointSize, dpi, 72);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = underline ? TRUE : FALSE;
    font.lfCharSet = GB2312_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    bool chosen = false;
    for (const wchar_t* face : faces) {
        if (FaceInstalled(face)) {
            lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
            chosen = true;
            break;
        }
    }
    // With none of the faces installed, the face of DEFAULT_GUI_FONT is used; if even that cannot
    // be read the face stays empty.
    if (!chosen) {
        LOGFONTW gui{};
        if (::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui))
            lstrcpynW(font.lfFaceName, gui.lfFaceName, LF_FACESIZE);
    }
    return ::CreateFontIndirectW(&font);
}

namespace {

// The main window's faces, so the dialogs read like it; Wine has only the
// free Chinese face.
HFONT MakeFont(bool bold)
{
    // Always 9 points at the system DPI, not at any window's own DPI.
    return CreateUiFont({L"宋体", L"SimSun", L"微软雅黑", L"Microsoft YaHei", L"WenQuanYi Micro Hei"}, 9, SystemDpi(),
                        bold);
}

int ScreenDpi()
{
    // Read on first use and kept, so Px and Logical follow the system DPI of that moment only,
    // e.g. Px(75) at 120 DPI is 94 (93.75 rounded).
    static const int dpi = SystemDpi();
    return dpi;
}

} // namespace

int Px(int logical)
{
    return ::MulDiv(logical, ScreenDpi(), 96);
}

int Logical(int pixels)
{
    return ::MulDiv(pixels, 96, ScreenDpi());
}

HFONT UiFont()
{
    // Made once for the process and shared by every control from MakeControl; it is never deleted.
    static const HFONT font = MakeFont(false);
    return font;
}

HFONT UiBoldFont()
{
    static const HFONT font = MakeFont(true);
    return font;
}

void SetText(HWND wnd, const std::string& text)
{
    ::SetWindowTextW(wnd, GbkToWide(text).c_str());
}

std::string GetText(HWND wnd)
{
    // The buffer holds the terminator as well, and is cut to the count GetWindowTextW copied,
    // which can be shorter than the length asked for first.
    const int length = ::GetWindowTextLengthW(wnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(wnd, text.data(), length + 1)));
    return WideToGbk(text);
}

HWND MakeControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int x, int y,
                 int width, int height, int id, DWORD exStyle)
{
    // Position and size are 96-DPI units turned into pixels here; the id travels in the
    // menu-handle slot, as for any child window.
    HWND wnd = ::CreateWindowExW(exStyle, className, GbkToWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, Px(x),
                                 Px(y), Px(width), Px(height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 ::GetModuleHandleW(nullptr), nullptr);
    if (wnd) ::SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
    return wnd;
}

HWND MakeLabel(HWND parent, const std::string& text, int x, int y, int width, int height, DWORD extra)
{
    return MakeControl(parent, L"STATIC", text, SS_NOPREFIX | extra, x, y, width, height);
}

// Without SS_NOPREFIX, so a "&" in the text underlines the next character as an access key.
HWND MakeKeyLabel(HWND parent, const std::string& text, int x, int y, int width, int height)
{
    return MakeControl(parent, L"STATIC", text, 0, x, y, width, height);
}

std::string WithAccessKey(const std::string& text, char key)
{
    const char upper = static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    const char lower = static_cast<char>(upper >= 'A' && upper <= 'Z' ? upper - 'A' + 'a' : upper);
    bool ascii = true;
    // Any byte of 0x80 or above is a GBK character, and then no "&" is put inside the text.
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // The first letter matching the key in either case gets the "&", e.g. key 's' in "Save"
        // gives "&Save".
        const size_t at = text.find_first_of(std::string{upper, lower});
        if (at != std::string::npos) return text.substr(0, at) + "&" + text.substr(at);
    }
    // The key goes before a trailing colon or ellipsis: "更换频率(&Q)：".
    size_t end = text.size();
    // Otherwise "(&X)" is added at the end, before a trailing colon or ellipsis: "Open..." with
    // key 'x' gives "Open(&X)...".
    for (const char* tail : {"：", ":", "...", "…"}) {
        const size_t n = std::char_traits<char>::length(tail);
        if (end >= n && text.compare(end - n, n, tail) == 0) {
            end -= n;
            break;
        }
    }
    return text.substr(0, end) + "(&" + upper + ")" + text.substr(end);
}

HWND MakeButton(HWND parent, const std::string& text, int x, int y, int width, int height, int id, DWORD extra)
{
    return MakeControl(parent, L"BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON | extra, x, y, width, height, id);
}

HWND MakeCheckBox(HWND parent, const std::string& text, int x, int y, int width, int height, int id)
{
    return MakeControl(parent, L"BUTTON", text, WS_TABSTOP | BS_AUTOCHECKBOX, x, y, width, height, id);
}

HWND MakeEdit(HWND parent, const std::string& text, int x, int y, int width, int height, int id, DWORD extra)
{
    return MakeControl(parent, L"EDIT", text, WS_TABSTOP | ES_AUTOHSCROLL | extra, x, y, width, height, id,
                       WS_EX_CLIENTEDGE);
}

bool IsChecked(HWND button)
{
    return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND button, bool checked)
{
    ::SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int TextWidth(const std::string& text)
{
    const std::wstring wide = GbkToWide(text);
    WindowDC screen(nullptr);
    SelectObjectGuard select(screen.Get(), UiFont());
    SIZE extent{};
    ::GetTextExtentPoint32W(screen.Get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    // Measured with the shared UI font in pixels and given back in 96-DPI units, ready for the
    // Make functions.
    return Logical(extent.cx) + 1;
}

void CentreOnScreen(HWND wnd)
{
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    // The work area is the primary monitor's, without the taskbar.
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ::SetWindowPos(wnd, nullptr, work.left + (work.right - work.left - w) / 2,
                   work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void EnsureCommonControls()
{
    // Registered once per process; a failure is not reported.
    static const bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        return ::InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)done;
}

// ---- TContainer -------------------------------------------------------------

bool TContainer::Create(HWND parent, HWND target, int x, int y, int width, int height, bool visible)
{
    target_ = target;
    // WS_EX_CONTROLPARENT lets Tab and the dialog keys move into the container's controls.
    if (!RegisterClassOnce(L"TDialogContainer", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
        return false;
    return TWindow::Create(WS_EX_CONTROLPARENT, L"TDialogContainer", L"",
                           WS_CHILD | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0), Px(x), Px(y), Px(width),
                           Px(height), parent) != nullptr;
}

LRESULT TContainer::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // The target answers as if the controls were its own; its result is passed back, which the
        // WM_CTLCOLOR* messages need for their brushes.
        if (target_) return ::SendMessageW(target_, msg, wParam, lParam);
        break;
    default:
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}

// ---- Modal loop ---------------------------------------------------------------

void RunModal(HWND wnd, HWND owner, const std::function<bool()>& done, const std::function<bool(MSG&)>& filter,
              bool plainKeys)
{
    if (!wnd) return;
    // The control that had the keyboard in the owner gets it back after.
    const HWND focus = ::GetFocus();
    // Only focus inside the owner is given back; focus in some other window is left alone.
    const HWND ownerFocus = owner && focus && (focus == owner || ::IsChild(owner, focus)) ? focus : nullptr;
    // The owner stays disabled for the run, as with any modal window.
    const bool disabledOwner = owner && ::IsWindowEnabled(owner);
    if (disabledOwner) ::EnableWindow(owner, FALSE);
    ::ShowWindow(wnd, SW_SHOW);
    ::SetForegroundWindow(wnd);
    ::SetActiveWindow(wnd);
    // The keyboard starts on the first control, as in a dialog.
    if (!plainKeys && !::IsChild(wnd, ::GetFocus()))
        if (const HWND first = ::GetNextDlgTabItem(wnd, nullptr, FALSE)) ::SetFocus(first);

    MSG msg{};
    while (::IsWindow(wnd) && !done()) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT ends this loop, and is posted again so the loop outside ends as well.
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // GetMessageW failed; the loop stops rather than spin.
        if (got < 0) break;
        // The filter sees each message first and may swallow it.
        if (filter && filter(msg)) continue;
        // The dialog manager handles Tab, arrow keys, Enter and Escape for the window's controls.
        if (!plainKeys && ::IsDialogMessageW(wnd, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }

    if (disabledOwner) ::EnableWindow(owner, TRUE);
    // Hidden before the owner comes back, so the activation goes there.
    if (::IsWindow(wnd)) ::ShowWindow(wnd, SW_HIDE);
    if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
    // The control may have been destroyed, hidden or disabled while the window ran.
    if (ownerFocus && ::IsWindow(ownerFocus) && ::IsWindowVisible(ownerFocus) && ::IsWindowEnabled(ownerFocus))
        ::SetFocus(ownerFocus);
}

LRESULT DefaultButton(HWND dialog, int fallback)
{
    // Enter presses the focused push button, else the dialog's default.
    const HWND focus = ::GetFocus();
    // Only a push button, checked by class name without regard to case and by button type, counts;
    // with a check box or edit focused, fallback is returned.
    if (focus && ::IsChild(dialog, focus) && ::IsWindowEnabled(focus)) {
        wchar_t name[16] = L"";
        ::GetClassNameW(focus, name, 16);
        const LONG_PTR type = ::GetWindowLongPtrW(focus, GWL_STYLE) & BS_TYPEMASK;
        if (::lstrcmpiW(name, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON))
            return MAKELRESULT(::GetDlgCtrlID(focus), DC_HASDEFID);
    }
    // The reply carries the control id in the low word and DC_HASDEFID in the high word.
    return MAKELRESULT(fallback, DC_HASDEFID);
}

} // namespace ui
