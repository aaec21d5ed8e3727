// The main program's half of the self-update: the updater's command line,
// the refresh of the installed updater, and the two update checks that
// start it at most once per run.
#include "tests/catalog/CatalogTest.h"

#include "catalog/SelfUpdate.h"
#include "core/NameCode.h"
#include "core/UpdateJournal.h"
#include "tests/support/TracedProcess.h"

#include <vector>

namespace {

class SelfUpdate : public CatalogTest {
protected:
    void SetUp() override
    {
        // The base setup runs first because ProgramDir below is built from root.Path(), which it
        // provides.
        CatalogTest::SetUp();
        // Saved before being overwritten, so TearDown can restore whatever the globals held before
        // this test.
        savedProgramDir_ = ProgramDir;
        savedVersion_ = strFileVersion;
        // The trailing backslash matters: the expected command lines append "update.exe" to
        // ProgramDir directly.
        ProgramDir = root.Path() + "Program\\";
        ASSERT_TRUE(EnsureFolder(ProgramDir));
        strFileVersion = "2.1.0.5";
        // An ASSERT in SetUp stops the test before its body, so no test runs unless this call
        // succeeds.
        ASSERT_TRUE(TrustTestRoot());
    }
    void TearDown() override
    {
        // Restored before the base TearDown, mirroring the order in SetUp.
        ProgramDir = savedProgramDir_;
        strFileVersion = savedVersion_;
        CatalogTest::TearDown();
    }

    // A starter that records instead of starting; answers started.
    TProgramStarter Recorder(bool started = true)
    {
        // Captures this, so each recorded start lands in the fixture's starts as "program|line",
        // the same shape ExpectedStart builds; with started false a test can see how a refused
        // start is treated.
        return [this, started](const std::string& program, const std::string& line) {
            starts.push_back(program + "|" + line);
            return started;
        };
    }

    // Packs bytes, under the file name name, into the container at path.
    void PackAs(const std::string& name, const std::string& bytes, const std::string& path)
    {
        // The loose file is written, packed, then deleted, so only the container is left; the name
        // inside the container is name, which lets rows pack "UPDATE.EXE" or "evil.dll" instead of
        // the updater's own name.
        const std::string folder = temp + "\\pack\\";
        ASSERT_TRUE(EnsureFolder(folder));
        ASSERT_TRUE(WriteWholeFile(folder + name, bytes));
        TMyZip zip;
        ASSERT_TRUE(zip.Pack(folder + name, path));
        ::DeleteFileW(GbkToWide(folder + name).c_str());
    }

    // Only FileName is set, which is enough: as the container test shows, the path is ReceiveDir +
    // "update\" + the encoded name + ".xyz".
    std::string UpdaterContainer() const
    {
        TWallLastVer entry;
        entry.FileName = UpdaterName;
        return ProgramFileContainer(entry);
    }

    // A program-file entry; with ready its container is in place with the
    // digest the entry names.
    void AddProgramFile(const std::string& name, bool ready)
    {
        auto entry = std::make_unique<TWallLastVer>();
        entry->FileName = name;
        // Every entry names AbcDigest, and only a ready entry gets a container holding "abc".
        entry->Totalxyz = AbcDigest;
        entry->Ready = !ready;   // the check must set it
        if (ready) {
            const std::string container = ProgramFileContainer(*entry);
            ASSERT_TRUE(EnsureFileFolder(container));
            ASSERT_TRUE(WriteWholeFile(container, "abc"));
        }
        files.LastVers.Add(std::move(entry));
    }

    // A missing or unreadable updater reads as "(none)", so the replacement test can tell it apart
    // from an empty file.
    std::string Installed() const
    {
        std::string bytes;
        return ReadWholeFile(ProgramDir + "update.exe", bytes) ? bytes : "(none)";
    }

    // The program path appears twice: once as the program to start and once as the first token of
    // its line, followed by four quoted arguments (update folder, ProgramDir with its separator,
    // "Tessaly" and this program's path).
    std::string ExpectedStart() const
    {
        const std::string line = ProgramDir + "update.exe \"" + ReceiveDir + "update\" \"" + ProgramDir +
                                 "\" \"Tessaly\" \"" + OwnProgramPath() + "\"";
        return ProgramDir + "update.exe|" + line;
    }

    // Filled by Recorder; tests that loop over rows clear it themselves.
    std::vector<std::string> starts;

private:
    std::string savedProgramDir_, savedVersion_;
};

using Starts = std::vector<std::string>;

// ---- Versions and the command line -------------------------------------------

TEST_F(SelfUpdate, OnlyTheExactRunningVersionIsOwn)
{
    struct Row {
        const char* running;
        const char* text;
        bool own;
    };
    const Row rows[] = {
        {"2.1.0.5", "2.1.0.5", true},  {"2.1.0.5", "2.1.0.50", false}, {"2.1.0.5", " 2.1.0.5", false},
        {"2.1.0.5", "2.1.0.4", false}, {"2.1.0.5", "", false},         {"", "", false},
    };
    for (const Row& row : rows) {
        strFileVersion = row.running;
        EXPECT_EQ(IsOwnVersion(row.text), row.own) << row.running << " / " << row.text;
    }
}

TEST_F(SelfUpdate, TheCommandLineQuotesFourArgumentsAndTheSecondEndsInASeparator)
{
    // The paths contain spaces, yet the program path stays unquoted as the line's first token
    // while the four arguments are quoted.
    ProgramDir = "C:\\Program Files\\Tessaly\\";
    ReceiveDir = "C:\\ProgramData\\Tessaly\\Receive\\";
    EXPECT_EQ(UpdaterCommandLine("C:\\Program Files\\Tessaly\\tessaly.exe"),
              "C:\\Program Files\\Tessaly\\update.exe \"C:\\ProgramData\\Tessaly\\Receive\\update\" "
              "\"C:\\Program Files\\Tessaly\\\" \"Tessaly\" \"C:\\Program Files\\Tessaly\\tessaly.exe\"");

    // A folder given without its separator gets one, also when its last
    // character's second byte is a backslash in GBK (抃 is 0x92 0x5C).
    struct Row {
        const char* programDir;
        const char* withSeparator;
    };
    // A folder that already ends in "/" is treated as ending in a separator and is left as it is;
    // "D:\t" gains a backslash.
    const Row rows[] = {
        {"D:\\软件抃\\", "D:\\软件抃\\"},
        {"D:\\软件抃", "D:\\软件抃\\"},
        {"D:\\t", "D:\\t\\"},
        {"D:\\t/", "D:\\t/"},
    };
    for (const Row& row : rows) {
        ProgramDir = row.programDir;
        const std::string dir = row.withSeparator;
        // InstalledUpdater and the command line's second argument get the same separator handling.
        EXPECT_EQ(InstalledUpdater(), dir + "update.exe");
        EXPECT_EQ(UpdaterCommandLine("x"), dir + "update.exe \"" + ReceiveDir + "update\" \"" + dir +
                                               "\" \"Tessaly\" \"x\"");
    }
}

TEST_F(SelfUpdate, StartUpdaterNamesTheInstalledUpdaterAndThisProgram)
{
    // StartUpdater passes on the recorder's answer, which is true here.
    EXPECT_TRUE(StartUpdater(Recorder()));
    EXPECT_EQ(starts, Starts{ExpectedStart()});
    const std::string self = OwnProgramPath();
    // The size check guards the substr below; "catalog_tests.exe" is 17 characters, the name of
    // the test executable.
    ASSERT_GE(self.size(), 17u);
    EXPECT_EQ(self.substr(self.size() - 17), "catalog_tests.exe");
}

TEST_F(SelfUpdate, ContainersLieInTheUpdateFolderWhateverTheListedName)
{
    // Traversal, absolute, subfolder and empty names all end up as uppercase hex only, so no
    // listed name can place its container outside the update folder.
    for (const char* name : {"tessaly.exe", "..\\..\\evil.exe", "C:\\Windows\\evil.dll", "sub\\x.dll", ""}) {
        TWallLastVer entry;
        entry.FileName = name;
        const std::string encoded = EncodeName(name);
        EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
        EXPECT_EQ(ProgramFileContainer(entry), ReceiveDir + "update\\" + encoded + ".xyz") << name;
    }
}

// ---- Starting a program ---------------------------------------------------------

TEST_F(SelfUpdate, StartProgramRunsTheNamedProgramWithTheCommandLine)
{
    wchar_t system[MAX_PATH];
    // GetSystemDirectoryW returns the length without the terminator and 0 on failure, so n both
    // checks success and sizes the string.
    const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string cmd = WideToGbk(std::wstring(system, n)) + "\\cmd.exe";
    const std::string made = root.Path() + "made by cmd";

    // Only a program of this program's publisher is started: the system's
    // own shell is not one.
    EXPECT_FALSE(StartProgram(cmd, "cmd.exe /c mkdir \"" + made + "\""));
    // A false return alone would not show that nothing ran, so the test waits half a second to see
    // that cmd never created the folder.
    EXPECT_FALSE(WaitUntil([&] { return PathIsFolder(made); }, std::chrono::milliseconds(500)));

    // An updater of ours, with arguments that give it nothing to do.
    const std::string args = " \"" + root.Path() + "none\" \"" + ProgramDir + "\" \"x\" \"y\"";
    // "next" and "renewed" are accepted variants of the updater; every variant in the loop below
    // is refused.
    EXPECT_TRUE(StartProgram(SignedVariant("next", "update.exe"), "update.exe" + args));
    EXPECT_TRUE(StartProgram(SignedVariant("renewed", "update.exe"), "update.exe" + args));
    for (const char* variant : {"other", "tampered", "unsigned", "impostor", "expired"})
        EXPECT_FALSE(StartProgram(SignedVariant(variant, "update.exe"), "update.exe" + args)) << variant;
    // No file exists there, so the start fails.
    EXPECT_FALSE(StartProgram(ProgramDir + "update.exe", "update.exe" + args)) << "not there";
    EXPECT_FALSE(StartProgram("", "cmd.exe"));
}

// ---- An install cut short ---------------------------------------------------------

TEST_F(SelfUpdate, AnInstallCutShortIsHandedToTheUpdaterBeforeAnythingRuns)
{
    std::vector<std::string> runs;
    const TProgramRunner runner = [&runs](const std::string& program, const std::string& line) {
        runs.push_back(program + "|" + line);
        // The runner reports exit code 0 and records each call instead of running it.
        return 0L;
    };
    // The journal sits in the work folder that UpdateWorkFolder derives from ProgramDir.
    const std::string record = UpdateWorkFolder(ProgramDir) + "journal.txt";
    ASSERT_TRUE(EnsureFileFolder(record));
    // Three cases: no journal at all, one whose state is "installed", and one whose state is
    // "installing"; only the last hands work to the updater.
    for (const char* state : {"", "installed", "installing"}) {
        SCOPED_TRACE(state);
        runs.clear();
        ::DeleteFileW(GbkToWide(record).c_str());
        if (*state) {
            ASSERT_TRUE(WriteWholeFile(record, std::string("Tessaly update record 1\r\nState=") + state +
                                                   "\r\nWritten=1\r\nFile=0\t\t" + AbcDigest + "\ta.dat\r\nEnd\r\n"));
        }
        // The result is false in all three cases, including the one that runs the updater.
        EXPECT_FALSE(RecoverUnfinishedUpdate(runner)) << "this program's file stays as it is";
        // Recovery uses the same four quoted arguments as a normal start, preceded by /recover.
        const std::string line = ProgramDir + "update.exe /recover \"" + ReceiveDir + "update\" \"" + ProgramDir +
                                 "\" \"Tessaly\" \"" + OwnProgramPath() + "\"";
        EXPECT_EQ(runs, std::string(state) == "installing" ? std::vector<std::string>{ProgramDir + "update.exe|" + line}
                                                           : std::vector<std::string>{});
    }
}

// ---- Refreshing the updater -------------------------------------------------------

TEST_F(SelfUpdate, TheInstalledUpdaterIsReplacedOnlyWhenItsContainerHoldsADifferentOne)
{
    struct Row {
        const char* name;
        const char* installed;   // nullptr: none installed
        const char* packedName;  // nullptr: no container; "": a broken one
        const char* packed;      // the packed updater's signing variant
        bool replaced;
        const char* after;       // the installed updater's variant afterwards
    };
    // "" is this build's updater, "next" a newer one of the same publisher.
    const Row rows[] = {
        {"different", "", "update.exe", "next", true, "next"},
        {"equal", "next", "update.exe", "next", false, "next"},
        {"none installed", nullptr, "update.exe", "next", true, "next"},
        {"other case of the name", "", "UPDATE.EXE", "next", true, "next"},
        {"no container", "", nullptr, "", false, ""},
        {"broken container", "", "", "", false, ""},
        {"another file inside", "", "evil.dll", "next", false, ""},
        {"another publisher", "", "update.exe", "other", false, ""},
        {"changed after signing", "", "update.exe", "tampered", false, ""},
        {"not signed", "", "update.exe", "unsigned", false, ""},
        {"renewed certificate", "", "update.exe", "renewed", true, "renewed"},
        {"publisher's name under an untrusted root", "", "update.exe", "impostor", false, ""},
    };
    // The unpack folder must be empty after every row, whether the updater was replaced or
    // refused.
    const std::string unpackFolder = temp + "\\~tu~";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::DeleteFileW(GbkToWide(ProgramDir + "update.exe").c_str());
        ::DeleteFileW(GbkToWide(UpdaterContainer()).c_str());
        if (row.installed) {
            ASSERT_TRUE(WriteWholeFile(ProgramDir + "update.exe", SignedVariantBytes(row.installed, "update.exe")));
        }
        // A non-empty packedName packs a real container, an empty one writes bytes that are no
        // container, and nullptr leaves none.
        if (row.packedName && *row.packedName) {
            PackAs(row.packedName, SignedVariantBytes(row.packed, "update.exe"), UpdaterContainer());
        } else if (row.packedName) {
            ASSERT_TRUE(EnsureFileFolder(UpdaterContainer()));
            ASSERT_TRUE(WriteWholeFile(UpdaterContainer(), "not a container"));
        }

        EXPECT_EQ(RefreshUpdater(), row.replaced);
        EXPECT_TRUE(Installed() == SignedVariantBytes(row.after, "update.exe")) << "not the updater " << row.after;
        EXPECT_EQ(FilesBelow(unpackFolder), std::vector<std::string>{});   // the unpacked copy is gone
        // The container is never consumed by the refresh; only the no-container row is excused.
        EXPECT_TRUE(PathIsFile(UpdaterContainer()) || !row.packedName);     // the container stays
    }
}

// ---- The two update checks ---------------------------------------------------------

TEST_F(SelfUpdate, AProgramFileTaskThatIsNotEndedIsUnfinished)
{
    struct Row {
        const char* kinds;    // one letter per task: F or I
        const char* states;   // one letter per task: w(aiting) c(reate) e(nd)
        bool unfinished;
    };
    const Row rows[] = {
        {"", "", false},     {"F", "w", true},     {"F", "c", true},   {"F", "e", false},
        {"FF", "ec", true},  {"IF", "we", false},  {"II", "cw", false},
    };
    for (const Row& row : rows) {
        files.Tasks().Clear();
        for (int i = 0; row.kinds[i]; ++i) {
            // "F" and "I" select the two task kinds; Numbered gives each task a distinct key.
            TWallHttpTask* task = files.Tasks().Add(row.kinds[i] == 'F' ? "F" : "I", Numbered("k", i), "u", "l");
            // Rows: only an "F" task that has not reached "end" makes the list unfinished; "I"
            // tasks never do, whatever their state.
            task->State = row.states[i] == 'w' ? "" : row.states[i] == 'c' ? "create" : "end";
        }
        EXPECT_EQ(TSelfUpdate::ProgramFilesUnfinished(files.Tasks()), row.unfinished)
            << row.kinds << " " << row.states;
    }
}

TEST_F(SelfUpdate, ArrivedProgramFilesRefreshTheUpdaterEachTimeButStartItOnce)
{
    TSelfUpdate update(files, Recorder());
    // Two updaters of this publisher that differ: the build's and "next".
    const std::string v1 = SignedVariantBytes("", "update.exe"), v2 = SignedVariantBytes("next", "update.exe");
    ASSERT_TRUE(WriteWholeFile(ProgramDir + "update.exe", v1));

    // Nothing queued, or a download still running: nothing happens.
    files.ProgramFilesPending = false;
    // With nothing pending there is no work; with a download still running (true) the pending flag
    // stays set for a later call.
    EXPECT_FALSE(update.ProgramFilesArrived(false));
    files.ProgramFilesPending = true;
    EXPECT_FALSE(update.ProgramFilesArrived(true));
    EXPECT_TRUE(files.ProgramFilesPending);
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(update.UpdateStarted());

    // The downloads have ended: refreshed and started.
    PackAs("update.exe", v2, UpdaterContainer());
    // Once the downloads have ended, one call clears the flag, installs v2 from the container and
    // starts the updater.
    EXPECT_TRUE(update.ProgramFilesArrived(false));
    EXPECT_FALSE(files.ProgramFilesPending);
    EXPECT_TRUE(Installed() == v2);
    EXPECT_EQ(starts, Starts{ExpectedStart()});
    EXPECT_TRUE(update.UpdateStarted());

    // A newer list later in the same run: refreshed again, not started again.
    PackAs("update.exe", v1, UpdaterContainer());
    files.ProgramFilesPending = true;
    // The second arrival still refreshes the updater back to v1 but returns false, because the
    // start has already happened.
    EXPECT_FALSE(update.ProgramFilesArrived(false));
    EXPECT_FALSE(files.ProgramFilesPending);
    EXPECT_TRUE(Installed() == v1);
    EXPECT_EQ(starts.size(), 1u);
    // After a start by the arrival check, the idle check starts nothing.
    EXPECT_FALSE(update.FirstIdle());
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(SelfUpdate, TheFirstIdleMomentStartsTheUpdaterForAnotherCompleteVersion)
{
    struct Row {
        const char* name;
        const char* ready;     // one 'Y'/'N' per listed program file
        const char* lastVer;
        bool started;
    };
    const Row rows[] = {
        {"fresh installation without network", "", "", true},
        {"another version, all ready", "YY", "2.2.0.0", true},
        {"the running version", "YY", "2.1.0.5", false},
        {"a container missing", "YN", "2.2.0.0", false},
        {"nothing listed but the running version", "", "2.1.0.5", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        starts.clear();
        files.LastVers.Clear();
        // Containers left by earlier rows are removed, so each row's Ready flags come only from
        // the files it adds.
        RemoveFolder(ReceiveDir + "update");
        for (int i = 0; row.ready[i]; ++i) AddProgramFile(Numbered("f", i, ".dll"), row.ready[i] == 'Y');
        files.LastVers.LastVer = row.lastVer;

        // A new TSelfUpdate for each row, since each object allows only one start.
        TSelfUpdate update(files, Recorder());
        EXPECT_EQ(update.FirstIdle(), row.started);
        // The idle check counts as done even when it started nothing, so later arrivals cannot
        // start the updater either.
        EXPECT_TRUE(update.UpdateStarted());
        // The check sets Ready from whether each entry's container is in place.
        for (int i = 0; row.ready[i]; ++i) EXPECT_EQ(files.LastVers.Get(i)->Ready, row.ready[i] == 'Y') << i;
        EXPECT_EQ(starts, row.started ? Starts{ExpectedStart()} : Starts{});

        // Only the first idle moment counts, and arriving files start
        // nothing after it.
        EXPECT_FALSE(update.FirstIdle());
        files.ProgramFilesPending = true;
        EXPECT_FALSE(update.ProgramFilesArrived(false));
        EXPECT_EQ(starts.size(), row.started ? 1u : 0u);
    }
}

TEST_F(SelfUpdate, TheIdleCheckWaitsForAnEmptyTaskList)
{
    TSelfUpdate update(files, Recorder());
    files.Tasks().Add("I", "5.1", "u", "l");
    // With a task still queued the idle moment has not come: nothing starts and the check stays
    // open for later.
    EXPECT_FALSE(update.FirstIdle());
    EXPECT_FALSE(update.UpdateStarted());

    files.Tasks().Clear();
    EXPECT_TRUE(update.FirstIdle());
    EXPECT_EQ(starts, Starts{ExpectedStart()});
}

TEST_F(SelfUpdate, AFailedStartIsNotTriedAgainAndNothingStartsWhileClosing)
{
    {
        TSelfUpdate update(files, Recorder(false));
        // The start is attempted and recorded but reported as failed; UpdateStarted is still true,
        // so the arrival check below does not try again.
        EXPECT_FALSE(update.FirstIdle());
        EXPECT_TRUE(update.UpdateStarted());
        files.ProgramFilesPending = true;
        EXPECT_FALSE(update.ProgramFilesArrived(false));
        EXPECT_EQ(starts.size(), 1u);
    }
    starts.clear();
    // With AppClosing set, neither check starts anything, even on a new TSelfUpdate.
    AppClosing = true;
    {
        TSelfUpdate update(files, Recorder());
        files.ProgramFilesPending = true;
        EXPECT_FALSE(update.ProgramFilesArrived(false));
        EXPECT_FALSE(update.FirstIdle());
        EXPECT_TRUE(starts.empty());
    }
}

} // namespace
