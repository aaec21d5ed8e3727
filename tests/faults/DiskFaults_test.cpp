// A full disk and a read-only disk under the program's writers: every
// failure is clean (no truncated file, no leftover, the previous file
// intact), nothing is lost, and the work succeeds once space returns.
//
// The disks are real: tests/faults/small-disk.sh mounts a small tmpfs
// (TESSALY_FULL_DISK) and a read-only one holding kept.jpg
// (TESSALY_READONLY_DISK) before it runs this program; without them every
// test skips.
#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/WallHttpTaskes.h"
#include "tests/download/DownloadTest.h"

#include <cstdlib>

namespace {

std::string FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::string folder = value;
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

bool PutFile(const std::string& path, const std::string& bytes)
{
    return EnsureFileFolder(path) && WriteWholeFile(path, bytes);
}

// Fills the disk up to the last `leave` bytes with one file; the error
// code of what failed, 0 when it is full.
DWORD FillDisk(const std::string& filler, long long leave)
{
    ScopedFile file(::CreateFileW(GbkToWide(filler).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    const std::string chunk(64 * 1024, 'f');
    long long size = 0;
    for (DWORD part : {64u * 1024, 4096u, 512u}) {
        DWORD written = 0;
        while (::WriteFile(file.Get(), chunk.data(), part, &written, nullptr) && written == part) size += part;
        size += written;
    }
    if (leave <= 0) return 0;
    LARGE_INTEGER end;
    end.QuadPart = size > leave ? size - leave : 0;
    if (!::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.Get()))
        return ::GetLastError();
    return 0;
}

bool Contains(const std::string& path, const std::string& bytes)
{
    std::string got;
    return ReadWholeFile(path, got) && got == bytes;
}

// Files below the folder whose names end with the tail.
int CountEnding(const std::string& folder, const std::string& tail)
{
    TextList files;
    ListFiles(folder, files, true);
    int n = 0;
    for (const std::string& f : files)
        if (f.size() >= tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0) ++n;
    return n;
}

class DiskFaults : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (IsSkipped()) return;
        const std::string full = FromEnvironment("TESSALY_FULL_DISK");
        readOnly = FromEnvironment("TESSALY_READONLY_DISK");
        if (full.empty() || readOnly.empty()) GTEST_SKIP() << "no small disks (run through small-disk.sh)";
        ASSERT_TRUE(com.Ok());
        // A fresh folder on the small disk for each test.
        disk = full + std::to_string(::GetTickCount64()) + "\\";
        ASSERT_TRUE(EnsureFolder(disk));
        filler = full + "filler";
        savedReceive = ReceiveDir;
        savedDownload = DownloadDir;
    }
    void TearDown() override
    {
        if (!disk.empty()) {
            SpaceReturns();
            RemoveFolder(disk);
            ReceiveDir = savedReceive;
            DownloadDir = savedDownload;
        }
        DownloadTest::TearDown();
    }

    void SpaceReturns() { ::DeleteFileW(GbkToWide(filler).c_str()); }

    ComApartment com;
    std::string disk, readOnly, filler;
    std::string savedReceive, savedDownload;
};

TEST_F(DiskFaults, APictureThatDoesNotFitLeavesTheOldFileAndArrivesWhenSpaceReturns)
{
    const std::string picture = Serve("p.jpg", 300 * 1024);
    const std::string target = disk + "wallpaper\\1\\1_01.jpg";
    ASSERT_TRUE(PutFile(target, "the old picture"));
    ASSERT_EQ(FillDisk(filler, 100 * 1024), 0u);

    // Both forms of the fetch: the worker's and a download thread's.
    EXPECT_FALSE(FetchFile(server.Url("p.jpg"), target));
    EXPECT_TRUE(Contains(target, "the old picture"));
    {
        // The thread outlives the list: a task still handed out withdraws
        // itself from its thread when the list goes.
        TWallHttpThread thread;
        TWallHttpTaskes tasks;
        tasks.Add("I", "1.1", server.Url("p.jpg"), target);
        thread.AssignTask(tasks.Get(0));
        thread.Start();
        ASSERT_TRUE(WaitUntil([&] { return thread.IsIdle(); }, 30000));
        EXPECT_EQ(thread.State(), "end");
    }
    EXPECT_TRUE(Contains(target, "the old picture"));
    EXPECT_EQ(CountEnding(disk, ".part"), 0) << "no piece of the picture is left behind";

    SpaceReturns();
    EXPECT_TRUE(FetchFile(server.Url("p.jpg"), target));
    EXPECT_TRUE(Contains(target, picture));
}

TEST_F(DiskFaults, APictureForAReadOnlyFolderFailsAndWritesNothing)
{
    Serve("p.jpg", 20 * 1024);
    EXPECT_FALSE(FetchFile(server.Url("p.jpg"), readOnly + "kept.jpg"));
    EXPECT_FALSE(FetchFile(server.Url("p.jpg"), readOnly + "wallpaper\\1\\1_01.jpg"));
    EXPECT_TRUE(Contains(readOnly + "kept.jpg", "kept"));
    EXPECT_FALSE(PathIsFolder(readOnly + "wallpaper"));
}

TEST_F(DiskFaults, ADocumentThatDoesNotFitLeavesThePreviousOneAndIsSavedWhenSpaceReturns)
{
    ReceiveDir = disk + "Receive\\";
    ASSERT_TRUE(EnsureFolder(ReceiveDir));
    TDownLoadFiles files;
    files.Paras().Second = 7;
    ASSERT_TRUE(files.SaveSetup());
    ASSERT_EQ(FillDisk(filler, 0), 0u);

    files.Paras().Second = 9;
    EXPECT_FALSE(files.SaveSetup());
    EXPECT_EQ(CountEnding(ReceiveDir, ".tmp"), 0) << "no temporary file is left behind";
    {
        TDownLoadFiles reader;
        ASSERT_TRUE(reader.ReadSetup(ReceiveFile(SetupFileName)));
        EXPECT_EQ(reader.Paras().Second, 7);
    }

    SpaceReturns();
    EXPECT_TRUE(files.SaveSetup());
    TDownLoadFiles reader;
    ASSERT_TRUE(reader.ReadSetup(ReceiveFile(SetupFileName)));
    EXPECT_EQ(reader.Paras().Second, 9);
}

// The small values file is rewritten whole by every write; one that does
// not fit must not take the values already there with it.
TEST_F(DiskFaults, ValuesThatDoNotFitLeaveTheStoredOnes)
{
    ReceiveDir = disk + "Receive\\";
    ASSERT_TRUE(EnsureFolder(ReceiveDir));
    const std::string pending = "D:\\新的图片目录\\";
    WriteFileIndex(3);
    WriteDownloadDir(pending);
    WriteBarPosition(10, 20);
    ASSERT_EQ(ReadFileIndex(), 3);
    ASSERT_EQ(FillDisk(filler, 0), 0u);

    // Longer than what is there, so it needs room the disk does not have.
    WriteDownloadDir("D:\\" + std::string(3000, 'x') + "\\");
    WriteFileIndex(123456789);
    EXPECT_EQ(ReadDownloadDir(), pending);
    EXPECT_EQ(ReadBarPosition().X, 10);
    const int index = ReadFileIndex();
    EXPECT_TRUE(index == 3 || index == 123456789) << index;

    SpaceReturns();
    WriteFileIndex(4);
    EXPECT_EQ(ReadFileIndex(), 4);
    EXPECT_EQ(ReadDownloadDir(), pending);
}

// A move of the picture store onto a disk without room for it: the
// pictures stay in use where they are, the move stays pending, and the
// next start after space returns moves every picture whole.
TEST_F(DiskFaults, AMoveOfThePicturesOntoAFullDiskWaitsForSpace)
{
    TempDir home;
    const std::string R = home.Path() + "Download\\";
    DownloadDir = R;
    ReceiveDir = home.Path() + "Receive\\";
    ASSERT_TRUE(EnsureFolder(ReceiveDir));
    TDownLoadFiles files;
    files.Paras().DownloadPath = R;
    const char* const names[] = {"new\\wallpaper\\1\\1_01.jpg", "new\\wallpaper\\1\\1_02.jpg",
                                 "download\\wallpaper\\2\\2_01.jpg", "download\\subject\\2\\2.jpg"};
    std::vector<std::string> pictures;
    unsigned seed = 1;
    for (const char* name : names) {
        pictures.push_back(RandomBytes(120 * 1024, seed++));
        ASSERT_TRUE(PutFile(R + name, pictures.back()));
    }
    const std::string target = disk + "图片\\";
    WriteDownloadDir(target);
    ASSERT_EQ(FillDisk(filler, 200 * 1024), 0u);   // room for one picture and a half

    files.FixDownloadFolders();
    EXPECT_EQ(DownloadDir, R);
    EXPECT_EQ(files.Paras().DownloadPath, R);
    EXPECT_EQ(ReadDownloadDir(), target);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_TRUE(Contains(R + names[i], pictures[i])) << names[i];

    SpaceReturns();
    files.FixDownloadFolders();
    EXPECT_EQ(DownloadDir, target);
    EXPECT_EQ(ReadDownloadDir(), "");
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(Contains(target + names[i], pictures[i])) << "whole at the new place: " << names[i];
    EXPECT_EQ(CountEnding(target, ".copying"), 0);
}

TEST_F(DiskFaults, AMoveOfThePicturesOntoAReadOnlyDiskChangesNothing)
{
    TempDir home;
    const std::string R = home.Path() + "Download\\";
    DownloadDir = R;
    ReceiveDir = home.Path() + "Receive\\";
    ASSERT_TRUE(EnsureFolder(ReceiveDir));
    TDownLoadFiles files;
    files.Paras().DownloadPath = R;
    ASSERT_TRUE(PutFile(R + "new\\wallpaper\\1\\1_01.jpg", "picture"));
    WriteDownloadDir(readOnly + "图片\\");

    files.FixDownloadFolders();
    EXPECT_EQ(DownloadDir, R);
    EXPECT_TRUE(Contains(R + "new\\wallpaper\\1\\1_01.jpg", "picture"));
    EXPECT_EQ(ReadDownloadDir(), readOnly + "图片\\");
}

} // namespace
