#include "shell/Application.h"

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
    if (ui::ColoursMayHaveChanged(msg, wParam) && OnColoursChanged) OnColoursChanged();
    return TWindow::HandleMessage(msg, wParam, lParam);
}
