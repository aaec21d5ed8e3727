#include "shell/main.h"


TFmMain* FmMain = nullptr;

void TFmMain::OpenOrRestore()
{
    if (FmMain && FmMain->Handle()) {
        ::ShowWindow(FmMain->Handle(), SW_RESTORE);
        ::SetForegroundWindow(FmMain->Handle());
        return;
    }
    auto* window = new TFmMain;
    if (!window->Create()) {
        delete window;
        return;
    }
    FmMain = window;
    ::ShowWindow(window->Handle(), SW_SHOWNORMAL);
}

void TFmMain::OpenOnDownloads()
{
    OpenOrRestore();
}

bool TFmMain::Create()
{
    if (!RegisterClassOnce(L"TFmMain", 0,
                           ::LoadIconW(::GetModuleHandleW(nullptr), L"MAINICON"),
                           reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
        return false;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
    return TWindow::Create(WS_EX_APPWINDOW, L"TFmMain", L"Tessaly", WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX, x, y,
                           Width, Height, nullptr) != nullptr;
}

void TFmMain::RefreshLists() {}
void TFmMain::SubjectDownloaded(char, int) {}
void TFmMain::ImageDownloaded(char, int, int) {}

LRESULT TFmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return TWindow::HandleMessage(msg, wParam, lParam);
}

void TFmMain::OnFinalDestroy()
{
    // The window frees itself when the user closes it.
    if (FmMain == this) FmMain = nullptr;
    delete this;
}
