// The desktop accepts only bitmaps on older systems, so every picture is
// converted to one BMP file in the program's data folder and that file is
// set as the wallpaper, with the change broadcast to every window.
// With several monitors each gets its own picture: through the system's
// per-monitor wallpapers where it has them, else as one composed picture
// of the whole virtual screen, set tiled so that it spans.
// A change fades in, as Windows' own slideshow does, when it goes through
// the desktop's interfaces (IActiveDesktop for one picture, the per-monitor
// one for several); the plain system call, the way when fading is off or
// an interface refuses, cuts.
// The per-monitor wallpaper interface is declared only for Windows 8 and
// later; it is asked for at run time, so older systems still load the DLL.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x06020000

#include "utils/utils.h"

#include "utils/DesktopCalls.h"

#include "core/GdiplusSession.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/WallComposer.h"

#include <objbase.h>
#include <gdiplus.h>
// IActiveDesktop's records are declared only beside WinINet's lengths.
#include <wininet.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

// <common app data>\Tessaly\ : the program's data folder; empty on failure.
std::wstring DataFolder()
{
    wchar_t common[MAX_PATH] = L"";
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        return {};
    std::wstring folder = std::wstring(common) + L"\\Tessaly";
    const int rc = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS && rc != ERROR_FILE_EXISTS) return {};
    return folder + L"\\";
}

// Writes the picture as a BMP beside the target and moves it into place, so
// the desktop never meets a half-written file.
bool ConvertToBitmap(const std::wstring& source, const std::wstring& target)
{
    if (!EnsureGdiplus()) return false;
    CLSID bmp;
    if (!FindImageEncoder(L"image/bmp", bmp)) return false;
    const std::wstring temp = target + L".new";
    {
        Gdiplus::Bitmap picture(source.c_str());
        if (picture.GetLastStatus() != Gdiplus::Ok || picture.GetWidth() == 0 || picture.GetHeight() == 0)
            return false;
        if (picture.Save(temp.c_str(), &bmp, nullptr) != Gdiplus::Ok) {
            ::DeleteFileW(temp.c_str());
            return false;
        }
    }
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

BOOL PlainWallpaper(const std::wstring& path)
{
    return ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(path.c_str()),
                                   SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE);
}

bool AnimationsOn()
{
    BOOL on = TRUE;
    // Older systems do not know the setting: they animate.
    if (!::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0)) return true;
    return on != FALSE;
}

bool FadeOneThroughActiveDesktop(const std::wstring& picture, DWORD style)
{
    ComApartment apartment;
    ComPtr<IActiveDesktop> desktop;
    if (FAILED(::CoCreateInstance(CLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveDesktop,
                                  desktop.PutVoid())) ||
        !desktop)
        return false;
    WALLPAPEROPT options{};
    options.dwSize = sizeof(options);
    options.dwStyle = style;
    if (FAILED(desktop->SetWallpaperOptions(&options, 0)) || FAILED(desktop->SetWallpaper(picture.c_str(), 0)))
        return false;
    // Saved and drawn anew though the file keeps its name, the old picture
    // on screen until the new one is ready: the desktop fades between them.
    return SUCCEEDED(desktop->ApplyChanges(AD_APPLY_ALL | AD_APPLY_FORCE | AD_APPLY_BUFFERED_REFRESH));
}

bool SetPerMonitor(const std::vector<RECT>& monitors, const std::vector<std::wstring>& pictures);

TDesktopCalls& Calls()
{
    static TDesktopCalls calls{AnimationsOn, FadeOneThroughActiveDesktop, SetPerMonitor, PlainWallpaper};
    return calls;
}

// The program's setting "更换壁纸时淡入淡出"; Windows' way for anyone else.
std::atomic<bool> fadeWanted{true};

// Fading is wanted by the program and allowed by Windows' animations.
bool Fade()
{
    return fadeWanted && Calls().AnimationsOn();
}

BOOL SetDesktopWallpaper(const std::wstring& path)
{
    return Calls().Plain(path);
}

// ---- The desktop style while a composed picture spans -----------------------

const wchar_t* const DesktopKey = L"Control Panel\\Desktop";
// The user's own style pair, kept here while the desktop's key holds the
// tiled pair a composed picture needs; present only then.
const wchar_t* const SpanKey = SpanStyleKey;
const wchar_t* const TileName = L"TileWallpaper";
const wchar_t* const StyleName = L"WallpaperStyle";

struct StylePair {
    std::string Tile, Style;
    bool Spanning() const { return Tile == "1" && (Style.empty() || Style == "0"); }
};

bool ReadValue(const wchar_t* keyName, const wchar_t* name, std::string& value)
{
    ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return false;
    wchar_t text[64] = L"";
    DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text[size / sizeof(wchar_t)] = L'\0';
    value = WideToGbk(text);
    return true;
}

void WriteValue(const wchar_t* keyName, const wchar_t* name, const std::string& value)
{
    ScopedRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::wstring text = GbkToWide(value);
    ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

StylePair DesktopPair()
{
    StylePair pair;
    ReadValue(DesktopKey, TileName, pair.Tile);
    ReadValue(DesktopKey, StyleName, pair.Style);
    return pair;
}

// The style the user chose: the desktop's pair, unless it is the tiled
// pair this program put there for a composed picture.
StylePair UserPair()
{
    const StylePair desktop = DesktopPair();
    StylePair kept;
    if (desktop.Spanning() && ReadValue(SpanKey, TileName, kept.Tile)) {
        ReadValue(SpanKey, StyleName, kept.Style);
        return kept;
    }
    return desktop;
}

void BeginSpan()
{
    const StylePair user = UserPair();
    WriteValue(SpanKey, TileName, user.Tile);
    WriteValue(SpanKey, StyleName, user.Style);
    WriteValue(DesktopKey, TileName, "1");
    WriteValue(DesktopKey, StyleName, "0");
}

// Puts the user's style back before a single picture is set; nothing when
// no composed picture was set before.
void EndSpan()
{
    StylePair kept;
    if (!ReadValue(SpanKey, TileName, kept.Tile)) return;
    ReadValue(SpanKey, StyleName, kept.Style);
    if (DesktopPair().Spanning()) {
        WriteValue(DesktopKey, TileName, kept.Tile);
        WriteValue(DesktopKey, StyleName, kept.Style);
    }
    ::RegDeleteKeyW(HKEY_CURRENT_USER, SpanKey);
}

// ---- Several monitors ----------------------------------------------------------

DWORD ActiveDesktopStyle(TDesktopStyle style)
{
    switch (style) {
    case TDesktopStyle::Centre: return WPSTYLE_CENTER;
    case TDesktopStyle::Tile: return WPSTYLE_TILE;
    case TDesktopStyle::Fit: return WPSTYLE_KEEPASPECT;
    case TDesktopStyle::Fill: return WPSTYLE_CROPTOFIT;
    case TDesktopStyle::Stretch: break;
    }
    return WPSTYLE_STRETCH;
}

DESKTOP_WALLPAPER_POSITION PositionOf(TDesktopStyle style)
{
    switch (style) {
    case TDesktopStyle::Centre: return DWPOS_CENTER;
    case TDesktopStyle::Tile: return DWPOS_TILE;
    case TDesktopStyle::Fit: return DWPOS_FIT;
    case TDesktopStyle::Fill: return DWPOS_FILL;
    case TDesktopStyle::Stretch: break;
    }
    return DWPOS_STRETCH;
}

// Through the system's per-monitor wallpapers (Windows 8 and later). False,
// with nothing set, when the interface is missing or does not know every
// monitor by its rectangle.
bool SetPerMonitor(const std::vector<RECT>& monitors, const std::vector<std::wstring>& pictures)
{
    ComApartment apartment;
    ComPtr<IDesktopWallpaper> desktop;
    if (FAILED(::CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                  IID_IDesktopWallpaper, desktop.PutVoid())) ||
        !desktop)
        return false;
    UINT count = 0;
    if (FAILED(desktop->GetMonitorDevicePathCount(&count))) return false;
    std::vector<std::wstring> ids(monitors.size());
    for (UINT i = 0; i < count; ++i) {
        LPWSTR id = nullptr;
        if (FAILED(desktop->GetMonitorDevicePathAt(i, &id)) || !id) continue;
        RECT rect{};
        if (SUCCEEDED(desktop->GetMonitorRECT(id, &rect)))
            for (size_t m = 0; m < monitors.size(); ++m)
                if (::EqualRect(&rect, &monitors[m])) ids[m] = id;
        ::CoTaskMemFree(id);
    }
    for (const std::wstring& id : ids)
        if (id.empty()) return false;
    const StylePair user = UserPair();
    desktop->SetPosition(PositionOf(DesktopStyleFromPair(user.Tile, user.Style)));
    bool all = true;
    for (size_t m = 0; m < monitors.size(); ++m)
        all = SUCCEEDED(desktop->SetWallpaper(ids[m].c_str(), pictures[m].c_str())) && all;
    return all;
}

BOOL SetComposed(const std::vector<RECT>& monitors, const std::vector<std::wstring>& pictures)
{
    const std::wstring folder = DataFolder();
    if (folder.empty()) return FALSE;
    std::vector<TComposePart> parts;
    for (size_t m = 0; m < monitors.size(); ++m) parts.push_back(TComposePart{monitors[m], pictures[m]});
    const StylePair user = UserPair();
    if (!ComposeWallpaper(parts, DesktopStyleFromPair(user.Tile, user.Style), ::GetSysColor(COLOR_DESKTOP),
                          folder + L"wallpaper.bmp"))
        return FALSE;
    BeginSpan();
    return SetDesktopWallpaper(folder + L"wallpaper.bmp");
}

} // namespace

BOOL WINAPI ChangeWallpaper(const char* path)
{
    if (!path || !*path) return FALSE;
    const std::wstring folder = DataFolder();
    if (folder.empty()) return FALSE;
    const std::wstring target = folder + L"wallpaper.bmp";
    if (!ConvertToBitmap(GbkToWide(path), target)) return FALSE;
    EndSpan();
    if (Fade()) {
        const StylePair user = UserPair();
        if (Calls().FadeOne(target, ActiveDesktopStyle(DesktopStyleFromPair(user.Tile, user.Style)))) return TRUE;
    }
    return SetDesktopWallpaper(target);
}

BOOL WINAPI ChangeMonitorWallpapers(int count, const RECT* monitors, const char* const* paths)
{
    if (count <= 0 || !monitors || !paths) return FALSE;
    if (count == 1) return ChangeWallpaper(paths[0]);
    std::vector<RECT> rects(monitors, monitors + count);
    std::vector<std::wstring> pictures;
    for (int m = 0; m < count; ++m) {
        if (!paths[m] || !*paths[m]) return FALSE;
        pictures.push_back(GbkToWide(paths[m]));
    }
    // Without fading the composed picture through the plain call: the
    // per-monitor interface always fades.
    if (Fade() && Calls().FadeEach(rects, pictures)) {
        EndSpan();
        return TRUE;
    }
    return SetComposed(rects, pictures);
}

BOOL WINAPI SetWallpaperFade(BOOL on)
{
    fadeWanted = on != FALSE;
    return TRUE;
}

TDesktopCalls SetDesktopCalls(TDesktopCalls calls)
{
    TDesktopCalls before = Calls();
    if (calls.AnimationsOn) Calls().AnimationsOn = std::move(calls.AnimationsOn);
    if (calls.FadeOne) Calls().FadeOne = std::move(calls.FadeOne);
    if (calls.FadeEach) Calls().FadeEach = std::move(calls.FadeEach);
    if (calls.Plain) Calls().Plain = std::move(calls.Plain);
    return before;
}

BOOL WINAPI ClearWallpaper()
{
    EndSpan();
    return SetDesktopWallpaper(L"");
}
