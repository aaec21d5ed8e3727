// Every window message of our own, with who sends it.
#pragma once

#include <windows.h>

// Tray icon notifications: sent by the shell to the bar window; lParam is
// the mouse message.
constexpr UINT WM_TRAYICON = WM_USER + 88;
// Hand-off from a second start: sent (blocking) by the second instance to
// the running bar window after appending its argument to the hand-off file.
constexpr UINT WM_HANDOFF = WM_USER + 90;
// News of the local pictures (catalog/LocalPictures.h): posted by the folder
// library's and the picture preparer's threads to the local pictures
// window, which takes it on the main thread.
constexpr UINT WM_LOCALPICTURES = WM_USER + 91;
// A screen reader's default action on a part the window draws: posted by
// the window to itself, so the action (which may open a menu or another
// window) runs after the reader's call has returned; wParam is the part.
constexpr UINT WM_PARTACTION = WM_USER + 120;
