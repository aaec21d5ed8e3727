// The updater's command line: its own splitting rule and the four arguments.
#include "core/TextCodec.h"
#include "update/Arguments.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::wstring>;

TEST(SplitArguments, Table)
{
    const struct {
        const wchar_t* line;
        Words words;
    } cases[] = {
        // What the main program passes: the target folder keeps its
        // separator right before the closing quote.
        {L"C:\\T\\update.exe \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\" \"C:\\T\\tessaly.exe\"",
         {L"C:\\T\\update.exe", L"C:\\R\\update", L"C:\\T\\", L"Tessaly", L"C:\\T\\tessaly.exe"}},
        {L"u \"C:\\Program Files\\Tessaly\\\" x", {L"u", L"C:\\Program Files\\Tessaly\\", L"x"}},
        {L"u \"a\\\\\" b", {L"u", L"a\\\\", L"b"}},
        {L"\\\"a b\\\"", {L"\\a b\\"}},                 // a backslash never escapes a quote
        {L"a\"b c\"d", {L"ab cd"}},                      // quotes only switch, and are dropped
        {L"a\"\"b", {L"ab"}},
        {L"u \"\" x", {L"u", L"", L"x"}},                // a quoted empty stretch counts
        {L"  a \t b\t", {L"a", L"b"}},
        {L"u \"open end", {L"u", L"open end"}},
        {L"u \"C:\\壁纸\\\" 壁纸", {L"u", L"C:\\壁纸\\", L"壁纸"}},
        {L"", {}},
        {L"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToGbk(c.line));
        EXPECT_EQ(c.words, SplitArguments(c.line));
    }
}

TEST(ReadArguments, FourArgumentsAfterTheProgramName)
{
    const struct {
        const wchar_t* line;
        bool ok;
        TUpdateArgs args;
    } cases[] = {
        {L"u.exe \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\" \"C:\\T\\tessaly.exe\"", true,
         {"C:\\R\\update", "C:\\T\\", "Tessaly", "C:\\T\\tessaly.exe", L""}},
        // The main program does not quote the updater's own path.
        {L"C:\\Program Files\\Tessaly\\\\update.exe \"C:\\R\\update\" \"C:\\Program Files\\Tessaly\\\" "
         L"\"Tessaly\" \"C:\\Program Files\\Tessaly\\tessaly.exe\"",
         true, {"C:\\R\\update", "C:\\Program Files\\Tessaly\\", "Tessaly", "C:\\Program Files\\Tessaly\\tessaly.exe", L""}},
        {L"\"C:\\壁纸 程序\\update.exe\" 源 \"C:\\壁纸 程序\\\" 标题 \"C:\\壁纸 程序\\tessaly.exe\"", true,
         {"源", "C:\\壁纸 程序\\", "标题", "C:\\壁纸 程序\\tessaly.exe", L""}},
        // The updater's elevated copies: the task in front of the four.
        {L"\"C:\\Program Files\\T\\update.exe\" /elevated \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\" \"C:\\T\\t.exe\"", true,
         {"C:\\R\\update", "C:\\T\\", "Tessaly", "C:\\T\\t.exe", L"/elevated"}},
        {L"u.exe /restore \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\" \"C:\\T\\t.exe\"", true,
         {"C:\\R\\update", "C:\\T\\", "Tessaly", "C:\\T\\t.exe", L"/restore"}},
        // The main program's request to undo an install that did not finish.
        {L"C:\\Program Files\\T\\update.exe /recover \"C:\\R\\update\" \"C:\\Program Files\\T\\\" \"Tessaly\" "
         L"\"C:\\Program Files\\T\\tessaly.exe\"",
         true, {"C:\\R\\update", "C:\\Program Files\\T\\", "Tessaly", "C:\\Program Files\\T\\tessaly.exe", L"/recover"}},
        // Only the program's own name before the four: no task, whatever it says.
        {L"/elevated \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\" \"C:\\T\\t.exe\"", true,
         {"C:\\R\\update", "C:\\T\\", "Tessaly", "C:\\T\\t.exe", L""}},
        {L"u.exe /other \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\" \"C:\\T\\t.exe\"", true,
         {"C:\\R\\update", "C:\\T\\", "Tessaly", "C:\\T\\t.exe", L""}},
        {L"u.exe \"C:\\R\\update\" \"C:\\T\\\" \"Tessaly\"", false, {}},
        {L"u.exe", false, {}},
        {L"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToGbk(c.line));
        TUpdateArgs args;
        ASSERT_EQ(c.ok, ReadArguments(c.line, args));
        if (!c.ok) continue;
        EXPECT_EQ(c.args.Source, args.Source);
        EXPECT_EQ(c.args.Target, args.Target);
        EXPECT_EQ(c.args.Title, args.Title);
        EXPECT_EQ(c.args.Restart, args.Restart);
        EXPECT_EQ(WideToGbk(c.args.Mode), WideToGbk(args.Mode));
    }
}

} // namespace
