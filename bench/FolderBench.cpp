// tessaly-bench's commands for local folders (bench/folders.sh):
//
//   seed-folders PICTURES [TREE]     the local state of the program's start:
//                                    the small folder, then (when given) the
//                                    tree with its subfolders, on the
//                                    wallpaper list; the first picture is
//                                    the current one
//   listing PROGRAM TREE             starts the program as its debugger,
//                                    reads the trace line of the tree's first
//                                    look and meanwhile asks the bar window
//                                    for an answer again and again: the
//                                    longest wait of the main thread; leaves
//                                    the program running
//   waits PROGRAM SECONDS            the same longest wait, with no tree to
//                                    wait for: SECONDS from the start
#include "bench/FolderBench.h"

#include "bench/BenchReport.h"

#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/WallDownloadFiles.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::unique_ptr<TWallPaper> FolderPaper(const std::string& folder, const std::string& name, char sub)
{
    auto paper = std::make_unique<TWallPaper>();
    paper->Type = '0';
    paper->Id = folder;
    paper->Name = name;
    paper->HasSub = sub;
    return paper;
}

// The folder's own name, which the bar shows as its caption.
std::string NameOf(const std::string& folder)
{
    std::wstring path = GbkToWide(folder);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const size_t slash = path.find_last_of(L"\\/");
    return WideToGbk(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

int SeedFolders(const std::string& pictures, const std::string& tree)
{
    InitEnvironment();
    ComApartment com;
    TDownLoadFiles files;
    files.Papers().Add(FolderPaper(pictures, NameOf(pictures), 'N'));
    if (!tree.empty()) files.Papers().Add(FolderPaper(tree, NameOf(tree), 'Y'));
    files.Paras().Change = true;
    files.Paras().Minute = 1;
    WriteFileIndex(0);
    const bool ok = files.SaveSetup();
    files.ReleaseDocument();
    return ok ? 0 : 1;
}

std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    const size_t units = info.nDebugStringLength;
    if (units == 0 || units > 65536) return {};
    SIZE_T got = 0;
    if (info.fUnicode) {
        std::wstring text(units, L'\0');
        if (!::ReadProcessMemory(process, info.lpDebugStringData, text.data(), units * sizeof(wchar_t), &got)) return {};
        text.resize(got / sizeof(wchar_t));
        return WideToGbk(text);
    }
    std::string text(units, '\0');
    if (!::ReadProcessMemory(process, info.lpDebugStringData, text.data(), units, &got)) return {};
    text.resize(got);
    return text;
}

// The program under a debugger of its own thread, which hands over the
// trace lines and detaches on request, leaving the program running.
class TDebugged {
public:
    ~TDebugged()
    {
        Detach();
        if (thread_.joinable()) thread_.join();
    }
    bool Start(const std::string& program)
    {
        thread_ = std::thread([this, program] { Loop(program); });
        while (!started_ && !failed_) ::Sleep(1);
        return started_;
    }
    DWORD Pid() const { return pid_; }
    double StartedAt() const { return startedAt_; }
    // A trace line holding every one of the texts; empty when none yet.
    std::string Line(const std::vector<std::string>& texts)
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (const std::string& line : lines_)
            if (std::all_of(texts.begin(), texts.end(),
                            [&line](const std::string& t) { return line.find(t) != std::string::npos; }))
                return line;
        return {};
    }
    void Detach() { detach_ = true; }

private:
    void Loop(const std::string& program)
    {
        std::wstring command = L"\"" + GbkToWide(program) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        startedAt_ = Seconds();
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                              nullptr, &startup, &process)) {
            failed_ = true;
            return;
        }
        ::DebugSetProcessKillOnExit(FALSE);
        pid_ = process.dwProcessId;
        ::CloseHandle(process.hThread);
        started_ = true;
        while (!detach_) {
            DEBUG_EVENT event{};
            if (!::WaitForDebugEvent(&event, 50)) continue;
            DWORD status = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) ::CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT: {
                std::string line = ReadDebugString(process.hProcess, event.u.DebugString);
                std::lock_guard<std::mutex> lock(lock_);
                lines_.push_back(std::move(line));
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                detach_ = true;
                break;
            default:
                break;
            }
            ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        }
        ::DebugActiveProcessStop(pid_);
        ::CloseHandle(process.hProcess);
    }

    std::thread thread_;
    std::atomic<bool> started_{false}, failed_{false}, detach_{false};
    std::atomic<DWORD> pid_{0};
    double startedAt_ = 0;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

HWND BarOf(DWORD pid)
{
    for (HWND wnd = nullptr; (wnd = ::FindWindowExW(nullptr, wnd, L"TFmNavigator", nullptr)) != nullptr;) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(wnd, &owner);
        if (owner == pid) return wnd;
    }
    return nullptr;
}

// "...: 100000 pictures in 101 folders, looked at in 5230 ms (listed whole)"
void PutLine(const std::string& line)
{
    unsigned long pictures = 0, folders = 0, ms = 0;
    const size_t at = line.rfind(": ", line.find(" pictures in "));
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + 2, "%lu pictures in %lu folders, looked at in %lu ms", &pictures, &folders,
                    &ms) == 3) {
        Put("pictures", pictures);
        Put("folders", folders);
        Put("program_ms", ms);
    }
    Put("from_index", line.find("from the kept index") != std::string::npos ? 1 : 0);
}

// Asks the bar window for an answer again and again until done() says
// so or the time is up: the longest time the main thread kept one waiting,
// and when (seconds after the start) that was; and the longest of those
// asked once the start had set the desktop wallpaper, which it does on the
// main thread whatever the list holds.
struct TWaits {
    double bar = -1, longest = 0, longestAt = 0, wallpaper = -1, longestAfter = 0;
    long pings = 0;
};

template <typename Done> TWaits Watch(TDebugged& debugged, double seconds, Done done)
{
    const double start = debugged.StartedAt();
    TWaits waits;
    while (Seconds() - start < seconds && !done()) {
        const HWND wnd = BarOf(debugged.Pid());
        if (!wnd) {
            ::Sleep(5);
            continue;
        }
        if (waits.bar < 0) waits.bar = Seconds() - start;
        if (waits.wallpaper < 0 && !DesktopWallpaper().empty()) waits.wallpaper = Seconds() - start;
        // The main thread answers between two messages; how long it keeps
        // a message waiting is how long a window would hang.
        const double sent = Seconds();
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
        const double took = (Seconds() - sent) * 1000;
        if (took > waits.longest) {
            waits.longest = took;
            waits.longestAt = sent - start;
        }
        if (waits.wallpaper >= 0) waits.longestAfter = std::max(waits.longestAfter, took);
        ++waits.pings;
        ::Sleep(2);
    }
    return waits;
}

void PutWaits(const TWaits& waits)
{
    Put("bar_seconds", waits.bar);
    Put("longest_wait_ms", waits.longest);
    Put("longest_wait_at_seconds", waits.longestAt);
    Put("wallpaper_seconds", waits.wallpaper);
    Put("longest_wait_after_wallpaper_ms", waits.longestAfter);
    Put("pings", static_cast<double>(waits.pings));
}

int Listing(const std::string& program, const std::string& tree)
{
    ClearDesktopWallpaper();
    TDebugged debugged;
    if (!debugged.Start(program)) return 1;
    const std::vector<std::string> wanted = {"Local folders: " + tree + ": ", " looked at in "};
    std::string line;
    const TWaits waits = Watch(debugged, 900, [&] { return !(line = debugged.Line(wanted)).empty(); });
    const double listed = Seconds() - debugged.StartedAt();
    debugged.Detach();
    if (line.empty()) {
        std::printf("error the tree's listing did not end\n");
        return 1;
    }
    Put("listing_seconds", listed);
    PutWaits(waits);
    PutLine(line);
    return 0;
}

// The same watch without a tree to wait for: a fixed time from the start.
int Waits(const std::string& program, double seconds)
{
    ClearDesktopWallpaper();
    TDebugged debugged;
    if (!debugged.Start(program)) return 1;
    const TWaits waits = Watch(debugged, seconds, [] { return false; });
    debugged.Detach();
    PutWaits(waits);
    return 0;
}

} // namespace

int FolderCommand(const std::vector<std::string>& args)
{
    if (args.empty()) return -1;
    const std::string& command = args[0];
    const size_t n = args.size() - 1;
    if (command == "seed-folders" && (n == 1 || n == 2)) return SeedFolders(args[1], n == 2 ? args[2] : std::string());
    if (command == "listing" && n == 2) return Listing(args[1], args[2]);
    if (command == "waits" && n == 2) return Waits(args[1], std::atof(args[2].c_str()));
    return -1;
}
