// What tessaly-bench's commands share: the clock, the desktop's wallpaper
// as the program's start sets it, and the "key value" lines bench/run.sh
// reads.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline double Seconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// The desktop wallpaper's file as the registry names it; empty when none.
inline std::wstring DesktopWallpaper()
{
    wchar_t value[MAX_PATH] = L"";
    DWORD bytes = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr, value,
                       &bytes) != ERROR_SUCCESS)
        return {};
    return value;
}

// No wallpaper: the program's start restoring one can be seen.
inline void ClearDesktopWallpaper()
{
    HKEY desktop = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop) == ERROR_SUCCESS) {
        ::RegSetValueExW(desktop, L"Wallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
        ::RegCloseKey(desktop);
    }
}

inline void Put(const char* key, double value)
{
    std::printf("%s %.6f\n", key, value);
    std::fflush(stdout);
}

inline void Put(const char* key, const std::string& value)
{
    std::printf("%s %s\n", key, value.c_str());
    std::fflush(stdout);
}
