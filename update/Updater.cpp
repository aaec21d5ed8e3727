#include "update/Updater.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "update/Arguments.h"
#include "update/Install.h"
#include "update/InstallList.h"

#include <windows.h>

namespace {

constexpr const wchar_t* MainWindowClass = L"TApplication";

HWND FindMainProgram(const std::wstring& title) { return ::FindWindowW(MainWindowClass, title.c_str()); }

// An update with one file that is not authentic is refused whole: a new
// program beside an old library is no version at all.
bool AllAuthentic(const TInstallList& list)
{
    for (const TInstallItem& item : list) {
        if (!Authentic(item)) {
            Trace("Update: refused, " + item.Unpacked + " is not signed by this program's publisher");
            return false;
        }
    }
    return true;
}

} // namespace

bool AskToUpdate(const std::string& title)
{
    return ::MessageBoxW(nullptr, GbkToWide("已经发现最新版本，是否更新？").c_str(), GbkToWide(title).c_str(),
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CloseMainProgram(const std::string& title)
{
    const std::wstring wideTitle = GbkToWide(title);
    // Sent, not posted: the main program has started to close when it returns.
    if (const HWND app = FindMainProgram(wideTitle)) ::SendMessageW(app, WM_CLOSE, 0, 0);
    while (const HWND app = FindMainProgram(wideTitle)) {
        ::SendMessageW(app, WM_CLOSE, 0, 0);
        ::Sleep(ClosePollMs);
    }
}

bool StartProgram(const std::string& commandLine)
{
    std::wstring line = GbkToWide(commandLine);   // CreateProcessW may write into it
    // The main program passes its own path, which the argument split left
    // without its quotes: a blank in it ("C:\Program Files\...") must not
    // let the system try "C:\Program.exe" first. Named apart and quoted, a
    // path is started as exactly that file.
    std::wstring application;
    const DWORD attributes = line.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(line.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        application = line;
        line = L"\"" + line + L"\"";
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION pi{};
    if (line.empty() ||
        !::CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, FALSE,
                          0, nullptr, nullptr, &si, &pi)) {
        Trace("Update: could not start " + commandLine);
        return false;
    }
    const Scoped<KernelTraits> thread(pi.hThread), process(pi.hProcess);
    if (::WaitForSingleObject(pi.hProcess, RestartCheckMs) != WAIT_OBJECT_0) return true;   // still running
    DWORD code = 0;
    if (!::GetExitCodeProcess(pi.hProcess, &code) || code == 0) return true;
    Trace("Update: " + commandLine + " ended at once with a failure");
    return false;
}

int RunUpdate(std::wstring_view commandLine)
{
    TUpdateArgs args;
    if (!ReadArguments(commandLine, args)) return 0;
    TInstallList list = BuildInstallList(args.Source, args.Target);
    if (list.empty() || !AllAuthentic(list)) return 0;
    if (!AskToUpdate(args.Title)) return 0;
    CloseMainProgram(args.Title);
    ::Sleep(ReleaseWaitMs);
    // Once more: the unpacked files waited in the temporary folder while
    // the question was open.
    if (!AllAuthentic(list)) {
        StartProgram(args.Restart);
        return 0;
    }
    InstallAll(list);
    if (StartProgram(args.Restart)) return 0;
    // The new version does not start: the previous one must.
    if (RestoreAll(list) > 0) StartProgram(args.Restart);
    return 0;
}
