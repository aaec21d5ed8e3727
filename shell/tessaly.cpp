// Program entry: one instance per desktop. A second start hands its
// argument (a download-guide file) to the running instance and ends.
#include "catalog/SelfUpdate.h"
#include "core/Language.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "shell/Application.h"
#include "shell/CommandLine.h"
#include "shell/Desktop.h"
#include "shell/DoBetween.h"
#include "shell/HandOff.h"
#include "shell/Messages.h"
#include "shell/bk.h"
#include "shell/main.h"
#include "shell/navigator.h"

#include <windows.h>
#include <commctrl.h>
#include <memory>

namespace {

std::string ProgramFolder()
{
    wchar_t self[MAX_PATH] = L"";
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return WideToGbk(path.substr(0, path.find_last_of(L"\\/") + 1));
}

int HandOff(HWND runningBar)
{
    Trace("Find Navigator");
    const std::string argument = FirstArgument();
    if (argument.empty()) return 0;
    AppendHandOff(argument);
    DWORD_PTR ignored = 0;
    // Blocking: the running instance has read the file when this returns.
    ::SendMessageTimeoutW(runningBar, WM_HANDOFF, 0, 0, SMTO_NORMAL, INFINITE, &ignored);
    return 0;
}

int Run()
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    ::InitCommonControlsEx(&icc);
    // The windows' thread is a single-threaded apartment for its whole
    // life: screen readers in other processes reach the objects the
    // windows hand out through it.
    ComApartment apartment;

    auto language = std::make_unique<TLanguage>();
    Language = language.get();
    auto doBetween = std::make_unique<TDoBetween>();
    DoBetween = doBetween.get();

    TApplication app;
    Application = &app;
    app.Create("Tessaly");

    TFmBk bk;
    TFmNavigator bar;
    FmBk = &bk;
    FmNavigator = &bar;
    app.OnCloseRequest = [&bar] { bar.MenuExitClick(); };
    app.OnColoursChanged = [&bar] { bar.ApplyContrast(); };
    if (!bk.Create(&bar) || !bar.Create(&bk, FirstArgument())) return 1;

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab, the arrow keys, the access keys and Ctrl+Tab in the main window.
        if (TFmMain::TranslateKeys(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }

    // The bar's close handler has already stopped the worker and freed the
    // shared state; what is left are the windows and the entry's objects.
    if (IsFormShown("TFmMain") && FmMain) ::DestroyWindow(FmMain->Handle());
    if (bar.Handle()) ::DestroyWindow(bar.Handle());
    FmNavigator = nullptr;
    FmBk = nullptr;
    if (app.Handle()) ::DestroyWindow(app.Handle());
    Application = nullptr;
    DoBetween = nullptr;
    doBetween.reset();
    Language = nullptr;
    language.reset();
    return static_cast<int>(msg.wParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    ProgramDir = ProgramFolder();
    InitEnvironment();
    if (const HWND running = FindRunningNavigator()) return HandOff(running);
    // An update cut short half-way is undone before anything runs; when
    // this very file was put back, the version put back starts instead.
    if (RecoverUnfinishedUpdate()) {
        StartProgram(OwnProgramPath(), WideToGbk(::GetCommandLineW()));
        return 0;
    }
    return Run();
}
