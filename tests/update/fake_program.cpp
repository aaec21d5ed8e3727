// Stands in for the main program that the updater starts after an update:
//
//   fake_program.exe MARKER [--fail-if FILE] [--box-if FILE] TITLE...
//
// With FILE present, --fail-if ends at once with exit code 3 (a program
// that fails to start) and --box-if shows a message box and nothing else
// (as a loader error keeps a broken program alive). Otherwise it writes
// "restarted" into MARKER and keeps a hidden window of class "TApplication"
// titled with the rest of the command line, as the main program does,
// until WM_CLOSE or a minute has passed.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || message == WM_TIMER) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count < 3) return 2;
    const std::wstring marker = args[1];
    std::wstring title;
    for (int i = 2; i < count; ++i) {
        const std::wstring arg = args[i];
        if ((arg == L"--fail-if" || arg == L"--box-if") && i + 1 < count) {
            const bool present = Exists(args[++i]);
            if (present && arg == L"--fail-if") return 3;
            if (present) {
                ::MessageBoxW(nullptr, L"The program can't start because a library is missing.", L"fake_program.exe",
                              MB_OK | MB_ICONERROR);
                return 4;
            }
            continue;
        }
        title += (title.empty() ? L"" : L" ") + arg;
    }
    ::LocalFree(args);

    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.lpszClassName = L"TApplication";
    ::RegisterClassW(&wc);
    const HWND window = ::CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                          nullptr, instance, nullptr);
    if (!window) return 5;
    const HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(file, "restarted", 9, &written, nullptr);
        ::CloseHandle(file);
    }
    ::SetTimer(window, 1, 60000, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    ::DestroyWindow(window);
    return 0;
}
