// tessaly-bench: the program's own parts timed on the benchmark data, one
// measurement per command. Each command prints "key value" lines that
// bench/run.sh gathers into its table; times are in seconds or
// milliseconds as the key says, memory in MiB.
//
//   digest FILE                     FileDigest of the file
//   pack FILE CONTAINER             TMyZip::Pack
//   unpack CONTAINER FOLDER         TMyZip::Unpack
//   deflate FILE                    zlib alone on the file's bytes
//   catalog FILEXMZ WORKDIR         ReadFileList, WriteSetup, ReadSetup,
//                                   and the main thread's share of a new list
//   sync URL WORKDIR VERSION N      the worker and its pool download every
//                                   picture of the served catalog; then N
//                                   window commands timed to their effect
//   seed PICTURES                   the local state of the program's start:
//                                   a folder of pictures on the wallpaper
//                                   list, automatic change every minute
//   startup PROGRAM                 starts the program, times the bar and
//                                   the wallpaper, leaves it running
//   memory                          the running program's working set
//   close                           ends the running program
// and those of bench/FolderBench.cpp for local folders.
#include "bench/BenchReport.h"
#include "bench/FolderBench.h"
#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/Rotation.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "core/md5.h"
#include "download/DownloadThread.h"
#include "download/HttpClient.h"
#include "download/WallHttpThread.h"

#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

double MiB(SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

PROCESS_MEMORY_COUNTERS Memory(HANDLE process = ::GetCurrentProcess())
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(process, &counters, sizeof(counters));
    return counters;
}

std::string Folder(const std::string& path) { return path.back() == '\\' ? path : path + "\\"; }

// Pumps this thread's messages until the condition holds or the time is
// up; the worker's synchronised deliveries run here meanwhile. The
// condition is looked at after every message and at least every
// millisecond.
bool PumpUntil(const std::function<bool()>& condition, double timeoutSeconds, HANDLE event = nullptr)
{
    const double end = Seconds() + timeoutSeconds;
    while (!condition()) {
        if (Seconds() > end) return false;
        const DWORD count = event ? 1 : 0;
        ::MsgWaitForMultipleObjects(count, event ? &event : nullptr, FALSE, 1, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return true;
}

// ---- digest, pack, unpack ------------------------------------------------------

int Digest(const std::string& file)
{
    const double start = Seconds();
    const TDigest digest = FileDigest(file);
    Put("seconds", Seconds() - start);
    Put("digest", DigestText(digest));
    return 0;
}

int Pack(const std::string& file, const std::string& container)
{
    const double start = Seconds();
    const bool ok = TMyZip().Pack(file, container);
    Put("seconds", Seconds() - start);
    return ok ? 0 : 1;
}

int Unpack(const std::string& container, const std::string& folder)
{
    const double start = Seconds();
    const std::string path = TMyZip().Unpack(container, Folder(folder));
    Put("seconds", Seconds() - start);
    return path.empty() ? 1 : 0;
}

// zlib alone: the file's bytes compressed in memory at level 6, what the
// container's time cannot go below with this zlib.
int Deflate(const std::string& file)
{
    std::string data;
    {
        ScopedFile in(::CreateFileW(GbkToWide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER size;
        if (!in || !::GetFileSizeEx(in.Get(), &size)) return 1;
        data.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        for (size_t at = 0; at < data.size(); at += got)
            if (!::ReadFile(in.Get(), data.data() + at, static_cast<DWORD>(std::min<size_t>(data.size() - at, 1 << 24)), &got, nullptr) || !got) return 1;
    }
    uLongf outSize = compressBound(static_cast<uLong>(data.size()));
    std::string out(outSize, '\0');
    const double start = Seconds();
    compress2(reinterpret_cast<Bytef*>(out.data()), &outSize, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
    Put("deflate_seconds", Seconds() - start);
    Put("zlib", zlibVersion());
    return 0;
}

// ---- catalog ----------------------------------------------------------------------

int Catalog(const std::string& fileList, const std::string& work)
{
    ReceiveDir = Folder(work) + "Receive\\";
    DownloadDir = Folder(work) + "Download\\";
    EnsureFolder(ReceiveDir);
    ComApartment com;
    TDownLoadFiles files;
    files.Document();   // the document object, made as the worker makes it before any list
    const SIZE_T base = Memory().WorkingSetSize;

    double start = Seconds();
    if (!files.ReadFileList(fileList)) return 1;
    Put("read_seconds", Seconds() - start);
    Put("read_peak_mib", MiB(Memory().PeakWorkingSetSize - base));
    Put("subjects", files.Subjects().Count());
    // A user's flags on a few subjects, as a setup document holds them.
    for (int i = 0; i < files.Subjects().Count(); i += 50) {
        files.Subjects().Get(i)->Marked = true;
        files.Subjects().Get(i)->Size = 0;
    }

    const std::string setup = ReceiveFile(SetupFileName);
    start = Seconds();
    if (!files.WriteSetup(setup)) return 1;
    Put("write_setup_seconds", Seconds() - start);
    Put("write_setup_peak_mib", MiB(Memory().PeakWorkingSetSize - base));

    start = Seconds();
    if (!files.ReadSetup(setup)) return 1;
    Put("read_setup_seconds", Seconds() - start);
    Put("read_setup_peak_mib", MiB(Memory().PeakWorkingSetSize - base));

    // The main thread's share when a list arrives, as the worker hands it
    // over: the windows' copy made from a copy the worker prepared
    // ("InitMainSetupFiles"), and a new list merged into it
    // ("NewToMainSetupFiles"). The worker waits meanwhile, and so do the
    // windows.
    TMainSetupFiles view, staged;
    staged.Assign(files.Model);   // on the worker, before its notice
    start = Seconds();
    view.Swap(staged);
    Put("view_assign_ms", (Seconds() - start) * 1000);
    staged.Assign(files.Model);
    start = Seconds();
    files.MergeIntoView(view, &staged);
    Put("view_merge_ms", (Seconds() - start) * 1000);
    files.ReleaseDocument();
    return 0;
}

// ---- sync and latency ---------------------------------------------------------------

// The worker as the bar runs it, with this thread as the main thread.
struct WorkerRun {
    TMessageList inbox;
    TMainSetupFiles view;
    TWallFiles rotation;
    TDownLoadFiles files;
    std::unique_ptr<TDownHttpThread> worker;
    bool catalogChanged = false;
    int previews = 0;
    int pictures = 0;
    std::atomic<int> saves{0};
    std::atomic<double> savedAt{0};
    ScopedHandle saved{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};

    void Start()
    {
        MainInbox = &inbox;
        MainSetupFiles = &view;
        WallFiles = &rotation;
        FileIndex = 0;
        SetWallpaperSetter([](const std::string&) {});
        files.SaveStepHook = [this](TSaveStep step) {
            if (step == TSaveStep::Replaced) {
                savedAt = Seconds();
                ++saves;
                ::SetEvent(saved.Get());
            }
            return true;
        };
        // The program's own periods: a task pass every 20 ms, the catalog
        // looked at every 100 minutes.
        worker = std::make_unique<TDownHttpThread>(files, 20, 6000000);
        worker->Events.OnCatalogChanged = [this] { catalogChanged = true; };
        worker->Events.OnSubjectDownloaded = [this](char, int) { ++previews; };
        worker->Events.OnImageDownloaded = [this](char, int, int) { ++pictures; };
        worker->UpdaterStarter = [](const std::string&, const std::string&) { return true; };
        worker->Resume();
    }

    void Stop()
    {
        AppClosing = true;
        DisconnectFetchClient();
        worker->Terminate();
        worker->WaitFor();
        worker.reset();
        ReleaseFetchClient();
        MainInbox = nullptr;
        MainSetupFiles = nullptr;
        WallFiles = nullptr;
    }

    // A transfer handed to an HTTP thread and not finished.
    bool AnyTaskStarted() const
    {
        for (int i = 0; i < files.TaskThread.ThreadCount(); ++i)
            if (!files.TaskThread.Thread(i)->IsIdle()) return true;
        return false;
    }
};

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

int Sync(const std::string& url, const std::string& work, const std::string& version, int commands)
{
    ReceiveDir = Folder(work) + "Receive\\";
    DownloadDir = Folder(work) + "Download\\";
    EnsureFolder(ReceiveDir);
    strServerURL = url;
    FilesURL = url + "/wallfiles";
    strFileVersion = version;   // the served program list names this version: no update
    HttpSettings().OnlineCheck = [] { return true; };

    WorkerRun run;
    run.Start();
    // Start-up, the first refresh cycle and the previews it queues.
    if (!PumpUntil([&] { return run.catalogChanged && run.previews >= run.view.Subjects.Count(); }, 120)) {
        Put("error", "the catalog or its previews did not arrive");
        run.Stop();
        return 1;
    }

    // Every subject chosen for download at one size, as the main window's
    // download switch does.
    const int size = SizeIndex("1024x768");
    int expected = 0;
    const double start = Seconds();
    for (const auto& subject : run.view.Subjects) {
        subject->Marked = true;
        subject->Size = size;
        expected += subject->Images.Count();
        PostCommand("SubjectSetupSize:" + std::to_string(subject->Id));
    }
    if (!PumpUntil([&] { return run.pictures >= expected; }, 600)) {
        Put("error", "the pictures did not all arrive");
        run.Stop();
        return 1;
    }
    Put("sync_seconds", Seconds() - start);
    Put("sync_pictures", expected);
    // Completed body reads, previews included: the hand-offs per picture.
    Put("body_reads", static_cast<double>(HttpBodyReads()));

    // Latency: a command until the document it changes is saved.
    std::vector<double> saves;
    for (int i = 0; i < commands; ++i) {
        const int before = run.saves;
        const double posted = Seconds();
        PostCommand("SetupToDownloadFiles");
        if (!PumpUntil([&] { return run.saves > before; }, 10, run.saved.Get())) break;
        saves.push_back((run.savedAt - posted) * 1000);
    }
    // Latency: a command until a download it asks for is handed to an HTTP
    // thread. The subject's pictures are removed, so switching it on queues
    // them; switching it off again withdraws them before they land.
    std::vector<double> starts;
    TWallSubject* subject = run.view.Subjects.Get(0);
    // As the main window's re-download does: the pictures gone, their
    // flags cleared.
    for (const auto& image : subject->Images) {
        ::DeleteFileW(GbkToWide(ImageFileNew(*image)).c_str());
        image->Downloaded = false;
    }
    subject->Downloaded = false;
    for (int i = 0; i < commands; ++i) {
        subject->Marked = false;
        PostCommand("SubjectSetupSize:" + std::to_string(subject->Id));
        const int before = run.saves;
        PumpUntil([&] { return run.saves > before && !run.AnyTaskStarted(); }, 10);
        subject->Marked = true;
        const double posted = Seconds();
        PostCommand("SubjectSetupSize:" + std::to_string(subject->Id));
        if (!PumpUntil([&] { return run.AnyTaskStarted(); }, 10)) break;
        starts.push_back((Seconds() - posted) * 1000);
    }
    run.Stop();
    Put("save_commands", static_cast<double>(saves.size()));
    Put("task_commands", static_cast<double>(starts.size()));
    if (saves.empty() || starts.empty()) {
        Put("error", "a command had no effect");
        return 1;
    }
    Put("save_median_ms", Percentile(saves, 0.5));
    Put("save_p99_ms", Percentile(saves, 0.99));
    Put("task_median_ms", Percentile(starts, 0.5));
    Put("task_p99_ms", Percentile(starts, 0.99));
    std::vector<double> all = saves;
    all.insert(all.end(), starts.begin(), starts.end());
    Put("latency_median_ms", Percentile(all, 0.5));
    Put("latency_p99_ms", Percentile(all, 0.99));
    return 0;
}

// ---- the program itself ----------------------------------------------------------------

int Seed(const std::string& pictures)
{
    InitEnvironment();
    ComApartment com;
    TDownLoadFiles files;
    auto paper = std::make_unique<TWallPaper>();
    paper->Type = '0';
    paper->Id = pictures;
    paper->Name = "bench";
    paper->HasSub = 'N';
    files.Papers().Add(std::move(paper));
    files.Paras().Change = true;
    files.Paras().Minute = 1;
    WriteFileIndex(0);
    const bool ok = files.SaveSetup();
    files.ReleaseDocument();
    Put("setup", ReceiveFile(SetupFileName));
    return ok ? 0 : 1;
}

HWND ShownBar(DWORD pid)
{
    for (HWND wnd = nullptr; (wnd = ::FindWindowExW(nullptr, wnd, L"TFmNavigator", nullptr)) != nullptr;) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(wnd, &owner);
        if (owner == pid && ::IsWindowVisible(wnd)) return wnd;
    }
    return nullptr;
}

int Startup(const std::string& program)
{
    // No wallpaper before: the program's restoring one is what is timed.
    ClearDesktopWallpaper();
    std::wstring commandLine = L"\"" + GbkToWide(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const double start = Seconds();
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        Put("error", "the program did not start");
        return 1;
    }
    ::CloseHandle(process.hThread);
    double bar = -1, wallpaper = -1;
    while (Seconds() - start < 60 && (bar < 0 || wallpaper < 0)) {
        if (bar < 0 && ShownBar(process.dwProcessId)) bar = Seconds() - start;
        if (wallpaper < 0 && !DesktopWallpaper().empty()) wallpaper = Seconds() - start;
        ::Sleep(1);
    }
    Put("bar_seconds", bar);
    Put("wallpaper_seconds", wallpaper);
    Put("startup_seconds", std::max(bar, wallpaper));
    Put("startup_ws_mib", MiB(Memory(process.hProcess).WorkingSetSize));
    ::CloseHandle(process.hProcess);
    return bar < 0 || wallpaper < 0 ? 1 : 0;
}

int Close()
{
    const HWND app = ::FindWindowW(L"TApplication", L"Tessaly");
    if (!app) return 1;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(app, &pid);
    ScopedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    ::PostMessageW(app, WM_CLOSE, 0, 0);
    return process && ::WaitForSingleObject(process.Get(), 30000) == WAIT_OBJECT_0 ? 0 : 1;
}

// The working set of the running program.
int ProgramMemory()
{
    const HWND app = ::FindWindowW(L"TApplication", L"Tessaly");
    if (!app) return 1;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(app, &pid);
    ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return 1;
    const PROCESS_MEMORY_COUNTERS counters = Memory(process.Get());
    Put("ws_mib", MiB(counters.WorkingSetSize));
    Put("peak_ws_mib", MiB(counters.PeakWorkingSetSize));
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: tessaly-bench digest|pack|unpack|catalog|sync|seed|startup|memory|close ...\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(WideToGbk(argv[i]));
    if (args.empty()) return Usage();
    const std::string& command = args[0];
    const size_t n = args.size() - 1;
    if (command == "digest" && n == 1) return Digest(args[1]);
    if (command == "pack" && n == 2) return Pack(args[1], args[2]);
    if (command == "unpack" && n == 2) return Unpack(args[1], args[2]);
    if (command == "catalog" && n == 2) return Catalog(args[1], args[2]);
    if (command == "sync" && n == 4) return Sync(args[1], args[2], args[3], std::stoi(args[4]));
    if (command == "deflate" && n == 1) return Deflate(args[1]);
    if (command == "seed" && n == 1) return Seed(args[1]);
    if (command == "startup" && n == 1) return Startup(args[1]);
    if (command == "memory" && n == 0) return ProgramMemory();
    if (command == "close" && n == 0) return Close();
    if (const int folders = FolderCommand(args); folders >= 0) return folders;
    return Usage();
}
