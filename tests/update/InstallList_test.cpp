// Which containers the updater considers, and what it offers to install.
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "tests/support/TestSupport.h"
#include "update/InstallList.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The table accepts relative paths whose parts are all non-empty and neither "." nor "..". It
// rejects drives, roots, UNC and device prefixes, doubled or trailing separators, stream colons,
// device names with or without an extension (COM1 but not COM10), trailing dots or spaces,
// wildcard, redirection and control characters, broken GBK and more than 255 bytes. A leading
// "~update" part is rejected in any letter case, while the same name deeper in the path, or a
// longer name, is accepted.
TEST(IsInstallableName, PlainRelativePathsOnly)
{
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"tessaly.exe", true},
        {"update.exe", true},
        {"utils.dll", true},
        {"plugins\\effects.dll", true},
        {"plugins/effects.dll", true},
        {"壁纸 说明.txt", true},
        {".config", true},
        {"a..b.dll", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\evil.exe", false},
        {"../evil.exe", false},
        {"sub\\..\\..\\x.exe", false},
        {"sub\\.\\x.exe", false},
        {"C:\\x.exe", false},
        {"C:x.exe", false},
        {"\\x.exe", false},
        {"/x.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"\\\\?\\C:\\x.exe", false},
        {"sub\\\\x.exe", false},
        {"sub\\", false},
        {"a.exe:evil", false},
        {"a.exe::$DATA", false},
        {"NUL", false},
        {"nul.txt", false},
        {"CON", false},
        {"aux .dll", false},
        {"COM1.dll", false},
        {"lpt9", false},
        {"CONOUT$", false},
        {"sub\\PRN", false},
        {"COM10.dll", true},
        {"a.exe.", false},
        {"a.exe ", false},
        {"sub.\\a.exe", false},
        {"a*.exe", false},
        {"a?.exe", false},
        {"a<b.exe", false},
        {"a>b.exe", false},
        {"a|b.exe", false},
        {"a\"b.exe", false},
        {"a\nb.exe", false},
        {std::string("a\0b.exe", 7), false},
        {"\x81", false},               // a lead byte without its trail byte
        {"\xFF\xFF.exe", false},
        {std::string(256, 'a'), false},
        {std::string(255, 'a'), true},
        // The updater's own work folder in the program folder.
        {"~update\\journal.txt", false},
        {"~Update/old/tessaly.exe", false},
        {"~update", false},
        {"plugins\\~update\\a.dll", true},
        {"~updates\\a.dll", true},
    };
    // SCOPED_TRACE names the entry that failed in the test output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ok, IsInstallableName(c.name));
    }
}

// The cases show that the source folder may end with a separator or not, and that only files
// directly in it with exactly ".xyz" count. A decoded name that would leave the folder also gives
// an empty result.
TEST(PlainNameOf, DecodedNameOfContainersDirectlyInTheSourceFolder)
{
    const std::string folder = "C:\\R\\update";
    const std::string a = EncodeName("a.dll");
    const struct {
        std::string source, path, plain;
    } cases[] = {
        {folder, folder + "\\" + a + ".xyz", "a.dll"},
        {folder + "\\", folder + "\\" + a + ".xyz", "a.dll"},
        {folder, folder + "\\" + EncodeName("壁纸.dll") + ".xyz", "壁纸.dll"},
        {folder, folder + "\\" + EncodeName("plugins\\b.dll") + ".xyz", "plugins\\b.dll"},
        // The extension is compared exactly.
        {folder, folder + "\\" + a + ".XYZ", ""},
        {folder, folder + "\\" + a + ".Xyz", ""},
        {folder, folder + "\\" + a + ".xyz.bak", ""},
        {folder, folder + "\\" + a, ""},
        // Names are defined only for files directly in the folder.
        {folder, folder + "\\sub\\" + a + ".xyz", ""},
        {folder, "C:\\other\\" + a + ".xyz", ""},
        {folder, folder + "x\\" + a + ".xyz", ""},
        // Names that would leave the folder they are put in.
        {folder, folder + "\\" + EncodeName("..\\evil.exe") + ".xyz", ""},
        {folder, folder + "\\" + EncodeName("C:\\x.exe") + ".xyz", ""},
        {folder, folder + "\\" + EncodeName("sub\\..\\..\\x") + ".xyz", ""},
        {folder, folder + "\\F7D531.xyz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " | " + c.path);
        EXPECT_EQ(c.plain, PlainNameOf(c.source, c.path));
    }
}

// Unpacking goes under the temporary folder, and the work folder is "~update\" in the program
// folder whether or not the folder is given with its trailing backslash.
TEST(UpdaterFolders, UnpackedInTheTemporaryFolderKeptInTheProgramFolder)
{
    EXPECT_EQ(TempFolder() + "\\~wall~\\", UnpackFolder());
    EXPECT_EQ("C:\\P\\~update\\", UpdateWorkFolder("C:\\P\\"));
    EXPECT_EQ("C:\\P\\~update\\", UpdateWorkFolder("C:\\P"));
    // 抃 ends in the byte of a backslash.
    EXPECT_EQ("D:\\抃\\~update\\", UpdateWorkFolder("D:\\抃"));
}

// BuildInstallList against containers in a scratch folder.
class BuildInstallListTest : public ::testing::Test {
protected:
    // UnpackFolder is one fixed path shared by every test, so it is cleared before and after each
    // test; a stale file left in it would change what is listed.
    void SetUp() override { RemoveFolder(UnpackFolder()); }
    void TearDown() override { RemoveFolder(UnpackFolder()); }

    // A container for the plain name holding the bytes.
    void AddContainer(const std::string& plain, const std::string& bytes)
    {
        // The leaf is the part after the last '\\', '/' or ':'. "plugins\\new.dll" gives
        // "new.dll", "a.dll:stream" gives "stream", and a name without a separator stays whole,
        // since npos + 1 is 0.
        const std::string leaf = plain.substr(plain.find_last_of("\\/:") + 1);
        // Each container is staged in its own numbered folder, so two containers with the same
        // leaf do not overwrite each other's staged file.
        const std::string staged = dir_.Path() + "stage" + std::to_string(staged_++) + "\\" + leaf;
        ASSERT_TRUE(EnsureFileFolder(staged));
        ASSERT_TRUE(WriteWholeFile(staged, bytes));
        ASSERT_TRUE(TMyZip().Pack(staged, source_ + "\\" + EncodeName(plain) + ".xyz"));
    }
    void Install(const std::string& plain, const std::string& bytes)
    {
        ASSERT_TRUE(EnsureFileFolder(target_ + plain));
        ASSERT_TRUE(WriteWholeFile(target_ + plain, bytes));
    }

    TempDir dir_;
    // These rely on dir_ being declared, and so built, before them.
    const std::string source_ = dir_.Path() + "update";
    const std::string target_ = dir_.Path() + "program\\";
    int staged_ = 0;
};

// Four containers are set up: identical bytes (including both sides empty), changed bytes, a new
// file in a subfolder, and an identical empty file. Only the changed and the new file are expected
// back.
TEST_F(BuildInstallListTest, ChangedAndNewFilesAreListedIdenticalOnesDropped)
{
    AddContainer("same.dll", "same bytes");
    Install("same.dll", "same bytes");
    AddContainer("changed.exe", "new program");
    Install("changed.exe", "old program");
    AddContainer("plugins\\new.dll", "a new library");
    AddContainer("empty.txt", "");
    Install("empty.txt", "");

    const TInstallList list = BuildInstallList(source_, target_);
    ASSERT_EQ(2u, list.size());
    // Listing order is the system's; look the entries up by name.
    for (const std::string plain : {"changed.exe", "plugins\\new.dll"}) {
        SCOPED_TRACE(plain);
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const TInstallItem& i) { return i.Target == target_ + plain; });
        ASSERT_NE(list.end(), it);
        EXPECT_EQ(UnpackFolder() + plain, it->Unpacked);
        EXPECT_EQ(plain, it->Name);
        // The earlier copy is kept under the program's "~update\old\" with the same relative name,
        // whether or not an installed file exists.
        EXPECT_EQ(target_ + "~update\\old\\" + plain, it->Previous);
        EXPECT_TRUE(FileExists(it->Unpacked));
    }
    EXPECT_FALSE(FileExists(UnpackFolder() + "same.dll")) << "identical: unpacked copy deleted";
    EXPECT_FALSE(FileExists(UnpackFolder() + "empty.txt"));
    std::string installed;
    ASSERT_TRUE(ReadWholeFile(target_ + "changed.exe", installed));
    EXPECT_EQ("old program", installed) << "listing installs nothing";
}

TEST_F(BuildInstallListTest, BrokenContainerIsListedOnlyAgainstANonEmptyInstalledFile)
{
    // A broken container unpacks to nothing, which has the digest of an
    // empty file; a stale unpacked copy from an earlier run must not count.
    ASSERT_TRUE(EnsureFolder(source_));
    // These bytes cannot be unpacked, so each container yields nothing.
    ASSERT_TRUE(WriteWholeFile(source_ + "\\" + EncodeName("kept.dll") + ".xyz", "not a zlib stream"));
    ASSERT_TRUE(WriteWholeFile(source_ + "\\" + EncodeName("empty.dll") + ".xyz", "not a zlib stream"));
    Install("kept.dll", "installed bytes");
    Install("empty.dll", "");
    ASSERT_TRUE(EnsureFolder(UnpackFolder()));
    // A stale copy under the same name as empty.dll; if it were taken for the unpacked result,
    // empty.dll would look changed and be listed.
    ASSERT_TRUE(WriteWholeFile(UnpackFolder() + "empty.dll", "left by an earlier run"));

    const TInstallList list = BuildInstallList(source_, target_);
    // kept.dll differs from the empty result, while empty.dll matches it and is dropped.
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(target_ + "kept.dll", list[0].Target);
    // The listed entry has no unpacked file behind it.
    EXPECT_FALSE(FileExists(list[0].Unpacked));
}

TEST_F(BuildInstallListTest, HostileNamesUnpackNothing)
{
    AddContainer("..\\evil.exe", "evil");
    AddContainer("sub\\..\\..\\evil2.exe", "evil");
    AddContainer("a.dll:stream", "evil");
    // These are where the two climbing names would land if unpacked under UnpackFolder:
    // "~wall~\..\evil.exe" and "~wall~\sub\..\..\evil2.exe" both resolve to the temporary folder
    // itself. Deleting them first keeps a file from an earlier run from failing the test.
    const std::string outside = TempFolder() + "\\evil.exe";
    const std::string outside2 = TempFolder() + "\\evil2.exe";
    ::DeleteFileW(GbkToWide(outside).c_str());
    ::DeleteFileW(GbkToWide(outside2).c_str());

    EXPECT_TRUE(BuildInstallList(source_, target_).empty());
    EXPECT_FALSE(FileExists(outside));
    EXPECT_FALSE(FileExists(outside2));
    TextList unpacked;
    ListFiles(UnpackFolder(), unpacked, true);
    EXPECT_TRUE(unpacked.empty());
}

TEST_F(BuildInstallListTest, AContainerHoldingAnotherFileThanItsNameIsNotUsed)
{
    // Named "a.dll" but holding "tessaly.exe": its bytes must neither be
    // installed as a.dll nor take the place of tessaly.exe's own copy.
    AddContainer("tessaly.exe", "the real program");
    const std::string staged = dir_.Path() + "odd\\tessaly.exe";
    ASSERT_TRUE(EnsureFileFolder(staged));
    ASSERT_TRUE(WriteWholeFile(staged, "something else"));
    // The container is named for a.dll, but the file packed into it is named tessaly.exe.
    ASSERT_TRUE(TMyZip().Pack(staged, source_ + "\\" + EncodeName("a.dll") + ".xyz"));
    Install("a.dll", "installed library");

    const TInstallList list = BuildInstallList(source_, target_);
    std::string unpacked;
    // The list order is the system's, so each item is judged by its target: tessaly.exe may
    // appear, but only with its own bytes, and anything else must be a.dll with no unpacked file.
    for (const TInstallItem& item : list) {
        if (item.Target == target_ + "tessaly.exe") {
            // The unpacked copy is the program's own, or none at all.
            if (ReadWholeFile(item.Unpacked, unpacked)) {
                EXPECT_EQ("the real program", unpacked);
            }
        } else {
            EXPECT_EQ(target_ + "a.dll", item.Target);
            EXPECT_FALSE(FileExists(item.Unpacked)) << "nothing to install as a.dll";
        }
    }
    // The odd container must leave no unpacked copy under a.dll's name either.
    EXPECT_FALSE(FileExists(UnpackFolder() + "a.dll"));
}

TEST_F(BuildInstallListTest, MissingSourceFolderFindsNothing)
{
    // A missing source folder gives an empty list instead of a failure.
    EXPECT_TRUE(BuildInstallList(dir_.Path() + "no such folder", target_).empty());
}

} // namespace
