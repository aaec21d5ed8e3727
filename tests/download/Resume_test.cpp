// A download cut off keeps what arrived beside its target; a later run
// continues it with Range and If-Range, and starts over when the file is
// no longer the one the piece belongs to.
#include "tests/download/DownloadTest.h"

#include "core/PartialDownload.h"
#include "download/WallHttpTaskes.h"

#include <functional>

namespace {

using ResumeTest = DownloadTest;

long long SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// One attempt of a download thread of its own, as a new run of the
// program has; its final state.
std::string Attempt(TWallHttpTask& task, const std::function<bool()>& stopWhen = nullptr)
{
    TWallHttpThread thread;
    thread.AssignTask(&task);
    thread.Start();
    if (stopWhen) {
        EXPECT_TRUE(WaitUntil(stopWhen, 20000)) << "the piece did not grow";
        thread.Abort();
    }
    EXPECT_TRUE(WaitUntil([&] { return thread.IsIdle(); }, 20000));
    return thread.State();
}

TEST_F(ResumeTest, APieceCutAt60PercentContinuesInTheNextRunUnlessTheFileChanged)
{
    constexpr size_t Size = 50000, Cut = 30000;
    enum class Change { None, Content, RangeIgnored, WeekOld, NoValidators };
    struct Case {
        const char* name;
        Change change;
        const char* secondRange;   // of the next run's GET
        int secondStatus;
    } const cases[] = {
        {"unchanged", Change::None, "bytes=30000-50000", 206},
        {"changed on the server", Change::Content, "bytes=0-50000", 206},
        {"the server ignores Range", Change::RangeIgnored, "bytes=30000-50000", 200},
        {"the piece is over a week old", Change::WeekOld, "bytes=0-50000", 206},
        {"a server without validators", Change::NoValidators, "bytes=30000-50000", 206},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "piece" + std::to_string(n++) + ".jpg";
        const std::string target = dir.Path() + "new\\" + name;   // a folder not made yet
        const std::string original = Serve(name, Size, 11);
        ASSERT_TRUE(server.Fault(name, c.change == Change::NoValidators ? "cut=0.6&validators=none" : "cut=0.6"));

        // The first run stops (an exit; a kill keeps the same) while the
        // server holds the body at 60 %.
        TWallHttpTask task;
        task.Kind = "I";
        task.Key = "1.1";
        task.URL = server.Url(name);
        task.LocalFile = target;
        EXPECT_EQ(Attempt(task, [&] { return SizeOf(PartialBodyPath(target)) == static_cast<long long>(Cut); }),
                  "end");
        EXPECT_FALSE(FileExists(target));
        std::string piece;
        ASSERT_TRUE(ReadWholeFile(PartialBodyPath(target), piece));
        EXPECT_EQ(piece, original.substr(0, Cut));
        ASSERT_TRUE(FileExists(PartialRecordPath(target)));

        std::string expected = original;
        switch (c.change) {
        case Change::None: ASSERT_TRUE(server.Fault(name, "cut=-1")); break;
        case Change::NoValidators: ASSERT_TRUE(server.Fault(name, "validators=none")); break;
        case Change::RangeIgnored: ASSERT_TRUE(server.Fault(name, "range=ignore")); break;
        case Change::Content:
            ASSERT_TRUE(server.Fault(name, "cut=-1"));
            expected = Serve(name, Size, 12);
            break;
        case Change::WeekOld: {
            ASSERT_TRUE(server.Fault(name, "cut=-1"));
            std::string text;
            TPartialRecord record;
            ASSERT_TRUE(ReadWholeFile(PartialRecordPath(target), text));
            ASSERT_TRUE(ParsePartialRecord(text, record));
            record.SavedAt -= PartialMaxAgeSeconds + 60;
            ASSERT_TRUE(WriteWholeFile(PartialRecordPath(target), FormatPartialRecord(record)));
            break;
        }
        }

        EXPECT_EQ(Attempt(task), "endsuccess");
        EXPECT_TRUE(ReadFile(target) == expected) << "the file as the server has it now";
        EXPECT_FALSE(FileExists(PartialBodyPath(target)));
        EXPECT_FALSE(FileExists(PartialRecordPath(target)));
        const auto gets = server.Requests("GET", name);
        ASSERT_EQ(gets.size(), 2u);
        EXPECT_EQ(gets[1].Range, c.secondRange);
        EXPECT_EQ(gets[1].Status, c.secondStatus);
        // A continuation names its version unless the server gave none.
        const bool continued = std::string(c.secondRange) != "bytes=0-50000";
        EXPECT_EQ(!gets[1].IfRange.empty(), continued && c.change != Change::NoValidators) << gets[1].IfRange;
    }
}

} // namespace
