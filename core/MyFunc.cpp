#include "core/MyFunc.h"

#include "core/TextCodec.h"

#include <windows.h>
#include <shlobj.h>

bool EnsureFolder(const std::string& folder)
{
    std::wstring w = GbkToWide(folder);
    while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
    if (w.empty()) return false;
    const DWORD attr = ::GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const int rc = ::SHCreateDirectoryExW(nullptr, w.c_str(), nullptr);
    return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS;
}

bool EnsureFileFolder(const std::string& filePath)
{
    const size_t cut = filePath.find_last_of("\\/");
    if (cut == std::string::npos) return true;   // no folder part: nothing to create
    return EnsureFolder(filePath.substr(0, cut + 1));
}

std::string TempFolder()
{
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    std::wstring w(buf, n);
    while (!w.empty() && w.back() == L'\\') w.pop_back();
    return WideToGbk(w);
}

std::string TempFileName(const std::string& prefix)
{
    wchar_t dir[MAX_PATH + 1];
    if (!::GetTempPathW(MAX_PATH + 1, dir)) return {};
    wchar_t name[MAX_PATH];
    if (!::GetTempFileNameW(dir, GbkToWide(prefix).c_str(), 0, name)) return {};
    return WideToGbk(name);
}

int DownloadTimeout(long long contentLength)
{
    // 20000 + len/2 with banker's rounding: an odd length lands on .5.
    long long half = contentLength / 2;
    if ((contentLength & 1) && (half & 1)) ++half;
    return static_cast<int>(20000 + half);
}
