#include "catalog/SelfUpdate.h"

#include "catalog/CatalogPaths.h"
#include "catalog/NoThrow.h"
#include "core/Authenticode.h"
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "core/WholeFile.h"
#include "core/comm.h"
#include "core/md5.h"

#include <windows.h>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder with one trailing separator. Looked at as UTF-16: the last
// byte of a GBK character can be a backslash.
std::string WithSeparator(const std::string& folder)
{
    const std::wstring wide = GbkToWide(folder);
    if (wide.empty() || IsSeparator(wide.back())) return folder;
    return folder + '\\';
}

// The name after the last separator, as UTF-16.
std::wstring WideFileName(const std::string& path)
{
    const std::wstring wide = GbkToWide(path);
    const size_t cut = wide.find_last_of(L"\\/");
    return cut == std::wstring::npos ? wide : wide.substr(cut + 1);
}

bool SameNameNoCase(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Deletes a file when it goes out of scope.
class RemovedFile {
public:
    explicit RemovedFile(std::string path) : path_(std::move(path)) {}
    ~RemovedFile()
    {
        if (!path_.empty()) ::DeleteFileW(GbkToWide(path_).c_str());
    }
    RemovedFile(const RemovedFile&) = delete;
    RemovedFile& operator=(const RemovedFile&) = delete;

private:
    std::string path_;
};

// Appends a blank and the text in double quotes.
void AppendQuoted(std::string& line, const std::string& text)
{
    line += " \"";
    line += text;
    line += '"';
}

} // namespace

bool IsOwnVersion(const std::string& text) { return !text.empty() && text == strFileVersion; }

std::string InstalledUpdater()
{
    std::string path = WithSeparator(ProgramDir);
    path += UpdaterName;
    return path;
}

std::string UpdateFolder()
{
    std::string folder = ReceiveDir;
    folder += "update";
    return folder;
}

std::string OwnProgramPath() { return WideToGbk(OwnModulePath()); }

bool RefreshUpdater()
{
    return NoThrow([] {
        TWallLastVer entry;
        entry.FileName = UpdaterName;
        const std::string container = ProgramFileContainer(entry);
        if (!PathIsFile(container)) return false;
        // A folder of our own: the container names the file it holds, and
        // it must not replace some other program's temporary file.
        std::string folder = TempFolder();
        folder += "\\~tu~\\";
        TMyZip zip;
        const std::string fresh = zip.Unpack(container, folder);
        if (fresh.empty()) return false;
        const RemovedFile remove(fresh);
        if (!SameNameNoCase(WideFileName(fresh), GbkToWide(UpdaterName))) {
            Trace("self-update: the updater's container holds another file; not installed");
            return false;
        }
        // The digest only says the download is complete; the signature
        // says who made it.
        if (!SignedLikeThisProgram(fresh)) {
            Trace("self-update: the downloaded updater is not signed by this program's publisher; not installed");
            return false;
        }
        const std::string installed = InstalledUpdater();
        if (SameDigest(FileDigest(installed), FileDigest(fresh))) return false;
        // Whole or not at all: an updater cut short would update nothing
        // ever again. A program folder this user cannot write keeps the
        // old updater, which installs the new one with the rest.
        return ReplaceWithCopy(fresh, installed);
    });
}

std::string UpdaterCommandLine(const std::string& selfPath)
{
    std::string line = InstalledUpdater();
    AppendQuoted(line, UpdateFolder());
    // update appends the installed files' names to it.
    AppendQuoted(line, WithSeparator(ProgramDir));
    AppendQuoted(line, ApplicationTitle);
    AppendQuoted(line, selfPath);
    return line;
}

bool StartProgram(const std::string& program, const std::string& commandLine)
{
    const std::wstring application = GbkToWide(program);
    std::wstring line = GbkToWide(commandLine);   // CreateProcessW may write into it
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (!SignedLikeThisProgram(program)) {
        Trace("self-update: " + program + " is not signed by this program's publisher; not started");
        return false;
    }
    // The program is named apart from the command line: its path is not
    // quoted there, and a blank in it ("C:\Program Files\...") must not let
    // the system try "C:\Program.exe" first.
    if (application.empty() || !::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                                 nullptr, nullptr, &si, &pi)) {
        Trace("self-update: could not start " + commandLine);
        return false;
    }
    const Scoped<KernelTraits> thread(pi.hThread), process(pi.hProcess);
    Trace("self-update: started " + commandLine);
    return true;
}

bool StartUpdater(const TProgramStarter& start)
{
    return start && start(InstalledUpdater(), UpdaterCommandLine(OwnProgramPath()));
}

long RunProgram(const std::string& program, const std::string& commandLine)
{
    if (!SignedLikeThisProgram(program)) {
        Trace("self-update: " + program + " is not signed by this program's publisher; not run");
        return -1;
    }
    std::wstring line = GbkToWide(commandLine);   // CreateProcessW may write into it
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(GbkToWide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        Trace("self-update: could not run " + commandLine);
        return -1;
    }
    const Scoped<KernelTraits> thread(pi.hThread), process(pi.hProcess);
    DWORD code = 0;
    if (::WaitForSingleObject(pi.hProcess, RecoverWaitMs) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(pi.hProcess, &code))
        return -1;
    return static_cast<long>(code);
}

bool RecoverUnfinishedUpdate(const TProgramRunner& run)
{
    return NoThrow([&run] {
        if (!InstallUnfinished(WithSeparator(ProgramDir))) return false;
        Trace("self-update: an install did not finish; the updater takes it back");
        const std::string self = OwnProgramPath();
        const TDigest before = FileDigest(self);
        std::string line = InstalledUpdater() + " /recover";
        line += UpdaterCommandLine(self).substr(InstalledUpdater().size());
        const long code = run ? run(InstalledUpdater(), line) : -1;
        Trace("self-update: the updater ended with " + std::to_string(code));
        return !SameDigest(before, FileDigest(self));
    });
}

bool TSelfUpdate::ProgramFilesUnfinished(const TWallHttpTaskes& tasks)
{
    for (int i = 0; i < tasks.Count(); ++i) {
        const TWallHttpTask* task = tasks.Get(i);
        if (task->Kind == "F" && task->State != "end") return true;
    }
    return false;
}

bool TSelfUpdate::ProgramFilesArrived(bool programFilesUnfinished)
{
    // A file waiting for its retry is unfinished too.
    if (!files_.ProgramFilesPending || programFilesUnfinished || files_.ProgramRetry.Any()) return false;
    files_.ProgramFilesPending = false;
    RefreshUpdater();
    if (updateStarted_) return false;
    updateStarted_ = true;
    return Start();
}

bool TSelfUpdate::FirstIdle()
{
    // While a program file waits for its retry, its arrival decides.
    if (updateStarted_ || files_.Tasks().Count() > 0 || files_.ProgramRetry.Any()) return false;
    updateStarted_ = true;
    files_.CheckProgramFiles();
    for (const auto& entry : files_.LastVers)
        if (!entry->Ready) return false;
    if (IsOwnVersion(files_.LastVers.LastVer)) return false;
    return Start();
}

bool TSelfUpdate::Start()
{
    // Closing, the program-file checks may have stopped half way, and a
    // question from the updater would follow the user's own exit.
    if (AppClosing) return false;
    return StartUpdater(start_);
}
