#include "shell/Application.h"

#include "core/MeetingPlace.h"
#include "core/Protocol.h"
#include "core/TextCodec.h"
#include "ui/Contrast.h"

TApplication* Application = nullptr;
TLanguage* Language = nullptr;
TDoBetween* DoBetween = nullptr;

bool TApplication::Create(const std::string& title)
{
    if (!RegisterClassOnce(L"TApplication")) return false;
    // Top-level and never shown; the tool-window style keeps it off the task bar.
    return TWindow::Create(WS_EX_TOOLWINDOW, L"TApplication", GbkToWide(title).c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr) != nullptr;
}

LRESULT TApplication::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE) {
        if (OnCloseRequest) OnCloseRequest();
        else ::PostQuitMessage(0);
        return 0;
    }
    // The area that changed comes by name; the proxy settings' is "Internet
    // Settings" (a wallpaper set, ours too, names another or none).
    if (msg == WM_SETTINGCHANGE && lParam &&
        ::lstrcmpiW(reinterpret_cast<const wchar_t*>(lParam), L"Internet Settings") == 0) {
        PostCommand(msg::InternetSettingsChanged);
        return 0;
    }
    if (ui::ColoursMayHaveChanged(msg, wParam) && OnColoursChanged) OnColoursChanged();
    return TWindow::HandleMessage(msg, wParam, lParam);
}
