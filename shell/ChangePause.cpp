#include "shell/ChangePause.h"

#include <dwmapi.h>
#include <shellapi.h>

#include <utility>

namespace {

TPauseProbes& Probes()
{
    static TPauseProbes probes;
    return probes;
}

bool SystemWindowCloaked(HWND wnd)
{
    DWORD cloaked = 0;
    return SUCCEEDED(::DwmGetWindowAttribute(wnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
}

// A maximised window on another virtual desktop stays "visible" and
// "zoomed" there; only the window manager knows that nobody sees it.
BOOL CALLBACK FindMaximised(HWND wnd, LPARAM found)
{
    if (!::IsWindowVisible(wnd) || !::IsZoomed(wnd)) return TRUE;
    const auto& cloaked = Probes().WindowCloaked;
    if (cloaked ? cloaked(wnd) : SystemWindowCloaked(wnd)) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

bool SystemAnyWindowMaximised()
{
    bool found = false;
    ::EnumWindows(FindMaximised, reinterpret_cast<LPARAM>(&found));
    return found;
}

using QueryNotificationState = HRESULT(WINAPI*)(QUERY_USER_NOTIFICATION_STATE*);

bool SystemNotificationState(int& state)
{
    // Windows XP has no such call; the program imports shell32 already, so
    // looking it up loads nothing.
    static const QueryNotificationState query = [] {
        const HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
        return shell ? reinterpret_cast<QueryNotificationState>(
                           reinterpret_cast<void*>(::GetProcAddress(shell, "SHQueryUserNotificationState")))
                     : nullptr;
    }();
    QUERY_USER_NOTIFICATION_STATE answer{};
    if (!query || FAILED(query(&answer))) return false;
    state = static_cast<int>(answer);
    return true;
}

bool SystemPowerStatus(SYSTEM_POWER_STATUS& status)
{
    return ::GetSystemPowerStatus(&status) != FALSE;
}

// MinGW's headers still call the battery-saver byte Reserved1; the
// system's documentation names it SystemStatusFlag (1: battery saver on,
// Windows 10 and later; older systems leave it 0).
bool BatterySaverOn(const SYSTEM_POWER_STATUS& status)
{
    return status.ACLineStatus == 0 && status.Reserved1 == 1;
}

} // namespace

TPauseProbes SetPauseProbes(TPauseProbes probes)
{
    return std::exchange(Probes(), std::move(probes));
}

TChangePause ChangePause(bool pauseOnBattery)
{
    const TPauseProbes& probes = Probes();
    if (probes.AnyWindowMaximised ? probes.AnyWindowMaximised() : SystemAnyWindowMaximised())
        return TChangePause::MaximisedWindow;
    int state = 0;
    if (probes.NotificationState ? probes.NotificationState(state) : SystemNotificationState(state)) {
        if (state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE)
            return TChangePause::FullScreen;
    }
    if (pauseOnBattery) {
        SYSTEM_POWER_STATUS status{};
        if ((probes.PowerStatus ? probes.PowerStatus(status) : SystemPowerStatus(status)) && BatterySaverOn(status))
            return TChangePause::BatterySaver;
    }
    return TChangePause::None;
}

const char* ChangePauseName(TChangePause pause)
{
    switch (pause) {
    case TChangePause::MaximisedWindow: return "a maximised window";
    case TChangePause::FullScreen: return "a full-screen program";
    case TChangePause::BatterySaver: return "battery saver";
    default: return "nothing";
    }
}
