/*
 * Custom controls for the main window and drawing helpers for its lists. TLinkLabel turns a static
 * control into a keyboard-reachable link whose clicks reach the parent as STN_CLICKED. TSheetPanel
 * is a page over a tab control's display area; it paints the tab pane behind its children and
 * passes their messages to the owner. TRadioGroup lays radio buttons in columns inside a group box
 * and reports only changes of choice. TPictureBox keeps a fitted copy of an image file and
 * repaints from it. CreateStateImages and DrawProgressCell draw the lists' check-box states and
 * download progress at a given DPI.
 */
#include "shell/MainControls.h"

#include "core/GdiplusSession.h"
#include "core/Language.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "shell/Messages.h"
#include "ui/Contrast.h"

#include <algorithm>
#include <objbase.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <uxtheme.h>
#include <vssym32.h>

namespace {

// Pixels of this colour become transparent when the state pictures are added with
// ImageList_AddMasked.
constexpr COLORREF StateKey = RGB(255, 0, 255);

// The id under which TLinkLabel::Proc is both installed and removed.
constexpr UINT_PTR LinkSubclassId = 1;

// One check box of size x size (11 at 96 DPI) with its top-left corner at
// (x, y), drawn at the target size: a one-pixel frame, white inside, and a
// check mark of strokes that grow with the box; the theme's text on its
// window colour under high contrast.
void DrawCheckBox(HDC dc, int x, int y, int size, bool checked, bool highContrast)
{
    const RECT box{x, y, x + size, y + size};
    ScopedBrush frame(::CreateSolidBrush(highContrast ? ::GetSysColor(COLOR_WINDOWTEXT) : RGB(112, 112, 112)));
    ::FillRect(dc, &box, frame.Get());
    // The frame is one scaled pixel: size / 11, at least 1; a box of 22 at 192 DPI gets a frame of
    // 2.
    const int edge = std::max(1, size / 11);
    const RECT inside{x + edge, y + edge, x + size - edge, y + size - edge};
    ScopedBrush back(::CreateSolidBrush(highContrast ? ::GetSysColor(COLOR_WINDOW) : RGB(255, 255, 255)));
    ::FillRect(dc, &inside, back.Get());
    // An unchecked box ends as a frame with a white (or window-coloured) inside.
    if (!checked) return;
    // The classic check mark: down from the left to a third of the way,
    // then up to the right, three pixels thick at 96 DPI.
    const COLORREF mark = highContrast ? ::GetSysColor(COLOR_WINDOWTEXT) : RGB(33, 33, 33);
    // Every dimension of the mark is a multiple of unit, so it grows with the box in whole pixels.
    const int unit = std::max(1, size / 11);
    const int left = x + 2 * unit, top = y + 2 * unit;
    const int stroke = 3 * unit;
    // Vertical offsets of seven one-unit columns: down to 4 at the third column, then up to 0 at
    // the last.
    static const int rise[7] = {2, 3, 4, 3, 2, 1, 0};
    ScopedBrush ink(::CreateSolidBrush(mark));
    for (int i = 0; i < 7; ++i) {
        // At 96 DPI (unit 1, box 11 at x, y) column 2 fills y+6..y+9 and column 6 fills y+2..y+5,
        // x+8..x+9, all inside the frame, whose inside ends at y+10 and x+10.
        const RECT piece{left + i * unit, top + rise[i] * unit, left + (i + 1) * unit, top + rise[i] * unit + stroke};
        ::FillRect(dc, &piece, ink.Get());
    }
}

} // namespace

// ---- TLinkLabel ---------------------------------------------------------------

bool TLinkLabel::Create(HWND parent, int x, int y, int height, HFONT font, const std::string& text)
{
    // Created with zero width; SetCaption below sizes it to the text. SS_NOTIFY makes the static
    // report mouse clicks as STN_CLICKED.
    handle_ = ::CreateWindowExW(0, L"STATIC", L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | SS_NOTIFY | SS_NOPREFIX |
                                    SS_ENDELLIPSIS,
                                x, y, 0, height, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!handle_) return false;
    ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowSubclass(handle_, Proc, LinkSubclassId, reinterpret_cast<DWORD_PTR>(this));
    // access_ answers WM_GETOBJECT for this label until WM_NCDESTROY disconnects it.
    access_.Bind(handle_, this);
    // Comes after WM_SETFONT, because the width is measured with the font the label returns for
    // WM_GETFONT.
    SetCaption(text);
    return true;
}

// Sent, not posted, so the parent has handled the click before Click returns.
void TLinkLabel::Click() const
{
    // As a click tells it: the window the link stands on opens it.
    ::SendMessageW(::GetParent(handle_), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(handle_), STN_CLICKED),
                   reinterpret_cast<LPARAM>(handle_));
}

ui::TAccessiblePart TLinkLabel::Part(int) const
{
    ui::TAccessiblePart part;
    part.Name = ui::GetText(handle_);
    // Value carries URL as stored, not the address WebLinkToOpen would let through.
    part.Value = URL;
    part.Role = ROLE_SYSTEM_LINK;
    part.State = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_LINKED;
    // A disabled link reports only unavailable, replacing focusable and linked.
    if (!::IsWindowEnabled(handle_)) part.State = STATE_SYSTEM_UNAVAILABLE;
    part.DefaultAction = TLanguage().Name(TLanguage::TName::OpenLink);
    ::GetClientRect(handle_, &part.Place);
    return part;
}

bool TLinkLabel::DoDefaultAction(int)
{
    // A disabled link refuses the action, matching the state Part reports.
    if (!::IsWindowEnabled(handle_)) return false;
    // After the reader's call has returned.
    ::PostMessageW(::GetParent(handle_), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(handle_), STN_CLICKED),
                   reinterpret_cast<LPARAM>(handle_));
    return true;
}

LRESULT CALLBACK TLinkLabel::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    // self is the TLinkLabel passed to SetWindowSubclass in Create.
    auto* link = reinterpret_cast<TLinkLabel*>(self);
    switch (msg) {
    case WM_GETDLGCODE: {
        // Enter opens the link; the dialog keys do everything else.
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        // Only an Enter key-down is claimed, added to the static's own answer; for every other key
        // the default answer stands, so Tab and the arrows stay with the dialog.
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            return ::DefSubclassProc(wnd, msg, wParam, lParam) | DLGC_WANTMESSAGE;
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            // Enter raises the same STN_CLICKED a mouse click does.
            link->Click();
            return 0;
        }
        break;
    // A focus change or a change of the focus cues repaints the label, so the ring drawn in
    // WM_PAINT appears or disappears.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
        ::InvalidateRect(wnd, nullptr, TRUE);
        break;
    case WM_PAINT: {
        // The text as the label draws it, and the keyboard's ring round it
        // while it has the focus (unless the focus cues are hidden, as
        // after a mouse click).
        const LRESULT result = ::DefSubclassProc(wnd, msg, wParam, lParam);
        // The ring is drawn with a window DC after the default painting has finished, so it lies
        // over the text.
        if (::GetFocus() == wnd && !(::SendMessageW(wnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
            WindowDC dc(wnd);
            RECT ring{};
            ::GetClientRect(wnd, &ring);
            ::DrawFocusRect(dc.Get(), &ring);
        }
        return result;
    }
    case WM_GETOBJECT:
        // A zero answer means the request is not for this label; it falls through to the default
        // procedure.
        if (const LRESULT answer = link->access_.Answer(wParam, lParam)) return answer;
        break;
    case WM_NCDESTROY:
        // access_ is disconnected first, then the subclass is removed; the break still passes
        // WM_NCDESTROY to DefSubclassProc below.
        link->access_.Disconnect();
        ::RemoveWindowSubclass(wnd, Proc, LinkSubclassId);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(wnd, msg, wParam, lParam);
}

void TLinkLabel::SetCaption(const std::string& text)
{
    // Before Create has made the window nothing happens.
    if (!handle_) return;
    const std::wstring wide = GbkToWide(text);
    SIZE extent{};
    {
        WindowDC dc(handle_);
        // The text is measured with the label's own font selected into a window DC.
        SelectObjectGuard select(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(handle_, WM_GETFONT, 0, 0)));
        ::GetTextExtentPoint32W(dc.Get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    }
    // The present client height is kept; only the width changes.
    RECT rc{};
    ::GetClientRect(handle_, &rc);
    // One pixel wider than the text; a positive MaxWidth caps it, and SS_ENDELLIPSIS then shortens
    // the text; text 120 wide with MaxWidth 100 gives 100.
    const int width = MaxWidth > 0 ? std::min<int>(extent.cx + 1, MaxWidth) : extent.cx + 1;
    ::SetWindowPos(handle_, nullptr, 0, 0, width, rc.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowTextW(handle_, wide.c_str());
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TLinkLabel::Open() const
{
    // The address may come from the catalog: only a web address is opened.
    const std::string link = WebLinkToOpen(URL);
    // An empty result means the address was refused and nothing opens; the root window owns
    // anything ShellExecute shows.
    if (link.empty()) return;
    ::ShellExecuteW(::GetAncestor(handle_, GA_ROOT), L"open", GbkToWide(link).c_str(), nullptr, nullptr,
                    SW_SHOWNORMAL);
}

// ---- TSheetPanel --------------------------------------------------------------

bool TSheetPanel::Create(HWND owner, HWND tabs)
{
    // Place, PaintBackground and the forwarded messages all rely on these two handles.
    owner_ = owner;
    tabs_ = tabs;
    if (!RegisterClassOnce(L"TSheetPanel", 0, nullptr, nullptr)) return false;
    // Created without WS_VISIBLE; WS_EX_CONTROLPARENT lets dialog navigation move into the panel's
    // children.
    if (!TWindow::Create(WS_EX_CONTROLPARENT, L"TSheetPanel", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                         0, 0, 0, owner))
        return false;
    // Sized at once to the tab control's display area.
    Place();
    return true;
}

void TSheetPanel::Place()
{
    // The tabs' window rectangle in owner coordinates, shrunk by TCM_ADJUSTRECT (FALSE: from
    // window to display area). The panel goes there, just after the tabs in z-order;
    // CutTabsForPages removes the tabs' display area so the panel shows through.
    RECT rc{};
    ::GetWindowRect(tabs_, &rc);
    ::MapWindowPoints(nullptr, owner_, reinterpret_cast<POINT*>(&rc), 2);
    ::SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
    ::SetWindowPos(hwnd_, tabs_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOACTIVATE);
}

// Leaves the tab control only the part outside its display area: its client area minus the display
// rectangle.
void CutTabsForPages(HWND tabs)
{
    RECT all{};
    ::GetClientRect(tabs, &all);
    RECT display = all;
    ::SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    // shape passes to the window when SetWindowRgn succeeds; hole is freed when its scope ends.
    HRGN shape = ::CreateRectRgnIndirect(&all);
    ScopedRegion hole(::CreateRectRgnIndirect(&display));
    ::CombineRgn(shape, shape, hole.Get(), RGN_DIFF);
    // The window owns the region from here on.
    if (!::SetWindowRgn(tabs, shape, TRUE)) ::DeleteObject(shape);
}

void TSheetPanel::PaintBackground(HDC dc)
{
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // Themed: the tab pane is drawn in the panel's coordinates and clipped to its client area.
    // Unthemed, or when no theme data opens: the button face colour.
    if (::IsAppThemed()) {
        if (const HTHEME theme = ::OpenThemeData(tabs_, L"TAB")) {
            // The pane as the tab control draws it, so the page blends in.
            RECT pane{};
            ::GetClientRect(tabs_, &pane);
            ::MapWindowPoints(tabs_, hwnd_, reinterpret_cast<POINT*>(&pane), 2);
            ::DrawThemeBackground(theme, dc, TABP_PANE, 0, &pane, &client);
            ::CloseThemeData(theme);
            return;
        }
    }
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
}

// Shifts the viewport so that painting the whole background puts the part behind child at dc's
// origin, then restores the old origin.
void TSheetPanel::PaintBehind(HWND child, HDC dc)
{
    RECT place{};
    ::GetWindowRect(child, &place);
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&place), 2);
    POINT origin{};
    ::OffsetViewportOrgEx(dc, -place.left, -place.top, &origin);
    PaintBackground(dc);
    ::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

LRESULT TSheetPanel::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wParam));
        // Nonzero tells Windows the background has been erased.
        return 1;
    case WM_PRINTCLIENT:
        PaintBackground(reinterpret_cast<HDC>(wParam));
        return 0;
    // The owner sees the message first so it can set colours, but its brush is ignored. The page's
    // background is painted under the child's rectangle, and the null brush keeps the control from
    // filling over it.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        // Labels and buttons stand on the page: its background first, their
        // text over it.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SendMessageW(owner_, msg, wParam, lParam);
        PaintBehind(reinterpret_cast<HWND>(lParam), dc);
        ::SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CONTEXTMENU:
        // Commands, notifications and context menus from the page's controls are handled by the
        // owner, and its answer is returned.
        return ::SendMessageW(owner_, msg, wParam, lParam);
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

// ---- TRadioGroup ----------------------------------------------------------------

bool TRadioGroup::Create(HWND parent, const std::string& caption, int x, int y, int width, int height, HFONT font)
{
    font_ = font;
    width_ = width;
    height_ = height;
    // COLOR_BTNFACE + 1 is the Win32 form for a system colour used as a class brush.
    if (!RegisterClassOnce(L"TRadioGroup", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) return false;
    if (!TWindow::Create(WS_EX_CONTROLPARENT, L"TRadioGroup", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y,
                         width, height, parent))
        return false;
    // The group box covers the whole container; the buttons are its siblings, not its children.
    group_ = ::CreateWindowExW(0, L"BUTTON", GbkToWide(caption).c_str(), WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0,
                               width, height, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(group_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return group_ != nullptr;
}

void TRadioGroup::Clear()
{
    for (HWND button : buttons_) ::DestroyWindow(button);
    buttons_.clear();
    items_.clear();
    // After Clear no item is chosen.
    itemIndex_ = -1;
}

void TRadioGroup::Add(const std::string& text)
{
    // Only the first button starts the group and is the tab stop, so the arrow keys move among all
    // the buttons after it.
    const bool first = buttons_.empty();
    // The caption's font: it follows the window to another DPI.
    if (const HFONT current = reinterpret_cast<HFONT>(::SendMessageW(group_, WM_GETFONT, 0, 0))) font_ = current;
    HWND button = ::CreateWindowExW(0, L"BUTTON", GbkToWide(text).c_str(),
                                    WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0),
                                    0, 0, 0, 0, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // After the items before it, which the arrow keys follow, and above
    // the group box, which would otherwise paint over it.
    ::SetWindowPos(button, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(group_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // buttons_ and items_ stay parallel: index i names both the button and its text.
    buttons_.push_back(button);
    items_.push_back(text);
    Arrange();
}

void TRadioGroup::SetItemIndex(int index)
{
    // Anything out of range, -1 included, unchecks every button; 5 with 3 items gives -1. OnClick
    // is not called.
    itemIndex_ = index >= 0 && index < Count() ? index : -1;
    for (int i = 0; i < Count(); ++i)
        ::SendMessageW(buttons_[static_cast<size_t>(i)], BM_SETCHECK, i == itemIndex_ ? BST_CHECKED : BST_UNCHECKED,
                       0);
}

void TRadioGroup::SetLayout(int columns, int height)
{
    // At least one column, so Arrange never divides by zero.
    columns_ = std::max(1, columns);
    height_ = height;
    ::SetWindowPos(hwnd_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(group_, HWND_BOTTOM, 0, 0, width_, height_, SWP_NOACTIVATE);
    Arrange();
}

void TRadioGroup::Arrange()
{
    // With no buttons nothing is placed; this also keeps perColumn from being zero below.
    if (buttons_.empty()) return;
    // Items fill the columns top to bottom, one column after the other, and
    // share the height below the caption evenly.
    TEXTMETRICW metrics{};
    {
        WindowDC dc(hwnd_);
        SelectObjectGuard select(dc.Get(), font_);
        ::GetTextMetricsW(dc.Get(), &metrics);
    }
    const auto px = [this](int value) { return ui::Scale(value, dpi_); };
    // Rounded up: 5 items in 2 columns gives 3 per column.
    const int perColumn = (Count() + columns_ - 1) / columns_;
    // Ten scaled pixels of border are kept out of the width before it is shared among the columns.
    const int buttonWidth = (width_ - px(10)) / columns_;
    const int room = height_ - metrics.tmHeight - px(5);
    const int buttonHeight = room / perColumn;
    // The leftover pixels are split above the items to centre them. tmHeight 16, height 100 and 3
    // per column at 96 DPI give room 79, buttonHeight 26, remainder 1 and topMargin 17.
    const int topMargin = metrics.tmHeight + px(1) + (room % perColumn) / 2;
    // Item i goes to column i / perColumn and row i % perColumn, 8 scaled pixels from the left.
    for (int i = 0; i < Count(); ++i) {
        ::SetWindowPos(buttons_[static_cast<size_t>(i)], nullptr, (i / perColumn) * buttonWidth + px(8),
                       (i % perColumn) * buttonHeight + topMargin, buttonWidth, buttonHeight,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TRadioGroup::ButtonClicked(HWND button)
{
    const auto it = std::find(buttons_.begin(), buttons_.end(), button);
    // A click from a window not in buttons_ is ignored.
    if (it == buttons_.end()) return;
    const int index = static_cast<int>(it - buttons_.begin());
    // Only a change of choice counts as a click, as in a classic radio group.
    if (index == itemIndex_) return;
    // SetItemIndex checks the clicked button and unchecks the rest before OnClick runs.
    SetItemIndex(index);
    if (OnClick) OnClick();
}

LRESULT TRadioGroup::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SIZE:
        // Moved to a monitor of another DPI: the items follow the new size
        // and the caption's font.
        if (const HFONT current = reinterpret_cast<HFONT>(::SendMessageW(group_, WM_GETFONT, 0, 0))) font_ = current;
        // The new client width and height.
        width_ = LOWORD(lParam);
        height_ = HIWORD(lParam);
        ::SetWindowPos(group_, HWND_BOTTOM, 0, 0, width_, height_, SWP_NOACTIVATE);
        Arrange();
        return 0;
    case WM_COMMAND:
        // Clicks from the buttons; other commands are dropped.
        if (HIWORD(wParam) == BN_CLICKED) ButtonClicked(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
        // The buttons and the group box paint on the button face colour, the container's class
        // brush.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

// ---- TPictureBox ----------------------------------------------------------------

bool TPictureBox::Create(HWND parent, int x, int y, int width, int height, const std::string& hint)
{
    width_ = width;
    height_ = height;
    if (!RegisterClassOnce(L"TPictureBox", 0, nullptr, nullptr)) return false;
    if (!TWindow::Create(0, L"TPictureBox", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width, height,
                         parent))
        return false;
    // A tooltip owned by the box. TTF_SUBCLASS lets it watch the box's mouse messages itself, and
    // TTF_IDISHWND makes uId the box's handle, so the hint covers the whole box.
    hint_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    // Kept for Part, which reports it as the description.
    hintText_ = hint;
    access_.Bind(hwnd_, this);
    if (hint_) {
        const std::wstring text = GbkToWide(hint);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
        tool.hwnd = hwnd_;
        tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
        tool.lpszText = const_cast<wchar_t*>(text.c_str());
        ::SendMessageW(hint_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // True even when the tooltip could not be made.
    return true;
}

bool TPictureBox::LoadFile(const std::string& path)
{
    // The old picture is dropped before loading, so any failure below leaves the box blank.
    picture_.Reset();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
    if (!EnsureGdiplus()) return false;
    // The file is read and let go at once, so the worker may replace it.
    Gdiplus::Bitmap source(GbkToWide(path).c_str());
    // Unreadable files and images with no width or height fail.
    if (source.GetLastStatus() != Gdiplus::Ok || source.GetWidth() == 0 || source.GetHeight() == 0) return false;
    const SIZE fitted = FitSize(static_cast<int>(source.GetWidth()), static_cast<int>(source.GetHeight()),
                                width_, height_);
    WindowDC screen(hwnd_);
    ScopedBitmap target(::CreateCompatibleBitmap(screen.Get(), width_, height_));
    ScopedDC dc(::CreateCompatibleDC(screen.Get()));
    if (!target || !dc) return false;
    {
        SelectObjectGuard select(dc.Get(), target.Get());
        // White margins around the centred image.
        const RECT all{0, 0, width_, height_};
        ::FillRect(dc.Get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        Gdiplus::Graphics g(dc.Get());
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        // Clamped edges: no half-transparent seam along the border.
        Gdiplus::ImageAttributes clamp;
        clamp.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        // Centred, with the leftover split evenly: an image fitted to 150 in a box 200 wide starts
        // at x 25.
        const Gdiplus::Rect place((width_ - fitted.cx) / 2, (height_ - fitted.cy) / 2, fitted.cx, fitted.cy);
        // If drawing fails, the new bitmap is freed with its scope and the box stays blank.
        if (g.DrawImage(&source, place, 0, 0, static_cast<INT>(source.GetWidth()),
                        static_cast<INT>(source.GetHeight()), Gdiplus::UnitPixel, &clamp) != Gdiplus::Ok)
            return false;
    }
    // Only a complete picture is kept; the paint requested at the start shows it.
    picture_ = std::move(target);
    return true;
}

void TPictureBox::Clear()
{
    picture_.Reset();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
}

ui::TAccessiblePart TPictureBox::Part(int) const
{
    ui::TAccessiblePart part;
    part.Name = Name;
    part.Description = hintText_;
    part.Role = ROLE_SYSTEM_GRAPHIC;
    part.State = STATE_SYSTEM_READONLY;
    // A default action is offered only when OnClick is set.
    if (OnClick) part.DefaultAction = TLanguage().Name(TLanguage::TName::PlayFullScreen);
    ::GetClientRect(hwnd_, &part.Place);
    return part;
}

bool TPictureBox::DoDefaultAction(int)
{
    // Posted, so OnClick runs after the accessibility call returns, through the same branch as a
    // mouse release.
    if (!OnClick) return false;
    ::PostMessageW(hwnd_, WM_PARTACTION, 0, 0);
    return true;
}

COLORREF TPictureBox::PixelAt(int x, int y) const
{
    // Without a picture the answer is white.
    if (!picture_) return RGB(255, 255, 255);
    WindowDC screen(nullptr);
    ScopedDC dc(::CreateCompatibleDC(screen.Get()));
    SelectObjectGuard select(dc.Get(), picture_.Get());
    // x and y are client pixels of the box; a point outside the bitmap gives GetPixel's
    // CLR_INVALID.
    return ::GetPixel(dc.Get(), x, y);
}

LRESULT TPictureBox::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SIZE:
        // A new size (another DPI) needs the picture fitted anew: the owner
        // loads it again.
        if (LOWORD(lParam) != width_ || HIWORD(lParam) != height_) {
            width_ = LOWORD(lParam);
            height_ = HIWORD(lParam);
            // Dropped only when the size really changes; the box paints blank until the owner
            // loads the file again.
            picture_.Reset();
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = ::BeginPaint(hwnd_, &ps);
        const RECT all{0, 0, width_, height_};
        // The stored bitmap is exactly the box's size, so one copy at (0, 0) covers it.
        if (picture_) {
            ScopedDC source(::CreateCompatibleDC(dc));
            SelectObjectGuard select(source.Get(), picture_.Get());
            ::BitBlt(dc, 0, 0, width_, height_, source.Get(), 0, 0, SRCCOPY);
        } else {
            ::FillRect(dc, &all, ui::HighContrast() ? ::GetSysColorBrush(COLOR_WINDOW)
                                                    : static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        }
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Erasing is skipped because WM_PAINT covers every pixel either way.
        return 1;
    // Hand cursor over the whole box, whether OnClick is set or not.
    case WM_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    case WM_LBUTTONUP:
    // A mouse release and the accessible action both end in OnClick.
    case WM_PARTACTION:
        if (OnClick) OnClick();
        return 0;
    case WM_GETOBJECT:
        if (const LRESULT answer = access_.Answer(wParam, lParam)) return answer;
        break;
    case WM_DESTROY:
        // Disconnected on WM_DESTROY; the default handling follows.
        access_.Disconnect();
        break;
    default:
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}

// ---- State pictures and the progress cell ------------------------------------------

HIMAGELIST CreateStateImages(int dpi, bool highContrast)
{
    // The state picture's scaled size, an 11-pixel box and a one-pixel gap at dpi.
    const int width = ui::Scale(StateImageWidth, dpi), height = ui::Scale(StateImageHeight, dpi);
    const int box = ui::Scale(11, dpi), gap = ui::Scale(1, dpi);
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 4, 0);
    if (!list) return nullptr;
    WindowDC screen(nullptr);
    ScopedDC dc(::CreateCompatibleDC(screen.Get()));
    // Left box: download; right box: wallpaper list. Both, download only,
    // wallpaper list only, neither.
    static const bool boxes[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& state : boxes) {
        ScopedBitmap picture(::CreateCompatibleBitmap(screen.Get(), width, height));
        {
            SelectObjectGuard select(dc.Get(), picture.Get());
            ScopedBrush key(::CreateSolidBrush(StateKey));
            const RECT all{0, 0, width, height};
            ::FillRect(dc.Get(), &all, key.Get());
            // Both boxes are centred vertically; the left one starts at gap, the right one at half
            // the width plus gap.
            const int top = (height - box) / 2;
            DrawCheckBox(dc.Get(), gap, top, box, state[0], highContrast);
            DrawCheckBox(dc.Get(), width / 2 + gap, top, box, state[1], highContrast);
        }
        // Added after the inner scope has taken the bitmap out of dc; StateKey pixels become the
        // mask, and picture is freed once the list holds its copy.
        ImageList_AddMasked(list, picture.Get(), StateKey);
    }
    // The caller owns the list.
    return list;
}

TCellColours CellColours(bool highContrast, bool selected)
{
    // Without high contrast, white and fixed colours whether the row is selected or not. Under
    // high contrast, the system's highlight colours for a selected row and its window colours
    // otherwise.
    if (!highContrast) return TCellColours{RGB(255, 255, 255), CellTextColour, BarColour, BarColour};
    if (selected)
        return TCellColours{::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_HIGHLIGHTTEXT),
                            ::GetSysColor(COLOR_HIGHLIGHTTEXT), ::GetSysColor(COLOR_HIGHLIGHTTEXT)};
    return TCellColours{::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT), ::GetSysColor(COLOR_WINDOWTEXT),
                        ::GetSysColor(COLOR_HIGHLIGHT)};
}

void DrawProgressCell(HDC dc, int dpi, int x0, int w1, int top, int rowHeight, bool marked, int total, int done,
                      const TCellColours& colours)
{
    const auto px = [dpi](int value) { return ui::Scale(value, dpi); };
    const int t = top;
    ScopedBrush back(::CreateSolidBrush(colours.Back));
    // The whole cell first: the list does not draw it.
    const RECT cell{x0, t, x0 + w1 - 1, t + rowHeight - 1};
    ::FillRect(dc, &cell, back.Get());
    ::SetTextColor(dc, colours.Text);
    ::SetBkMode(dc, TRANSPARENT);
    // An unmarked row shows only a fixed word at a scaled offset of (10, 3).
    if (!marked) {
        ::TextOutW(dc, x0 + px(10), t + px(3), L"下载", 2);
        return;
    }
    // Marked but with no total yet (0 or less): only the background; this also keeps total from
    // being a divisor below.
    if (total <= 0) return;   // blank: nothing to show yet

    ScopedBrush silver(::CreateSolidBrush(colours.Fill));
    // A strip 15 scaled pixels tall behind the bar, cleared to the background.
    const RECT behind{x0 + 1, t, x0 + w1, t + px(15)};
    ::FillRect(dc, &behind, back.Get());
    {
        // The frame is outlined with the Frame pen and filled with the background brush.
        Scoped<GdiTraits<HPEN>> pen(::CreatePen(PS_SOLID, 1, colours.Frame));
        SelectObjectGuard selectPen(dc, pen.Get());
        SelectObjectGuard selectBrush(dc, back.Get());
        ::Rectangle(dc, x0 + 1, t + px(6), x0 + w1, t + px(14));
    }
    if (done > 0) {
        // The bar's right edge is w1 * done / total, computed in 64 bits so the product cannot
        // overflow; w1 80, done 3, total 4 ends it at x0 + 60.
        const RECT bar{x0 + 2, t + px(6) + 1, x0 + static_cast<int>(static_cast<long long>(w1) * done / total),
                       t + px(14) - 1};
        ::FillRect(dc, &bar, silver.Get());
    }
    // The count is shown only while unfinished; a full bar shows no text.
    if (done < total) {
        // Shown as "done/total", centred across the cell.
        const std::wstring text = std::to_wstring(done) + L"/" + std::to_wstring(total);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        ::TextOutW(dc, x0 + 2 + (w1 - extent.cx) / 2, t + px(4), text.c_str(), static_cast<int>(text.size()));
    }
}
