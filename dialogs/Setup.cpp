#include "dialogs/Setup.h"

#include "catalog/FileIndex.h"
#include "catalog/Rotation.h"
#include "core/Language.h"
#include "core/MeetingPlace.h"
#include "core/Protocol.h"
#include "core/TextCodec.h"
#include "core/WallComposer.h"
#include "core/comm.h"
#include "dialogs/Music.h"

#include <commdlg.h>
#include <shlobj.h>
#include <versionhelpers.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace {

enum ControlId {
    IdEntries = 1001,
    IdDownloadPath,
    IdBrowseFolder,
    IdAutoRun,
    IdChangeWall,
    IdStyle0,
    IdStyle1,
    IdStyle2,
    IdStyle3,
    IdStyle4,
    IdSpecialStyle,
    IdRecycle,
    IdPlayMusic,
    IdMusicSys,
    IdMusicDefine,
    IdMusicFile,
    IdBrowseMusic,
    IdPlay,
    IdStop,
    IdPauseOnBattery,
    IdShuffle,
    IdPauseOnMetered,
    IdFade,
};

// Layout of the client area.
constexpr int ClientWidth = 548;
constexpr int ClientHeight = 344;
constexpr int Margin = 10;
constexpr int ListWidth = 112;
constexpr int PanelLeft = Margin + ListWidth + 8;
constexpr int PanelWidth = ClientWidth - PanelLeft - Margin;
constexpr int PanelHeight = 282;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 26;
constexpr int RowHeight = 22;
// The "浏览(&B)..." buttons beside a path.
constexpr int BrowseWidth = 76;

const char* const EntryNames[3] = {"基本设置", "壁纸更换", "全屏播放"};

const wchar_t* const DesktopKey = L"Control Panel\\Desktop";
// "TileWallpaper" and "WallpaperStyle" of each style item: centre, stretch,
// tile, then fit and fill, which only newer systems know.
const char* const StylePairs[TFmSetup::StyleCount][2] = {
    {"0", "0"}, {"0", "2"}, {"1", "0"}, {"0", "6"}, {"0", "10"},
};
const char* const StyleNames[TFmSetup::StyleCount] = {"居中(&C)", "拉伸(&S)", "平铺(&T)", "适应(&I)", "填充(&L)"};

bool IsButton(HWND control)
{
    wchar_t name[16] = L"";
    ::GetClassNameW(control, name, 16);
    return ::lstrcmpiW(name, L"Button") == 0;
}

// How many style items this system offers.
int OfferedStyles()
{
    return ::IsWindows7OrGreater() ? TFmSetup::StyleCount : 3;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string ReadString(HKEY root, const wchar_t* key, const wchar_t* name, bool& found)
{
    found = false;
    ScopedRegKey handle;
    if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, handle.Put()) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(handle.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    found = true;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(handle.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    text.resize(::wcsnlen(text.c_str(), text.size()));
    return WideToGbk(text);
}

bool WriteString(HKEY root, const wchar_t* key, const wchar_t* name, const std::string& value)
{
    ScopedRegKey handle;
    if (::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, handle.Put(), nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring wide = GbkToWide(value);
    return ::RegSetValueExW(handle.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// True when the value is gone afterwards.
bool DeleteValue(HKEY root, const wchar_t* key, const wchar_t* name)
{
    ScopedRegKey handle;
    const LONG opened = ::RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, handle.Put());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    const LONG deleted = ::RegDeleteValueW(handle.Get(), name);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool ValueExists(HKEY root, const wchar_t* key, const wchar_t* name)
{
    bool found = false;
    ReadString(root, key, name, found);
    return found;
}

// A program whose manifest names no execution level has its writes to the
// machine's keys quietly redirected to a per-user copy, which Windows
// never starts anything from: for the start-up value that counts as a key
// it may not write.
bool RegistryVirtualized()
{
    ScopedHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
    DWORD enabled = 0, size = 0;
    if (!::GetTokenInformation(token.Get(), TokenVirtualizationEnabled, &enabled, sizeof(enabled), &size)) return false;
    return enabled != 0;
}

std::string RunningProgram()
{
    wchar_t path[MAX_PATH] = L"";
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return WideToGbk(std::wstring(path, n));
}

// The play and stop pictures of the trial buttons, 16 x 16 with soft edges.
HICON MakeGlyphIcon(bool play)
{
    constexpr int Size = 16;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = Size;
    info.bmiHeader.biHeight = -Size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    ScopedBitmap colour(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ScopedBitmap mask(::CreateBitmap(Size, Size, 1, 1, nullptr));
    if (!colour || !mask || !bits) return nullptr;
    auto* pixels = static_cast<uint32_t*>(bits);
    // Four by four samples a pixel give the shape's coverage.
    const uint32_t rgb = play ? 0x2E8B57u : 0x3C3C50u;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    if (play) {
                        // Triangle pointing right: (4,2) (4,14) (14,8).
                        if (px >= 4 && px <= 14 && std::fabs(py - 8) <= (14 - px) * 0.6) ++inside;
                    } else if (px >= 4 && px <= 12 && py >= 4 && py <= 12) {
                        ++inside;
                    }
                }
            }
            const uint32_t alpha = static_cast<uint32_t>(inside * 255 / 16);
            // Premultiplied, as icons with alpha expect.
            const uint32_t r = ((rgb >> 16) & 0xFF) * alpha / 255, g = ((rgb >> 8) & 0xFF) * alpha / 255,
                           b = (rgb & 0xFF) * alpha / 255;
            pixels[y * Size + x] = (alpha << 24) | (r << 16) | (g << 8) | b;
        }
    }
    ICONINFO icon{};
    icon.fIcon = TRUE;
    icon.hbmColor = colour.Get();
    icon.hbmMask = mask.Get();
    return ::CreateIconIndirect(&icon);
}

} // namespace

// ---- Outside settings ------------------------------------------------------------

bool AutoRunSet()
{
    return ValueExists(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue) ||
           ValueExists(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue);
}

void StoreAutoRun(bool on)
{
    if (on) {
        const std::string program = RunningProgram();
        if (!RegistryVirtualized() && WriteString(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue, program)) {
            // One start-up entry is enough.
            DeleteValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue);
        } else {
            Trace("Setup: the machine's start-up key is not writable; the user's key is used");
            WriteString(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue, program);
        }
        return;
    }
    if (!DeleteValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue))
        Trace("Setup: the machine's start-up value could not be deleted");
    DeleteValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue);
}

// Where the user's style pair is: the desktop's key, unless a composed
// picture spans several monitors; then the desktop holds the tiled pair
// that needs and the user's own waits aside (it is put back, or used for
// the next composed picture, at the next change).
const wchar_t* StyleKey()
{
    bool found = false;
    const std::string tile = ReadString(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", found);
    const std::string style = ReadString(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", found);
    if (tile != "1" || (!style.empty() && style != "0")) return DesktopKey;
    ReadString(HKEY_CURRENT_USER, SpanStyleKey, L"TileWallpaper", found);
    return found ? SpanStyleKey : DesktopKey;
}

// The style item of the user's pair; a missing value counts as "0".
// -1 for a pair no offered item stands for (another program's, or one
// this system's dialog does not offer): it is kept as it is.
int ReadWallpaperStyle()
{
    bool found = false;
    const wchar_t* key = StyleKey();
    const std::string tile = ReadString(HKEY_CURRENT_USER, key, L"TileWallpaper", found);
    const std::string style = ReadString(HKEY_CURRENT_USER, key, L"WallpaperStyle", found);
    const auto is = [](const std::string& value, const char* wanted) {
        return value.empty() ? std::strcmp(wanted, "0") == 0 : value == wanted;
    };
    for (int i = 0; i < OfferedStyles(); ++i)
        if (is(tile, StylePairs[i][0]) && is(style, StylePairs[i][1])) return i;
    return -1;
}

// Writes the item's pair, only when the pair changes: nothing for no item,
// nothing for the pair already in place. True when the desktop must be
// given its wallpaper again to show the new style.
bool StoreWallpaperStyle(int item)
{
    if (item < 0 || item >= OfferedStyles() || item == ReadWallpaperStyle()) return false;
    if (StyleKey() == SpanStyleKey) {
        // A spanning picture stays tiled; the next change lays the
        // monitors out in the new style.
        WriteString(HKEY_CURRENT_USER, SpanStyleKey, L"TileWallpaper", StylePairs[item][0]);
        WriteString(HKEY_CURRENT_USER, SpanStyleKey, L"WallpaperStyle", StylePairs[item][1]);
        return false;
    }
    WriteString(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", StylePairs[item][0]);
    WriteString(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", StylePairs[item][1]);
    return true;
}

// The desktop reads the style when its wallpaper is set, so the current
// wallpaper is set again: through the rotation's own step, which gives
// every monitor its own picture again, or, when the rotation has shown
// nothing, the system's picture once more (one picture for every monitor;
// without a file name newer systems would put their standard wallpaper
// back instead).
void ShowWallpaperAgain()
{
    if (WallFiles && WallFiles->Count() > 0 && ShowCurrentWallpaper(*WallFiles, FileIndex)) return;
    wchar_t current[MAX_PATH] = L"";
    ::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, current, 0);
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, current, SPIF_SENDCHANGE);
}

// ---- TSpinEdit -------------------------------------------------------------------

int TSpinEdit::Value() const
{
    const std::string text = Trim(ui::GetText(Edit));
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return MinValue;
    return static_cast<int>(std::clamp<long>(value, MinValue, MaxValue));
}

void TSpinEdit::SetValue(int value)
{
    value = std::clamp(value, MinValue, MaxValue);
    ::SendMessageW(UpDown, UDM_SETPOS32, 0, value);
    ui::SetText(Edit, std::to_string(value));
}

// ---- TFmSetup ----------------------------------------------------------------------

namespace {

// The dialog that is open, for the refresh from outside.
TFmSetup* OpenForm = nullptr;

} // namespace

TFmSetup::~TFmSetup()
{
    if (OpenForm == this) OpenForm = nullptr;
    if (hwnd_) ::DestroyWindow(hwnd_);
}

bool TFmSetup::Create(HWND owner)
{
    ui::EnsureCommonControls();
    if (!RegisterClassOnce(L"TFmSetup", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) return false;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, ui::Px(ClientWidth), ui::Px(ClientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    if (!TWindow::Create(exStyle, L"TFmSetup", GbkToWide("Tessaly设置").c_str(), style, 0, 0,
                         frame.right - frame.left, frame.bottom - frame.top, owner))
        return false;
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(ui::UiFont()), FALSE);
    ui::CentreOnScreen(hwnd_);
    CreateControls();
    FormCreate();
    SelectEntry(EntryChange);
    return true;
}

TSpinEdit TFmSetup::MakeSpin(HWND parent, int x, int y, int width, int minValue, int maxValue)
{
    TSpinEdit spin;
    spin.MinValue = minValue;
    spin.MaxValue = maxValue;
    spin.Edit = ui::MakeEdit(parent, "", x, y, width, RowHeight, 0, ES_NUMBER | ES_RIGHT);
    spin.UpDown = ::CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                    WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS |
                                        UDS_NOTHOUSANDS,
                                    0, 0, 0, 0, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(spin.UpDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(spin.Edit), 0);
    ::SendMessageW(spin.UpDown, UDM_SETRANGE32, static_cast<WPARAM>(minValue), maxValue);
    spin.SetValue(minValue);
    return spin;
}

void TFmSetup::CreateControls()
{
    ListEntries = ui::MakeControl(hwnd_, L"LISTBOX", "",
                                   WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED |
                                       LBS_HASSTRINGS,
                                   Margin, Margin, ListWidth, PanelHeight, IdEntries, WS_EX_CLIENTEDGE);
    ::SendMessageW(ListEntries, LB_SETITEMHEIGHT, 0, ui::Px(28));
    for (const char* name : EntryNames)
        ::SendMessageW(ListEntries, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GbkToWide(name).c_str()));

    panel_.Create(hwnd_, hwnd_, PanelLeft, Margin, PanelWidth, PanelHeight, true);
    Panel = panel_.Handle();
    ::SetWindowLongPtrW(Panel, GWL_EXSTYLE, ::GetWindowLongPtrW(Panel, GWL_EXSTYLE) | WS_EX_STATICEDGE);
    ::SetWindowPos(Panel, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT inner{};
    ::GetClientRect(Panel, &inner);
    for (auto& page : pages_)
        page.Create(hwnd_, hwnd_, PanelLeft, Margin, ui::Logical(inner.right), ui::Logical(inner.bottom), false);

    CreateBasicPage();
    CreateChangePage();
    CreateShowPage();

    const int buttonsTop = Margin + PanelHeight + 12;
    BtnOk = ui::MakeButton(hwnd_, "确定", ClientWidth - Margin - 2 * ButtonWidth - 8, buttonsTop, ButtonWidth,
                            ButtonHeight, IDOK, BS_DEFPUSHBUTTON);
    BtnCancel = ui::MakeButton(hwnd_, "取消", ClientWidth - Margin - ButtonWidth, buttonsTop, ButtonWidth,
                                ButtonHeight, IDCANCEL);
}

void TFmSetup::CreateBasicPage()
{
    HWND page = Page(EntryBasic);
    auto& list = pageControls_[EntryBasic];
    const int width = PanelWidth - 28;
    list.push_back(ui::MakeKeyLabel(page, "壁纸下载存放路径(&P)(如修改本路径需重新启动Tessaly后有效)", 12, 16, width, 36));
    EdtDownloadPath = ui::MakeEdit(page, "", 12, 56, width - BrowseWidth - 6, RowHeight, IdDownloadPath);
    BtnDownloadPath = ui::MakeButton(page, "浏览(&B)...", 12 + width - BrowseWidth, 56, BrowseWidth, RowHeight,
                                     IdBrowseFolder);
    ChbAutoRun = ui::MakeCheckBox(page, "启动 Windows 时自动启动Tessaly(&W)", 12, 96, width, RowHeight, IdAutoRun);
    ChbPauseOnMetered =
        ui::MakeCheckBox(page, "按流量计费的网络上暂停下载(&M)", 12, 122, width, RowHeight, IdPauseOnMetered);
    list.insert(list.end(), {EdtDownloadPath, BtnDownloadPath, ChbAutoRun, ChbPauseOnMetered});
}

void TFmSetup::CreateChangePage()
{
    HWND page = Page(EntryChange);
    auto& list = pageControls_[EntryChange];
    ChbChangeWall = ui::MakeCheckBox(page, "自动更换壁纸(&A)", 12, 16, 200, RowHeight, IdChangeWall);
    list.push_back(ChbChangeWall);
    list.push_back(ui::MakeKeyLabel(page, "更换频率(&Q)：", 12, 52, 120, 18));

    // Hours, minutes and seconds in one row, each number with its unit.
    // Each unit is made just before its number, so a screen reader names
    // the number by it; the access key above still reaches the hours.
    int x = 12;
    const int y = 74;
    for (auto [spin, unit, most] : {std::tuple{&EdtChangeHour, "小时", 24}, std::tuple{&EdtChangeMinute, "分", 59},
                                    std::tuple{&EdtChangeSecond, "秒 （最小时间不能少于5秒）", 59}}) {
        const int w = ui::TextWidth(unit) + 4;
        const HWND label = ui::MakeLabel(page, unit, x + 56, y + 3, w, 18);
        *spin = MakeSpin(page, x, y, 52, 0, most);
        list.insert(list.end(), {label, spin->Edit, spin->UpDown});
        x += 56 + w + 6;
    }

    const int groupWidth = PanelWidth - 28;
    RdgWallPaperStyle = ui::MakeControl(page, L"BUTTON", "壁纸显示", BS_GROUPBOX, 12, 118, groupWidth, 58);
    list.push_back(RdgWallPaperStyle);
    const int offered = OfferedStyles();
    const int columnWidth = (groupWidth - 16) / offered;
    for (int i = 0; i < offered; ++i) {
        StyleItems[static_cast<size_t>(i)] =
            ui::MakeControl(page, L"BUTTON", StyleNames[i], WS_TABSTOP | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0),
                             20 + i * columnWidth, 142, columnWidth - 8, RowHeight, IdStyle0 + i);
        list.push_back(StyleItems[static_cast<size_t>(i)]);
    }

    ChbPauseOnBattery =
        ui::MakeCheckBox(page, "使用电池时暂停自动更换(&E)", 12, 186, groupWidth, RowHeight, IdPauseOnBattery);
    // The first of the check boxes below the radio buttons starts a group:
    // the arrow keys stay among the styles.
    ::SetWindowLongPtrW(ChbPauseOnBattery, GWL_STYLE, ::GetWindowLongPtrW(ChbPauseOnBattery, GWL_STYLE) | WS_GROUP);
    ChbShuffle = ui::MakeCheckBox(page, "随机顺序(&H)", 12, 212, groupWidth, RowHeight, IdShuffle);
    ChbFade = ui::MakeCheckBox(page, ui::WithAccessKey(TLanguage().Name(TLanguage::TName::FadeOption), 'F'), 12, 238,
                               groupWidth, RowHeight, IdFade);
    list.insert(list.end(), {ChbPauseOnBattery, ChbShuffle, ChbFade});
}

void TFmSetup::CreateShowPage()
{
    HWND page = Page(EntryShow);
    auto& list = pageControls_[EntryShow];
    const std::string before = "每张图片显示时间(&D)：";
    const int labelWidth = ui::TextWidth(before) + 4;
    list.push_back(ui::MakeKeyLabel(page, before, 12, 19, labelWidth, 18));
    EdtInterval = MakeSpin(page, 12 + labelWidth + 4, 16, 52, 2, 30);
    list.push_back(EdtInterval.Edit);
    list.push_back(EdtInterval.UpDown);
    list.push_back(ui::MakeLabel(page, "秒", 12 + labelWidth + 62, 19, 30, 18));

    const int width = PanelWidth - 28;
    ChbSpecialStyle = ui::MakeCheckBox(page, "使用过渡特效播放(&X)", 12, 48, width, RowHeight, IdSpecialStyle);
    ChbRecycle = ui::MakeCheckBox(page, "循环播放(&O)", 12, 74, width, RowHeight, IdRecycle);
    ChbPlayMusic = ui::MakeCheckBox(page, "全屏播放图片时播放背景音乐(&M)", 12, 100, width, RowHeight, IdPlayMusic);
    RbMusicSys = ui::MakeControl(page, L"BUTTON", "使用默认背景音乐(&N)", WS_TABSTOP | BS_AUTORADIOBUTTON | WS_GROUP, 32,
                                  126, width - 20, RowHeight, IdMusicSys);
    RbMusicDefine = ui::MakeControl(page, L"BUTTON", "自定义音乐文件(&U)(支持mp3、wma等格式声音文件)",
                                     WS_TABSTOP | BS_AUTORADIOBUTTON, 32, 150, width - 20, RowHeight, IdMusicDefine);
    EdtMusicDefine = ui::MakeEdit(page, "", 50, 176, width - 38 - BrowseWidth - 6, RowHeight, IdMusicFile, WS_GROUP);
    BtnMusicDefine = ui::MakeButton(page, "浏览(&R)...", 12 + width - BrowseWidth, 176, BrowseWidth, RowHeight,
                                    IdBrowseMusic);
    // Pictures only; the texts are what a screen reader says.
    BtnPlayMusic = ui::MakeButton(page, "试听", 50, 208, 34, 28, IdPlay, BS_ICON);
    BtnStopMusic = ui::MakeButton(page, "停止", 90, 208, 34, 28, IdStop, BS_ICON);
    playIcon_.Reset(MakeGlyphIcon(true));
    stopIcon_.Reset(MakeGlyphIcon(false));
    ::SendMessageW(BtnPlayMusic, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(playIcon_.Get()));
    ::SendMessageW(BtnStopMusic, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(stopIcon_.Get()));
    list.insert(list.end(), {ChbSpecialStyle, ChbRecycle, ChbPlayMusic, RbMusicSys, RbMusicDefine, EdtMusicDefine,
                             BtnMusicDefine, BtnPlayMusic, BtnStopMusic});
}

int TFmSetup::ShowModal(HWND owner)
{
    ModalResult = ui::ResultNone;
    TFmSetup* outer = OpenForm;
    OpenForm = this;
    ui::RunModal(hwnd_, owner, [this] { return ModalResult != ui::ResultNone; });
    OpenForm = outer;
    if (ModalResult == ui::ResultNone) ModalResult = ui::ResultCancel;
    return ModalResult;
}

int TFmSetup::StyleIndex() const
{
    for (int i = 0; i < StyleCount; ++i)
        if (StyleItems[static_cast<size_t>(i)] && ui::IsChecked(StyleItems[static_cast<size_t>(i)])) return i;
    return -1;
}

void TFmSetup::SetStyleIndex(int index)
{
    for (int i = 0; i < StyleCount; ++i)
        if (StyleItems[static_cast<size_t>(i)]) ui::SetChecked(StyleItems[static_cast<size_t>(i)], i == index);
}

int TFmSetup::SelectedEntry() const
{
    return entry_;
}

void TFmSetup::SelectEntry(int entry)
{
    if (entry < 0 || entry > 2) return;
    if (::SendMessageW(ListEntries, LB_GETCURSEL, 0, 0) != entry) ::SendMessageW(ListEntries, LB_SETCURSEL, entry, 0);
    if (entry == entry_) return;
    ::SendMessageW(Panel, WM_SETREDRAW, FALSE, 0);
    if (entry_ >= 0)
        for (HWND control : pageControls_[static_cast<size_t>(entry_)]) ::SetParent(control, Page(entry_));
    for (HWND control : pageControls_[static_cast<size_t>(entry)]) ::SetParent(control, Panel);
    // Each control moved comes out on top of the others: stacked again in
    // the order they were made, which Tab and the access keys follow, with
    // a group box under the radio buttons it frames.
    for (HWND control : pageControls_[static_cast<size_t>(entry)])
        ::SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND control : pageControls_[static_cast<size_t>(entry)])
        if ((::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX && IsButton(control))
            ::SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    entry_ = entry;
    ::SendMessageW(Panel, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(Panel, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// ---- Handlers ----------------------------------------------------------------------

void TFmSetup::Refresh()
{
    if (!MainSetupFiles) return;
    const TWallParas& now = MainSetupFiles->Paras;
    const TWallParas& was = shown_;
    // A control still showing what it was filled with takes the new value;
    // one the user changed keeps the change.
    const auto check = [](HWND box, bool before, bool after) {
        if (ui::IsChecked(box) == before) ui::SetChecked(box, after);
    };
    const auto spin = [](TSpinEdit& edit, int before, int after) {
        if (edit.Value() == before) edit.SetValue(after);
    };
    const auto text = [](HWND edit, const std::string& before, const std::string& after) {
        if (ui::GetText(edit) == before) ui::SetText(edit, after);
    };
    check(ChbChangeWall, was.Change, now.Change);
    spin(EdtChangeHour, was.Hour, now.Hour);
    spin(EdtChangeMinute, was.Minute, now.Minute);
    spin(EdtChangeSecond, was.Second, now.Second);
    if (Trim(ReadDownloadDir()).empty()) text(EdtDownloadPath, was.DownloadPath, now.DownloadPath);
    check(ChbPlayMusic, was.PlayMusic, now.PlayMusic);
    if (ui::IsChecked(RbMusicDefine) == (was.MusicType == '2')) {
        ui::SetChecked(RbMusicDefine, now.MusicType == '2');
        ui::SetChecked(RbMusicSys, now.MusicType != '2');
    }
    text(EdtMusicDefine, was.MusicFile, now.MusicFile);
    ChbPlayMusicClick();
    spin(EdtInterval, was.Interval, now.Interval);
    check(ChbSpecialStyle, was.SpecialStyle, now.SpecialStyle);
    check(ChbRecycle, was.PlayRecycle, now.PlayRecycle);
    check(ChbPauseOnBattery, was.PauseOnBattery, now.PauseOnBattery);
    check(ChbShuffle, was.Shuffle, now.Shuffle);
    check(ChbPauseOnMetered, was.PauseOnMetered, now.PauseOnMetered);
    check(ChbFade, was.Fade, now.Fade);
    CopyParas(shown_, now);
}

void TFmSetup::FormCreate()
{
    static const TWallParas none;
    const TWallParas& paras = MainSetupFiles ? MainSetupFiles->Paras : none;
    CopyParas(shown_, paras);
    SetStyleIndex(ReadWallpaperStyle());

    ui::SetChecked(ChbChangeWall, paras.Change);
    EdtChangeHour.SetValue(paras.Hour);
    EdtChangeMinute.SetValue(paras.Minute);
    EdtChangeSecond.SetValue(paras.Second);

    ui::SetText(EdtDownloadPath, paras.DownloadPath);
    const std::string pending = Trim(ReadDownloadDir());
    if (!pending.empty()) ui::SetText(EdtDownloadPath, pending);

    ui::SetChecked(ChbPlayMusic, paras.PlayMusic);
    ui::SetChecked(RbMusicDefine, paras.MusicType == '2');
    ui::SetChecked(RbMusicSys, paras.MusicType != '2');
    ui::SetText(EdtMusicDefine, paras.MusicFile);
    ChbPlayMusicClick();

    EdtInterval.SetValue(paras.Interval);
    ui::SetChecked(ChbSpecialStyle, paras.SpecialStyle);
    ui::SetChecked(ChbRecycle, paras.PlayRecycle);
    ui::SetChecked(ChbPauseOnBattery, paras.PauseOnBattery);
    ui::SetChecked(ChbShuffle, paras.Shuffle);
    ui::SetChecked(ChbPauseOnMetered, paras.PauseOnMetered);
    ui::SetChecked(ChbFade, paras.Fade);

    ui::SetChecked(ChbAutoRun, AutoRunSet());
}

void TFmSetup::ListEntriesClick()
{
    const int entry = static_cast<int>(::SendMessageW(ListEntries, LB_GETCURSEL, 0, 0));
    if (entry >= 0) SelectEntry(entry);
}

void TFmSetup::ChbPlayMusicClick()
{
    const BOOL on = ui::IsChecked(ChbPlayMusic) ? TRUE : FALSE;
    for (HWND control : {BtnPlayMusic, BtnStopMusic, RbMusicSys, RbMusicDefine, EdtMusicDefine, BtnMusicDefine})
        ::EnableWindow(control, on);
}

void TFmSetup::RadioClick(HWND radio)
{
    // Two groups of radio buttons; the clicked one is chosen in its group
    // (they move between containers, so the system's grouping by
    // neighbourhood is not relied on). They check themselves as well, so
    // the arrow keys choose among them.
    if (std::find(StyleItems.begin(), StyleItems.end(), radio) != StyleItems.end()) {
        for (HWND item : StyleItems)
            if (item) ui::SetChecked(item, item == radio);
    } else if (radio == RbMusicSys || radio == RbMusicDefine) {
        ui::SetChecked(RbMusicSys, radio == RbMusicSys);
        ui::SetChecked(RbMusicDefine, radio == RbMusicDefine);
    }
}

void TFmSetup::BtnDownloadPathClick()
{
    ComApartment com;
    const std::wstring title = GbkToWide("请选择目录");
    BROWSEINFOW info{};
    info.hwndOwner = hwnd_;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE items = ::SHBrowseForFolderW(&info);
    if (!items) return;
    wchar_t path[MAX_PATH] = L"";
    if (::SHGetPathFromIDListW(items, path)) ::SetWindowTextW(EdtDownloadPath, path);
    ::CoTaskMemFree(items);
}

void TFmSetup::BtnMusicDefineClick()
{
    // "*.mp3|*.MP3|*.wma|*.WMA|*.*|*.*": three pairs of name and pattern.
    static const wchar_t filter[] = L"*.mp3\0*.MP3\0*.wma\0*.WMA\0*.*\0*.*\0";
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW open{};
    open.lStructSize = sizeof(open);
    open.hwndOwner = hwnd_;
    open.lpstrFilter = filter;
    open.nFilterIndex = 1;
    open.lpstrFile = file;
    open.nMaxFile = MAX_PATH;
    open.Flags = OFN_HIDEREADONLY | OFN_EXPLORER;
    if (::GetOpenFileNameW(&open)) ::SetWindowTextW(EdtMusicDefine, file);
}

void TFmSetup::BtnPlayMusicClick()
{
    const std::string file = ui::IsChecked(RbMusicSys) ? DefaultMusicFile() : ui::GetText(EdtMusicDefine);
    // While the device is still open the OPEN fails and the PLAY starts the
    // music from the beginning again.
    SendMusicCommand(MusicOpenCommand(file));
    SendMusicCommand("PLAY bkfilename FROM 0");
}

void TFmSetup::BtnStopMusicClick()
{
    SendMusicCommand("CLOSE bkfilename");
}

void TFmSetup::BtnOkClick()
{
    if (!MainSetupFiles) return Close(ui::ResultCancel);
    TWallParas& paras = MainSetupFiles->Paras;
    StoreAutoRun(ui::IsChecked(ChbAutoRun));
    const bool restyled = StoreWallpaperStyle(StyleIndex());

    // The backslash first, so the current folder typed without one is no
    // change. An emptied box is no change either: it names no folder.
    std::string folder = ui::GetText(EdtDownloadPath);
    if (!folder.empty() && !GbkEndsWithSeparator(folder)) folder += '\\';
    WriteDownloadDir(!folder.empty() && folder != paras.DownloadPath ? folder : std::string());

    paras.Change = ui::IsChecked(ChbChangeWall);
    paras.Hour = EdtChangeHour.Value();
    paras.Minute = EdtChangeMinute.Value();
    paras.Second = EdtChangeSecond.Value();

    paras.PlayMusic = ui::IsChecked(ChbPlayMusic);
    paras.MusicType = ui::IsChecked(RbMusicSys) ? '1' : '2';
    paras.MusicFile = ui::GetText(EdtMusicDefine);
    paras.Interval = EdtInterval.Value();
    paras.SpecialStyle = ui::IsChecked(ChbSpecialStyle);
    paras.PlayRecycle = ui::IsChecked(ChbRecycle);
    paras.PauseOnBattery = ui::IsChecked(ChbPauseOnBattery);
    paras.Shuffle = ui::IsChecked(ChbShuffle);
    paras.PauseOnMetered = ui::IsChecked(ChbPauseOnMetered);
    paras.Fade = ui::IsChecked(ChbFade);

    PostCommand(msg::SetupToDownloadFiles);
    // Last: setting the wallpaper may run a message loop.
    if (restyled) ShowWallpaperAgain();
    Close(ui::ResultOk);
}

void TFmSetup::BtnCancelClick()
{
    Close(ui::ResultCancel);
}

void TFmSetup::Close(int result)
{
    // Closing in any way ends a trial play.
    SendMusicCommand("CLOSE bkfilename");
    ModalResult = result;
}

void TFmSetup::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IdEntries:
        if (code == LBN_SELCHANGE) ListEntriesClick();
        return;
    case IDOK:
        BtnOkClick();
        return;
    case IDCANCEL:
        BtnCancelClick();
        return;
    default:
        break;
    }
    if (code == EN_KILLFOCUS) {
        // A number typed out of range shows as the value it counts as.
        for (TSpinEdit* spin : {&EdtChangeHour, &EdtChangeMinute, &EdtChangeSecond, &EdtInterval})
            if (spin->Edit == control) spin->SetValue(spin->Value());
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case IdPlayMusic:
        ChbPlayMusicClick();
        break;
    case IdStyle0:
    case IdStyle1:
    case IdStyle2:
    case IdStyle3:
    case IdStyle4:
    case IdMusicSys:
    case IdMusicDefine:
        RadioClick(control);
        break;
    case IdBrowseFolder:
        BtnDownloadPathClick();
        break;
    case IdBrowseMusic:
        BtnMusicDefineClick();
        break;
    case IdPlay:
        BtnPlayMusicClick();
        break;
    case IdStop:
        BtnStopMusicClick();
        break;
    default:
        break;
    }
}

LRESULT TFmSetup::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case DM_GETDEFID:
        return ui::DefaultButton(hwnd_);
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->hwndItem != ListEntries || item->itemID == static_cast<UINT>(-1)) break;
        // The entries as a short, roomy list with the choice highlighted.
        const bool selected = (item->itemState & ODS_SELECTED) != 0;
        ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        ::SetBkMode(item->hDC, TRANSPARENT);
        ::SetTextColor(item->hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        SelectObjectGuard font(item->hDC, selected ? ui::UiBoldFont() : ui::UiFont());
        RECT text = item->rcItem;
        text.left += 10;
        const std::wstring name = GbkToWide(EntryNames[item->itemID % 3]);
        ::DrawTextW(item->hDC, name.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (item->itemState & ODS_FOCUS) ::DrawFocusRect(item->hDC, &item->rcItem);
        return TRUE;
    }
    case WM_CLOSE:
        BtnCancelClick();
        return 0;
    default:
        break;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}

bool RunSetupDialog(HWND owner)
{
    TFmSetup form;
    if (!form.Create(owner)) return false;
    return form.ShowModal(owner) == ui::ResultOk;
}

void RefreshOpenSetupDialog()
{
    if (OpenForm) OpenForm->Refresh();
}
