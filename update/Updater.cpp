#include "update/Updater.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "update/Arguments.h"
#include "update/Elevation.h"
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

// The update did not happen: the user is told, and keeps the old version.
void SayNotUpdated(const std::string& title, TElevation why)
{
    const char* text = why == TElevation::Refused
                           ? "更新已取消：安装新版本需要管理员权限。将继续使用原来的版本。"
                           : "无法安装新版本：没有写入程序文件夹的权限。将继续使用原来的版本。";
    ::MessageBoxW(nullptr, GbkToWide(text).c_str(), GbkToWide(title).c_str(), MB_OK | MB_ICONWARNING);
}

// The elevated copy's install: all or nothing, as the user who asked for
// it is told either way. It never asks again and never starts the main
// program, which must not run with administrator rights.
int InstallElevated(TInstallList& list)
{
    if (list.empty() || !AllAuthentic(list)) return static_cast<int>(ElevatedFailed);
    if (InstallAll(list) == list.size() && SaveInstallRecord(list)) return static_cast<int>(ElevatedDone);
    RestoreAll(list);
    return static_cast<int>(ElevatedFailed);
}

// The elevated copy's restore after a new version that did not start. Only
// files inside the program folder, from the updater's own previous folder,
// are touched: the record lies in a folder the user can write.
int RestoreElevated(const TUpdateArgs& args)
{
    TInstallList list = LoadInstallRecord();
    const std::string previous = PreviousFolder();
    for (const TInstallItem& item : list) {
        if (item.Target.compare(0, args.Target.size(), args.Target) != 0 ||
            !IsInstallableName(item.Target.substr(args.Target.size())) ||
            item.Previous.compare(0, previous.size(), previous) != 0 ||
            !IsInstallableName(item.Previous.substr(previous.size()))) {
            Trace("Update: refused restore record line for " + item.Target);
            return static_cast<int>(ElevatedFailed);
        }
    }
    return RestoreAll(list) == list.size() ? static_cast<int>(ElevatedDone) : static_cast<int>(ElevatedFailed);
}

// The first copy's install when the program folder is not writable: the
// elevated copy installs; the old program is started again when it could
// not, and the new one otherwise (and taken back when it does not start).
void InstallThroughElevatedCopy(const TUpdateArgs& args)
{
    const TElevation done = RunElevated(ElevatedInstallMode, args);
    if (done != TElevation::Done) {
        SayNotUpdated(args.Title, done);
        StartProgram(args.Restart);
        return;
    }
    if (StartProgram(args.Restart)) return;
    if (RunElevated(ElevatedRestoreMode, args) == TElevation::Done) StartProgram(args.Restart);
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
    if (args.Mode == ElevatedRestoreMode) return RestoreElevated(args);
    TInstallList list = BuildInstallList(args.Source, args.Target);
    if (args.Mode == ElevatedInstallMode) return InstallElevated(list);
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
    // A standard user (and, under UAC, an administrator too) cannot write
    // the program folder; only now, after the Yes, is elevation asked for.
    if (!TargetsWritable(list)) {
        Trace("Update: the program folder cannot be written");
        InstallThroughElevatedCopy(args);
        return 0;
    }
    InstallAll(list);
    if (StartProgram(args.Restart)) return 0;
    // The new version does not start: the previous one must.
    if (RestoreAll(list) > 0) StartProgram(args.Restart);
    return 0;
}
