// utils.dll: sets the desktop wallpaper for the program (and anyone else).
// Exported under undecorated names, stdcall, ANSI (GBK) paths.
#pragma once

#include <windows.h>

#if defined(TESSALY_UTILS_STATIC)
// The same code linked into a test program.
#define TESSALY_UTILS_API extern "C"
#elif defined(TESSALY_UTILS_BUILD)
#define TESSALY_UTILS_API extern "C" __declspec(dllexport)
#else
#define TESSALY_UTILS_API extern "C" __declspec(dllimport)
#endif

// Makes the desktop show the picture (JPEG, BMP, PNG, GIF); TRUE on success.
TESSALY_UTILS_API BOOL WINAPI ChangeWallpaper(const char* path);
// Gives each monitor its own picture: monitors[i] (virtual-screen pixels)
// shows paths[i]. One monitor is ChangeWallpaper. Several go through the
// system's per-monitor wallpapers where it has them, else into one picture
// of the whole virtual screen, each rectangle filled by the desktop style,
// set tiled so it spans (the user's style pair is kept and put back when a
// single picture is set again). TRUE on success.
TESSALY_UTILS_API BOOL WINAPI ChangeMonitorWallpapers(int count, const RECT* monitors, const char* const* paths);
// Makes the desktop show no picture; TRUE on success.
TESSALY_UTILS_API BOOL WINAPI ClearWallpaper();
// Whether the changes above fade the new picture in, where Windows can
// (7 and later) and its animations are on; they do unless told otherwise.
// Always TRUE.
TESSALY_UTILS_API BOOL WINAPI SetWallpaperFade(BOOL on);
