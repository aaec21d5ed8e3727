// update.exe as a real process: the question, closing the main program,
// installing all or nothing by itself or through its elevated copy, the
// restart, and taking a version back.
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"
#include "update/InstallList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const Question = "已经发现最新版本，是否更新？";
const char* const InUseText = "无法安装新版本：有程序文件正在使用，将继续使用原来的版本。";
const char* const CannotWriteText = "无法安装新版本：无法写入程序文件夹，将继续使用原来的版本。";

// New program files must carry this build's signature, which the updater
// under test carries too; the files they replace may be anything.
std::string NewProgram() { return SignedVariantBytes("next", "tessaly.exe"); }
std::string NewLibrary() { return SignedVariantBytes("next", "update.exe"); }
std::string NewUpdater() { return SignedVariantBytes("next", "update.exe"); }
std::string ThisUpdater() { return SignedVariantBytes("", "update.exe"); }
std::string FakeProgram() { return BinDir() + "fake_program.exe"; }
// Compared without printing megabytes on a failure.
bool Same(const std::string& a, const std::string& b) { return a == b; }

std::string Read(const std::string& path)
{
    std::string bytes;
    return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// Every file below a folder with its bytes, by path.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    TextList files;
    ListFiles(folder, files, true);
    std::map<std::string, std::string> out;
    for (const std::string& f : files) out[f] = Read(f);
    return out;
}
bool SameFiles(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    if (a == b) return true;
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) ADD_FAILURE() << "added: " << path;
    for (const auto& [path, bytes] : a)
        if (!b.count(path)) ADD_FAILURE() << "removed: " << path;
        else if (b.at(path) != bytes) ADD_FAILURE() << "changed: " << path;
    return false;
}

// Every file below a folder but what the updater set aside (running
// programs it moved out of the way stay until a later run removes them).
std::map<std::string, std::string> SnapshotOfInstall(const std::string& folder)
{
    auto files = Snapshot(folder);
    for (auto it = files.begin(); it != files.end();)
        it = it->first.find("\\~update\\aside\\") != std::string::npos ? files.erase(it) : std::next(it);
    return files;
}

// A day as the date a container gives the file it holds.
FILETIME Day(WORD year, WORD month, WORD day)
{
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = 12;
    FILETIME f{};
    ::SystemTimeToFileTime(&t, &f);
    return f;
}

HWND FindQuestion(const std::wstring& caption) { return ::FindWindowW(L"#32770", caption.c_str()); }

std::wstring ControlText(HWND control)
{
    wchar_t text[256] = L"";
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                          &ignored);
    return text;
}

// Texts of the static controls of a dialog.
std::vector<std::wstring> StaticTexts(HWND dialog)
{
    std::vector<std::wstring> texts;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = L"";
        ::GetClassNameW(child, cls, 32);
        if (::lstrcmpiW(cls, L"Static") == 0) texts.push_back(ControlText(child));
    }
    return texts;
}

bool Says(HWND dialog, const char* text)
{
    const auto texts = StaticTexts(dialog);
    return std::find(texts.begin(), texts.end(), GbkToWide(text)) != texts.end();
}

// A box whose message can be read: on a loaded machine a box can show its
// buttons before its text can be read.
bool Readable(HWND dialog)
{
    const auto texts = StaticTexts(dialog);
    return std::any_of(texts.begin(), texts.end(), [](const std::wstring& t) { return !t.empty(); });
}

bool ButtonShown(HWND dialog, int id)
{
    const HWND button = ::GetDlgItem(dialog, id);
    return button && ::IsWindowVisible(button);
}

void Answer(HWND dialog, int id)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// The number of trace lines that begin with the text.
long Count(const TracedProcess& p, const std::string& begin)
{
    const auto lines = p.Lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(begin, 0) == 0; });
}

// The updater takes the program folder for one this user cannot write and
// installs through its elevated copy, which Wine's "runas" starts at once
// (update/Elevation.h).
class AsStandardUser {
public:
    explicit AsStandardUser(bool on = true) : on_(on)
    {
        if (on_) ::SetEnvironmentVariableW(L"TESSALY_UPDATE_AS_STANDARD_USER", L"1");
    }
    ~AsStandardUser()
    {
        if (on_) ::SetEnvironmentVariableW(L"TESSALY_UPDATE_AS_STANDARD_USER", nullptr);
    }
    AsStandardUser(const AsStandardUser&) = delete;
    AsStandardUser& operator=(const AsStandardUser&) = delete;

private:
    bool on_;
};

// One update situation in a scratch folder: the downloaded containers, the
// installed program files, and the program that starts afterwards
// (fake_program.exe: it shows the main program's window with the scene's
// title and leaves a marker).
class Scene {
    TempDir dir_;   // first: the paths below are made from it

public:
    // The program folder is a fresh one, or the one given.
    explicit Scene(std::string target = "") : Target(target.empty() ? dir_.Path() + "program\\" : std::move(target))
    {
        static int counter = 0;
        caption_ = GbkToWide("壁纸更新测试 ") + std::to_wstring(++counter);
        EXPECT_EQ(std::string::npos, Marker.find(' ')) << "the restart command cannot quote it";
        EXPECT_EQ(std::string::npos, FakeProgram().find(' ')) << "the restart command cannot quote it";
    }
    ~Scene() { CloseProgram(); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Root() const { return dir_.Path(); }
    const std::string Source = dir_.Path() + "receive\\update";   // as the main program passes it
    const std::string Target;
    const std::string Marker = dir_.Path() + "restarted.txt";
    std::wstring Caption() const { return caption_; }
    void UseTitle(const std::wstring& title) { caption_ = title; }

    // A container for the plain name holding the bytes, as the main
    // program keeps it: encoded name and ".xyz"; it dates the file as given.
    void AddContainer(const std::string& plain, const std::string& bytes, const std::string& ext = ".xyz",
                      const FILETIME* date = nullptr)
    {
        const std::string leaf = plain.substr(plain.find_last_of("\\/:") + 1);
        const std::string staged = Root() + "stage" + std::to_string(staged_++) + "\\" + leaf;
        ASSERT_TRUE(EnsureFileFolder(staged));
        ASSERT_TRUE(WriteWholeFile(staged, bytes));
        if (date) {
            const ScopedFile f(::CreateFileW(GbkToWide(staged).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(f && ::SetFileTime(f.Get(), nullptr, nullptr, date));
        }
        ASSERT_TRUE(TMyZip().Pack(staged, Container(plain, ext)));
    }
    std::string Container(const std::string& plain, const std::string& ext = ".xyz") const
    {
        return Source + "\\" + EncodeName(plain) + ext;
    }
    void Install(const std::string& plain, const std::string& bytes)
    {
        ASSERT_TRUE(EnsureFileFolder(Target + plain));
        ASSERT_TRUE(WriteWholeFile(Target + plain, bytes));
    }
    std::string Installed(const std::string& plain) const { return Read(Target + plain); }
    // This build's updater in the program folder, where the main program
    // starts it from: its elevated copies act on the folder they lie in.
    void InstallUpdater() { Install("update.exe", ThisUpdater()); }

    // The program the updater starts afterwards; it fails to start, or
    // shows a box as a loader error does, while the file is in the program
    // folder.
    std::string RestartCommand() const
    {
        return FakeProgram() + " " + Marker + options_ + " " + WideToGbk(caption_);
    }
    void FailToStartWhile(const std::string& plain) { options_ = " --fail-if " + Target + plain; }
    void ShowBoxWhile(const std::string& plain) { options_ = " --box-if " + Target + plain; }

    // update.exe's arguments as the main program builds them: each quoted,
    // the target folder ending in its separator.
    std::wstring Arguments(bool allFour = true) const { return ArgumentsFor(Target, allFour); }
    std::wstring ArgumentsFor(const std::string& target, bool allFour = true) const
    {
        std::wstring args = L"\"" + GbkToWide(Source) + L"\" \"" + GbkToWide(target) + L"\" \"" + caption_ + L"\"";
        if (allFour) args += L" \"" + GbkToWide(RestartCommand()) + L"\"";
        return args;
    }

    // The updater of this build (or one of its signing variants), or the
    // one installed in the program folder.
    bool Start(TracedProcess& updater, const std::wstring& arguments, const std::string& variant = "") const
    {
        return updater.Start(GbkToWide(SignedVariant(variant, "update.exe")), arguments);
    }
    bool StartInstalled(TracedProcess& updater, const std::wstring& arguments) const
    {
        return updater.Start(GbkToWide(Target + "update.exe"), arguments);
    }

    // Runs an updater to its end; whether a question box with the caption
    // came up on the way (it is answered No so the run still ends).
    bool RunSeeingQuestion(TracedProcess& updater, long& exitCode) const
    {
        bool asked = false;
        WaitUntil(
            [&] {
                if (const HWND box = FindQuestion(caption_)) {
                    asked = true;
                    Answer(box, IDNO);
                }
                return !updater.Running();
            },
            60s);
        exitCode = updater.WaitExit();
        return asked;
    }
    bool RunSeeingQuestion(const std::wstring& arguments, long& exitCode, const std::string& variant = "") const
    {
        TracedProcess updater;
        if (!Start(updater, arguments, variant)) {
            ADD_FAILURE() << "update.exe did not start";
            return false;
        }
        return RunSeeingQuestion(updater, exitCode);
    }
    long RunInstalled(const std::wstring& arguments) const
    {
        TracedProcess updater;
        if (!StartInstalled(updater, arguments)) return -2;
        long exitCode = -1;
        EXPECT_FALSE(RunSeeingQuestion(updater, exitCode)) << "an elevated copy never asks";
        return exitCode;
    }

    // A box with the caption that can be answered, other than the one given.
    HWND WaitForBox(HWND other = nullptr, std::chrono::milliseconds timeout = 30s) const
    {
        // The box exists before its buttons and its text do: a loaded
        // machine shows the gap, so a box counts once it can be answered
        // and read.
        HWND box = nullptr;
        WaitUntil(
            [&] {
                box = nullptr;
                for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32770", caption_.c_str()); w && !box;
                     w = ::FindWindowExW(nullptr, w, L"#32770", caption_.c_str()))
                    if (w != other && ::IsWindowVisible(w) && (ButtonShown(w, IDYES) || ButtonShown(w, IDOK)) &&
                        Readable(w))
                        box = w;
                return box != nullptr;
            },
            timeout);
        return box;
    }
    HWND WaitForQuestion() const { return WaitForBox(); }

    // The program started afterwards shows its window.
    bool WaitForRestart() const { return WaitUntil([&] { return FileExists(Marker); }, 40s); }
    void CloseProgram() const
    {
        while (const HWND w = ::FindWindowW(L"TApplication", caption_.c_str())) {
            ::SendMessageTimeoutW(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
            if (!WaitUntil([&] { return !::IsWindow(w); }, 5s)) break;
        }
    }

private:
    std::wstring caption_;
    std::string options_;
    int staged_ = 0;
};

// The updater's run after the Yes that installs nothing: the message must
// say the text, and the old program starts after its OK. beforeYes looks
// at the run while the question is open.
void YesThenTold(const Scene& scene, TracedProcess& updater, const char* text,
                 const std::function<void()>& beforeYes = {})
{
    const HWND question = scene.WaitForQuestion();
    ASSERT_TRUE(question);
    if (beforeYes) beforeYes();
    Answer(question, IDYES);
    const HWND told = scene.WaitForBox(question, 60s);
    ASSERT_TRUE(told) << "the user is not told";
    EXPECT_TRUE(Says(told, text)) << [&] {
        std::string why = "the box says:";
        for (const std::wstring& t : StaticTexts(told)) why += " \"" + WideToGbk(t) + "\"";
        why += "\nthe updater's trace:";
        for (const std::string& line : updater.Lines()) why += "\n  " + line;
        return why;
    }();
    EXPECT_FALSE(FileExists(scene.Marker)) << "the old program starts after the message";
    Answer(told, IDOK);
    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_TRUE(scene.WaitForRestart()) << "the old program starts";
}

class Updater : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileExists(BinDir() + "update.exe"));
        ASSERT_TRUE(FileExists(FakeProgram()));
        ASSERT_TRUE(TrustTestRoot());
        Clean();
    }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        RemoveFolder(UnpackFolder());
        RemoveFolder(TempFolder() + "\\~wallold~");
    }
};

TEST_F(Updater, NothingToInstallEndsWithoutAQuestion)
{
    const struct {
        const char* name;
        std::function<void(Scene&)> prepare;
        bool allFour;
    } cases[] = {
        {"source folder missing", [](Scene&) {}, true},
        {"source folder empty", [](Scene& s) { ASSERT_TRUE(EnsureFolder(s.Source)); }, true},
        {"every file current",
         [](Scene& s) {
             s.AddContainer("tessaly.exe", "program");
             s.Install("tessaly.exe", "program");
             s.AddContainer("plugins\\a.dll", "library");
             s.Install("plugins\\a.dll", "library");
         },
         true},
        {"upper-case extension", [](Scene& s) { s.AddContainer("tessaly.exe", NewProgram(), ".XYZ"); }, true},
        {"container in a subfolder",
         [](Scene& s) {
             s.AddContainer("tessaly.exe", NewProgram());
             std::string name = "\\";
             name += EncodeName("tessaly.exe") + ".xyz";
             ASSERT_TRUE(EnsureFolder(s.Source + "\\sub"));
             ASSERT_TRUE(::MoveFileW(GbkToWide(s.Source + name).c_str(),
                                     GbkToWide(s.Source + "\\sub" + name).c_str()));
         },
         true},
        {"only hostile names",
         [](Scene& s) {
             s.AddContainer("..\\evil.exe", NewProgram());
             s.AddContainer("C:\\evil.exe", NewProgram());
             s.AddContainer("sub\\..\\..\\evil.exe", NewProgram());
             s.AddContainer("~update\\journal.txt", "a record of its own");
         },
         true},
        {"three arguments", [](Scene& s) { s.AddContainer("tessaly.exe", NewProgram()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.prepare(scene);
        if (HasFatalFailure()) return;
        scene.Install("tessaly.exe", "program");
        const auto before = Snapshot(scene.Root());
        long exitCode = -1;
        EXPECT_FALSE(scene.RunSeeingQuestion(scene.Arguments(c.allFour), exitCode));
        EXPECT_EQ(0, exitCode);
        EXPECT_EQ(before, Snapshot(scene.Root())) << "nothing copied, no restart";
        TextList unpacked;
        ListFiles(UnpackFolder(), unpacked, true);
        EXPECT_EQ(TextList{}, unpacked) << "current files are not kept unpacked";
    }
}

// An update the updater (of the signing variant) must refuse: no question,
// nothing replaced, nothing started.
void ExpectRefusedBeforeTheQuestion(const std::function<void(Scene&)>& prepare, const char* updaterVariant)
{
    Scene scene;
    prepare(scene);
    if (::testing::Test::HasFatalFailure()) return;
    scene.Install("tessaly.exe", "program");
    scene.Install("utils.dll", "library");
    const auto before = Snapshot(scene.Target);
    long exitCode = -1;
    EXPECT_FALSE(scene.RunSeeingQuestion(scene.Arguments(), exitCode, updaterVariant));
    EXPECT_EQ(0, exitCode);
    EXPECT_EQ(before, Snapshot(scene.Target)) << "nothing replaced";
    EXPECT_FALSE(FileExists(scene.Marker)) << "the running program was never closed, so not restarted";
}

// Downloaded program code runs only with the signature of the publisher
// who signed the updater: one file that fails refuses the whole update,
// before any question, and nothing is replaced.
TEST_F(Updater, ProgramCodeWithoutThePublishersSignatureRefusesTheWholeUpdate)
{
    const FILETIME whileValid = Day(2020, 6, 1);
    const struct {
        const char* name;
        std::function<void(Scene&)> prepare;
        const char* updater;   // signing variant of the updater that runs
    } cases[] = {
        {"changed after signing",
         [](Scene& s) { s.AddContainer("tessaly.exe", SignedVariantBytes("tampered", "tessaly.exe")); }, ""},
        {"another publisher",
         [](Scene& s) { s.AddContainer("tessaly.exe", SignedVariantBytes("other", "tessaly.exe")); }, ""},
        {"not signed", [](Scene& s) { s.AddContainer("tessaly.exe", SignedVariantBytes("unsigned", "tessaly.exe")); },
         ""},
        {"the publisher's name under an untrusted root",
         [](Scene& s) { s.AddContainer("tessaly.exe", SignedVariantBytes("impostor", "tessaly.exe")); }, ""},
        {"an expired certificate without a timestamp",
         [](Scene& s) { s.AddContainer("tessaly.exe", SignedVariantBytes("expired", "tessaly.exe")); }, ""},
        // The container dates the file it holds, and Wine takes a file's
        // date for its signing time: only a verified timestamp counts.
        {"an expired certificate, the file dated in its valid time",
         [&](Scene& s) {
             s.AddContainer("tessaly.exe", SignedVariantBytes("expired", "tessaly.exe"), ".xyz", &whileValid);
         },
         ""},
        {"a library that is text", [](Scene& s) { s.AddContainer("plugins\\a.dll", "library"); }, ""},
        {"a program under a data name",
         [](Scene& s) { s.AddContainer("music.dat", SignedVariantBytes("unsigned", "update.exe")); }, ""},
        {"one bad file among good ones",
         [](Scene& s) {
             s.AddContainer("utils.dll", NewLibrary());
             s.AddContainer("readme.txt", "new notes");
             s.AddContainer("tessaly.exe", SignedVariantBytes("other", "tessaly.exe"));
         },
         ""},
        // A development build's updater is not signed: it installs no code.
        {"unsigned updater", [](Scene& s) { s.AddContainer("tessaly.exe", NewProgram()); }, "unsigned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusedBeforeTheQuestion(c.prepare, c.updater);
    }
}

// Code is whatever Windows runs or lets steer what it loads, and a program
// file must be made for the updater's machine type.
TEST_F(Updater, ScriptsShortcutsManifestsAndOtherMachinesAreRefusedUnsigned)
{
    const struct {
        const char* name;
        std::function<void(Scene&)> prepare;
    } cases[] = {
        {"a batch script", [](Scene& s) { s.AddContainer("setup.bat", "@echo off\r\ndel *.*\r\n"); }},
        {"a PowerShell script", [](Scene& s) { s.AddContainer("tools\\clean.ps1", "Remove-Item *"); }},
        {"a shortcut", [](Scene& s) { s.AddContainer("Tessaly.lnk", std::string("L\0\0\0\x01\x14\x02\0", 8)); }},
        {"a manifest", [](Scene& s) { s.AddContainer("tessaly.exe.manifest", "<assembly manifestVersion=\"1.0\"/>"); }},
        {"a redirection file", [](Scene& s) { s.AddContainer("tessaly.exe.local", "redirect"); }},
        {"a .config file", [](Scene& s) { s.AddContainer("tessaly.exe.config", "<configuration/>"); }},
        // Signed as it should be, but for the other machine type.
        {"a library for the other machine type",
         [](Scene& s) { s.AddContainer("utils.dll", SignedVariantBytes("other-machine", "utils.dll")); }},
    };
    ASSERT_FALSE(SignedVariantBytes("other-machine", "utils.dll").empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusedBeforeTheQuestion(c.prepare, "");
    }
}

// The publisher's renewed certificate carries updates on, and so does an
// expired one whose signature was timestamped while it was valid. A file
// signed by the updater's own certificate without a timestamp counts as
// signed now, whatever date its container gives it.
TEST_F(Updater, RenewedTimestampedOrUndatedSignaturesInstall)
{
    Scene scene;
    const FILETIME beforeItsCertificate = Day(2023, 6, 1);
    const std::string renewed = SignedVariantBytes("renewed", "tessaly.exe");
    const std::string stamped = SignedVariantBytes("expired-stamped", "update.exe");
    const std::string own = SignedVariantBytes("", "tessaly.exe");
    scene.AddContainer("tessaly.exe", renewed);
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("plugins\\effects.dll", stamped);
    scene.AddContainer("plugins\\own.dll", own, ".xyz", &beforeItsCertificate);

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
    const HWND box = scene.WaitForQuestion();
    ASSERT_TRUE(box) << "no question";
    Answer(box, IDYES);
    EXPECT_TRUE(WaitUntil([&] { return Same(renewed, scene.Installed("tessaly.exe")); }, 15s));
    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_TRUE(Same(stamped, scene.Installed("plugins\\effects.dll")));
    EXPECT_TRUE(Same(own, scene.Installed("plugins\\own.dll")));
    EXPECT_TRUE(scene.WaitForRestart());
}

// A new version that does not start is taken back: the previous files
// return and the program is started once more. A version counts as started
// only once its window shows: a loader error box keeps a broken program
// alive without one.
TEST_F(Updater, AVersionThatDoesNotStartIsTakenBack)
{
    for (const bool box : {false, true}) {
        SCOPED_TRACE(box ? "a box and no window" : "ends at once with a failure");
        Scene scene;
        scene.AddContainer("tessaly.exe", NewProgram());
        scene.Install("tessaly.exe", "old program");
        scene.AddContainer("broken.dat", "makes the start fail");
        if (box) scene.ShowBoxWhile("broken.dat");
        else scene.FailToStartWhile("broken.dat");

        TracedProcess updater;
        ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
        const HWND question = scene.WaitForQuestion();
        ASSERT_TRUE(question);
        Answer(question, IDYES);
        EXPECT_EQ(0, updater.WaitExit(90s));
        EXPECT_TRUE(scene.WaitForRestart()) << "started again after the rollback";
        EXPECT_TRUE(Same("old program", scene.Installed("tessaly.exe")));
        EXPECT_FALSE(FileExists(scene.Target + "broken.dat"));
        EXPECT_FALSE(FileExists(UpdateWorkFolder(scene.Target) + "journal.txt")) << "nothing left to take back";
    }
}

TEST_F(Updater, YesInstallsNewAndChangedFilesAfterTheWaitAndRestarts)
{
    Scene scene;
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("utils.dll", "same library");
    scene.Install("utils.dll", "same library");
    scene.AddContainer("plugins\\effects.dll", NewLibrary());
    const bool chinese = GbkFileNamesWork();
    if (chinese) scene.AddContainer("壁纸.dat", "新的");

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
    const HWND box = scene.WaitForQuestion();
    ASSERT_TRUE(box) << "no question";

    EXPECT_TRUE(Says(box, Question));
    EXPECT_TRUE(ButtonShown(box, IDYES));
    EXPECT_TRUE(ButtonShown(box, IDNO));
    EXPECT_FALSE(ButtonShown(box, IDOK));
    EXPECT_FALSE(ButtonShown(box, IDCANCEL));
    EXPECT_EQ(nullptr, ::GetWindow(box, GW_OWNER)) << "no owner window";
    EXPECT_TRUE(Same("old program", scene.Installed("tessaly.exe"))) << "nothing copied before the answer";

    Answer(box, IDYES);
    // Timed from the box's end, not the click: hiding a window can take
    // Wine a while without a window manager.
    Clock::time_point boxGone{};
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (boxGone == Clock::time_point{} && !::IsWindow(box)) boxGone = Clock::now();
            return scene.Installed("tessaly.exe") == NewProgram();
        },
        15s));
    ASSERT_NE(Clock::time_point{}, boxGone);
    EXPECT_GE(Clock::now() - boxGone, 1900ms) << "the main program gets two seconds to let go of its files";

    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("plugins\\effects.dll")));
    EXPECT_EQ("same library", scene.Installed("utils.dll"));
    if (chinese) {
        EXPECT_EQ("新的", scene.Installed("壁纸.dat"));
    }
    EXPECT_TRUE(scene.WaitForRestart());

    // Once the new version runs, the kept files go; the unpacked ones stay.
    TextList left;
    ListFiles(UpdateWorkFolder(scene.Target), left, true);
    EXPECT_EQ(TextList{}, left);
    EXPECT_TRUE(Same(NewProgram(), Read(UnpackFolder() + "tessaly.exe")));
    EXPECT_FALSE(FileExists(UnpackFolder() + "utils.dll"));
}

TEST_F(Updater, NoChangesNothing)
{
    Scene scene;
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("new.dll", NewLibrary());
    const auto before = Snapshot(scene.Target);

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
    const HWND box = scene.WaitForQuestion();
    ASSERT_TRUE(box);
    Answer(box, IDNO);
    EXPECT_EQ(0, updater.WaitExit());

    EXPECT_EQ(before, Snapshot(scene.Target));
    WaitUntil([] { return false; }, 500ms);
    EXPECT_FALSE(FileExists(scene.Marker)) << "not restarted";
    EXPECT_TRUE(Same(NewProgram(), Read(UnpackFolder() + "tessaly.exe"))) << "unpacked files stay";
}

TEST_F(Updater, RunningMainProgramIsClosedBeforeCopyingAndRestartedAfter)
{
    ASSERT_EQ(nullptr, ::FindWindowW(L"TApplication", L"Tessaly")) << "the main program is already running";
    Scene scene;
    scene.UseTitle(L"Tessaly");
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");

    TracedProcess mainProgram;
    ASSERT_TRUE(mainProgram.Start(GbkToWide(BinDir() + "tessaly.exe")));
    ASSERT_TRUE(WaitUntil([] { return ::FindWindowW(L"TApplication", L"Tessaly") != nullptr; }));

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
    const HWND box = scene.WaitForQuestion();
    if (!box) {
        ::PostMessageW(::FindWindowW(L"TApplication", L"Tessaly"), WM_CLOSE, 0, 0);
        FAIL() << "no question";
    }
    EXPECT_TRUE(mainProgram.Running()) << "the main program is closed only after Yes";
    Answer(box, IDYES);

    bool copiedWhileRunning = false;
    WaitUntil(
        [&] {
            if (mainProgram.Running() && scene.Installed("tessaly.exe") != "old program") copiedWhileRunning = true;
            return !updater.Running();
        },
        60s);
    EXPECT_EQ(0, updater.WaitExit());
    EXPECT_EQ(0, mainProgram.WaitExit()) << "orderly end on WM_CLOSE";
    EXPECT_FALSE(copiedWhileRunning);
    EXPECT_TRUE(Same(NewProgram(), scene.Installed("tessaly.exe")));
    EXPECT_TRUE(scene.WaitForRestart());
}

// A file in use means nothing is installed, by the updater itself or by its
// elevated copy: the files before it in the install go back out, the user
// is told in one sentence and the old program starts.
TEST_F(Updater, AFileInUseInstallsNothingOnEitherPath)
{
    for (const bool elevated : {false, true}) {
        for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
            SCOPED_TRACE(std::string(elevated ? "elevated copy" : "this run") + ", held with sharing " +
                         std::to_string(share));
            Scene scene;
            scene.InstallUpdater();
            scene.AddContainer("plugins\\effects.dll", NewLibrary());
            scene.Install("plugins\\effects.dll", "old library");
            scene.AddContainer("notes.dat", "new notes");
            scene.Install("notes.dat", "old notes");
            // Programs go in last: the held one is replaced after the others.
            scene.AddContainer("tessaly.exe", NewProgram());
            scene.Install("tessaly.exe", "old program");
            const auto before = Snapshot(scene.Target);
            ScopedFile hold(::CreateFileW(GbkToWide(scene.Target + "tessaly.exe").c_str(), GENERIC_READ, share,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(hold);

            const AsStandardUser standardUser(elevated);
            TracedProcess updater;
            ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
            ASSERT_NO_FATAL_FAILURE(YesThenTold(scene, updater, InUseText));
            EXPECT_EQ(elevated ? 1 : 0, Count(updater, "Update: asking for administrator rights"));
            hold.Reset();
            EXPECT_TRUE(SameFiles(before, Snapshot(scene.Target))) << "every target as it was, nothing left";
        }
    }
}

// A version whose updater changed too, over this build's updater and an
// old program; and whether all of it is in place.
void AddVersionWithItsUpdater(Scene& scene)
{
    scene.InstallUpdater();
    scene.AddContainer("update.exe", NewUpdater());
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("plugins\\new.dll", NewLibrary());
}
void ExpectVersionWithItsUpdater(const Scene& scene)
{
    EXPECT_TRUE(Same(NewUpdater(), scene.Installed("update.exe")));
    EXPECT_TRUE(Same(NewProgram(), scene.Installed("tessaly.exe")));
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("plugins\\new.dll")));
}

// The path of a standard user under UAC, run to its end: after the Yes the
// updater asks once for administrator rights, its elevated copy installs
// the whole version, its own running file included, and the first copy
// starts the new version.
TEST_F(Updater, TheElevatedPathInstallsEverythingAndStartsTheNewVersion)
{
    Scene scene;
    AddVersionWithItsUpdater(scene);

    const AsStandardUser standardUser;
    TracedProcess updater;
    ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
    const HWND question = scene.WaitForQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(0, Count(updater, "Update: asking for administrator rights")) << "not before the Yes";
    Answer(question, IDYES);
    EXPECT_EQ(0, updater.WaitExit(90s));
    EXPECT_EQ(1, Count(updater, "Update: asking for administrator rights"));
    EXPECT_EQ(1, Count(updater, "Update: the elevated updater ended with 0"));
    ExpectVersionWithItsUpdater(scene);
    EXPECT_TRUE(scene.WaitForRestart()) << "the new version started";
    EXPECT_EQ(nullptr, scene.WaitForBox(nullptr, 1s)) << "nothing to tell";
}

// The elevated copies act on the folder they lie in. "/elevated" installs
// without asking or starting anything, its own running file included;
// "/restore" takes that install back moments later.
TEST_F(Updater, TheElevatedCopiesInstallTheirOwnFileWithoutAskingAndRestore)
{
    Scene scene;
    AddVersionWithItsUpdater(scene);
    const auto before = Snapshot(scene.Target);

    EXPECT_EQ(0, scene.RunInstalled(L"/elevated " + scene.Arguments()));
    ExpectVersionWithItsUpdater(scene);
    WaitUntil([] { return false; }, 500ms);
    EXPECT_FALSE(FileExists(scene.Marker)) << "the elevated copy starts no program";

    // Now the new updater runs, and puts the old one back in its place.
    EXPECT_EQ(0, scene.RunInstalled(L"/restore " + scene.Arguments()));
    EXPECT_FALSE(FileExists(scene.Marker));
    EXPECT_TRUE(SameFiles(before, SnapshotOfInstall(scene.Target)));
}

// A crash half-way leaves the record of the install, and the next start of
// the updater or of the main program takes the install back; when the main
// program's own file was already replaced, it starts again as the old one.
TEST_F(Updater, ACrashHalfWayIsUndoneAtTheNextStart)
{
    const struct {
        const char* name;
        int killAfter;        // files in place when the updater dies
        bool byMainProgram;   // which program starts next
    } cases[] = {
        {"after the first of three, the updater starts next", 1, false},
        {"after the first of three, the main program starts next", 1, true},
        {"after the main program itself, which starts next", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(nullptr, ::FindWindowW(L"TApplication", L"Tessaly")) << "the main program is already running";
        Scene scene;
        scene.InstallUpdater();
        // The installed program, which the main program's start needs whole.
        scene.Install("tessaly.exe", SignedVariantBytes("", "tessaly.exe"));
        scene.Install("utils.dll", Read(BinDir() + "utils.dll"));
        scene.AddContainer("a.dat", "new a");
        scene.Install("a.dat", "old a");
        scene.AddContainer("b.dat", "new b");
        scene.Install("b.dat", "old b");
        scene.AddContainer("tessaly.exe", NewProgram());
        const auto before = Snapshot(scene.Target);

        {
            TracedProcess updater;
            std::atomic<int> installed{0};
            updater.OnLine([&](const std::string& line) {
                if (line.rfind("Update: installed ", 0) == 0 && ++installed == c.killAfter) updater.Kill();
            });
            ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
            const HWND question = scene.WaitForQuestion();
            ASSERT_TRUE(question);
            Answer(question, IDYES);
            EXPECT_EQ(99, updater.WaitExit(60s)) << "killed";
            EXPECT_EQ(c.killAfter, installed.load());
        }
        ASSERT_TRUE(FileExists(UpdateWorkFolder(scene.Target) + "journal.txt")) << "the record of the install";
        EXPECT_EQ(c.killAfter == 3, Same(NewProgram(), scene.Installed("tessaly.exe")));

        if (c.byMainProgram) {
            TracedProcess mainProgram;
            ASSERT_TRUE(mainProgram.Start(GbkToWide(scene.Target + "tessaly.exe")));
            EXPECT_TRUE(WaitUntil([] { return ::FindWindowW(L"TApplication", L"Tessaly") != nullptr; }, 60s));
            EXPECT_EQ(1, Count(mainProgram, "self-update: an install did not finish"));
            // The one that put its own file back has started the old one.
            if (c.killAfter == 3) {
                EXPECT_EQ(0, mainProgram.WaitExit(30s));
            }
            while (const HWND app = ::FindWindowW(L"TApplication", L"Tessaly")) {
                ::PostMessageW(app, WM_CLOSE, 0, 0);
                if (!WaitUntil([&] { return !::IsWindow(app); }, 30s)) break;
            }
            EXPECT_EQ(0, mainProgram.WaitExit(30s));
        } else {
            TracedProcess updater;
            ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
            const HWND question = scene.WaitForQuestion();
            ASSERT_TRUE(question) << "the update is offered again";
            EXPECT_TRUE(SameFiles(before, SnapshotOfInstall(scene.Target))) << "taken back before the question";
            Answer(question, IDNO);
            EXPECT_EQ(0, updater.WaitExit());
        }
        EXPECT_TRUE(SameFiles(before, SnapshotOfInstall(scene.Target)));
    }
}

// The elevated copy installs exactly the files it checked: they are
// unpacked into its work folder in the program folder, which only
// administrators can write, so what the user's side changes afterwards in
// its own folders is never read. Changed before its check, they are refused.
TEST_F(Updater, AFileSwappedAfterItsCheckIsNeverInstalled)
{
    const std::string evil = SignedVariantBytes("unsigned", "tessaly.exe");
    for (const bool beforeTheCheck : {false, true}) {
        SCOPED_TRACE(beforeTheCheck ? "swapped before the elevated copy's check" : "swapped right after it");
        Scene scene;
        scene.InstallUpdater();
        scene.AddContainer("a.dat", "new a");
        scene.Install("a.dat", "old a");
        scene.AddContainer("plugins\\effects.dll", NewLibrary());
        scene.AddContainer("tessaly.exe", NewProgram());
        scene.Install("tessaly.exe", "old program");
        const auto before = Snapshot(scene.Target);
        // Everything the user's side can write that names these files.
        const auto swap = [&] {
            for (const std::string plain : {"plugins\\effects.dll", "tessaly.exe"}) {
                WriteWholeFile(UnpackFolder() + plain, evil);
                const std::string staged = scene.Root() + "evil\\" + plain.substr(plain.find_last_of('\\') + 1);
                EnsureFileFolder(staged);
                WriteWholeFile(staged, evil);
                TMyZip().Pack(staged, scene.Container(plain));
            }
        };
        if (beforeTheCheck) swap();

        TracedProcess updater;
        std::atomic<bool> swapped{beforeTheCheck};
        updater.OnLine([&](const std::string& line) {
            if (!swapped && (line.rfind("Update: checked ", 0) == 0 || line.rfind("Update: installed ", 0) == 0)) {
                swapped = true;
                swap();
            }
        });
        ASSERT_TRUE(scene.StartInstalled(updater, L"/elevated " + scene.Arguments()));
        const long exitCode = updater.WaitExit(60s);
        EXPECT_TRUE(swapped);
        for (const auto& [path, bytes] : Snapshot(scene.Target)) EXPECT_FALSE(Same(evil, bytes)) << path;
        if (beforeTheCheck) {
            EXPECT_NE(0, exitCode) << "refused";
            EXPECT_TRUE(SameFiles(before, Snapshot(scene.Target))) << "nothing installed";
        } else {
            EXPECT_EQ(0, exitCode);
            EXPECT_TRUE(Same(NewProgram(), scene.Installed("tessaly.exe"))) << "the version that was checked";
            EXPECT_TRUE(Same(NewLibrary(), scene.Installed("plugins\\effects.dll")));
            EXPECT_EQ("new a", scene.Installed("a.dat"));
        }
    }
}

// Anyone may start the vendor's updater with administrator rights and any
// command line. Its elevated copies write only into the folder they lie
// in, and restore only what their own record there says they installed.
TEST_F(Updater, TheElevatedCopiesWriteNowhereElse)
{
    Scene scene;
    scene.InstallUpdater();
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.AddContainer("notes.dat", "new notes");
    const std::string elsewhere = scene.Root() + "elsewhere\\";
    ASSERT_TRUE(EnsureFolder(elsewhere));
    ASSERT_TRUE(WriteWholeFile(elsewhere + "tessaly.exe", "someone's program"));
    // A restore record as an earlier updater kept it in the user's
    // temporary folder, and one in the other folder's own work folder.
    const std::string userRecord = TempFolder() + "\\~wallold~\\";
    ASSERT_TRUE(EnsureFolder(userRecord));
    ASSERT_TRUE(WriteWholeFile(userRecord + "tessaly.exe", "planted"));
    ASSERT_TRUE(WriteWholeFile(userRecord + "installed.txt", "1\t" + elsewhere + "tessaly.exe\t" + userRecord +
                                                                 "tessaly.exe\r\n"));
    ASSERT_TRUE(EnsureFolder(UpdateWorkFolder(elsewhere) + "old"));
    ASSERT_TRUE(WriteWholeFile(UpdateWorkFolder(elsewhere) + "old\\tessaly.exe", "planted"));
    const auto mine = Snapshot(scene.Target);
    const auto theirs = Snapshot(elsewhere);

    for (const wchar_t* mode : {L"/elevated ", L"/restore "}) {
        SCOPED_TRACE(WideToGbk(mode));
        EXPECT_NE(0, scene.RunInstalled(mode + scene.ArgumentsFor(elsewhere)));
        EXPECT_TRUE(SameFiles(theirs, Snapshot(elsewhere))) << "nothing written there";
        EXPECT_TRUE(SameFiles(mine, Snapshot(scene.Target))) << "nor in its own folder";
    }
}

TEST_F(Updater, HostileNamesAreNeverWrittenOutsideTheTarget)
{
    Scene scene;
    const std::string drivePath = "C:\\tessaly-update-test-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    const std::string outside[] = {
        scene.Root() + "evil.exe",        // "..\\evil.exe" from the target
        scene.Root() + "evil2.exe",       // "sub\\..\\..\\evil2.exe"
        drivePath,
        TempFolder() + "\\evil.exe",      // the same names from the unpack folder
        TempFolder() + "\\evil2.exe",
    };
    for (const std::string& path : outside) ::DeleteFileW(GbkToWide(path).c_str());
    scene.AddContainer("..\\evil.exe", NewProgram());
    scene.AddContainer("sub\\..\\..\\evil2.exe", NewProgram());
    scene.AddContainer(drivePath, NewProgram());
    scene.AddContainer("good.dll:stream", NewProgram());
    scene.AddContainer("NUL", NewProgram());
    scene.AddContainer("~update\\old\\good.dll", NewProgram());
    scene.AddContainer("good.dll", NewLibrary());

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
    const HWND box = scene.WaitForQuestion();
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_TRUE(scene.WaitForRestart());

    for (const std::string& path : outside) EXPECT_FALSE(FileExists(path)) << path;
    TextList installed;
    ListFiles(scene.Target, installed, true);
    EXPECT_EQ(TextList{scene.Target + "good.dll"}, installed);
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("good.dll")));
}

// The update of a program folder on a disk that fills up at the second of
// three files, by the updater itself and by its elevated copy: nothing is
// replaced, the user is told, the old program starts. Run by
// tests/update/small-program-disk.sh, which mounts a small disk holding
// update.exe and names it in TESSALY_SMALL_PROGRAM: it has room for one of
// the three files, not two.
TEST_F(Updater, DISABLED_AFullProgramDiskInstallsNothingOnEitherPath)
{
    const char* folder = std::getenv("TESSALY_SMALL_PROGRAM");
    ASSERT_NE(folder, nullptr) << "run through tests/update/small-program-disk.sh";
    const std::string target = std::string(folder) + "\\";
    ASSERT_TRUE(FileExists(target + "update.exe"));
    const size_t size = 1024 * 1024;
    for (const bool elevated : {false, true}) {
        SCOPED_TRACE(elevated ? "elevated copy" : "this run");
        Scene scene(target);
        for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
            scene.Install(name, std::string("old ") + name);
            scene.AddContainer(name, std::string(size, name[0]));
        }
        const auto before = Snapshot(target);

        const AsStandardUser standardUser(elevated);
        TracedProcess updater;
        ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
        ASSERT_NO_FATAL_FAILURE(YesThenTold(scene, updater, CannotWriteText));
        EXPECT_TRUE(SameFiles(before, Snapshot(target)));
        Clean();
    }
}

// A program folder this user cannot write (a read-only disk here: Wine
// knows no access rights, and the tests run as root). After the Yes, and
// only then, the updater asks once for administrator rights; its elevated
// copy cannot write either, so nothing is replaced, the user is told and
// the old program starts. Run by tests/update/readonly-program.sh, which
// makes the disk with update.exe on it and names it in
// TESSALY_READONLY_PROGRAM.
TEST_F(Updater, DISABLED_AReadOnlyProgramFolderAsksForElevationOnceAfterYes)
{
    const char* folder = std::getenv("TESSALY_READONLY_PROGRAM");
    ASSERT_NE(folder, nullptr) << "run through tests/update/readonly-program.sh";
    const std::string target = std::string(folder) + "\\";

    {   // Nothing to install: no question, no elevation.
        Scene scene(target);
        ASSERT_EQ("old program", scene.Installed("tessaly.exe")) << "the script's program folder";
        scene.AddContainer("tessaly.exe", "old program");
        TracedProcess updater;
        ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
        long exitCode = -1;
        EXPECT_FALSE(scene.RunSeeingQuestion(updater, exitCode));
        EXPECT_EQ(0, exitCode);
        EXPECT_EQ(0, Count(updater, "Update: asking for administrator rights"));
        Clean();
    }

    Scene scene(target);
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.AddContainer("new.dll", NewLibrary());
    const auto before = Snapshot(scene.Target);
    TracedProcess updater;
    ASSERT_TRUE(scene.StartInstalled(updater, scene.Arguments()));
    ASSERT_NO_FATAL_FAILURE(YesThenTold(scene, updater, CannotWriteText, [&] {
        EXPECT_EQ(0, Count(updater, "Update: asking for administrator rights")) << "no elevation before the Yes";
    }));
    EXPECT_EQ(1, Count(updater, "Update: asking for administrator rights"))
        << "asked once; the elevated copy never asks again";
    EXPECT_EQ(before, Snapshot(scene.Target)) << "nothing replaced";
}

// In a Wine prefix that does not trust the test root, as a user's machine
// knows nothing of it: files signed with the updater's own certificate
// install without a timestamp, and with one from an authority this machine
// does not trust, whatever date their containers give them. Run by
// tests/update/untrusted-root.sh.
TEST(UpdaterUntrustedRoot, DISABLED_OwnCertificateInstallsWithoutATrustedTimestamp)
{
    ASSERT_FALSE(TestRootTrusted()) << "run through tests/update/untrusted-root.sh";
    RemoveFolder(UnpackFolder());
    const FILETIME beforeItsCertificate = Day(2023, 6, 1);
    Scene scene;
    const std::string own = SignedVariantBytes("", "tessaly.exe");
    const std::string stamped = SignedVariantBytes("next", "update.exe");
    scene.AddContainer("tessaly.exe", own, ".xyz", &beforeItsCertificate);
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("plugins\\effects.dll", stamped, ".xyz", &beforeItsCertificate);

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments()));
    const HWND box = scene.WaitForQuestion();
    ASSERT_TRUE(box) << "refused";
    Answer(box, IDYES);
    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_TRUE(Same(own, scene.Installed("tessaly.exe")));
    EXPECT_TRUE(Same(stamped, scene.Installed("plugins\\effects.dll")));
    EXPECT_TRUE(scene.WaitForRestart());
}

} // namespace
