// utils.dll: sets the desktop wallpaper for the program (and anyone else).
// Exported under undecorated names, stdcall, ANSI (GBK) paths.
#pragma once

#include <windows.h>

#ifdef TESSALY_UTILS_BUILD
#define TESSALY_UTILS_API extern "C" __declspec(dllexport)
#else
#define TESSALY_UTILS_API extern "C" __declspec(dllimport)
#endif

// Makes the desktop show the picture (JPEG, BMP, PNG, GIF); TRUE on success.
TESSALY_UTILS_API BOOL WINAPI ChangeWallpaper(const char* path);
// Makes the desktop show no picture; TRUE on success.
TESSALY_UTILS_API BOOL WINAPI ClearWallpaper();
