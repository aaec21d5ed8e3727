// A picture cut off by a crash: the real program, killed while the server
// holds the body at 60 %, continues from there at its next start.
#include "tests/scenario/ScenarioTest.h"

#include "core/MyFunc.h"
#include "core/PartialDownload.h"
#include "core/TextCodec.h"

namespace {

// Returns -1 when the file's attributes cannot be read, so a missing file never equals a positive
// size; otherwise joins the two 32-bit halves, e.g. high 1 and low 16 give 4294967312.
long long SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

class ScenarioResume : public ScenarioTest {
protected:
    // The server's log of a file and the program's fetch lines, for a failure's message.
    std::string Requests(const std::string& path) const
    {
        std::string text;
        // Only the server's entries for this one file, each as "method range status sent".
        for (const VendorRequest& r : server->Log())
            if (r.Path == server->Path(path)) text += r.Method + " " + r.Range + " " + std::to_string(r.Status) + " " + std::to_string(r.Sent) + "; ";
        // rfind with position 0 is a prefix test: only lines that begin with "Fetch".
        for (const std::string& line : program->Lines())
            if (line.rfind("Fetch", 0) == 0) text += "\n" + line;
        return text;
    }
};

TEST_F(ScenarioResume, APreviewCutAt60PercentByAKillContinuesFrom60PercentAtTheNextStart)
{
    MakeAlbums(2, 1);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    const TWallSubject* subject = published->Subjects().Get(0);
    ASSERT_NE(subject, nullptr);
    // The file's path in the published tree, relative and with forward slashes: WebPath without
    // its first character, then the preview folder "160/".
    const std::string path = subject->WebPath.substr(1) + "160/" + subject->FileName;
    const long long length = SizeOf(tree + "\\" + path);
    ASSERT_GT(length, 100) << path;
    // Integer division truncates: a 1234-byte file gives a cut of 740.
    const long long cut = length * 6 / 10;
    ASSERT_TRUE(server->Fault(path, "cut=0.6"));

    const std::string target = SubjectFileNew(*subject);
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    // The partial body must reach exactly the cut size; SizeOf's -1 for an absent file never
    // matches.
    ASSERT_TRUE(Eventually([&] { return SizeOf(PartialBodyPath(target)) == cut; }))
        << "the piece on disk while the server holds the rest; " << SizeOf(PartialBodyPath(target)) << " "
        << Requests(path);
    // A kill, not ExitProgram, so the program has no chance to finish or tidy its partial files.
    program->Kill();
    ASSERT_TRUE(Eventually([&] { return !program->Running(); }, 20)) << "killed";
    EXPECT_FALSE(FileExists(target));
    EXPECT_TRUE(FileExists(PartialRecordPath(target)));
    // GETs from the first start, so the second start's single request can be counted apart.
    const size_t getsBefore = server->Requests("GET", path).size();

    ASSERT_TRUE(server->Fault(path, "cut=-1"));
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "every preview, with its digest";
    EXPECT_FALSE(FileExists(PartialBodyPath(target)));
    EXPECT_FALSE(FileExists(PartialRecordPath(target)));

    // The next start asked for the rest only, naming the version it has.
    const auto gets = server->Requests("GET", path);
    // Exactly one more GET: the rest is fetched in one piece, not restarted and retried.
    ASSERT_EQ(gets.size(), getsBefore + 1);
    // With a length of 1000 and a cut of 600, this expects "bytes=600-1000".
    EXPECT_EQ(gets.back().Range, "bytes=" + std::to_string(cut) + "-" + std::to_string(length));
    EXPECT_EQ(gets.back().Status, 206);
    // The server sent only the missing part, 400 bytes in that example.
    EXPECT_EQ(gets.back().Sent, length - cut);
    EXPECT_FALSE(gets.back().IfRange.empty());
    ExitProgram();
}

} // namespace
