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
//   fault_probe drive S SEED     for S seconds, a user at random (seeded):
//                                opens and closes every dialog, ticks and
//                                moves things in them, switches pages,
//                                clicks rows, deletes downloads answering
//                                the question, presses the hot keys; prints
//                                the count of each action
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

// A caption as a user reads it: without the access key of "设置(&S)".
std::wstring WithoutAccessKey(std::wstring caption)
{
    if (caption.size() >= 4 && caption.compare(caption.size() - 4, 2, L"(&") == 0 && caption.back() == L')')
        caption.erase(caption.size() - 4);
    return caption;
}

BOOL CALLBACK FindCheckNewButton(HWND wnd, LPARAM found)
{
    wchar_t text[64] = L"";
    ::GetWindowTextW(wnd, text, 64);
    if (GbkToWide("检查最新更新") != WithoutAccessKey(text)) return TRUE;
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

// ---- The stress driver ------------------------------------------------------------

struct TChildSearch {
    std::wstring text, className;
    HWND found = nullptr;
};

// A child of the class with that caption; an empty caption takes the first
// visible one.
BOOL CALLBACK FindChildProc(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<TChildSearch*>(param);
    wchar_t name[64] = L"", caption[128] = L"";
    ::GetClassNameW(wnd, name, 64);
    ::GetWindowTextW(wnd, caption, 128);
    if (::lstrcmpiW(name, s->className.c_str()) != 0) return TRUE;
    if (!s->text.empty() && s->text != WithoutAccessKey(caption)) return TRUE;
    if (s->text.empty() && !::IsWindowVisible(wnd)) return TRUE;
    s->found = wnd;
    return FALSE;
}

HWND FindChild(HWND parent, const char* text, const wchar_t* className = L"Button")
{
    TChildSearch search{GbkToWide(text), className, nullptr};
    ::EnumChildWindows(parent, FindChildProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The visible top-level window of the class (and title) in the program.
HWND WaitForWindow(const wchar_t* className, const wchar_t* title, int milliseconds)
{
    for (int waited = 0; waited <= milliseconds; waited += 50) {
        const HWND wnd = ::FindWindowW(className, title);
        if (wnd && ::IsWindowVisible(wnd)) return wnd;
        ::Sleep(50);
    }
    return nullptr;
}

bool WaitGone(HWND wnd, int milliseconds)
{
    for (int waited = 0; waited <= milliseconds; waited += 50) {
        if (!::IsWindow(wnd) || !::IsWindowVisible(wnd)) return true;
        ::Sleep(50);
    }
    return false;
}

void Key(HWND wnd, WPARAM key)
{
    ::PostMessageW(wnd, WM_KEYDOWN, key, 0);
    ::PostMessageW(wnd, WM_KEYUP, key, 0xC0000000);
}

void ClickAt(HWND wnd, int x, int y)
{
    ::PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

struct TDriver {
    unsigned state;
    std::vector<std::pair<std::string, int>> counts;
    int stuck = 0;

    int Random(int n)
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
    }
    void Count(const std::string& action)
    {
        for (auto& c : counts)
            if (c.first == action) {
                ++c.second;
                return;
            }
        counts.emplace_back(action, 1);
    }

    // A question box of the program: Yes or No at random.
    bool AnswerQuestion()
    {
        const HWND box = ::FindWindowW(L"#32770", L"Tessaly");
        if (!box || !::IsWindowVisible(box)) return false;
        const bool yes = Random(2) == 0;
        if (const HWND button = ::GetDlgItem(box, yes ? IDYES : IDNO)) ::PostMessageW(button, BM_CLICK, 0, 0);
        Count(yes ? "question yes" : "question no");
        if (!WaitGone(box, 5000)) ++stuck;
        return true;
    }

    // The dialog the button opens: a few clicks inside, then Enter or Esc.
    void Dialog(HWND main, const char* button, const wchar_t* className, std::vector<const char*> inside)
    {
        const HWND b = FindChild(main, button);
        if (!b) return;
        ::PostMessageW(b, BM_CLICK, 0, 0);
        const HWND dialog = WaitForWindow(className, nullptr, 5000);
        if (!dialog) return;
        Count(WideToGbk(className));
        for (int n = Random(4); n > 0 && !inside.empty(); --n) {
            if (const HWND in = FindChild(dialog, inside[static_cast<size_t>(Random(static_cast<int>(inside.size())))]))
                ::PostMessageW(in, BM_CLICK, 0, 0);
            ::Sleep(static_cast<DWORD>(Random(300)));
        }
        Key(dialog, Random(2) ? VK_RETURN : VK_ESCAPE);
        if (!WaitGone(dialog, 5000)) {
            ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            if (!WaitGone(dialog, 5000)) ++stuck;
        }
    }

    void Step()
    {
        AnswerQuestion();
        const HWND bar = FindRunningNavigator();
        if (!bar) return;
        HWND main = VisibleMainWindow();
        const int action = Random(12);
        if (!main || action == 0) {
            if (!main) {
                ClickAt(bar, 285, 13);
                Count("main window");
            } else {
                ::PostMessageW(main, WM_CLOSE, 0, 0);
                Count("main window closed");
            }
            ::Sleep(300);
            return;
        }
        switch (action) {
        case 1:
        case 2: {
            static const char keys[] = {'N', 'P', 'N', 'C'};
            const char key = keys[Random(4)];
            ::PostMessageW(bar, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, key));
            Count(std::string("hot key ") + key);
            break;
        }
        case 3:
            Dialog(main, "最新更新下载类别预设", L"TFmCategorySetup", {"全选", "全不选"});
            break;
        case 4:
            Dialog(main, "当前壁纸", L"TFmPaperList", {"上移", "下移", "移出"});
            break;
        case 5:
            Dialog(main, "设置", L"TFmSetup", {});
            break;
        case 6:
            Dialog(main, "全屏播放", L"TFmShowImage", {});
            break;
        case 7:
            if (const HWND button = FindChild(main, "检查最新更新")) ::PostMessageW(button, BM_CLICK, 0, 0);
            Count("check now");
            break;
        case 8:
            if (const HWND tabs = FindChild(main, "", L"SysTabControl32")) {
                ClickAt(tabs, Random(2) ? 30 : 110, 10);
                Count("page");
            }
            break;
        case 9:
        case 10:
            // A row: selected, or one of its two boxes ticked.
            if (const HWND list = FindChild(main, "", L"SysListView32")) {
                ClickAt(list, Random(3) == 0 ? 4 + Random(24) : 60 + Random(200), 4 + 18 * Random(6));
                Count("row click");
            }
            break;
        case 11: {
            // The row menu's "删除" on the downloads page, then the question.
            ::PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main), -1);
            const HWND menu = WaitForWindow(L"#32768", nullptr, 2000);
            if (!menu) break;
            for (int i = 0; i < 5; ++i) Key(menu, VK_DOWN);
            Key(menu, VK_RETURN);
            Count("row menu");
            ::Sleep(300);
            if (const HWND still = ::FindWindowW(L"#32768", nullptr); still && ::IsWindowVisible(still))
                Key(still, VK_ESCAPE);
            WaitForWindow(L"#32770", L"Tessaly", 1000);
            break;
        }
        default:
            break;
        }
        ::Sleep(static_cast<DWORD>(50 + Random(400)));
    }
};

int Drive(int seconds, int seed)
{
    TDriver driver{static_cast<unsigned>(seed) * 2654435761u + 1u, {}, 0};
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    int steps = 0;
    while (::GetTickCount64() < end) {
        // A program that ended is the script's to count and start again.
        if (!FindRunningNavigator()) {
            driver.Count("waits for the program");
            ::Sleep(500);
            continue;
        }
        driver.Step();
        ++steps;
    }
    std::string line = "drive: " + std::to_string(steps) + " steps, " + std::to_string(driver.stuck) + " stuck;";
    for (const auto& c : driver.counts) line += " " + c.first + " " + std::to_string(c.second) + ";";
    Say(line);
    return driver.stuck == 0 ? 0 : 1;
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
    if (command == "drive") return Drive(number(1, 60), number(2, 1));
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
