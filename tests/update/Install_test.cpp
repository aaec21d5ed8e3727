// Putting one file in place, keeping the one it replaces, and undoing it.
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"
#include "update/Install.h"

#include <gtest/gtest.h>

namespace {

class InstallTest : public ::testing::Test {
protected:
    // An item whose unpacked file holds the bytes; its kept copy goes to a
    // scratch folder, not the shared one.
    TInstallItem Item(const std::string& plain, const std::string& bytes)
    {
        TInstallItem item;
        item.Unpacked = dir_.Path() + "unpacked\\" + plain;
        item.Target = dir_.Path() + "program\\" + plain;
        item.Previous = dir_.Path() + "previous\\" + plain;
        EXPECT_TRUE(::CreateDirectoryW(GbkToWide(dir_.Path() + "unpacked").c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
        EXPECT_TRUE(WriteWholeFile(item.Unpacked, bytes));
        return item;
    }
    static std::string Read(const std::string& path)
    {
        std::string bytes;
        return ReadWholeFile(path, bytes) ? bytes : "<missing>";
    }

    TempDir dir_;
};

TEST_F(InstallTest, ReplacesAndKeepsThePreviousFile)
{
    TInstallItem item = Item("tessaly.exe", "new");
    ASSERT_TRUE(::CreateDirectoryW(GbkToWide(dir_.Path() + "program").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(item.Target, "old"));

    ASSERT_TRUE(InstallFile(item));
    EXPECT_EQ("new", Read(item.Target));
    EXPECT_TRUE(item.HadPrevious);
    EXPECT_EQ("old", Read(item.Previous));
    EXPECT_EQ("new", Read(item.Unpacked)) << "the unpacked file stays";

    ASSERT_TRUE(RestorePrevious(item));
    EXPECT_EQ("old", Read(item.Target));
}

TEST_F(InstallTest, NewFileCreatesItsFoldersAndIsRemovedOnUndo)
{
    TInstallItem item = Item("new.dll", "library");
    item.Target = dir_.Path() + "program\\plugins\\deeper\\new.dll";
    // A kept copy from an earlier update does not belong to this one.
    ASSERT_TRUE(::CreateDirectoryW(GbkToWide(dir_.Path() + "previous").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(item.Previous, "from an earlier update"));

    ASSERT_TRUE(InstallFile(item));
    EXPECT_EQ("library", Read(item.Target));
    EXPECT_FALSE(item.HadPrevious);
    EXPECT_FALSE(FileExists(item.Previous));

    ASSERT_TRUE(RestorePrevious(item));
    EXPECT_FALSE(FileExists(item.Target));
}

TEST_F(InstallTest, LockedTargetIsLeftAloneAndTheNextFileStillGoesIn)
{
    TInstallList list{Item("locked.dll", "new locked"), Item("free.dll", "new free")};
    ASSERT_TRUE(::CreateDirectoryW(GbkToWide(dir_.Path() + "program").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(list[0].Target, "old locked"));
    ASSERT_TRUE(WriteWholeFile(list[1].Target, "old free"));
    {
        ScopedFile lock(::CreateFileW(GbkToWide(list[0].Target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(lock);
        EXPECT_EQ(1u, InstallAll(list));
    }
    EXPECT_EQ("old locked", Read(list[0].Target));
    EXPECT_EQ("new free", Read(list[1].Target));
    EXPECT_EQ("old free", Read(list[1].Previous));
}

TEST_F(InstallTest, MissingUnpackedFileInstallsNothing)
{
    TInstallItem item = Item("gone.dll", "x");
    ASSERT_TRUE(::DeleteFileW(GbkToWide(item.Unpacked).c_str()));
    ASSERT_TRUE(::CreateDirectoryW(GbkToWide(dir_.Path() + "program").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(item.Target, "installed"));

    EXPECT_FALSE(InstallFile(item));
    EXPECT_EQ("installed", Read(item.Target));
}

} // namespace
