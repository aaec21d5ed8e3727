// update.exe as a real process: the question, closing the main program,
// installing and the restart.
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"
#include "update/InstallList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const Question = "已经发现最新版本，是否更新？";

// New program files must carry this build's signature, which the updater
// under test carries too; the files they replace may be anything.
std::string NewProgram() { return SignedVariantBytes("next", "tessaly.exe"); }
std::string NewLibrary() { return SignedVariantBytes("next", "update.exe"); }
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

bool ButtonShown(HWND dialog, int id)
{
    const HWND button = ::GetDlgItem(dialog, id);
    return button && ::IsWindowVisible(button);
}

void Answer(HWND dialog, int id)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// One update situation in a scratch folder: the downloaded containers, the
// installed program files, and a restart command that leaves a marker.
class Scene {
    TempDir dir_;   // first: the paths below are made from it

public:
    // The program folder is a fresh one, or the one given.
    explicit Scene(std::string target = "") : Target(target.empty() ? dir_.Path() + "program\\" : std::move(target))
    {
        static int counter = 0;
        caption_ = GbkToWide("壁纸更新测试 ") + std::to_wstring(++counter);
        EXPECT_EQ(std::string::npos, Marker.find(' ')) << "the restart command cannot quote it";
    }

    const std::string& Root() const { return dir_.Path(); }
    const std::string Source = dir_.Path() + "receive\\update";   // as the main program passes it
    const std::string Target;
    const std::string Marker = dir_.Path() + "restarted.txt";
    std::wstring Caption() const { return caption_; }

    // A container for the plain name holding the bytes, as the main
    // program keeps it: encoded name and ".xyz".
    void AddContainer(const std::string& plain, const std::string& bytes, const std::string& ext = ".xyz")
    {
        const std::string leaf = plain.substr(plain.find_last_of("\\/:") + 1);
        const std::string staged = Root() + "stage" + std::to_string(staged_++) + "\\" + leaf;
        ASSERT_TRUE(EnsureFileFolder(staged));
        ASSERT_TRUE(WriteWholeFile(staged, bytes));
        ASSERT_TRUE(TMyZip().Pack(staged, Source + "\\" + EncodeName(plain) + ext));
    }
    void Install(const std::string& plain, const std::string& bytes)
    {
        ASSERT_TRUE(EnsureFileFolder(Target + plain));
        ASSERT_TRUE(WriteWholeFile(Target + plain, bytes));
    }
    std::string Installed(const std::string& plain) const { return Read(Target + plain); }

    // The restart command: a shell that writes the marker. The updater's
    // quoting leaves no room for quotes inside, so the path has no blanks.
    std::string RestartCommand() const { return restart_.empty() ? "cmd.exe /c echo restarted>" + Marker : restart_; }
    void SetRestartCommand(const std::string& command) { restart_ = command; }

    // update.exe's arguments as the main program builds them: each quoted,
    // the target folder ending in its separator.
    std::wstring Arguments(const std::wstring& title, bool allFour = true) const
    {
        std::wstring args = L"\"" + GbkToWide(Source) + L"\" \"" + GbkToWide(Target) + L"\" \"" + title + L"\"";
        if (allFour) args += L" \"" + GbkToWide(RestartCommand()) + L"\"";
        return args;
    }

    // The updater of this build, or one of its signing variants.
    bool Start(TracedProcess& updater, const std::wstring& arguments, const std::string& variant = "") const
    {
        return updater.Start(GbkToWide(SignedVariant(variant, "update.exe")), arguments);
    }

    // Runs the updater to its end; whether a question box with the caption
    // came up on the way (it is answered No so the run still ends).
    bool RunSeeingQuestion(const std::wstring& arguments, long& exitCode, const std::string& variant = "") const
    {
        TracedProcess updater;
        if (!Start(updater, arguments, variant)) {
            ADD_FAILURE() << "update.exe did not start";
            return false;
        }
        bool asked = false;
        WaitUntil([&] {
            if (const HWND box = FindQuestion(caption_)) {
                asked = true;
                Answer(box, IDNO);
            }
            return !updater.Running();
        });
        exitCode = updater.WaitExit();
        return asked;
    }

    HWND WaitForQuestion(const std::wstring& caption) const
    {
        // The box exists before its buttons do: a loaded machine shows the
        // gap, so the question counts once it can be answered.
        HWND box = nullptr;
        WaitUntil([&] {
            box = FindQuestion(caption);
            return box && ButtonShown(box, IDYES) && ::IsWindowVisible(box);
        });
        return box;
    }

    // The restart command runs after the updater has ended its part; give
    // the shell its moment.
    bool WaitForRestart() const { return WaitUntil([&] { return FileExists(Marker); }, 10s); }

private:
    std::wstring caption_;
    std::string restart_;
    int staged_ = 0;
};

class Updater : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileExists(BinDir() + "update.exe"));
        ASSERT_TRUE(TrustTestRoot());
        Clean();
    }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        RemoveFolder(UnpackFolder());
        RemoveFolder(PreviousFolder());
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
        EXPECT_FALSE(scene.RunSeeingQuestion(scene.Arguments(scene.Caption(), c.allFour), exitCode));
        EXPECT_EQ(0, exitCode);
        EXPECT_EQ(before, Snapshot(scene.Root())) << "nothing copied, no restart";
        TextList unpacked;
        ListFiles(UnpackFolder(), unpacked, true);
        EXPECT_EQ(TextList{}, unpacked) << "current files are not kept unpacked";
    }
}

// Downloaded program code runs only with the signature of the publisher
// who signed the updater: one file without it refuses the whole update,
// before any question, and nothing is replaced.
TEST_F(Updater, ProgramCodeWithoutThePublishersSignatureRefusesTheWholeUpdate)
{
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
        Scene scene;
        c.prepare(scene);
        if (HasFatalFailure()) return;
        scene.Install("tessaly.exe", "program");
        scene.Install("utils.dll", "library");
        const auto before = Snapshot(scene.Target);
        long exitCode = -1;
        EXPECT_FALSE(scene.RunSeeingQuestion(scene.Arguments(scene.Caption()), exitCode, c.updater));
        EXPECT_EQ(0, exitCode);
        EXPECT_EQ(before, Snapshot(scene.Target)) << "nothing replaced";
        EXPECT_FALSE(FileExists(scene.Marker)) << "the running program was never closed, so not restarted";
    }
}

// The publisher's renewed certificate carries updates on, and so does an
// expired one whose signature was timestamped while it was valid.
TEST_F(Updater, RenewedOrTimestampedExpiredCertificatesInstall)
{
    Scene scene;
    const std::string renewed = SignedVariantBytes("renewed", "tessaly.exe");
    const std::string stamped = SignedVariantBytes("expired-stamped", "update.exe");
    scene.AddContainer("tessaly.exe", renewed);
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("plugins\\effects.dll", stamped);

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND box = scene.WaitForQuestion(scene.Caption());
    ASSERT_TRUE(box) << "no question";
    Answer(box, IDYES);
    EXPECT_TRUE(WaitUntil([&] { return Same(renewed, scene.Installed("tessaly.exe")); }, 15s));
    EXPECT_EQ(0, updater.WaitExit());
    EXPECT_TRUE(Same(stamped, scene.Installed("plugins\\effects.dll")));
    EXPECT_TRUE(scene.WaitForRestart());
}

// A new version that does not start again is taken back: the previous
// files return and the program is started once more.
TEST_F(Updater, AVersionThatFailsToStartIsRolledBack)
{
    Scene scene;
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("broken.dat", "makes the start fail");
    // The "program": fails while the new data file is there, starts well
    // once it is gone.
    std::string target = scene.Target;
    target.pop_back();
    scene.SetRestartCommand("cmd.exe /c if exist " + target + "\\broken.dat (exit 3) else (echo restarted>" +
                            scene.Marker + ")");

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND box = scene.WaitForQuestion(scene.Caption());
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_TRUE(scene.WaitForRestart()) << "started again after the rollback";
    EXPECT_TRUE(Same("old program", scene.Installed("tessaly.exe")));
    EXPECT_FALSE(FileExists(scene.Target + "broken.dat"));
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
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND box = scene.WaitForQuestion(scene.Caption());
    ASSERT_TRUE(box) << "no question";

    const auto texts = StaticTexts(box);
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), GbkToWide(Question)));
    EXPECT_TRUE(ButtonShown(box, IDYES));
    EXPECT_TRUE(ButtonShown(box, IDNO));
    EXPECT_FALSE(ButtonShown(box, IDOK));
    EXPECT_FALSE(ButtonShown(box, IDCANCEL));
    EXPECT_EQ(nullptr, ::GetWindow(box, GW_OWNER)) << "no owner window";
    EXPECT_EQ("old program", scene.Installed("tessaly.exe")) << "nothing copied before the answer";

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

    EXPECT_EQ(0, updater.WaitExit());
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("plugins\\effects.dll")));
    EXPECT_EQ("same library", scene.Installed("utils.dll"));
    if (chinese) {
        EXPECT_EQ("新的", scene.Installed("壁纸.dat"));
    }
    EXPECT_TRUE(scene.WaitForRestart());

    // The replaced file is kept for undoing the update; the unpacked files stay.
    EXPECT_EQ("old program", Read(PreviousFolder() + "tessaly.exe"));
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
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND box = scene.WaitForQuestion(scene.Caption());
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
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");

    TracedProcess mainProgram;
    ASSERT_TRUE(mainProgram.Start(GbkToWide(BinDir() + "tessaly.exe")));
    ASSERT_TRUE(WaitUntil([] { return ::FindWindowW(L"TApplication", L"Tessaly") != nullptr; }));

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(L"Tessaly")));
    const HWND box = scene.WaitForQuestion(L"Tessaly");
    if (!box) {
        ::PostMessageW(::FindWindowW(L"TApplication", L"Tessaly"), WM_CLOSE, 0, 0);
        FAIL() << "no question";
    }
    EXPECT_TRUE(mainProgram.Running()) << "the main program is closed only after Yes";
    Answer(box, IDYES);

    bool copiedWhileRunning = false;
    WaitUntil([&] {
        if (mainProgram.Running() && scene.Installed("tessaly.exe") != "old program") copiedWhileRunning = true;
        return !updater.Running();
    });
    EXPECT_EQ(0, updater.WaitExit());
    EXPECT_EQ(0, mainProgram.WaitExit()) << "orderly end on WM_CLOSE";
    EXPECT_FALSE(copiedWhileRunning);
    EXPECT_TRUE(Same(NewProgram(), scene.Installed("tessaly.exe")));
    EXPECT_TRUE(scene.WaitForRestart());
}

TEST_F(Updater, LockedTargetIsSkippedTheRestIsCopiedAndTheProgramRestarts)
{
    Scene scene;
    scene.AddContainer("locked.dll", NewProgram());
    scene.Install("locked.dll", "old locked");
    scene.AddContainer("free.dll", NewLibrary());
    scene.Install("free.dll", "old free");
    ScopedFile lock(::CreateFileW(GbkToWide(scene.Target + "locked.dll").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND box = scene.WaitForQuestion(scene.Caption());
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    EXPECT_EQ(0, updater.WaitExit());
    EXPECT_TRUE(scene.WaitForRestart());
    lock.Reset();

    EXPECT_EQ("old locked", scene.Installed("locked.dll"));
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("free.dll")));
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
    scene.AddContainer("good.dll", NewLibrary());

    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND box = scene.WaitForQuestion(scene.Caption());
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    EXPECT_EQ(0, updater.WaitExit());
    EXPECT_TRUE(scene.WaitForRestart());

    for (const std::string& path : outside) EXPECT_FALSE(FileExists(path)) << path;
    TextList installed;
    ListFiles(scene.Target, installed, true);
    EXPECT_EQ(TextList{scene.Target + "good.dll"}, installed);
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("good.dll")));
}

// The copies the updater starts with administrator rights when the
// program folder is not writable: the install copy neither asks nor starts
// the program (the first copy does both, without those rights), and the
// restore copy takes the install back.
TEST_F(Updater, TheElevatedCopiesInstallWithoutAskingOrStartingAndRestore)
{
    Scene scene;
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.Install("tessaly.exe", "old program");
    scene.AddContainer("plugins\\new.dll", NewLibrary());
    const std::wstring args = scene.Arguments(scene.Caption());

    long exitCode = -1;
    EXPECT_FALSE(scene.RunSeeingQuestion(L"/elevated " + args, exitCode)) << "the user answered the first copy";
    EXPECT_EQ(0, exitCode);
    EXPECT_TRUE(Same(NewProgram(), scene.Installed("tessaly.exe")));
    EXPECT_TRUE(Same(NewLibrary(), scene.Installed("plugins\\new.dll")));
    WaitUntil([] { return false; }, 500ms);
    EXPECT_FALSE(FileExists(scene.Marker)) << "the elevated copy starts no program";

    EXPECT_FALSE(scene.RunSeeingQuestion(L"/restore " + args, exitCode));
    EXPECT_EQ(0, exitCode);
    EXPECT_EQ("old program", scene.Installed("tessaly.exe"));
    EXPECT_FALSE(FileExists(scene.Target + "plugins\\new.dll"));
    EXPECT_FALSE(FileExists(scene.Marker));
}

// A restore record is in a folder the user can write: a line naming a file
// outside the program folder refuses the whole restore.
TEST_F(Updater, TheRestoreCopyTouchesNothingOutsideTheProgramFolder)
{
    Scene scene;
    scene.Install("tessaly.exe", "new program");
    const std::string outside = scene.Root() + "outside.txt";
    ASSERT_TRUE(WriteWholeFile(outside, "mine"));
    ASSERT_TRUE(EnsureFolder(PreviousFolder()));
    ASSERT_TRUE(WriteWholeFile(PreviousFolder() + "tessaly.exe", "old program"));
    ASSERT_TRUE(WriteWholeFile(PreviousFolder() + "installed.txt",
                               "1\t" + scene.Target + "tessaly.exe\t" + PreviousFolder() + "tessaly.exe\r\n"
                               "0\t" + outside + "\t" + PreviousFolder() + "outside.txt\r\n"));
    long exitCode = -1;
    scene.RunSeeingQuestion(L"/restore " + scene.Arguments(scene.Caption()), exitCode);
    EXPECT_NE(0, exitCode);
    EXPECT_EQ("mine", Read(outside));
    EXPECT_EQ("new program", scene.Installed("tessaly.exe"));
}

// A program folder this user cannot write (a read-only disk here: Wine
// knows no access rights, and the tests run as root). After the Yes, and
// only then, the updater asks once for administrator rights; its elevated
// copy cannot write either, so nothing is replaced, the user is told and
// the old program starts. Run by tests/update/readonly-program.sh, which
// makes the disk and names it in TESSALY_READONLY_PROGRAM.
TEST_F(Updater, DISABLED_AReadOnlyProgramFolderAsksForElevationOnceAfterYes)
{
    const char* folder = std::getenv("TESSALY_READONLY_PROGRAM");
    ASSERT_NE(folder, nullptr) << "run through tests/update/readonly-program.sh";
    const std::string target = std::string(folder) + "\\";
    const auto elevations = [](const TracedProcess& p) {
        const auto lines = p.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Update: asking for administrator rights", 0) == 0;
        });
    };

    {   // Nothing to install: no question, no elevation.
        Scene scene(target);
        ASSERT_EQ("old program", scene.Installed("tessaly.exe")) << "the script's program folder";
        scene.AddContainer("tessaly.exe", "old program");
        TracedProcess updater;
        ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
        bool asked = false;
        WaitUntil([&] {
            asked = asked || FindQuestion(scene.Caption()) != nullptr;
            return !updater.Running();
        });
        EXPECT_EQ(0, updater.WaitExit());
        EXPECT_FALSE(asked);
        EXPECT_EQ(0, elevations(updater));
        Clean();
    }

    Scene scene(target);
    scene.AddContainer("tessaly.exe", NewProgram());
    scene.AddContainer("new.dll", NewLibrary());
    const auto before = Snapshot(scene.Target);
    TracedProcess updater;
    ASSERT_TRUE(scene.Start(updater, scene.Arguments(scene.Caption())));
    const HWND question = scene.WaitForQuestion(scene.Caption());
    ASSERT_TRUE(question);
    EXPECT_EQ(0, elevations(updater)) << "no elevation before the Yes";
    Answer(question, IDYES);

    // The message: the update did not happen.
    HWND told = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            told = FindQuestion(scene.Caption());
            return told && told != question && ::IsWindowVisible(told);
        },
        30s))
        << "no message after the failed elevation";
    const auto texts = StaticTexts(told);
    const bool says = std::any_of(texts.begin(), texts.end(), [](const std::wstring& t) {
        return t.find(GbkToWide("将继续使用原来的版本")) != std::wstring::npos;
    });
    EXPECT_TRUE(says);
    EXPECT_TRUE(ButtonShown(told, IDOK));
    EXPECT_FALSE(FileExists(scene.Marker)) << "the old program starts after the message";
    Answer(told, IDOK);

    EXPECT_EQ(0, updater.WaitExit(60s));
    EXPECT_EQ(1, elevations(updater)) << "asked once; the elevated copy never asks again";
    EXPECT_TRUE(scene.WaitForRestart()) << "the old program is started again";
    EXPECT_EQ(before, Snapshot(scene.Target)) << "nothing replaced";
}

} // namespace
