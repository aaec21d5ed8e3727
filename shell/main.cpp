// The main window: creation, layout, the window procedure, the buttons of
// the pages and the bottom bar, the advertisement line and the context
// menu. The lists are in MainLists.cpp, the right panel in MainPanel.cpp.
#include "shell/main.h"

#include "core/MeetingPlace.h"
#include "core/Language.h"
#include "core/MyFunc.h"
#include "core/Protocol.h"
#include "core/TextCodec.h"
#include "core/WallAds.h"
#include "core/comm.h"
#include "shell/DialogLauncher.h"
#include "ui/Contrast.h"

#include <commdlg.h>
#include <shellapi.h>
#include <algorithm>
#include <random>

TFmMain* FmMain = nullptr;

namespace {

// Used by ApplyContrast with EnumChildWindows; returning TRUE keeps the enumeration going over
// every child.
BOOL CALLBACK TellColours(HWND child, LPARAM)
{
    ::SendMessageW(child, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

constexpr const char* Caption = "Tessaly v2011c.12rc9";
// Shown by ShowAd, linked to the vendor site, when there is no ad at AdIndex.
constexpr const char* DefaultAd = "领先的桌面壁纸管理工具：Tessaly";
// The vendor's web site as the links that name it show it.
constexpr const char* VendorSiteName = "桌面背景图片库";

// Id of the ad rotation timer, checked by WM_TIMER in HandleMessage.
constexpr UINT_PTR TimerAd = 1;

// Layout, in client pixels at 96 DPI (TFmMain::S scales them).
constexpr int Margin = 8;
constexpr int PageWidth = 431;
constexpr int BottomBar = 44;
constexpr int ButtonHeight = 26;
// The right panel starts 8 pixels past the page control: 8 + 431 + 8 = 447 at 96 DPI.
constexpr int PanelLeft = Margin + PageWidth + 8;
constexpr int RemarkWidth = 254;
// The remark box, 254 by 82. PutCounts aligns to its left edge and PutURL to its right edge.
constexpr int RemarkHeight = 82;
constexpr int RdgSizeWidth = 259;
// A line of text in the window's 9-point fonts, with room for the
// underline of a link.
constexpr int LineHeight = 18;

// Opens the dialog for .tsl files with multiple selection. The 64K-character buffer gets the
// folder and names as null-separated strings for ChosenFiles. Cancel or any dialog failure gives
// an empty list.
std::vector<std::string> AskForGuideFiles(HWND owner)
{
    std::wstring result(64 * 1024, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    // Filter strings are null-separated, and the literal's own terminator supplies the second null
    // that ends the list.
    dialog.lpstrFilter = L"Tsl files (*.tsl)\0*.tsl\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = result.data();
    dialog.nMaxFile = static_cast<DWORD>(result.size());
    dialog.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_HIDEREADONLY;
    if (!::GetOpenFileNameW(&dialog)) return {};
    return ChosenFiles(result.c_str());
}

// Width of a line of text in the font.
int TextWidth(HWND wnd, HFONT font, const char* text)
{
    const std::wstring wide = GbkToWide(text);
    WindowDC dc(wnd);
    SelectObjectGuard select(dc.Get(), font);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc.Get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    return extent.cx + 1;
}

} // namespace

// ---- Free helpers ----------------------------------------------------------------

std::string WebDownloadCommand(const std::vector<std::string>& paths)
{
    // One command: the WebDownload message with an empty argument, then each path followed by
    // CRLF. Paths a and b give the prefix plus "a\r\nb\r\n", and an empty list gives the bare
    // prefix.
    std::string command = msg::With(msg::WebDownload, "");
    for (const std::string& path : paths) {
        command += path;
        command += "\r\n";
    }
    return command;
}

// Splits the dialog result, a run of null-terminated strings ended by an empty one. A single
// string is a full path. With more, the first is the folder and each later one a name joined to
// it, with a backslash added only if it is missing. "C:\d", "a", "b" gives "C:\d\a" and "C:\d\b".
// A null or empty result gives no files.
std::vector<std::string> ChosenFiles(const wchar_t* result)
{
    std::vector<std::wstring> parts;
    for (const wchar_t* p = result; p && *p; p += wcslen(p) + 1) parts.emplace_back(p);
    std::vector<std::string> files;
    if (parts.size() == 1) {
        files.push_back(WideToGbk(parts[0]));
        return files;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        std::wstring path = parts[0];
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        files.push_back(WideToGbk(path + parts[i]));
    }
    return files;
}

// ---- Creation ----------------------------------------------------------------------

void TFmMain::OpenOrRestore()
{
    // A shown window is restored if it is minimised and brought forward. Otherwise Make hands back
    // the hidden window or a new one, and that window is shown.
    if (IsFormShown("TFmMain") && FmMain && FmMain->Handle()) {
        if (::IsIconic(FmMain->Handle())) ::ShowWindow(FmMain->Handle(), SW_RESTORE);
        ::SetForegroundWindow(FmMain->Handle());
        return;
    }
    if (TFmMain* window = Make()) ::ShowWindow(window->Handle(), SW_SHOWNORMAL);
}

TFmMain* TFmMain::Make()
{
    // A window that exists but is not shown is used again: never two.
    if (FmMain && FmMain->Handle()) return FmMain;
    auto* window = new TFmMain;
    if (!window->Create()) {
        // A half-made window frees itself on destruction.
        if (window->Handle()) ::DestroyWindow(window->Handle());
        else delete window;
        return nullptr;
    }
    // Create stores the new window in FmMain on success, so this is the same object as window.
    return FmMain;
}

bool TFmMain::Create()
{
    if (!RegisterClassOnce(L"TFmMain", 0, ::LoadIconW(::GetModuleHandleW(nullptr), L"MAINICON"),
                           reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
        return false;
    RECT desktop{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    // Laid out for the primary monitor's DPI, where it opens; it scales on
    // if it is elsewhere (WM_DPICHANGED).
    const int dpi = ui::SystemDpi();
    const int width = ui::Scale(Width, dpi), height = ui::Scale(Height, dpi);
    // Centred in the work area: for a 1000-wide window in a 1920-wide work area starting at 0, x =
    // (1920 - 1000) / 2 = 460.
    const int x = desktop.left + (desktop.right - desktop.left - width) / 2;
    const int y = desktop.top + (desktop.bottom - desktop.top - height) / 2;
    // Minimise and close only. Its own task-bar button, shown while it is
    // open: without this window the program lives on the desktop bar.
    if (!TWindow::Create(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, L"TFmMain", GbkToWide(Caption).c_str(),
                         WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x, y, width,
                         height, nullptr))
        return false;
    FmMain = this;
    // When the window ends up with another DPI than the system one used above, it is resized
    // through S.
    if (dpi_ != dpi)
        ::SetWindowPos(hwnd_, nullptr, 0, 0, S(Width), S(Height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read before CreateComponents because the state images are drawn for this setting.
    highContrast_ = ui::HighContrast();
    CreateComponents();
    // FormCreate comes last because RefreshLists fills the lists that CreateComponents made.
    FormCreate();
    return true;
}

void TFmMain::FormCreate()
{
    const int ads = MainSetupFiles ? MainSetupFiles->Ads.Count() : 0;
    if (ads > 0) {
        // Seeded from the tick count, rotation starts at a random ad: with 5 ads, AdIndex is
        // random() % 5, from 0 to 4.
        std::minstd_rand random(::GetTickCount());
        AdIndex = static_cast<int>(random() % static_cast<unsigned>(ads));
    } else {
        AdIndex = 0;
    }
    RefreshLists();
}

void TFmMain::CreateComponents()
{
    font_.Reset(ui::CreateUiFont({L"宋体", L"SimSun", L"Microsoft YaHei", L"微软雅黑", L"WenQuanYi Micro Hei"}, 9, dpi_));
    listFont_.Reset(ui::CreateUiFont({L"新宋体", L"NSimSun", L"宋体", L"SimSun", L"Microsoft YaHei",
                                  L"WenQuanYi Micro Hei"}, 9, dpi_));
    captionFont_.Reset(ui::CreateUiFont({L"新宋体", L"NSimSun", L"宋体", L"SimSun", L"Microsoft YaHei",
                                     L"WenQuanYi Micro Hei"}, 9, dpi_, true));
    remarkFont_.Reset(ui::CreateUiFont({L"仿宋_GB2312", L"仿宋", L"FangSong", L"宋体", L"SimSun", L"Microsoft YaHei",
                                    L"WenQuanYi Micro Hei"}, 9, dpi_));
    countsFont_.Reset(ui::CreateUiFont({L"宋体", L"SimSun", L"Microsoft YaHei", L"WenQuanYi Micro Hei"}, 9, dpi_, true));
    linkFont_.Reset(ui::CreateUiFont({L"宋体", L"SimSun", L"Microsoft YaHei", L"WenQuanYi Micro Hei"}, 9, dpi_, false, true));
    imageList_ = CreateStateImages(dpi_, highContrast_);

    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // The tab control fills the left column from the top margin down to the bottom bar. The page
    // panels are separate windows over it.
    PageMain = ::CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, S(Margin),
                                 S(Margin), S(PageWidth), client.bottom - S(Margin) - S(BottomBar), hwnd_, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(PageMain, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    // Tabs are appended at the current count, so they take indices 0 and 1 in this order;
    // ActivePage compares the tab index with SheetDownload.
    for (const char* title : {"最新更新", "我的下载"}) {
        std::wstring text = GbkToWide(title);
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = text.data();
        ::SendMessageW(PageMain, TCM_INSERTITEMW, ::SendMessageW(PageMain, TCM_GETITEMCOUNT, 0, 0),
                       reinterpret_cast<LPARAM>(&tab));
    }
    SheetNewPanel.Create(hwnd_, PageMain);
    SheetDownloadPanel.Create(hwnd_, PageMain);
    CreateSheetNew();
    CreateSheetDownload();
    CreateRightPanel();
    CreateBottomBar();
    // Runs once every page exists; OnDpiChanged repeats it at each DPI change.
    CutTabsForPages(PageMain);
    // "最新更新" is the page shown first.
    ::SendMessageW(PageMain, TCM_SETCURSEL, SheetNew, 0);
    ::ShowWindow(SheetNewPanel.Handle(), SW_SHOW);
}

HWND TFmMain::CreateButton(HWND parent, const char* caption, int x, int y, int width, int height)
{
    HWND button = ::CreateWindowExW(0, L"BUTTON", GbkToWide(caption).c_str(),
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON, x, y,
                                    width, height, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    return button;
}

// SS_NOPREFIX shows an '&' in subject text as itself rather than as a mnemonic. Callers add
// alignment or ellipsis styles.
HWND TFmMain::CreateLabel(HWND parent, const char* caption, int x, int y, int width, int height, DWORD style)
{
    HWND label = ::CreateWindowExW(0, L"STATIC", GbkToWide(caption).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOPREFIX | style, x, y, width,
                                   height, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    return label;
}

void TFmMain::CreateSheetNew()
{
    const HWND page = SheetNewPanel.Handle();
    RECT rc{};
    ::GetClientRect(page, &rc);
    // Sized to its text so the link can start 4 pixels after it.
    const int labelWidth = TextWidth(page, font_.Get(), "最新更新来自:");
    Label1 = CreateLabel(page, "最新更新来自:", S(6), S(8), labelWidth, S(LineHeight));
    PutLumbra.Create(page, S(6) + labelWidth + S(4), S(8), S(LineHeight), linkFont_.Get(), VendorSiteName);
    PutLumbra.URL = VendorSiteURL;
    // Full page width, between the 30-pixel header row and the 42-pixel strip for the buttons.
    ListTitle = CreateList(page, 0, S(30), rc.right, rc.bottom - S(30) - S(42));
    BtnCategory = CreateButton(page, "最新更新下载类别预设(&G)", S(6), rc.bottom - S(34), S(176), S(ButtonHeight));
    // Right-aligned 6 pixels from the page's edge.
    BtnCheckNew = CreateButton(page, "检查最新更新(&U)", rc.right - S(6) - S(124), rc.bottom - S(34), S(124),
                               S(ButtonHeight));
}

void TFmMain::CreateSheetDownload()
{
    const HWND page = SheetDownloadPanel.Handle();
    RECT rc{};
    ::GetClientRect(page, &rc);
    int x = S(6);
    const int goWidth = TextWidth(page, font_.Get(), "请到");
    Label2 = CreateLabel(page, "请到", x, S(8), goWidth, S(LineHeight));
    x += goWidth + S(2);
    SelfSuiURLLabel2.Create(page, x, S(8), S(LineHeight), linkFont_.Get(), VendorSiteName);
    SelfSuiURLLabel2.URL = VendorSiteURL;
    RECT link{};
    ::GetWindowRect(SelfSuiURLLabel2.Handle(), &link);
    // x moves on by whatever width the link window took, so the next label follows it.
    x += link.right - link.left + S(2);
    Label3 = CreateLabel(page, "挑选您喜欢的图片专辑进行下载", x, S(8),
                         TextWidth(page, font_.Get(), "挑选您喜欢的图片专辑进行下载"), S(LineHeight));
    ListDownloadSubject = CreateList(page, 0, S(30), rc.right, rc.bottom - S(30) - S(42));
    BtnOpenTsl = CreateButton(page, "打开下载导引文件(&O)", rc.right - S(6) - S(148), rc.bottom - S(34), S(148),
                              S(ButtonHeight));
}

void TFmMain::CreateRightPanel()
{
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // The panel runs from PanelLeft to the right margin, and its parts are centred on the middle
    // of that span.
    const int width = client.right - S(Margin) - S(PanelLeft);
    const int centre = S(PanelLeft) + width / 2;
    PutTitleCaption = CreateLabel(hwnd_, "", S(PanelLeft), S(22), width, S(LineHeight + 4), SS_CENTER | SS_ENDELLIPSIS);
    ::SendMessageW(PutTitleCaption, WM_SETFONT, reinterpret_cast<WPARAM>(captionFont_.Get()), FALSE);
    // A 160 by 120 preview, centred; clicking it plays the pictures full-screen.
    ImgTitle.Create(hwnd_, centre - S(80), S(48), S(160), S(120), "点击可全屏播放");
    ImgTitle.Name = TLanguage().Name(TLanguage::TName::Preview);
    ImgTitle.OnClick = [this] { BtnPreviewClick(); };
    PutTitleRemark = CreateLabel(hwnd_, "", centre - S(RemarkWidth) / 2, S(182), S(RemarkWidth), S(RemarkHeight),
                                 SS_LEFT | SS_EDITCONTROL);
    ::SendMessageW(PutTitleRemark, WM_SETFONT, reinterpret_cast<WPARAM>(remarkFont_.Get()), FALSE);
    PutCounts = CreateLabel(hwnd_, "图片总数：", centre - S(RemarkWidth) / 2, S(272), S(150), S(LineHeight));
    ::SendMessageW(PutCounts, WM_SETFONT, reinterpret_cast<WPARAM>(countsFont_.Get()), FALSE);
    const int moreWidth = TextWidth(hwnd_, linkFont_.Get(), "更多介绍");
    // Right-aligned to the remark box's right edge by the link text's own width.
    PutURL.Create(hwnd_, centre + S(RemarkWidth) / 2 - moreWidth, S(272), S(LineHeight), linkFont_.Get(), "更多介绍");
    BtnPreview = CreateButton(hwnd_, "全屏播放(&P)", centre - S(50), S(298), S(100), S(28));
    // Created 65 high; LayoutRdgSize resizes it to the item count.
    RdgSize.Create(hwnd_, "分辨率(&R)", centre - S(RdgSizeWidth) / 2, S(340), S(RdgSizeWidth), S(65), font_.Get());
}

void TFmMain::CreateBottomBar()
{
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // Buttons sit centred in the bottom bar: (44 - 26) / 2 = 9 pixels below its top at 96 DPI.
    const int y = client.bottom - S(BottomBar) + S(BottomBar - ButtonHeight) / 2;
    BtnWallPaperList = CreateButton(hwnd_, "当前壁纸(&L)", S(Margin), y, S(88), S(ButtonHeight));
    BtnSetup = CreateButton(hwnd_, "设置(&S)", S(Margin + 96), y, S(72), S(ButtonHeight));
    const int adLeft = S(Margin + 96 + 72 + 20);
    const int exitLeft = client.right - S(Margin + 80);
    // The ad may use the space between the setup button plus 20 and the exit button minus 20.
    PutAd.MaxWidth = exitLeft - S(20) - adLeft;
    PutAd.Create(hwnd_, adLeft, y + S(ButtonHeight - LineHeight) / 2, S(LineHeight), linkFont_.Get(), VendorSiteName);
    PutAd.URL = VendorSiteURL;
    BtnExit = CreateButton(hwnd_, "关闭(&C)", exitLeft, y, S(80), S(ButtonHeight));
}

// ---- Closing -------------------------------------------------------------------------

void TFmMain::FormClose()
{
    // Runs on WM_DESTROY; the ad timer stops first so no tick reaches a closing window.
    StopTimerAd();
    // The lists go after this; what they tell on the way is not shown, and
    // their rows may point at records that are already freed.
    selectHandlers_ = false;
    closing_ = true;
}

void TFmMain::OnDpiChanged(int fromDpi, int toDpi)
{
    TWindow::OnDpiChanged(fromDpi, toDpi);
    // dpi_ takes the new value before the images are drawn and ShowSubject lays out the panel.
    dpi_ = toDpi;
    // What the generic rule cannot scale: the hole the pages show through,
    // the state pictures, drawn anew at the new size, the columns, and the
    // panel with its preview.
    CutTabsForPages(PageMain);
    if (HIMAGELIST fresh = CreateStateImages(dpi_, highContrast_)) {
        for (HWND list : {ListTitle, ListDownloadSubject}) {
            ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(fresh));
            ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, ::MulDiv(static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0)), toDpi, fromDpi));
            ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, ::MulDiv(static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0)), toDpi, fromDpi));
        }
        // The old images are destroyed only after both lists hold the new ones. If creation fails,
        // the old images stay.
        if (imageList_) ImageList_Destroy(imageList_);
        imageList_ = fresh;
    }
    const HWND list = ActiveList();
    const int item = SelectedItem(list);
    // The panel is rebuilt for the selection so the preview and the radio layout follow the new
    // scale.
    if (item >= 0) ShowSubject(list, item);
}

// Clears FmMain first so the next OpenOrRestore makes a fresh window. Nothing of the object may be
// used after delete this.
void TFmMain::OnFinalDestroy()
{
    // The window frees itself when it is closed.
    if (FmMain == this) FmMain = nullptr;
    if (imageList_) ImageList_Destroy(imageList_);
    delete this;
}

// Both the exit button and WM_CLOSE come here; WM_DESTROY then runs FormClose.
void TFmMain::BtnExitClick()
{
    ::DestroyWindow(hwnd_);
}

// ---- Pages -------------------------------------------------------------------------------

int TFmMain::ActivePage() const
{
    // Any tab index other than SheetDownload, including -1 for none, counts as SheetNew.
    return static_cast<int>(::SendMessageW(PageMain, TCM_GETCURSEL, 0, 0)) == SheetDownload ? SheetDownload
                                                                                               : SheetNew;
}

void TFmMain::SetActivePage(int sheet)
{
    ::SendMessageW(PageMain, TCM_SETCURSEL, sheet, 0);
    PageMainChange();
}

HWND TFmMain::ActiveList() const
{
    return ActivePage() == SheetDownload ? ListDownloadSubject : ListTitle;
}

char TFmMain::ListKind() const
{
    // '1' for the new-updates page and '2' for downloads; RdgSizeClick uses it to find the paper
    // entry.
    return ActivePage() == SheetDownload ? '2' : '1';
}

void TFmMain::PageMainChange()
{
    const bool downloads = ActivePage() == SheetDownload;
    ::ShowWindow(SheetDownloadPanel.Handle(), downloads ? SW_SHOW : SW_HIDE);
    ::ShowWindow(SheetNewPanel.Handle(), downloads ? SW_HIDE : SW_SHOW);
    const HWND list = ActiveList();
    // Focus left on the page that went away goes to the list in front.
    const HWND hidden = downloads ? SheetNewPanel.Handle() : SheetDownloadPanel.Handle();
    if (const HWND focus = ::GetFocus(); focus && ::IsChild(hidden, focus)) ::SetFocus(list);
    ShowSubject(list, SelectedItem(list));
}

void TFmMain::SwitchPage()
{
    const HWND focus = ::GetFocus();
    const HWND page = ActivePage() == SheetDownload ? SheetDownloadPanel.Handle() : SheetNewPanel.Handle();
    // Taken before switching, while the old page is still the one in front.
    const bool onPage = focus && ::IsChild(page, focus);
    SetActivePage(ActivePage() == SheetDownload ? SheetNew : SheetDownload);
    // The keyboard stays on the tabs, or goes on to the new page's list.
    if (onPage) ::SetFocus(ActiveList());
}

// A message-loop hook that returns true when the message was handled and must not be dispatched.
// Only the main window and its children count. Ctrl+Tab, Ctrl+PgDn and Ctrl+PgUp switch pages,
// Enter clicks a focused push button, and the rest goes to IsDialogMessage for tab and mnemonic
// navigation.
bool TFmMain::TranslateKeys(MSG& msg)
{
    TFmMain* main = FmMain;
    if (!main || !main->hwnd_ || !msg.hwnd || (msg.hwnd != main->hwnd_ && !::IsChild(main->hwnd_, msg.hwnd)))
        return false;
    if (msg.message == WM_KEYDOWN && (::GetKeyState(VK_CONTROL) & 0x8000) &&
        (msg.wParam == VK_TAB || msg.wParam == VK_NEXT || msg.wParam == VK_PRIOR)) {
        // Two pages: forwards and backwards both come to the other one.
        main->SwitchPage();
        return true;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        // The window has no default button: Enter presses the focused one.
        const HWND focus = ::GetFocus();
        // 16 characters are enough to compare with "Button"; a longer class name is cut and never
        // matches.
        wchar_t name[16] = L"";
        if (focus) ::GetClassNameW(focus, name, 16);
        // -1 for no focus matches neither push-button style.
        const LONG_PTR type = focus ? ::GetWindowLongPtrW(focus, GWL_STYLE) & BS_TYPEMASK : -1;
        if (::lstrcmpiW(name, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
            ::SendMessageW(focus, BM_CLICK, 0, 0);
            return true;
        }
    }
    return ::IsDialogMessageW(main->hwnd_, &msg) != FALSE;
}

void TFmMain::ApplyContrast()
{
    // Re-reads high contrast, tells every child of the new colours, swaps in state images drawn
    // for the setting, and repaints everything including frames.
    highContrast_ = ui::HighContrast();
    // Only top-level windows hear of new colours; the common controls take
    // them from their window.
    ::EnumChildWindows(hwnd_, TellColours, 0);
    if (HIMAGELIST fresh = CreateStateImages(dpi_, highContrast_)) {
        for (HWND list : {ListTitle, ListDownloadSubject})
            ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(fresh));
        if (imageList_) ImageList_Destroy(imageList_);
        imageList_ = fresh;
    }
    ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
}

// ---- Buttons -------------------------------------------------------------------------------

void TFmMain::BtnCheckNewClick()
{
    PostCommand(msg::CheckNew);
}

void TFmMain::BtnOpenTslClick()
{
    // Cancel, or no file chosen, sends nothing.
    const std::vector<std::string> files = AskForGuideFiles(hwnd_);
    if (!files.empty()) PostCommand(WebDownloadCommand(files));
}

void TFmMain::BtnCategoryClick()
{
    ShowCategorySetup(hwnd_);
}

void TFmMain::BtnWallPaperListClick()
{
    // Row states are refreshed only when ShowPaperList returns true.
    if (ShowPaperList(hwnd_)) RefreshStates();
}

void TFmMain::BtnSetupClick()
{
    ShowSetupDialog();
}

// ---- Advertisements -------------------------------------------------------------------------

void TFmMain::ShowAd()
{
    // Falls back to DefaultAd when there is no settings object or Get finds nothing at AdIndex.
    const TWallAd* ad = MainSetupFiles ? MainSetupFiles->Ads.Get(AdIndex) : nullptr;
    if (ad) {
        PutAd.SetCaption(ad->Text);
        PutAd.URL = ad->URL;
    } else {
        PutAd.SetCaption(DefaultAd);
        PutAd.URL = VendorSiteURL;
    }
}

void TFmMain::TimerAdTimer()
{
    // Steps on and wraps to 0 past the last ad: with 3 ads it goes 0, 1, 2, 0. Without settings it
    // stays at 0.
    ++AdIndex;
    if (!MainSetupFiles || AdIndex >= MainSetupFiles->Ads.Count()) AdIndex = 0;
    ShowAd();
}

void TFmMain::StopTimerAd()
{
    if (hwnd_) ::KillTimer(hwnd_, TimerAd);
    timerAdEnabled_ = false;
}

void TFmMain::StartTimerAd()
{
    // Restarts the rotation: the current ad shows at once, and a timer runs only when there are
    // ads and a positive interval.
    StopTimerAd();
    const TWallAds* ads = MainSetupFiles ? &MainSetupFiles->Ads : nullptr;
    // Interval is in seconds: 30 gives 30000 ms. It is multiplied in 64 bits and later capped at
    // USER_TIMER_MAXIMUM so a large setting cannot overflow the UINT.
    const long long interval = ads ? static_cast<long long>(ads->Interval) * 1000 : 0;
    ShowAd();
    if (!ads || ads->Count() == 0) return;
    timerAdEnabled_ = true;
    // A zero interval never fires.
    if (interval > 0)
        ::SetTimer(hwnd_, TimerAd, static_cast<UINT>(std::min<long long>(interval, USER_TIMER_MAXIMUM)), nullptr);
}

// ---- Context menu --------------------------------------------------------------------------

void TFmMain::PopupMenuPopup()
{
    // Each call replaces the previous menu. With no subject the menu stays empty, and
    // OnContextMenu then shows nothing.
    PopupMenu.Reset(::CreatePopupMenu());
    HWND list = nullptr;
    int item = -1;
    const TWallSubject* subject = SelectedSubject(&list, &item);
    // Without a subject there is nothing to offer.
    if (!subject) return;
    // Columns 2 and 3 of the row are compared as text; equal text greys out the download entry.
    const bool allPresent = ItemText(list, item, 2) == ItemText(list, item, 3);
    const auto add = [this](UINT id, const char* text, bool enabled) {
        ::AppendMenuW(PopupMenu.Get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, GbkToWide(text).c_str());
    };
    add(MenuDownload, "下载该专辑", !subject->Marked && !allPresent);
    add(MenuToWallPaper, "加入当前壁纸更换列表", !subject->InWallList);
    add(MenuPreview, "全屏播放", true);
    add(MenuURL, "更多介绍", true);
    // Delete is offered only on the downloads page.
    if (ActivePage() == SheetDownload) add(MenuDelete, "删除", true);
    ::AppendMenuW(PopupMenu.Get(), MF_SEPARATOR, 0, nullptr);
    add(MenuReDownload, "重新或继续下载该专辑", true);
}

void TFmMain::OnContextMenu(HWND from, POINT screen)
{
    if (from != ListTitle && from != ListDownloadSubject) return;
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard: below the selected row.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        const int item = SelectedItem(from);
        // With no selected row, or an unreadable rectangle, the menu opens at the list's client
        // point (16, 0).
        if (item < 0 || !::SendMessageW(from, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row)))
            row = RECT{0, 0, 0, 0};
        screen = POINT{row.left + 16, row.bottom};
        ::ClientToScreen(from, &screen);
    }
    PopupMenuPopup();
    if (::GetMenuItemCount(PopupMenu.Get()) <= 0) return;
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND; a dismissed menu gives 0
    // and falls to default.
    const UINT command = ::TrackPopupMenu(PopupMenu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                          hwnd_, nullptr);
    switch (command) {
    case MenuDownload: MenuDownloadClick(); break;
    case MenuToWallPaper: MenuToWallPaperClick(); break;
    case MenuPreview: BtnPreviewClick(); break;
    case MenuURL: MenuURLClick(); break;
    case MenuDelete: MenuDeleteClick(); break;
    case MenuReDownload: MenuReDownloadClick(); break;
    default: break;
    }
}

void TFmMain::MenuDownloadClick()
{
    HWND list = nullptr;
    int item = -1;
    if (SelectedSubject(&list, &item)) ToggleDownload(list, item);
}

void TFmMain::MenuToWallPaperClick()
{
    HWND list = nullptr;
    int item = -1;
    if (SelectedSubject(&list, &item)) ToggleWallList(list, item);
}

void TFmMain::MenuURLClick()
{
    const TWallSubject* subject = SelectedSubject();
    // The link comes from the catalog or a guide file: only a web address is opened.
    const std::string link = subject ? WebLinkToOpen(subject->GoURL) : std::string();
    // An empty link opens nothing.
    if (!link.empty()) ::ShellExecuteW(hwnd_, L"open", GbkToWide(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- Messages --------------------------------------------------------------------------------

TLinkLabel* TFmMain::LinkOf(HWND control)
{
    // Matches a control to one of the four links. A link not yet created has a null handle and
    // never matches, not even a null control.
    for (TLinkLabel* link : {&PutLumbra, &SelfSuiURLLabel2, &PutURL, &PutAd})
        if (link->Handle() && link->Handle() == control) return link;
    return nullptr;
}

void TFmMain::OnCommand(WORD, WORD code, HWND control)
{
    // Commands without a control, such as menu ones, are ignored here.
    if (!control) return;
    // STN_CLICKED and BN_CLICKED are the same code: the control tells which.
    if (TLinkLabel* link = LinkOf(control)) {
        // A link answers only STN_CLICKED; its other notifications stop here.
        if (code == STN_CLICKED) link->Open();
        return;
    }
    if (code != BN_CLICKED) return;
    if (control == BtnCategory) BtnCategoryClick();
    else if (control == BtnCheckNew) BtnCheckNewClick();
    else if (control == BtnOpenTsl) BtnOpenTslClick();
    else if (control == BtnPreview) BtnPreviewClick();
    else if (control == BtnWallPaperList) BtnWallPaperListClick();
    else if (control == BtnSetup) BtnSetupClick();
    else if (control == BtnExit) BtnExitClick();
}

LRESULT TFmMain::OnNotify(const NMHDR& header)
{
    if (header.hwndFrom == PageMain) {
        if (header.code == TCN_SELCHANGE) PageMainChange();
        return 0;
    }
    if (header.hwndFrom != ListTitle && header.hwndFrom != ListDownloadSubject) return 0;
    switch (header.code) {
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Only a change of the selected bit counts, so focus-only changes are skipped. Both
        // selecting and deselecting a row call ListTitleSelectItem.
        const bool selectionChanged =
            (change.uChanged & LVIF_STATE) && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED);
        if (selectionChanged && selectHandlers_) ListTitleSelectItem(header.hwndFrom, change.iItem);
        return 0;
    }
    case NM_CUSTOMDRAW:
        // NMLVCUSTOMDRAW begins with an NMHDR, so the header can be viewed as the whole structure.
        return OnListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    default:
        return 0;
    }
}

// Every static gets the button-face background. A disabled link, such as PutURL while no subject
// is shown, is drawn in grey text.
LRESULT TFmMain::OnCtlColorStatic(HDC dc, HWND control)
{
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    // Under high contrast the theme's link and text colours, not the blue
    // and grey of the artwork.
    if (LinkOf(control)) {
        const COLORREF link = highContrast_ ? ::GetSysColor(COLOR_HOTLIGHT) : RGB(0, 0, 255);
        ::SetTextColor(dc, ::IsWindowEnabled(control) ? link : ::GetSysColor(COLOR_GRAYTEXT));
    } else if (control == PutTitleRemark || control == PutCounts) {
        ::SetTextColor(dc, highContrast_ ? ::GetSysColor(COLOR_BTNTEXT) : RGB(128, 128, 128));
    } else {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    }
    // A system brush, which is not freed.
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

bool TFmMain::OnSetCursor(HWND over)
{
    const TLinkLabel* link = LinkOf(over);
    // Over anything but an enabled link, false lets the base class set the cursor.
    if (!link || !::IsWindowEnabled(over)) return false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return true;
}

void TFmMain::OnPaint()
{
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(hwnd_, &ps);
    // A thin frame around the preview.
    RECT frame{};
    ::GetWindowRect(ImgTitle.Handle(), &frame);
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&frame), 2);
    ::InflateRect(&frame, 1, 1);
    // The frame lies just outside the preview: its window rectangle is mapped into the client area
    // and grown by one pixel on each side. It is grey, or the window text colour under high
    // contrast.
    ScopedBrush border(::CreateSolidBrush(highContrast_ ? ::GetSysColor(COLOR_WINDOWTEXT) : RGB(160, 160, 160)));
    ::FrameRect(dc, &frame, border.Get());
    // The line above the bottom bar.
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // A 2-pixel band starting 2 pixels below the top of the bottom bar; DrawEdge draws only its
    // top edge.
    RECT line{S(Margin), client.bottom - S(BottomBar) + S(2), client.right - S(Margin),
              client.bottom - S(BottomBar) + S(4)};
    ::DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    ::EndPaint(hwnd_, &ps);
}

LRESULT TFmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NOTIFY:
        return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(reinterpret_cast<HWND>(wParam),
                      POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
        if (OnSetCursor(reinterpret_cast<HWND>(wParam))) return TRUE;
        break;
    case WM_TIMER:
        if (wParam == TimerAd) TimerAdTimer();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ACTIVATE:
        // The focused child is kept on deactivation, for WM_SETFOCUS to give back.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            if (focus && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
        }
        break;
    case WM_SETFOCUS:
        // The control that had the keyboard when the window was left gets
        // it back; at first the list in front takes it, and its selection
        // shows.
        if (lastFocus_ && ::IsChild(hwnd_, lastFocus_) && ::IsWindowVisible(lastFocus_) &&
            ::IsWindowEnabled(lastFocus_))
            ::SetFocus(lastFocus_);
        else
            ::SetFocus(ActiveList());
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
        // Only a change that may affect colours reruns ApplyContrast, and the message still
        // reaches the base class.
        if (ui::ColoursMayHaveChanged(msg, wParam)) ApplyContrast();
        break;
    case WM_CLOSE:
        BtnExitClick();
        return 0;
    case WM_DESTROY:
        // Returns without passing WM_DESTROY to the base class.
        FormClose();
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}
