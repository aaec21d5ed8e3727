#include "update/Updater.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "core/comm.h"
#include "update/Arguments.h"
#include "update/Elevation.h"
#include "update/Install.h"
#include "update/InstallList.h"
#include "update/OwnPath.h"

#include <windows.h>

namespace {

constexpr const wchar_t* MainWindowClass = L"TApplication";

HWND FindMainProgram(const std::wstring& title) { return ::FindWindowW(MainWindowClass, title.c_str()); }

// The application window with the title that belongs to the process.
bool HasMainWindow(const std::wstring& title, DWORD processId)
{
    for (HWND w = ::FindWindowExW(nullptr, nullptr, MainWindowClass, title.c_str()); w;
         w = ::FindWindowExW(nullptr, w, MainWindowClass, title.c_str())) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == processId) return true;
    }
    return false;
}

void Tell(const std::string& title, const char* text)
{
    ::MessageBoxW(nullptr, GbkToWide(text).c_str(), GbkToWide(title).c_str(), MB_OK | MB_ICONWARNING);
}

// The update did not happen: the user is told why, in one sentence, and
// keeps the old version.
void SayNotUpdated(const std::string& title, TInstallResult why)
{
    switch (why) {
    case TInstallResult::Declined:
        Tell(title, "更新已取消：安装新版本需要管理员权限。将继续使用原来的版本。");
        break;
    case TInstallResult::InUse:
        Tell(title, "无法安装新版本：有程序文件正在使用，将继续使用原来的版本。");
        break;
    case TInstallResult::Refused:
        Tell(title, "无法安装新版本：下载的程序文件没有通过检查，将继续使用原来的版本。");
        break;
    default:
        Tell(title, "无法安装新版本：无法写入程序文件夹，将继续使用原来的版本。");
        break;
    }
}

unsigned long ExitCodeOf(TInstallResult result)
{
    switch (result) {
    case TInstallResult::Installed:
    case TInstallResult::Nothing:
        return ElevatedDone;
    case TInstallResult::InUse:
        return ElevatedInUse;
    case TInstallResult::Refused:
        return ElevatedRefused;
    default:
        return ElevatedFailed;
    }
}

// The elevated copies act on the folder they lie in. Their command line
// comes from the user's side: a folder it names that is not theirs is
// refused before anything is written.
bool InOwnFolder(const TUpdateArgs& args)
{
    if (IsOwnFolder(args.Target)) return true;
    Trace("Update: refused, " + args.Target + " is not the folder of this updater");
    return false;
}

// The elevated copy's install: all or nothing, as the user who asked for
// it is told either way. It never asks again and never starts the main
// program, which must not run with administrator rights.
int InstallElevated(const TUpdateArgs& args)
{
    if (!InOwnFolder(args)) return static_cast<int>(ElevatedFailed);
    RemoveLeftovers(OwnFolder());
    return static_cast<int>(ExitCodeOf(InstallVersion(args.Source, OwnFolder())));
}

// The elevated copy's restore: only the install its own folder's record
// describes, made moments ago or never finished.
int RestoreElevated(const TUpdateArgs& args)
{
    if (!InOwnFolder(args)) return static_cast<int>(ElevatedFailed);
    return RestoreVersion(OwnFolder(), TRestoreScope::Recent) == TRestoreResult::Restored
               ? static_cast<int>(ElevatedDone)
               : static_cast<int>(ElevatedFailed);
}

// Undoes an install that a crash cut short, with administrator rights
// where the program folder needs them. True when nothing is left to undo.
bool Recover(const TUpdateArgs& args)
{
    if (!InstallUnfinished(args.Target)) return true;
    Trace("Update: an earlier install did not finish; taking it back");
    const bool undone = ProgramFolderWritable(args.Target, {})
                            ? RestoreVersion(args.Target, TRestoreScope::Unfinished) == TRestoreResult::Restored
                            : RunElevated(ElevatedRestoreMode, args) == TInstallResult::Installed;
    if (!undone) Tell(args.Title, "上次没有完成的更新无法撤销，下次启动时将再试。");
    return undone;
}

// After the Yes: installs by this run or through the elevated copy, then
// starts the new version, or the old one when nothing was installed or
// the new one does not start.
void Install(const TUpdateArgs& args, const TInstallList& list)
{
    // A standard user (and, under UAC, an administrator too) cannot write
    // the program folder; only now, after the Yes, is elevation asked for.
    const bool direct = ProgramFolderWritable(args.Target, list);
    if (!direct) Trace("Update: the program folder cannot be written");
    const TInstallResult done =
        direct ? InstallVersion(args.Source, args.Target) : RunElevated(ElevatedInstallMode, args);
    if (done != TInstallResult::Installed && done != TInstallResult::Nothing) {
        SayNotUpdated(args.Title, done);
        StartProgram(args.Restart, args.Title);
        return;
    }
    if (StartProgram(args.Restart, args.Title)) {
        // The kept files are not needed any more; in a folder this run
        // cannot write, the next elevated copy removes them.
        if (direct) RemoveLeftovers(args.Target);
        return;
    }
    if (done == TInstallResult::Nothing) return;
    // The new version does not start: the previous one must.
    const bool restored = direct ? RestoreVersion(args.Target, TRestoreScope::Recent) == TRestoreResult::Restored
                                 : RunElevated(ElevatedRestoreMode, args) == TInstallResult::Installed;
    if (restored) StartProgram(args.Restart, args.Title);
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

bool StartProgram(const std::string& commandLine, const std::string& title)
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
    const std::wstring wideTitle = GbkToWide(title);
    const DWORD begun = ::GetTickCount();
    for (;;) {
        if (HasMainWindow(wideTitle, pi.dwProcessId)) return true;
        if (::WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) {
            DWORD code = 1;
            ::GetExitCodeProcess(pi.hProcess, &code);
            // A second instance hands its argument over to the first and ends.
            if (code == 0 && FindMainProgram(wideTitle)) return true;
            Trace("Update: " + commandLine + " ended with " + std::to_string(code) + " before showing its window");
            return false;
        }
        if (::GetTickCount() - begun >= StartWaitMs) {
            Trace("Update: " + commandLine + " showed no window in time; ended");
            ::TerminateProcess(pi.hProcess, 1);
            ::WaitForSingleObject(pi.hProcess, 5000);
            return false;
        }
    }
}

int RunUpdate(std::wstring_view commandLine)
{
    TUpdateArgs args;
    if (!ReadArguments(commandLine, args)) return 0;
    if (args.Mode == ElevatedInstallMode) return InstallElevated(args);
    if (args.Mode == ElevatedRestoreMode) return RestoreElevated(args);
    if (args.Mode == RecoverMode) return Recover(args) ? 0 : 1;
    if (!Recover(args)) return 0;
    RemoveLeftovers(args.Target);
    TInstallList list = BuildInstallList(args.Source, args.Target);
    if (list.empty() || !AllAuthentic(list)) return 0;
    if (!AskToUpdate(args.Title)) return 0;
    CloseMainProgram(args.Title);
    ::Sleep(ReleaseWaitMs);
    Install(args, list);
    return 0;
}
