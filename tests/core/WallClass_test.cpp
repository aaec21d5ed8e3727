/*
 * Checks the table of wallpaper sizes and the choices built on it: text to index and back,
 * ParseSize's split of "WxH", BestSize's pick from a comma list for a screen, ShapeClass's shape
 * codes and WallTypesDefault's folding of them. TImageDigests keeps one digest text per table
 * size. BestSize and the digests both speak in table indexes, where -1 or an empty text stands for
 * a size outside the table.
 */
#include "core/WallClass.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SizeTable, TextAndIndexRoundTrip)
{
    // Each index below SizeCount has a text that maps back to the same index; SizeIndex matches
    // exactly, so a change of case, spaces or a near size give -1 below.
    for (int i = 0; i < SizeCount; ++i) {
        const std::string text = SizeText(i);
        ASSERT_FALSE(text.empty()) << i;
        EXPECT_EQ(SizeIndex(text), i) << text;
    }
    // The portrait sizes sit among the landscape ones; the indexes are
    // those of the digests Total0 .. Total16.
    EXPECT_EQ(SizeText(0), "1024x768");
    EXPECT_EQ(SizeText(1), "1024x1280");
    EXPECT_EQ(SizeText(2), "1200x1920");
    EXPECT_EQ(SizeText(9), "1600x3200");
    EXPECT_EQ(SizeText(16), "2880x1200");
}

TEST(SizeTable, OutsideTheTable)
{
    EXPECT_EQ(SizeText(17), "");
    EXPECT_EQ(SizeText(-1), "");
    for (const char* text : {"", "1024X768", " 1024x768", "1024x768 ", "1024x767", "1024*768"})
        EXPECT_EQ(SizeIndex(text), -1) << '"' << text << '"';
}

TEST(ParseSize, SplitsAtTheFirstX)
{
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    };
    const Case cases[] = {
        {"1024x768", true, 1024, 768},
        {"abcx768", true, 0, 768},
        {"1024x", true, 1024, 0},
        {"x", true, 0, 0},
        {"1024x768x2", true, 1024, 0},
        {" 1024x768", true, 0, 768},
        {"99999999999x5", true, 0, 5},
        {"1024", false, 0, 0},
        {"1024X768", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at -7, so the test sees that ParseSize writes them in every case. A
        // side that isn't a plain number gets 0: a leading space, a second x, or an overflowing
        // 99999999999. With no lowercase x, both are 0 and the call returns false.
        int w = -7, h = -7;
        EXPECT_EQ(ParseSize(c.text, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
}

TEST(BestSize, ChoosesBySteps)
{
    struct Case {
        const char* list;
        int sw, sh;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {"1280x960,1024x768", 1280, 1024, 4, "same shape, smallest gap"},
        {"1600x1200", 800, 600, 8, "single item taken as is"},
        {"1600x1200", 3840, 2160, 8, "single item taken as is"},
        {"1234x567", 1280, 1024, -1, "single item not in the table"},
        {"1234x567", 1234, 567, -1, "single item not in the table, even on its own screen"},
        {"1024x768,1920x1200", 1280, 800, 0, "no shape match: widest not wider"},
        {"1920x1200,2560x1600", 1280, 1024, 11, "all wider: nearest width"},
        {"", 1280, 1024, -1, "empty list"},
        {"1280x960,1280x1024", 1280, 1024, 5, "the screen's own size beats the same-shape step"},
        {"1024x768,1280x1024,1280x960", 1600, 1200, 5, "same-shape tie: earlier item"},
        {"1200x960,1280x800", 1280, 1024, 3, "same-shape pick not in the table: next step"},
        {"1000x1,1366x768", 1280, 1024, 6, "not-wider pick not in the table: nearest width"},
        {"2560x1600,1300x1", 1280, 1024, 14, "nearest pick not in the table: first item"},
        {"abc,1024x768", 1280, 1024, 0, "item without x takes no part"},
        {"0x0,2560x1600", 1280, 1024, 14, "item of width 0 takes no part"},
        {"1920x1200, 1024x768", 1280, 800, 11, "items are not trimmed"},
        {"1024x768,", 1280, 1024, 0, "an empty item makes two items"},
    };
    // Each expected value is a table index or -1, and why names the rule under test. In "items are
    // not trimmed", " 1024x768" parses with width 0, so it takes no part and 1920x1200 (11) wins.
    // In the last case, the trailing comma keeps the list from counting as a single item.
    for (const Case& c : cases)
        EXPECT_EQ(BestSize(c.list, c.sw, c.sh), c.expected) << c.list << " on " << c.sw << "x" << c.sh << ": " << c.why;
}

TEST(BestSize, ScreenWithoutWidthDoesNotFail)
{
    EXPECT_EQ(BestSize("1024x768,1280x1024", 0, 0), 0);
    // A 0x0 screen must not make BestSize fail; with the 0x0 item out of the running, the answer
    // is -1.
    EXPECT_EQ(BestSize("0x0,5x5", 0, 0), -1);
}

TEST(ShapeClass, Table)
{
    struct Case {
        int width, height;
        const char* expected;
    };
    const Case cases[] = {
        {1280, 1024, "1"},  {1024, 768, "2"},   {1920, 1080, "4"},  {1366, 768, "4*"},
        {2560, 1080, "<"},  {1280, 800, "3"},   {1600, 1000, "3"},  {1024, 1280, ">"},
        {1000, 810, "1*"},  {1000, 825, ">"},   {1000, 780, "1*"},  {1000, 775, "1*"},
        {1000, 770, "2*"},  {1000, 700, "2*"},  {1000, 687, "3*"},  {1000, 688, "2*"},
        {1000, 600, "3*"},  {1000, 590, "4*"},  {1000, 540, "4*"},  {1000, 531, "<"},
        {1000, 532, "4*"},  {1000, 500, "<"},   {0, 0, ">"},        {0, 768, ">"},
    };
    // Exact ratios get a bare code, and sizes near one get the code with "*". Wide sizes get "<"
    // and tall ones ">". The width-1000 rows pin the edges: 810 gives "1*" but 825 ">", 688 "2*"
    // but 687 "3*", and 532 "4*" but 531 "<". A zero width gives ">".
    for (const Case& c : cases)
        EXPECT_EQ(ShapeClass(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(WallTypesDefault, ModeOneFoldsTheClass)
{
    struct Case {
        const char* mode;
        int width, height;
        const char* expected;
    };
    const Case cases[] = {
        {"1", 1280, 1024, "1"}, {"1", 1024, 768, "1"}, {"1", 1000, 770, "1"},
        {"1", 1280, 800, "2"},  {"1", 1920, 1080, "2"}, {"1", 1366, 768, "2"},
        {"1", 2560, 1080, "*"}, {"1", 1024, 1280, "*"},
        {"0", 1366, 768, "4*"}, {"", 2560, 1080, "<"},  {"11", 1920, 1080, "4"},
    };
    // Mode "1" turns "1", "2" and "2*" into "1", "3", "4" and "4*" into "2", and "<" and ">" into
    // "*". Any other mode, "11" included, returns the ShapeClass code unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(WallTypesDefault(c.mode, c.width, c.height), c.expected)
            << "mode '" << c.mode << "' " << c.width << "x" << c.height;
}

} // namespace

// An image keeps only the digests of the sizes that have one, packed; set
// in any order, replaced, removed, they read back as seventeen texts would.
TEST(ImageDigests, ReadBackAsSeventeenTextsWouldWhateverTheOrderOfTheChanges)
{
    TImageDigests digests;
    std::array<std::string, SizeCount> expected;
    const auto set = [&](size_t i, const std::string& text) {
        digests.Set(i, text);
        expected[i] = text;
    };
    set(16, "sixteen");
    set(0, std::string(300, 'a'));   // longer than any one-byte length
    set(7, "seven");
    set(3, "three");
    set(7, "SEVEN");   // replaced in place
    set(0, "");        // removed
    set(16, "");       // the last one removed
    set(12, "twelve");
    // Set ignores an index of SizeCount, and reading that index gives an empty text.
    digests.Set(SizeCount, "beyond");   // no such size: ignored
    for (size_t i = 0; i < SizeCount; ++i) EXPECT_EQ(digests[i], expected[i]) << i;
    EXPECT_EQ(digests[SizeCount], "");

    // The same digests set in another order pack the same way.
    TImageDigests other;
    for (size_t i : {12u, 3u, 7u}) other.Set(i, expected[i]);
    // Equality compares what is packed, which must not depend on the order of the Set calls or on
    // the removals made along the way.
    EXPECT_TRUE(other == digests);
}
