// A picture cut off by a crash: the real program, killed while the server
// holds the body at 60 %, continues from there at its next start.
#include "tests/scenario/ScenarioTest.h"

#include "core/MyFunc.h"
#include "core/PartialDownload.h"
#include "core/TextCodec.h"

namespace {

long long SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

using ScenarioResume = ScenarioTest;

TEST_F(ScenarioResume, APreviewCutAt60PercentByAKillContinuesFrom60PercentAtTheNextStart)
{
    MakeAlbums(2, 1);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    const TWallSubject* subject = published->Subjects().Get(0);
    ASSERT_NE(subject, nullptr);
    const std::string path = subject->WebPath.substr(1) + "160/" + subject->FileName;
    const long long length = SizeOf(tree + "\\" + path);
    ASSERT_GT(length, 100) << path;
    const long long cut = length * 6 / 10;
    ASSERT_TRUE(server->Fault(path, "cut=0.6"));

    const std::string target = SubjectFileNew(*subject);
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Eventually([&] { return SizeOf(PartialBodyPath(target)) == cut; }))
        << "the piece on disk while the server holds the rest; " << SizeOf(PartialBodyPath(target));
    program->Kill();
    ASSERT_TRUE(Eventually([&] { return !program->Running(); }, 20)) << "killed";
    EXPECT_FALSE(FileExists(target));
    EXPECT_TRUE(FileExists(PartialRecordPath(target)));
    const size_t getsBefore = server->Requests("GET", path).size();

    ASSERT_TRUE(server->Fault(path, "cut=-1"));
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "every preview, with its digest";
    EXPECT_FALSE(FileExists(PartialBodyPath(target)));
    EXPECT_FALSE(FileExists(PartialRecordPath(target)));

    // The next start asked for the rest only, naming the version it has.
    const auto gets = server->Requests("GET", path);
    ASSERT_EQ(gets.size(), getsBefore + 1);
    EXPECT_EQ(gets.back().Range, "bytes=" + std::to_string(cut) + "-" + std::to_string(length));
    EXPECT_EQ(gets.back().Status, 206);
    EXPECT_EQ(gets.back().Sent, length - cut);
    EXPECT_FALSE(gets.back().IfRange.empty());
    ExitProgram();
}

} // namespace
