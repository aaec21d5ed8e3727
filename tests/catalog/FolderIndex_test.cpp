// The kept index of the local folders: what a later start reads instead of
// listing a tree again, and what it does with a file that is damaged.
#include "catalog/FolderIndex.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Covers a GBK root, a network share root, a 64-bit time near the top of the range, the root
// folder itself as an empty relative path, a nested GBK folder and a folder with no pictures. Sub
// is set only on the first root.
std::vector<TIndexedRoot> Sample()
{
    std::vector<TIndexedRoot> roots(2);
    roots[0].Root = "C:\\照片";
    roots[0].Sub = true;
    // a.jpg before B.png is the order the loader accepts; the damaged case that swaps the two must
    // fail.
    roots[0].Folders.push_back({"", 0x01d9a1b2c3d4e5f6ULL, TPictureNames({"a.jpg", "B.png", "风景.jpg"})});
    roots[0].Folders.push_back({"2023", 7, TPictureNames({"x.heic"})});
    roots[0].Folders.push_back({"2023\\夏天", 8, TPictureNames(std::vector<std::string>{})});
    roots[1].Root = "\\\\nas\\pictures";
    roots[1].Folders.push_back({"", 1, TPictureNames({"1.gif"})});
    return roots;
}

} // namespace

TEST(FolderIndex, WhatIsWrittenReadsBackTheSame)
{
    TempDir dir;
    const std::string file = dir.Path() + "folders.idx";
    ASSERT_TRUE(SaveFolderIndex(file, Sample()));
    // After a successful save no .new file is left beside the index.
    EXPECT_FALSE(FileExists(file + ".new"));
    std::vector<TIndexedRoot> read;
    ASSERT_TRUE(LoadFolderIndex(file, read));
    const std::vector<TIndexedRoot> sample = Sample();
    ASSERT_EQ(sample.size(), read.size());
    for (size_t r = 0; r < sample.size(); ++r) {
        EXPECT_EQ(sample[r].Root, read[r].Root);
        EXPECT_EQ(sample[r].Sub, read[r].Sub);
        ASSERT_EQ(sample[r].Folders.size(), read[r].Folders.size());
        for (size_t f = 0; f < sample[r].Folders.size(); ++f) {
            EXPECT_EQ(sample[r].Folders[f].Path, read[r].Folders[f].Path);
            EXPECT_EQ(sample[r].Folders[f].Time, read[r].Folders[f].Time);
            EXPECT_EQ(sample[r].Folders[f].Pictures.Names(), read[r].Folders[f].Pictures.Names());
        }
    }
}

TEST(FolderIndex, ADamagedFileReadsAsNoIndexAtAll)
{
    TempDir dir;
    const std::string file = dir.Path() + "folders.idx";
    ASSERT_TRUE(SaveFolderIndex(file, Sample()));
    std::string whole;
    ASSERT_TRUE(ReadWholeFile(file, whole));
    // Returns "<missing>" when the pattern is absent, so a case that no longer matches the saved
    // text fails the ASSERT_NE below instead of quietly testing an intact file.
    const auto replaced = [&whole](const std::string& what, const std::string& with) {
        std::string text = whole;
        const size_t at = text.find(what);
        return at == std::string::npos ? std::string("<missing>") : text.replace(at, what.size(), with);
    };
    // The end line holds totals: 2 roots, 4 folders (3+1) and 5 pictures (3+1+0+1). Changing the
    // last total to 6 must fail, as must a header with another version number.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"no end line", whole.substr(0, whole.rfind("E\t"))},
        {"another header", replaced("Tessaly folder index 1", "Tessaly folder index 9")},
        {"a count that differs", replaced("E\t2\t4\t5", "E\t2\t4\t6")},
        {"a time that is no number", replaced("F\t7\t", "F\tzz\t")},
        {"folders out of order", replaced("F\t7\t2023\n", "F\t7\tzzz\n")},
        {"names out of order", replaced("\ta.jpg\n\tB.png", "\tB.png\n\ta.jpg")},
        {"a picture before any folder", replaced("R\tY\t", "\tstray.jpg\nR\tY\t")},
        {"an unknown line", replaced("R\tN\t", "Q\tN\t")},
        {"something after the end", whole + "F\t1\tmore\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        ASSERT_NE("<missing>", c.text) << c.what;
        ASSERT_TRUE(WriteWholeFile(file, c.text));
        // read starts non-empty, so the empty check shows that a failed load clears the output
        // rather than leaving the old content.
        std::vector<TIndexedRoot> read = Sample();
        EXPECT_FALSE(LoadFolderIndex(file, read)) << c.what;
        EXPECT_TRUE(read.empty()) << c.what;
    }
    std::vector<TIndexedRoot> read;
    // A file that does not exist also loads as false.
    EXPECT_FALSE(LoadFolderIndex(dir.Path() + "missing.idx", read));
}

TEST(FolderIndex, AFoldersPicturesComeTogetherBeforeThoseOfTheFoldersBelowIt)
{
    std::vector<std::string> paths = {"b.jpg",     "a\\z.jpg", "A.jpg", "a b\\c.jpg", "a\\B\\c.jpg",
                                      "a.jpg",     "C.jpg",    "a\\a.jpg", "a\\B\\a.jpg"};
    // Names compare without regard to case, with A.jpg still ahead of a.jpg. All pictures of a
    // folder precede those of its subfolders, and "a b\c.jpg" comes after everything under "a"
    // although a space is below a backslash bytewise.
    std::sort(paths.begin(), paths.end(), [](const std::string& x, const std::string& y) { return PictureOrderLess(x, y); });
    const std::vector<std::string> expected = {"A.jpg",       "a.jpg",       "b.jpg",       "C.jpg",    "a\\a.jpg",
                                               "a\\z.jpg",    "a\\B\\a.jpg", "a\\B\\c.jpg", "a b\\c.jpg"};
    EXPECT_EQ(expected, paths);
    // The same order for the folders, and a folder's pictures one after
    // the other are the pictures of a tree in order.
    std::vector<std::string> folders = {"a b", "", "a\\B", "a"};
    std::sort(folders.begin(), folders.end(), [](const std::string& x, const std::string& y) { return FolderOrderLess(x, y); });
    // The root folder "" sorts first, and "a\B" sorts before "a b" by the same rule.
    EXPECT_EQ((std::vector<std::string>{"", "a", "a\\B", "a b"}), folders);
    // A GBK trail byte 0x5C is no separator.
    EXPECT_EQ(std::string::npos, LastSeparator("\x81\x5C.jpg"));
    // A real backslash follows the pair at index 2, so the result is 2: the scan steps over the
    // lead byte 0x81 together with its trail byte.
    EXPECT_EQ(2u, LastSeparator("\x81\x5C\\x.jpg"));
}
