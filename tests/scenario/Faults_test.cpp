// Faults of the vendor's side that must not cost the user anything: a
// program file the server keeps refusing, and a subject list that does not
// read completely. The real program against tessaly-tool's catalog.
#include "tests/scenario/ScenarioTest.h"

#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "core/md5.h"
#include "shell/Desktop.h"
#include "tests/support/RunTool.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

class ScenarioFaults : public ScenarioTest {
protected:
    // The program, update.exe and utils.dll copied into a folder of the
    // test (an update may change it; the build stays as it is), with the
    // program taken from the signing variant given ("" for the build's).
    std::string Install(const std::string& programVariant)
    {
        const std::string installed = root.Path() + "install\\";
        EXPECT_TRUE(EnsureFolder(installed));
        for (const char* name : {"tessaly.exe", "update.exe", "utils.dll"}) {
            const std::string source = std::string(name) == "tessaly.exe" ? SignedVariant(programVariant, name)
                                                                          : BinDir() + name;
            EXPECT_TRUE(::CopyFileW(GbkToWide(source).c_str(), GbkToWide(installed + name).c_str(), FALSE))
                << name;
        }
        return installed;
    }

    void StartInstalled(const std::string& installed)
    {
        program = std::make_unique<TracedProcess>();
        ASSERT_TRUE(program->Start(GbkToWide(installed + "tessaly.exe")));
        ASSERT_TRUE(Eventually([] { return FindRunningNavigator() != nullptr; }, 30)) << "no bar window";
    }

    // Requests of both methods for a file of the server.
    size_t RequestCount(const std::string& name)
    {
        return server->Requests("HEAD", name).size() + server->Requests("GET", name).size();
    }

    bool Traced(const std::string& part) const
    {
        for (const std::string& line : program->Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Serves the published document changed by edit: unpacked, its text
    // edited, packed again.
    void ServeEdited(const char* name, const std::function<void(std::string&)>& edit)
    {
        TMyZip zip;
        const std::string unpacked = zip.Unpack(tree + "\\wallfiles\\" + name, root.Path() + "edit\\");
        ASSERT_FALSE(unpacked.empty()) << name;
        std::string text;
        ASSERT_TRUE(ReadWholeFile(unpacked, text));
        edit(text);
        ASSERT_TRUE(WriteWholeFile(unpacked, text));
        const std::string packed = root.Path() + "edit.xmz";
        ASSERT_TRUE(zip.Pack(unpacked, packed));
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(packed, bytes));
        ASSERT_TRUE(server->Put(std::string("wallfiles/") + name, bytes));
        ::DeleteFileW(GbkToWide(unpacked).c_str());
    }

    // The server path of a program file's container.
    static std::string ContainerName(const std::string& file)
    {
        return "wallfiles/lastver/" + EncodeName(file) + ".xyz";
    }
};

// Seconds a run lasts; TESSALY_STORM_SECONDS sets another length for a
// measurement (a run of 90 seconds gives the figure in the README).
int RunSeconds(int standard)
{
    const char* text = std::getenv("TESSALY_STORM_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : standard;
}

// A newer version whose program container is missing on the server: the
// program asks for it a few times and no more, the picture downloads still
// end (the summary is kept as applied), and no updater starts for an
// incomplete version.
TEST_F(ScenarioFaults, AProgramFileThatKeepsFailingIsAskedForAFewTimesAndHoldsNothingBack)
{
    const std::string installed = Install("");
    ASSERT_FALSE(HasFatalFailure());
    MakeAlbums(2, 1);
    ASSERT_EQ(RunTool({"publish", albums, tree, "--version", "9.9.9.9", "--program",
                       SignedVariant("next", "tessaly.exe"), "--program", BinDir() + "utils.dll"}),
              0);
    version = "9.9.9.9";
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const std::string missing = ContainerName("tessaly.exe");
    ASSERT_TRUE(server->Fault(missing, "head=404&get=404"));

    StartInstalled(installed);
    ASSERT_FALSE(HasFatalFailure());
    const int seconds = RunSeconds(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); }, 30)) << "the downloads ended";
    // The version's other container is not held back behind the failing one.
    EXPECT_TRUE(Eventually([&] { return !server->Requests("GET", ContainerName("utils.dll")).empty(); }, 10))
        << "the container the server has";
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));

    const size_t asked = RequestCount(missing);
    std::printf("requests for the missing container in %d s: %zu\n", seconds, asked);
    // Doubling from five seconds: 0, 5, 15, 35, 75 s, ... after the start.
    EXPECT_GE(asked, 2u);
    EXPECT_LE(asked, static_cast<size_t>(6 + seconds / 60 * 3));
    EXPECT_TRUE(program->Running());
    EXPECT_FALSE(Traced("self-update: started")) << "no updater for an incomplete version";
    ExitProgram();
}

// An unsigned program could never install a program file: it downloads
// none, says why once in its trace, and still brings the pictures.
TEST_F(ScenarioFaults, AnUnsignedProgramDownloadsNoProgramFiles)
{
    const std::string installed = Install("unsigned");
    ASSERT_FALSE(HasFatalFailure());
    MakeAlbums(2, 1);
    ASSERT_EQ(RunTool({"publish", albums, tree, "--version", "9.9.9.9", "--program",
                       SignedVariant("next", "tessaly.exe")}),
              0);
    version = "9.9.9.9";
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();

    StartInstalled(installed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "previews";
    EXPECT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); }, 30)) << "the downloads ended";
    ::Sleep(2000);
    EXPECT_EQ(RequestCount(ContainerName("tessaly.exe")), 0u);
    size_t said = 0;
    for (const std::string& line : program->Lines())
        said += line.find("carries no signature") != std::string::npos;
    EXPECT_EQ(said, 1u);
    ExitProgram();
}

// A subject list whose third subject does not read (its category is no
// number), under a new token: the program keeps the list it had, with
// every mark, wallpaper-list entry and picture, and does not take the new
// token as applied.
TEST_F(ScenarioFaults, ASubjectListThatDoesNotReadCompletelyLosesNoChoiceAndNoPicture)
{
    MakeAlbums(4, 1);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    ASSERT_EQ(published->Subjects().Count(), 4);

    // A first start brings the catalog; the user then marks every album
    // and puts it on the wallpaper list (the windows' commands, written as
    // the program keeps them), and the next start brings the pictures.
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "first catalog applied";
    ExitProgram();
    {
        auto state = LocalState();
        ASSERT_EQ(state->Subjects().Count(), 4);
        for (const auto& subject : state->Subjects()) {
            subject->Marked = true;
            subject->InWallList = true;
            subject->Size = published->Subjects().FindById(subject->Id)->Size;
            auto paper = std::make_unique<TWallPaper>();
            paper->Type = '1';
            paper->Id = std::to_string(subject->Id);
            paper->Name = subject->Desc;
            state->Papers().Add(std::move(paper));
        }
        ASSERT_TRUE(state->SaveSetup());
    }
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& subject : published->Subjects())
        EXPECT_TRUE(Eventually([&] { return PicturesArrived(*subject, subject->Size, ImageFileNew); }))
            << subject->Id;
    ExitProgram();
    const std::string applied = KeptTokens();

    // The vendor publishes a list that reads short.
    ServeEdited(FileListName, [](std::string& text) {
        size_t at = 0;
        for (int n = 0; n < 3; ++n) at = text.find(" Category=\"", at + 1);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 11, "x");
    });
    ASSERT_FALSE(HasFatalFailure());
    ServeEdited(FileTotalName, [](std::string& text) {
        const size_t at = text.find(" File=\"");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 7, "broken-");
    });
    ASSERT_FALSE(HasFatalFailure());
    const size_t listFetches = server->Requests("GET", std::string("wallfiles/") + FileListName).size();

    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] {
        return server->Requests("GET", std::string("wallfiles/") + FileListName).size() > listFetches;
    })) << "the broken list fetched";
    // Time for what a short list used to set off: the merge, the saves and
    // the pruning at the end of the downloads.
    ::Sleep(5000);
    ExitProgram();

    const auto state = LocalState();
    EXPECT_EQ(KeptTokens(), applied);
    ASSERT_EQ(state->Subjects().Count(), 4);
    for (const auto& subject : published->Subjects()) {
        const TWallSubject* mine = state->Subjects().FindById(subject->Id);
        ASSERT_NE(mine, nullptr) << subject->Id;
        EXPECT_TRUE(mine->Marked) << subject->Id;
        EXPECT_TRUE(mine->InWallList) << subject->Id;
        EXPECT_NE(state->Papers().Find('1', std::to_string(subject->Id)), nullptr) << subject->Id;
        EXPECT_TRUE(PicturesArrived(*subject, subject->Size, ImageFileNew)) << subject->Id;
    }
    EXPECT_EQ(state->Papers().Count(), 4);
}

} // namespace
