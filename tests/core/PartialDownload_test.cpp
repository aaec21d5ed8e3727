// The decisions about a kept piece of a download: continue it or start
// over, what each answer does to it, its record and its names.
#include "core/PartialDownload.h"

#include <gtest/gtest.h>

namespace {

// A fixed current time in seconds, passed to MayContinue as the clock, so each age is exact: Now -
// 7 * Day + 60 is one minute inside the week and Now - 7 * Day - 60 is one minute past it.
constexpr long long Now = 1800000000;
constexpr long long Day = 24 * 60 * 60;

// Builds the version that a record or an answer names; a Length of -1 stands for no known length,
// as the cases below use it.
TFileVersion Version(long long length, const std::string& modified, const std::string& etag)
{
    TFileVersion v;
    v.Length = length;
    v.LastModified = modified;
    v.ETag = etag;
    return v;
}

// Two dates one day apart, so an answer carrying Date2 names a different version from a record
// carrying Date1.
const std::string Date1 = "Tue, 15 Dec 2026 10:00:00 GMT";
const std::string Date2 = "Wed, 16 Dec 2026 10:00:00 GMT";

// Whether the server still has the kept version is its answer's to say
// (If-Range; the table below): here only the piece and its record count.
TEST(PartialDownload, AKeptPieceIsContinuedOnlyWhileFreshAndShorterThanItsFile)
{
    struct Case {
        const char* name;
        TFileVersion kept;
        long long savedAt;
        long long size;
        // resume is what MayContinue must answer, at Now, for a piece of size bytes kept against
        // the recorded version and saved at savedAt.
        bool resume;
    } const cases[] = {
        {"with validators", Version(1000, Date1, "\"a\""), Now - Day, 600, true},
        {"without validators", Version(1000, "", ""), Now - Day, 600, true},
        {"just under a week", Version(1000, Date1, ""), Now - 7 * Day + 60, 600, true},
        {"over a week old", Version(1000, Date1, ""), Now - 7 * Day - 60, 600, false},
        {"saved two days ahead", Version(1000, Date1, ""), Now + 2 * Day, 600, false},
        {"an empty piece", Version(1000, Date1, ""), Now, 0, false},
        {"a whole piece", Version(1000, Date1, ""), Now, 1000, true},
        {"a piece longer than the file", Version(1000, Date1, ""), Now, 1200, false},
        {"a record without a length", Version(-1, Date1, ""), Now, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPartialRecord record;
        record.Version = c.kept;
        record.SavedAt = c.savedAt;
        EXPECT_EQ(MayContinue(record, c.size, Now), c.resume);
    }
}

TEST(PartialDownload, EachAnswerAppendsReplacesDiscardsOrIsIgnored)
{
    const TFileVersion expected = Version(1000, Date1, "\"a\"");
    struct Case {
        const char* name;
        int status;
        long long rangeStart;
        TFileVersion answer;
        // use is UseAnswer's verdict for a kept piece of 600 bytes expecting version expected;
        // rangeStart is where a 206 range begins, and -1 where there is none. Append needs the
        // range to start exactly at 600, and any validators the answer does give must match. A
        // 200, or a 206 from byte 0, is taken as a whole new body whatever version it names.
        TAnswerUse use;
    } const cases[] = {
        {"the range asked for", 206, 600, Version(1000, Date1, "\"a\""), TAnswerUse::Append},
        {"the range, validators left out", 206, 600, Version(-1, "", ""), TAnswerUse::Append},
        {"the whole file (range ignored or If-Range)", 200, -1, Version(-1, Date2, "\"b\""), TAnswerUse::Replace},
        {"a range from the first byte", 206, 0, Version(1000, Date1, "\"a\""), TAnswerUse::Replace},
        {"another version from the first byte", 206, 0, Version(1000, Date2, "\"b\""), TAnswerUse::Replace},
        {"the range of another ETag", 206, 600, Version(1000, Date1, "\"b\""), TAnswerUse::Discard},
        {"the range of another date", 206, 600, Version(1000, Date2, "\"a\""), TAnswerUse::Discard},
        {"the range of another length", 206, 600, Version(1200, Date1, "\"a\""), TAnswerUse::Discard},
        {"range not satisfiable", 416, -1, Version(1000, "", ""), TAnswerUse::Discard},
        {"a range elsewhere", 206, 300, Version(1000, Date1, "\"a\""), TAnswerUse::Ignore},
        {"not found", 404, -1, Version(-1, "", ""), TAnswerUse::Ignore},
        {"no answer", 0, -1, Version(-1, "", ""), TAnswerUse::Ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UseAnswer(600, expected, c.status, c.rangeStart, c.answer), c.use);
    }
    // Before any answer named the version: the first byte onwards names it.
    EXPECT_EQ(UseAnswer(0, TFileVersion{}, 206, 0, Version(1000, Date1, "\"a\"")), TAnswerUse::Replace);
    // With nothing kept, a 200 replaces too, while a range starting at 300 cannot begin the file
    // and is ignored.
    EXPECT_EQ(UseAnswer(0, TFileVersion{}, 200, -1, Version(1000, Date1, "\"a\"")), TAnswerUse::Replace);
    EXPECT_EQ(UseAnswer(0, TFileVersion{}, 206, 300, Version(1000, Date1, "\"a\"")), TAnswerUse::Ignore);
}

TEST(PartialDownload, IfRangeNamesAStrongETagElseTheDate)
{
    EXPECT_EQ(IfRangeValue(Version(10, Date1, "\"a\"")), "\"a\"");
    // A weak ETag, marked W/, is not used for If-Range, and the date stands in; with no date
    // either, the value is empty.
    EXPECT_EQ(IfRangeValue(Version(10, Date1, "W/\"a\"")), Date1);
    EXPECT_EQ(IfRangeValue(Version(10, Date1, "")), Date1);
    EXPECT_EQ(IfRangeValue(Version(10, "", "W/\"a\"")), "");
    // The CR LF inside the ETag is dropped, not passed on, so the value cannot split the If-Range
    // header into a second line.
    EXPECT_EQ(IfRangeValue(Version(10, "", "\"a\r\nX-Evil: 1\"")), "\"aX-Evil: 1\"") << "one header line";
}

TEST(PartialDownload, TheRecordReadsBackAndARecordCutShortIsRefused)
{
    TPartialRecord written;
    written.Version = Version(123456, Date1, "\"x=y\"");
    written.SavedAt = Now;
    const std::string text = FormatPartialRecord(written);
    TPartialRecord read;
    ASSERT_TRUE(ParsePartialRecord(text, read));
    EXPECT_EQ(read.Version.Length, 123456);
    EXPECT_EQ(read.Version.LastModified, Date1);
    EXPECT_EQ(read.Version.ETag, "\"x=y\"");
    EXPECT_EQ(read.SavedAt, Now);

    // The cut points are nothing at all, part of the first line, just before the Saved line, and
    // one byte short of the end. Each must be refused, so a record whose last newline never
    // reached the disk doesn't count.
    for (size_t cut : {size_t{0}, size_t{5}, text.find("Saved"), text.size() - 1}) {
        SCOPED_TRACE(cut);
        TPartialRecord untouched;
        EXPECT_FALSE(ParsePartialRecord(text.substr(0, cut), untouched));
        // A refused parse leaves the output record as constructed, with its Length still at the
        // default -1.
        EXPECT_EQ(untouched.Version.Length, -1);
    }
    // A Length of 0 counts as no length and is refused, like the non-numeric x below.
    EXPECT_FALSE(ParsePartialRecord("Length=0\r\nLastModified=\r\nETag=\r\nSaved=1\r\n", read)) << "no length";
    EXPECT_FALSE(ParsePartialRecord("Length=x\r\nLastModified=\r\nETag=\r\nSaved=1\r\n", read));
}

TEST(PartialDownload, NamesOfThePieceAndItsRecord)
{
    EXPECT_EQ(PartialBodyPath("C:\\s\\p1.jpg"), "C:\\s\\p1.jpg.partial");
    EXPECT_EQ(PartialRecordPath("C:\\s\\p1.jpg"), "C:\\s\\p1.jpg.partial.ini");
    struct Case {
        const char* name;
        bool piece;
        const char* target;
    } const cases[] = {
        {"C:\\s\\p1.jpg.partial", true, "C:\\s\\p1.jpg"},
        {"C:\\s\\p1.jpg.partial.ini", true, "C:\\s\\p1.jpg"},
        {"p1.jpg.PARTIAL.INI", true, "p1.jpg"},
        {".partial", false, ""},
        {"p1.jpg.partial.bak", false, ""},
        {"p1.jpg.1234.part", false, ""},
        {"p1.jpg", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target;
        // PartialTargetOf accepts both the piece's name and its record's, with the suffix in any
        // case, and gives back the path without the suffix. A bare ".partial" would leave an empty
        // target and is refused.
        EXPECT_EQ(PartialTargetOf(c.name, target), c.piece);
        if (c.piece) {
            EXPECT_EQ(target, c.target);
        }
    }
}

} // namespace
