// A console helper for the crash and soak scripts (scripts/crash-run.sh,
// scripts/soak-run.sh). It runs in the program's Wine prefix beside the
// real tessaly.exe and looks at what the program leaves behind, with the
// program's own readers, so a script needs no Windows knowledge:
//
//   fault_probe seed [SECONDS]   every latest subject marked for download and
//                                on the wallpaper list, every category preset,
//                                the change period in seconds (default 15)
//   fault_probe check [final]    every document loads; every picture counted
//                                as downloaded is on disk with its digest;
//                                "final": every marked picture has arrived
//   fault_probe expect           the picture the next start must show (the
//                                stored position or the next readable one);
//                                clears the desktop wallpaper
//   fault_probe resumed PATH S   waits up to S seconds for the desktop to show
//                                the picture PATH
//   fault_probe step             Ctrl+Alt+N to the running bar
//   fault_probe checknew         "检查最新更新" in the main window (opened
//                                through the bar's button when it is closed)
//   fault_probe quit S           closes the running program, waits S seconds
//   fault_probe stats            handles, threads and memory of tessaly.exe
//
// Each command prints one line; exit status 0 when the check holds.
#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/Planning.h"
#include "catalog/Rotation.h"
#include "catalog/WallDownloadFiles.h"
#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "shell/Desktop.h"

#include <windows.h>
#include <gdiplus.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const char* const Documents[] = {FileTotalName, CategoryName, FileListName, LastVerName,
                                 FileTotalOldName, SetupFileName, DownloadFileName};

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = text[text.size() - tail.size() + i], b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

int Seed(int seconds)
{
    TDownLoadFiles state;
    state.LoadAll();
    if (state.Subjects().Count() == 0) {
        Say("seed: no subjects yet");
        return 1;
    }
    for (const auto& category : state.Categorys()) category->AutoDownload = true;
    for (const auto& subject : state.Subjects()) {
        subject->Marked = true;
        subject->InWallList = true;
        if (subject->Size < 0) subject->Size = BestSize(subject->SizeList);
        const std::string id = std::to_string(subject->Id);
        if (!state.Papers().Find('1', id)) {
            auto paper = std::make_unique<TWallPaper>();
            paper->Type = '1';
            paper->Id = id;
            paper->Name = subject->Desc;
            state.Papers().Add(std::move(paper));
        }
    }
    state.Paras().Change = true;
    state.Paras().Hour = 0;
    state.Paras().Minute = 0;
    state.Paras().Second = seconds;
    if (!state.SaveSetup()) {
        Say("seed: the setup could not be saved");
        return 1;
    }
    Say("seed: " + std::to_string(state.Subjects().Count()) + " subjects marked");
    return 0;
}

struct TCounts {
    int Documents = 0, Unloadable = 0;
    int Counted = 0, Bad = 0;       // pictures counted as downloaded; of them not on disk whole
    int Marked = 0, Present = 0;    // pictures of marked subjects; of them on disk whole
};

void CheckList(const TWallSubjects& subjects, const char* folder, TCounts& counts, std::vector<std::string>& faults)
{
    for (const auto& subject : subjects) {
        if (subject->Downloaded) {
            ++counts.Counted;
            if (!SubjectFilePresent(*subject, folder)) {
                ++counts.Bad;
                faults.push_back("preview counted but not whole: " + SubjectFile(*subject, folder));
            }
        }
        for (const auto& image : subject->Images) {
            const bool present = ImageFilePresent(*image, folder);
            if (subject->Marked && subject->Size >= 0) {
                ++counts.Marked;
                if (present) ++counts.Present;
            }
            if (!image->Downloaded) continue;
            ++counts.Counted;
            if (!present) {
                ++counts.Bad;
                faults.push_back("picture counted but not whole: " + ImageFile(*image, folder));
            }
        }
    }
}

int Check(bool final)
{
    TCounts counts;
    std::vector<std::string> faults;
    for (const char* name : Documents) {
        const std::string path = ReceiveFile(name);
        if (!PathIsFile(path)) continue;
        ++counts.Documents;
        TDownLoadFiles reader;
        if (!reader.LoadDocument(path)) {
            ++counts.Unloadable;
            faults.push_back(std::string("document does not load: ") + name);
        }
    }
    TDownLoadFiles state;
    state.LoadAll();
    CheckList(state.Subjects(), NewFolder, counts, faults);
    CheckList(state.DSubjects(), DownloadFolder, counts, faults);

    // Leftovers of writes that a kill cut short: they take room, never a place.
    int parts = 0, temps = 0;
    TextList files;
    ListFiles(DownloadDir, files, true);
    for (const std::string& file : files)
        if (EndsWithNoCase(file, ".part")) ++parts;
    files.clear();
    ListFiles(ReceiveDir, files, false);
    for (const std::string& file : files)
        if (EndsWithNoCase(file, ".tmp")) ++temps;

    if (final && counts.Present != counts.Marked)
        faults.push_back("not every marked picture arrived: " + std::to_string(counts.Present) + " of " +
                         std::to_string(counts.Marked));
    for (const std::string& fault : faults) Say("FAULT " + fault);
    Say("check: documents " + std::to_string(counts.Documents - counts.Unloadable) + "/" +
        std::to_string(counts.Documents) + " load, counted " + std::to_string(counts.Counted) + " bad " +
        std::to_string(counts.Bad) + ", marked pictures " + std::to_string(counts.Present) + "/" +
        std::to_string(counts.Marked) + ", leftover .part " + std::to_string(parts) + " .tmp " +
        std::to_string(temps));
    return faults.empty() ? 0 : 1;
}

void ClearDesktopWallpaper()
{
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(L""), SPIF_UPDATEINIFILE);
}

// The picture the program's start must apply: as the start does, from the
// stored position, or the next readable one.
int Expect()
{
    TDownLoadFiles state;
    state.LoadAll();
    TWallFiles rotation;
    BuildRotationList(rotation, state);
    int pos = ReadFileIndex();
    const int count = rotation.Count();
    if (pos < 0 || pos >= count) pos = 0;
    std::string expected = "-";
    for (int i = 0; i < count; ++i) {
        const std::string& file = rotation.Get(pos)->FileName;
        if (IsReadablePicture(file)) {
            expected = file;
            break;
        }
        pos = pos + 1 < count ? pos + 1 : 0;
    }
    ClearDesktopWallpaper();
    Say(expected);
    return 0;
}

std::string DesktopWallpaper()
{
    // The stored setting: SystemParametersInfo would answer from this
    // process's own copy.
    wchar_t path[MAX_PATH] = L"";
    DWORD size = sizeof(path);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr, path,
                       &size) != ERROR_SUCCESS)
        return {};
    return WideToGbk(path);
}

bool ReadPixels(const std::string& path, std::vector<UINT32>& pixels, SIZE& size)
{
    if (!EnsureGdiplus()) return false;
    Gdiplus::Bitmap picture(GbkToWide(path).c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok) return false;
    size = {static_cast<LONG>(picture.GetWidth()), static_cast<LONG>(picture.GetHeight())};
    Gdiplus::Rect rect(0, 0, size.cx, size.cy);
    Gdiplus::BitmapData data{};
    if (picture.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) != Gdiplus::Ok) return false;
    pixels.assign(static_cast<size_t>(size.cx) * size.cy, 0);
    for (LONG y = 0; y < size.cy; ++y) {
        const auto* row = reinterpret_cast<const UINT32*>(static_cast<const BYTE*>(data.Scan0) + y * data.Stride);
        for (LONG x = 0; x < size.cx; ++x) pixels[static_cast<size_t>(y) * size.cx + x] = row[x] & 0xFFFFFF;
    }
    picture.UnlockBits(&data);
    return true;
}

bool SamePicture(const std::string& a, const std::string& b)
{
    std::vector<UINT32> pa, pb;
    SIZE sa{}, sb{};
    return ReadPixels(a, pa, sa) && ReadPixels(b, pb, sb) && sa.cx == sb.cx && sa.cy == sb.cy && pa == pb;
}

int Resumed(const std::string& expected, int seconds)
{
    if (expected == "-") {
        Say("resumed: nothing readable to resume");
        return 0;
    }
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    do {
        const std::string shown = DesktopWallpaper();
        if (!shown.empty() && SamePicture(shown, expected)) {
            Say("resumed: " + FileNameOf(expected));
            return 0;
        }
        ::Sleep(100);
    } while (static_cast<int>(end - ::GetTickCount()) > 0);
    Say("FAULT resumed: the desktop shows " + DesktopWallpaper() + ", not " + expected);
    return 1;
}

int Step()
{
    const HWND bar = FindRunningNavigator();
    if (!bar) {
        Say("step: no bar");
        return 1;
    }
    ::PostMessageW(bar, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'N'));
    Say("step");
    return 0;
}

HWND VisibleMainWindow()
{
    const HWND main = ::FindWindowW(L"TFmMain", nullptr);
    return main && ::IsWindowVisible(main) ? main : nullptr;
}

BOOL CALLBACK FindCheckNewButton(HWND wnd, LPARAM found)
{
    wchar_t text[64] = L"";
    ::GetWindowTextW(wnd, text, 64);
    if (GbkToWide("检查最新更新") != text) return TRUE;
    *reinterpret_cast<HWND*>(found) = wnd;
    return FALSE;
}

int CheckNew()
{
    HWND main = VisibleMainWindow();
    if (!main) {
        const HWND bar = FindRunningNavigator();
        if (!bar) {
            Say("checknew: no bar");
            return 1;
        }
        // A click on the bar's main-window picture (19 x 19 at 278, 6).
        const LPARAM at = MAKELPARAM(285, 13);
        ::PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(bar, WM_LBUTTONUP, 0, at);
        for (int i = 0; i < 100 && !(main = VisibleMainWindow()); ++i) ::Sleep(100);
        if (!main) {
            Say("checknew: no main window");
            return 1;
        }
    }
    HWND button = nullptr;
    ::EnumChildWindows(main, FindCheckNewButton, reinterpret_cast<LPARAM>(&button));
    if (!button) {
        Say("checknew: no button");
        return 1;
    }
    ::PostMessageW(button, BM_CLICK, 0, 0);
    Say("checknew");
    return 0;
}

int Quit(int seconds)
{
    const HWND app = ::FindWindowW(L"TApplication", L"Tessaly");
    if (!app) {
        Say("quit: not running");
        return 1;
    }
    ::PostMessageW(app, WM_CLOSE, 0, 0);
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (FindRunningNavigator() || ::FindWindowW(L"TApplication", L"Tessaly")) {
        if (static_cast<int>(end - ::GetTickCount()) <= 0) {
            Say("FAULT quit: still running");
            return 1;
        }
        ::Sleep(100);
    }
    Say("quit");
    return 0;
}

// The system's process list, as Task Manager reads it: handle and thread
// counts and memory of every process. (GetProcessHandleCount and the
// private bytes of GetProcessMemoryInfo answer 0 for another process
// under Wine; this list has them.)
struct TProcessInfo {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    BYTE Reserved1[48];
    UNICODE_STRING ImageName;
    LONG BasePriority;
    HANDLE UniqueProcessId;
    HANDLE InheritedFromUniqueProcessId;
    ULONG HandleCount;
    ULONG SessionId;
    ULONG_PTR PageDirectoryBase;
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivatePageCount;
};

int Stats()
{
    using TQuery = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 1;
    std::vector<BYTE> buffer(1 << 20);
    ULONG needed = 0;
    constexpr ULONG SystemProcessInformation = 5;
    if (query(SystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0) {
        Say("stats: cannot list the processes");
        return 1;
    }
    for (size_t at = 0;;) {
        const auto* info = reinterpret_cast<const TProcessInfo*>(buffer.data() + at);
        const std::wstring name(info->ImageName.Buffer ? info->ImageName.Buffer : L"",
                                info->ImageName.Length / sizeof(wchar_t));
        if (::_wcsicmp(name.c_str(), L"tessaly.exe") == 0) {
            Say("stats: handles " + std::to_string(info->HandleCount) + " threads " +
                std::to_string(info->NumberOfThreads) + " private_kb " +
                std::to_string(info->PrivatePageCount / 1024) + " workingset_kb " +
                std::to_string(info->WorkingSetSize / 1024));
            return 0;
        }
        if (!info->NextEntryOffset) break;
        at += info->NextEntryOffset;
    }
    Say("stats: not running");
    return 1;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) return 2;
    const std::string& command = args[0];
    auto number = [&](size_t i, int def) { return i < args.size() ? std::atoi(args[i].c_str()) : def; };
    if (command == "seed") return Seed(number(1, 15));
    if (command == "check") return Check(args.size() > 1 && args[1] == "final");
    if (command == "expect") return Expect();
    if (command == "resumed" && args.size() > 1) return Resumed(args[1], number(2, 20));
    if (command == "step") return Step();
    if (command == "checknew") return CheckNew();
    if (command == "quit") return Quit(number(1, 30));
    if (command == "stats") return Stats();
    Say("fault_probe: unknown command " + command);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    ComApartment com;
    InitEnvironment();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(WideToGbk(argv[i]));
    const int status = Run(args);
    std::fflush(stdout);
    return status;
}
