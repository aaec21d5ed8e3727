// A download cut off keeps what arrived beside its target; a later run
// continues it with Range and If-Range, and starts over when the file is
// no longer the one the piece belongs to.
#include "tests/download/DownloadTest.h"

#include "core/PartialDownload.h"
#include "download/WallHttpTaskes.h"

#include <cstdlib>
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
        const char* secondRange;   // of the next run's GET; "piece": from the piece's end
        int secondStatus;
    } const cases[] = {
        {"unchanged", Change::None, "piece", 206},
        // If-Range names the kept version; the server sends the new one whole.
        {"changed on the server", Change::Content, "piece", 200},
        {"the server ignores Range", Change::RangeIgnored, "piece", 200},
        {"the piece is over a week old", Change::WeekOld, "", 200},
        {"a server without validators", Change::NoValidators, "piece", 206},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "piece" + std::to_string(n++) + ".jpg";
        const std::string target = dir.Path() + "new\\" + name;   // a folder not made yet
        const std::string original = Serve(name, Size, 11);
        ASSERT_TRUE(server.Fault(name, c.change == Change::NoValidators ? "cut=0.6&validators=none" : "cut=0.6"));

        // The first run stops (an exit; a kill keeps the same) while the
        // server holds the body at 60 %. What it keeps is what it had
        // handed on: all 60 % where a read ends with the data there (as on
        // Windows); Wine's reads wait for the whole block they ask for, so
        // there the piece may end at the last part read before the stall.
        TWallHttpTask task;
        task.Kind = "I";
        task.Key = "1.1";
        task.URL = server.Url(name);
        task.LocalFile = target;
        // Stopped once the server has sent up to the cut and the client
        // had half a second to hand on what arrived.
        ULONGLONG heldSince = 0;
        const auto sentTheCut = [&] {
            const auto gets = server.Requests("GET", name);
            if (gets.empty() || SizeOf(PartialBodyPath(target)) <= 0) return false;
            const std::string& range = gets.back().Range;
            const long long from = range.empty() ? 0 : std::atoll(range.c_str() + range.find('=') + 1);
            if (from + gets.back().Sent < static_cast<long long>(Cut)) return false;
            if (heldSince == 0) heldSince = ::GetTickCount64();
            return ::GetTickCount64() - heldSince >= 500;
        };
        EXPECT_EQ(Attempt(task, sentTheCut), "end");
        EXPECT_FALSE(FileExists(target));
        std::string piece;
        ASSERT_TRUE(ReadWholeFile(PartialBodyPath(target), piece));
        ASSERT_GT(piece.size(), 0u);
        ASSERT_LE(piece.size(), Cut);
        EXPECT_EQ(piece, original.substr(0, piece.size()));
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

        const size_t getsBefore = server.Requests("GET", name).size();
        EXPECT_EQ(Attempt(task), "endsuccess");
        EXPECT_TRUE(ReadFile(target) == expected) << "the file as the server has it now";
        EXPECT_FALSE(FileExists(PartialBodyPath(target)));
        EXPECT_FALSE(FileExists(PartialRecordPath(target)));
        const auto gets = server.Requests("GET", name);
        ASSERT_EQ(gets.size(), getsBefore + 1) << "the next run asks once";
        EXPECT_TRUE(server.Requests("HEAD", name).empty());
        const bool continued = std::string(c.secondRange) == "piece";
        EXPECT_EQ(gets.back().Range,
                  continued ? "bytes=" + std::to_string(piece.size()) + "-50000" : std::string(c.secondRange));
        EXPECT_EQ(gets.back().Status, c.secondStatus);
        // A continuation names its version unless the server gave none.
        EXPECT_EQ(!gets.back().IfRange.empty(), continued && c.change != Change::NoValidators) << gets.back().IfRange;
    }
}

} // namespace
