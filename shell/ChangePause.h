// Whether the automatic wallpaper change should wait: while the user works
// in a maximised window (one on another virtual desktop does not count),
// while a program runs full-screen (a game, a video,
// a presentation) and, when the user asks for it, while the computer runs
// on battery with battery saver on. The system's answers come through a
// table of probes that tests replace.
//
// Main thread only: the probes are swapped and called there.
#pragma once

#include <windows.h>

#include <functional>

enum class TChangePause {
    None,
    MaximisedWindow,   // a visible, uncloaked top-level window is maximised
    FullScreen,        // the shell says the user is busy full-screen
    BatterySaver,      // on battery with battery saver on
};

// The system's answers; an empty member stands for the system's own.
struct TPauseProbes {
    // True when some visible top-level window is maximised and not cloaked.
    std::function<bool()> AnyWindowMaximised;
    // True when the desktop window manager keeps the window out of sight
    // although it is "visible" (cloaked: on another virtual desktop, or a
    // suspended app); false where it cannot say (before Windows 8, Wine).
    std::function<bool(HWND window)> WindowCloaked;
    // SHQueryUserNotificationState's answer (a QUNS_ value); false where the
    // call is missing (before Vista) or fails.
    std::function<bool(int& state)> NotificationState;
    // GetSystemPowerStatus; false when it fails.
    std::function<bool(SYSTEM_POWER_STATUS& status)> PowerStatus;
};

// Installs probes and returns the ones they replace.
TPauseProbes SetPauseProbes(TPauseProbes probes);

// The first reason to wait, in the order of the enumeration; None when the
// change may happen. pauseOnBattery is the user's setting.
TChangePause ChangePause(bool pauseOnBattery);

// A short English name of the reason, for the trace.
const char* ChangePauseName(TChangePause pause);
