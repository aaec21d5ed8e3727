// The task list's order operations, without any thread.
#include "download/WallHttpTaskes.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>

namespace {

// Fills a list with one task per letter of keys, kind "I" unless the
// letter is upper-case (then "F"), and reads the order back.
void Fill(TWallHttpTaskes& list, const std::string& keys)
{
    // Each character becomes a one-character key. The cast keeps isupper defined for negative
    // chars, and the URL and file stay empty.
    for (char k : keys) list.Add(std::isupper(static_cast<unsigned char>(k)) ? "F" : "I", std::string(1, k), "", "");
}

// Concatenates the keys in list order. With one-character keys each position is one task, so an
// order reads as a plain string.
std::string Keys(const TWallHttpTaskes& list)
{
    std::string keys;
    for (int i = 0; i < list.Count(); ++i) keys += list.Get(i)->Key;
    return keys;
}

// AddFirst puts the task before those already added. Each new task starts unsucceeded, stateless,
// without a worker and untried, and Get returns null for any index out of range.
TEST(HttpTaskes, AddAndAddFirstMakeFreshTasks)
{
    TWallHttpTaskes list;
    list.Add("I", "1.2", "http://h/i.jpg", "C:\\i.jpg");
    list.AddFirst("F", "tessaly.exe", "http://h/f", "C:\\f");
    list.Add("T", "3", "", "");
    ASSERT_EQ(list.Count(), 3);
    const TWallHttpTask* first = list.Get(0);
    EXPECT_EQ(first->Kind, "F");
    EXPECT_EQ(first->Key, "tessaly.exe");
    EXPECT_EQ(first->URL, "http://h/f");
    EXPECT_EQ(first->LocalFile, "C:\\f");
    EXPECT_FALSE(first->Succeeded);
    EXPECT_EQ(first->State, "");
    EXPECT_EQ(first->Worker, nullptr);
    EXPECT_EQ(first->TryCounts, 0);
    EXPECT_EQ(Keys(list), "tessaly.exe1.23");
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
}

// Each case starts from "abcde". An out-of-range index changes nothing, and moving the last task
// to the end or the first to the front leaves the order as it was.
TEST(HttpTaskes, MovesAndDeletesByIndex)
{
    enum Op { End, Front, Delete };
    struct Case {
        Op op;
        int index;
        const char* after;
    } const cases[] = {
        {End, 0, "bcdea"},   {End, 2, "abdec"},   {End, 3, "abced"},
        {End, 4, "abcde"},   // the last one stays
        {End, -1, "abcde"},  {End, 5, "abcde"},
        {Front, 4, "eabcd"}, {Front, 2, "cabde"}, {Front, 0, "abcde"},
        {Front, -1, "abcde"}, {Front, 5, "abcde"},
        {Delete, 0, "bcde"}, {Delete, 4, "abcd"}, {Delete, 2, "abde"},
        {Delete, -1, "abcde"}, {Delete, 5, "abcde"},
    };
    for (const Case& c : cases) {
        TWallHttpTaskes list;
        Fill(list, "abcde");
        switch (c.op) {
        case End: list.MoveToEnd(c.index); break;
        case Front: list.MoveToFront(c.index); break;
        case Delete: list.DeleteAt(c.index); break;
        }
        EXPECT_EQ(Keys(list), c.after) << "op " << c.op << " index " << c.index;
    }
}

// DeleteKinds takes a comma-separated list of exact kinds and ignores empty entries. The tasks it
// keeps stay in their order: from the six tasks keyed 1 to 6, "T,I" leaves 3, 4 and 6.
TEST(HttpTaskes, DeleteKindsRemovesExactKindsAndKeepsTheOrder)
{
    struct Case {
        const char* kinds;
        const char* after;
    } const cases[] = {
        {"T,I", "346"},       // the "DS", "DI" and "F" tasks, in order
        {"F", "12345"},
        {"DS,DI,", "1256"},   // a trailing comma adds nothing
        {"D", "123456"},      // no prefix matching
        {"T,I,DS,DI,F", ""},
        {"", "123456"},
    };
    for (const Case& c : cases) {
        TWallHttpTaskes list;
        list.Add("T", "1", "", "");
        list.Add("I", "2", "", "");
        list.Add("DS", "3", "", "");
        list.Add("DI", "4", "", "");
        list.Add("I", "5", "", "");
        list.Add("F", "6", "", "");
        list.DeleteKinds(c.kinds);
        EXPECT_EQ(Keys(list), c.after) << c.kinds;
    }
}

} // namespace
