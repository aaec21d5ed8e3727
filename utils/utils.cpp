// The desktop accepts only bitmaps on older systems, so every picture is
// converted to one BMP file in the program's data folder and that file is
// set as the wallpaper, with the change broadcast to every window.
#include "utils/utils.h"

#include "core/GdiplusSession.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <objbase.h>
#include <gdiplus.h>
#include <shlobj.h>
#include <string>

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

BOOL SetDesktopWallpaper(const std::wstring& path)
{
    return ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(path.c_str()),
                                   SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE);
}

} // namespace

BOOL WINAPI ChangeWallpaper(const char* path)
{
    if (!path || !*path) return FALSE;
    const std::wstring folder = DataFolder();
    if (folder.empty()) return FALSE;
    const std::wstring target = folder + L"wallpaper.bmp";
    if (!ConvertToBitmap(GbkToWide(path), target)) return FALSE;
    return SetDesktopWallpaper(target);
}

BOOL WINAPI ClearWallpaper()
{
    return SetDesktopWallpaper(L"");
}
