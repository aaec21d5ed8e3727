/*
 * Tests for the file and text helpers: listing files, loading lines, creating a file's folder,
 * copying, moving and removing folder trees, shortening text on whole GBK characters, URL
 * escaping, checks on web links, download timeouts, fitting sizes and spotting JPEG files. Paths
 * are GBK strings, and the local helpers pass them to the wide Win32 calls through GbkToWide.
 * BuildTree and ExpectTree write and check one fixed five-file tree. The FolderOps fixture builds
 * that tree under src before each test, with src and dst ending in a backslash.
 */
#include "core/MyFunc.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

// CreateDirectoryW fails when the folder exists or its parent is missing, and this returns false
// then.
bool MakeFolder(const std::string& path) { return ::CreateDirectoryW(GbkToWide(path).c_str(), nullptr) != 0; }

// False both for a missing path and for a path that is a file.
bool FolderExists(const std::string& path)
{
    const DWORD a = ::GetFileAttributesW(GbkToWide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// This ASSERT in a void helper only returns from the helper on failure; the calling test goes on.
void SetAttributes(const std::string& path, DWORD attributes)
{
    ASSERT_TRUE(::SetFileAttributesW(GbkToWide(path).c_str(), attributes));
}

// The "<missing>" marker makes a failed read show up in the EXPECT_EQ message instead of matching
// an empty file.
std::string Contents(const std::string& path)
{
    std::string bytes;
    return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// Position of the entry ending with tail, or -1.
int IndexOf(const TextList& list, const std::string& tail)
{
    // Returns the first entry whose end matches tail. With entries "...\a.txt" and
    // "...\sub\b.txt", the tail "\a.txt" gives 0.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].size() >= tail.size() && list[i].compare(list[i].size() - tail.size(), tail.size(), tail) == 0)
            return static_cast<int>(i);
    return -1;
}

// A small tree: a.txt, sub\b.txt, sub\deep\c.txt, sub\d.txt, e.txt.
void BuildTree(const std::string& root)
{
    // Names are appended directly, so root must end in a separator.
    ASSERT_TRUE(WriteWholeFile(root + "a.txt", "A"));
    ASSERT_TRUE(MakeFolder(root + "sub"));
    ASSERT_TRUE(WriteWholeFile(root + "sub\\b.txt", "B"));
    ASSERT_TRUE(MakeFolder(root + "sub\\deep"));
    ASSERT_TRUE(WriteWholeFile(root + "sub\\deep\\c.txt", "C"));
    ASSERT_TRUE(WriteWholeFile(root + "sub\\d.txt", "D"));
    ASSERT_TRUE(WriteWholeFile(root + "e.txt", "E"));
}

void ExpectTree(const std::string& root)
{
    EXPECT_EQ(Contents(root + "a.txt"), "A");
    EXPECT_EQ(Contents(root + "sub\\b.txt"), "B");
    EXPECT_EQ(Contents(root + "sub\\deep\\c.txt"), "C");
    EXPECT_EQ(Contents(root + "sub\\d.txt"), "D");
    EXPECT_EQ(Contents(root + "e.txt"), "E");
}

} // namespace

// ---- ListFiles --------------------------------------------------------------

TEST(ListFiles, ListsHiddenFilesButNotSystemFilesOrFolders)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "plain.txt", "1"));
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "hidden.txt", "2"));
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "system.txt", "3"));
    ASSERT_TRUE(MakeFolder(dir.Path() + "folder"));
    SetAttributes(dir.Path() + "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(dir.Path() + "system.txt", FILE_ATTRIBUTE_SYSTEM);

    // The list starts with "kept" to show that ListFiles appends and keeps what is there. Only the
    // appended part is sorted, since listing order is not fixed.
    TextList list{"kept"};
    ListFiles(dir.Path(), list, false);
    std::sort(list.begin() + 1, list.end());
    EXPECT_EQ(list, (TextList{"kept", dir.Path() + "hidden.txt", dir.Path() + "plain.txt"}));
}

TEST(ListFiles, RecursesDepthFirstWhereTheSubfolderIsMet)
{
    TempDir dir;
    BuildTree(dir.Path());
    TextList flat;
    ListFiles(dir.Path(), flat, false);
    TextList deep;
    ListFiles(dir.Path(), deep, true);

    // The flat listing holds only a.txt and e.txt; the recursive one holds all five files.
    ASSERT_EQ(flat.size(), 2u);
    ASSERT_EQ(deep.size(), 5u);
    const int a = IndexOf(deep, "\\a.txt"), e = IndexOf(deep, "\\e.txt");
    const int b = IndexOf(deep, "\\sub\\b.txt"), d = IndexOf(deep, "\\sub\\d.txt");
    const int c = IndexOf(deep, "\\sub\\deep\\c.txt");
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && d >= 0 && e >= 0);
    // The top-level files keep their relative order; sub's files form one
    // block between them, and deep's file sits inside that block.
    EXPECT_EQ(a < e, IndexOf(flat, "\\a.txt") < IndexOf(flat, "\\e.txt"));
    // b, c and d fill three positions in a row exactly when hi - lo is 2; a and e must then lie
    // outside that span.
    const int lo = std::min({b, c, d}), hi = std::max({b, c, d});
    EXPECT_EQ(hi - lo, 2);
    EXPECT_FALSE(lo < a && a < hi);
    EXPECT_FALSE(lo < e && e < hi);
    EXPECT_EQ(deep[c], dir.Path() + "sub\\deep\\c.txt");
}

TEST(ListFiles, JoinsWithOneSeparatorEvenAfterADoubleByteNameEndingInBackslashByte)
{
    if (!GbkFileNamesWork()) GTEST_SKIP() << "the file system here cannot hold Chinese names";
    TempDir dir;
    // "誠" is D5 5C in GBK: its second byte looks like a backslash.
    const std::string folder = dir.Path() + "誠";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "\\图片.jpg", "x"));

    // Both the folder with a trailing backslash and the folder without one must give the file with
    // one backslash after the folder.
    for (const std::string& given : {folder, folder + "\\"}) {
        TextList list;
        ListFiles(given, list, true);
        EXPECT_EQ(list, TextList{folder + "\\图片.jpg"}) << given;
    }
}

TEST(ListFiles, MissingOrEmptyFolderAddsNothing)
{
    TempDir dir;
    // The "x" already in the list shows that a missing folder or an empty path appends nothing and
    // clears nothing.
    TextList list{"x"};
    ListFiles(dir.Path() + "missing", list, true);
    ListFiles("", list, true);
    EXPECT_EQ(list, TextList{"x"});
}

// ---- LoadLines --------------------------------------------------------------

TEST(LoadLines, SplitsLikeATextListLoad)
{
    struct Case {
        std::string bytes;
        TextList lines;
    };
    // CR LF, a lone LF and a lone CR each end a line. A final terminator adds no empty line, while
    // "\n" alone gives one empty line. Every load replaces the starting "old" entry.
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"one\r\n\r\ntwo\n", {"one", "", "two"}},
        {"one\rtwo", {"one", "two"}},
        {"\n", {""}},
        {"图片\r\n格式错误", {"图片", "格式错误"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(dir.Path() + "lines.txt", c.bytes));
        TextList list{"old"};
        EXPECT_TRUE(LoadLines(list, dir.Path() + "lines.txt"));
        EXPECT_EQ(list, c.lines) << c.bytes;
    }
}

TEST(LoadLines, UnreadableFileLeavesTheListAlone)
{
    TempDir dir;
    TextList list{"old"};
    EXPECT_FALSE(LoadLines(list, dir.Path() + "missing.txt"));
    // A folder path cannot be read as a file, so it fails the same way as a missing file.
    EXPECT_FALSE(LoadLines(list, dir.Path()));   // a folder
    EXPECT_FALSE(LoadLines(list, ""));
    EXPECT_EQ(list, TextList{"old"});
}

// ---- EnsureFileFolder -------------------------------------------------------

TEST(EnsureFileFolder, SplitsAtTheRealSeparatorOfAGbkPath)
{
    if (!GbkFileNamesWork()) GTEST_SKIP() << "the file system here cannot hold Chinese names";
    TempDir dir;
    // The file name's "誠" ends in byte 5C; only "sub" may be created, not a
    // folder "sub\誠" cut at that byte.
    ASSERT_TRUE(EnsureFileFolder(dir.Path() + "sub\\誠.txt"));
    EXPECT_TRUE(FolderExists(dir.Path() + "sub"));
    EXPECT_FALSE(FolderExists(dir.Path() + "sub\\誠"));
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "sub\\誠.txt", "x"));
}

// ---- CopyFolder, RemoveFolder, MoveFolder ----------------------------------

class FolderOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeFolder(src));
        BuildTree(src);
    }
    TempDir dir;
    // Members are set up in the order they are declared, so dir must stay above src and dst, whose
    // initialisers call dir.Path().
    const std::string src = dir.Path() + "src\\";
    const std::string dst = dir.Path() + "dst\\";
};

TEST_F(FolderOps, CopyBuildsTheWholeTreeInANewTarget)
{
    // Two missing levels and no trailing backslash: CopyFolder must create x and y itself.
    const std::string target = dir.Path() + "x\\y\\dst";
    EXPECT_TRUE(CopyFolder(src, target));
    ExpectTree(target + "\\");
    ExpectTree(src);
}

TEST_F(FolderOps, CopyKeepsFilesAlreadyInTheTarget)
{
    ASSERT_TRUE(MakeFolder(dst));
    ASSERT_TRUE(MakeFolder(dst + "sub"));
    ASSERT_TRUE(WriteWholeFile(dst + "sub\\b.txt", "theirs"));
    ASSERT_TRUE(WriteWholeFile(dst + "own.txt", "own"));

    // Files already in the target keep their content; only the missing ones are copied in.
    EXPECT_TRUE(CopyFolder(src, dst));
    EXPECT_EQ(Contents(dst + "sub\\b.txt"), "theirs");
    EXPECT_EQ(Contents(dst + "own.txt"), "own");
    EXPECT_EQ(Contents(dst + "a.txt"), "A");
    EXPECT_EQ(Contents(dst + "sub\\deep\\c.txt"), "C");
}

TEST_F(FolderOps, CopyFailsWhenAFolderInTheTargetHasAFilesName)
{
    ASSERT_TRUE(MakeFolder(dst));
    ASSERT_TRUE(MakeFolder(dst + "a.txt"));
    // The folder named a.txt blocks only that file. Copying the rest goes on, yet the call reports
    // failure.
    EXPECT_FALSE(CopyFolder(src, dst));
    EXPECT_EQ(Contents(dst + "e.txt"), "E");   // the rest is still copied
}

TEST_F(FolderOps, BadSourcesFail)
{
    EXPECT_FALSE(CopyFolder("", dst));
    EXPECT_FALSE(CopyFolder(dir.Path() + "missing", dst));
    EXPECT_FALSE(CopyFolder(src + "a.txt", dst));
    // None of the bad sources may leave a target folder behind.
    EXPECT_FALSE(FolderExists(dst));
}

TEST_F(FolderOps, MoveMovesTheTree)
{
    EXPECT_TRUE(MoveFolder(src, dst));
    ExpectTree(dst);
    EXPECT_FALSE(FolderExists(src));
}

TEST_F(FolderOps, MoveOntoAFileFailsAndKeepsTheSource)
{
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "file", "f"));
    // A target that is a file fails for both copy and move, and the file is not overwritten.
    EXPECT_FALSE(CopyFolder(src, dir.Path() + "file"));
    EXPECT_FALSE(MoveFolder(src, dir.Path() + "file"));
    ExpectTree(src);
    EXPECT_EQ(Contents(dir.Path() + "file"), "f");
}

TEST_F(FolderOps, MoveWithALockedSourceFileFailsAndKeepsTheSource)
{
    // Share mode 0 allows no other open at all, so even reading b.txt for the copy fails. Reset
    // closes the handle before the tree is checked.
    ScopedFile lock(::CreateFileW(GbkToWide(src + "sub\\b.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    EXPECT_FALSE(CopyFolder(src, dst));
    EXPECT_FALSE(MoveFolder(src, dst));
    lock.Reset();
    ExpectTree(src);
}

TEST_F(FolderOps, MoveIntoItselfIsRefusedAndLosesNothing)
{
    // The source itself with and without its backslash, a folder inside it, and a path that
    // differs only in case and ends in "." all name the source or a place under it.
    for (const std::string& target : {src, src.substr(0, src.size() - 1), src + "sub\\inner", dir.Path() + "SRC\\."}) {
        EXPECT_FALSE(CopyFolder(src, target)) << target;
        EXPECT_FALSE(MoveFolder(src, target)) << target;
        ExpectTree(src);
    }
    // Refusing to copy or move created no folder inside the source.
    EXPECT_FALSE(FolderExists(src + "sub\\inner"));
}

TEST_F(FolderOps, MoveToASiblingWithACommonPrefixWorks)
{
    // "src2" starts with "src" but is not inside it.
    EXPECT_TRUE(MoveFolder(src, dir.Path() + "src2"));
    ExpectTree(dir.Path() + "src2\\");
}

TEST_F(FolderOps, RemoveDeletesTheTree)
{
    // RemoveFolder deletes the files and folders inside, not only an empty folder.
    EXPECT_TRUE(RemoveFolder(src));
    EXPECT_FALSE(FolderExists(src));
}

TEST_F(FolderOps, RemoveReportsAReadOnlyFileAndKeepsIt)
{
    SetAttributes(src + "sub\\deep\\c.txt", FILE_ATTRIBUTE_READONLY);
    // A read-only file makes the removal fail and is kept. Its attribute is set back to normal
    // afterwards so it no longer blocks deletion.
    EXPECT_FALSE(RemoveFolder(src));
    EXPECT_EQ(Contents(src + "sub\\deep\\c.txt"), "C");
    SetAttributes(src + "sub\\deep\\c.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST(RemoveFolder, EmptyFolderMissingFolderAndEmptyText)
{
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir.Path() + "empty"));
    EXPECT_TRUE(RemoveFolder(dir.Path() + "empty"));
    EXPECT_FALSE(FolderExists(dir.Path() + "empty"));
    // A folder that is already gone, an empty path and a file all fail, and the file is kept.
    EXPECT_FALSE(RemoveFolder(dir.Path() + "empty"));
    EXPECT_FALSE(RemoveFolder(""));
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "file", "f"));
    EXPECT_FALSE(RemoveFolder(dir.Path() + "file"));
    EXPECT_TRUE(FileExists(dir.Path() + "file"));
}

// ---- ShortenText ------------------------------------------------------------

TEST(ShortenText, CutsOnWholeCharactersWithinTheLimit)
{
    // Ten copies of the two-character "中文", two bytes per character in GBK, make 40 bytes.
    const std::string han20 = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "中文";
        return s;
    }();
    ASSERT_EQ(han20.size(), 40u);
    struct Case {
        std::string text;
        int limit;
        std::string suffix;
        std::string expected;
    };
    // With limit 36 and suffix "..." the text may keep 33 bytes. In "a" plus han20, the characters
    // sit at bytes 1-2 up to 31-32, so the last one ends inside those 33 bytes. In "ab" plus
    // han20, a character at 32-33 would end at byte 34 and is dropped, leaving 32 bytes.
    const Case cases[] = {
        // At most the limit: unchanged.
        {std::string(36, 'a'), 36, "...", std::string(36, 'a')},
        {"", 0, "...", ""},
        // Single-byte text fills L - K bytes.
        {std::string(40, 'a'), 36, "...", std::string(33, 'a') + "..."},
        // A character on bytes 32-33 would end at L - K = 33: it is left out.
        {han20, 36, "...", han20.substr(0, 32) + "..."},
        // Shifted by one byte, the last character ends on byte 32 and fits.
        {std::string("a") + han20.substr(0, 38) + "b", 36, "...", std::string("a") + han20.substr(0, 32) + "..."},
        {std::string("ab") + han20.substr(0, 38), 36, "...", std::string("ab") + han20.substr(0, 30) + "..."},
        // The second byte of 中 (D0) is itself a lead byte value: the walk must
        // step over it, not restart from it.
        {"中中中", 4, "", "中中"},
        {"a中中中", 4, "", "a中"},
        {"a中中中", 5, "", "a中中"},
        // A suffix longer than the limit is cut itself.
        {"abcdef", 2, "...", ".."},
    };
    for (const Case& c : cases) {
        const std::string got = ShortenText(c.text, c.limit, c.suffix);
        EXPECT_EQ(got, c.expected) << c.text << " / " << c.limit;
        // The result never exceeds the limit, even when the suffix itself has to be cut.
        EXPECT_LE(got.size(), std::max<size_t>(c.limit, 0));
    }
}

// ---- URLEscape --------------------------------------------------------------

TEST(URLEscape, EscapesPathAndDocumentOnly)
{
    // Only the path is escaped. Everything from '?' on is kept as it is, even a space or a second
    // address. A host with a space is not touched. Each byte of a GBK character is escaped
    // separately, and 0x7F stays as it is while other control bytes and high bytes become %XX.
    const struct {
        std::string address;
        std::string expected;
    } cases[] = {
        {"http://host/path/a b.jpg", "http://host/path/a%20b.jpg"},
        {"http://host/图/x.jpg", "http://host/%CD%BC/x.jpg"},
        {"http://host/a#b%c*d+e<f>g", "http://host/a%23b%25c%2Ad%2Be%3Cf%3Eg"},
        {"http://host/\x01\x1F\x7F\x80\xFF", "http://host/%01%1F\x7F%80%FF"},
        {"http://host/-_.~!$&'()=,;:@/ok", "http://host/-_.~!$&'()=,;:@/ok"},
        {"http://host:8080/w/a b.xyz?q=a b", "http://host:8080/w/a%20b.xyz?q=a b"},
        {"http://host", "http://host"},
        {"http://ho st/", "http://ho st/"},
        {"/wallfiles/a b.xyz", "/wallfiles/a%20b.xyz"},
        {"a b/x?u=http://h/a b", "a%20b/x?u=http://h/a b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(URLEscape(c.address), c.expected) << c.address;
}

// ---- IsWebAddress -------------------------------------------------------------

// The links of the catalog and of guide files go to ShellExecute: only web
// addresses may, or a catalog could start any program on the user's disk.
TEST(IsWebAddress, OnlyHttpAndHttpsAddressesWithAHost)
{
    // The scheme must be http or https in any case, with a non-empty host. A leading space, a
    // space in the path, CR LF, a backslash or any other scheme is refused, while a non-ASCII host
    // passes.
    const struct {
        std::string address;
        bool web;
    } cases[] = {
        {"http://tessaly.example/album/01", true},
        {"HTTPS://tessaly.example", true},
        {"http://host:8080/a?b=c#d", true},
        {"http://主机/图", true},
        {"", false},
        {"http://", false},
        {"https:///x", false},
        {"http:\\\\server\\share", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"ftp://host/x", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b", false},
        {" http://host/", false},
        {"http://host/a b", false},
        {"http://host/\r\ncalc.exe", false},
        {"httpx://host/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

// Catalog links written without a scheme open as http; every other scheme,
// a program, a file or a share still opens nothing.
TEST(WebLinkToOpen, AHostNameWithoutASchemeOpensAsHttp)
{
    const std::pair<std::string, std::string> cases[] = {
        {"http://tessaly.example/a", "http://tessaly.example/a"},
        {"HTTPS://tessaly.example", "HTTPS://tessaly.example"},
        {"www.example.com/album/01", "http://www.example.com/album/01"},
        {"www.example.com", "http://www.example.com"},
        {"tessaly.example:8080/a?b=c#d", "http://tessaly.example:8080/a?b=c#d"},
        {"sub-1.example.cn?x=1", "http://sub-1.example.cn?x=1"},
        {"calc.exe", "http://calc.exe"},   // a web address now, not the program
        {"", ""},
        {"localhost/x", ""},
        {"C:\\Windows\\System32\\calc.exe", ""},
        {"c:calc.exe", ""},
        {"\\\\server\\share\\x.exe", ""},
        {"file:///C:/Windows/System32/calc.exe", ""},
        {"ftp://host/x", ""},
        {"javascript:alert(1)", ""},
        {"mailto:a@b.com", ""},
        {"evil.example:calc", ""},
        {"www.example.com:/x", ""},
        {"//www.example.com/x", ""},
        {".example.com", ""},
        {"a..b.com", ""},
        {"www.example.com/a b", ""},
        {" www.example.com", ""},
        {"www.example.com/\r\ncalc.exe", ""},
        {"主机.example/图", ""},
        {"www.example.com\\x", ""},
    };
    for (const auto& [address, opened] : cases) EXPECT_EQ(WebLinkToOpen(address), opened) << address;
}

// ---- DownloadTimeout, FitSize -----------------------------------------------

TEST(DownloadTimeout, AddsHalfTheLengthRoundingHalvesToEven)
{
    // The result is 20000 plus half the length, halves rounded to even: 1 gives 0.5, which rounds
    // to 0, so 20000; 3 gives 1.5, which rounds to 2, so 20002; 5 gives 2.5, which rounds to 2, so
    // 20002; 7 gives 3.5, which rounds to 4, so 20004. Negative lengths add nothing, and 2^40 is
    // clamped to INT_MAX.
    const std::pair<long long, int> cases[] = {
        {0, 20000}, {1, 20000}, {2, 20001}, {3, 20002}, {5, 20002}, {7, 20004}, {10000000, 5020000},
        {-1, 20000}, {-5000, 20000}, {1LL << 40, INT_MAX},
    };
    for (const auto& [length, ms] : cases) EXPECT_EQ(DownloadTimeout(length), ms) << length;
}

TEST(FitSize, KeepsProportionsAndRoundsTowardZero)
{
    // The picture is scaled by the smaller of the two box ratios and then truncated. 1000x333 in
    // 100x100 scales by 0.1 to 100x33.3, which gives 33. A zero side in the picture or the box
    // gives 0x0, and a small picture grows to fill the box.
    const struct {
        int w, h, boxW, boxH;
        LONG cx, cy;
    } cases[] = {
        {1600, 1200, 1024, 768, 1024, 768},
        {800, 1200, 1024, 768, 512, 768},
        {1200, 600, 1024, 768, 1024, 512},
        {100, 50, 1000, 1000, 1000, 500},   // grows
        {1000, 333, 100, 100, 100, 33},
        {333, 1000, 100, 100, 33, 100},
        {1024, 768, 1024, 768, 1024, 768},
        {0, 100, 1024, 768, 0, 0},
        {100, 100, 0, 768, 0, 0},
    };
    for (const auto& c : cases) {
        const SIZE s = FitSize(c.w, c.h, c.boxW, c.boxH);
        EXPECT_EQ(s.cx, c.cx) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(s.cy, c.cy) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
    }
}

// ---- IsJpegFile -------------------------------------------------------------

TEST(IsJpegFile, LooksAtTheFirstTwoBytes)
{
    TempDir dir;
    // Only the first two bytes FF D8 in that order count. One byte, the bytes reversed, an empty
    // file, a missing file or a folder all give false.
    const std::pair<std::string, bool> cases[] = {
        {"\xFF\xD8\xFF\xE0rest", true}, {"\xFF\xD8", true}, {"\xFF", false},
        {"", false},                    {"\xD8\xFF", false}, {"GIF89a", false},
    };
    for (const auto& [bytes, jpeg] : cases) {
        ASSERT_TRUE(WriteWholeFile(dir.Path() + "p.jpg", bytes));
        EXPECT_EQ(IsJpegFile(dir.Path() + "p.jpg"), jpeg) << bytes;
    }
    EXPECT_FALSE(IsJpegFile(dir.Path() + "missing.jpg"));
    EXPECT_FALSE(IsJpegFile(dir.Path()));
}
