// The local folders' own thread with real folders and files: the first
// listing of a tree, the kept index at a later start, the system's change
// notifications while running, a removable disk that goes and comes back
// and a share that hangs. The disk is the system's, watched (and made to
// hang or count as removable or a share) through a thin layer.
#include "catalog/FolderLibrary.h"

#include "catalog/FolderIndex.h"
#include "core/MyFunc.h"
#include "core/PictureCodec.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/catalog/WatchedDisk.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;

// What the main thread has been told of a folder.
struct TSeen {
    std::set<std::string> Files;
    std::vector<std::string> Removed;
    TFolderState State = TFolderState::Unknown;
    bool Listed = false;
    bool InOrder = true;
    bool Proper = true;   // every entry named its folder as its group
};

TFolderLibrary::TTimes QuickTimes()
{
    TFolderLibrary::TTimes times;
    times.ProbeAwayable = 200;
    times.HangLimit = 800;
    times.Settle = 100;
    times.Batch = 50;
    times.SaveDelay = 200;
    return times;
}

class FolderLibrary : public ::testing::Test {
protected:
    void TearDown() override
    {
        disk->Release();
        library.reset();
    }

    std::string Tree() const { return dir.Path() + "照片"; }
    std::string IndexFile() const { return dir.Path() + "folders.idx"; }

    void Put(const std::string& below, const std::string& bytes = "picture")
    {
        const std::string path = Tree() + "\\" + below;
        ASSERT_TRUE(EnsureFileFolder(path));
        ASSERT_TRUE(WriteWholeFile(path, bytes));
    }
    std::string Full(const std::string& below) const { return Tree() + "\\" + below; }

    void Start(const std::vector<TFolderAsked>& folders, TFolderLibrary::TTimes times = QuickTimes())
    {
        seen.clear();
        const HANDLE event = wake.Get();
        library = std::make_unique<TFolderLibrary>(IndexFile(), disk, [event] { ::SetEvent(event); }, times);
        library->SetFolders(folders);
    }

    void Take()
    {
        for (TFolderChange& change : library->TakeChanges()) {
            TSeen& s = seen[change.Root];
            if (change.Reset) s.Files.clear();
            for (const std::string& gone : change.Removed) {
                s.Files.erase(gone);
                s.Removed.push_back(gone);
            }
            for (size_t i = 0; i < change.Added.size(); ++i) {
                const TWallFileInfo& entry = *change.Added[i];
                s.Files.insert(entry.FileName);
                s.Proper = s.Proper && entry.GroupId == change.Root && entry.GroupType == '0';
                if (i > 0) s.InOrder = s.InOrder && PictureOrderLess(change.Added[i - 1]->FileName, entry.FileName);
            }
            s.State = change.State;
            s.Listed = change.Listed;
        }
    }

    // Takes what the library sends until the condition holds (bounded).
    bool Until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Take();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            ::WaitForSingleObject(wake.Get(), 50);
        }
    }
    // Takes what comes for a while, for checks that nothing else does.
    void Settle(std::chrono::milliseconds time = 1500ms) { Until([] { return false; }, time); }

    std::set<std::string> Files(std::initializer_list<const char*> below) const
    {
        std::set<std::string> files;
        for (const char* b : below) files.insert(Full(b));
        return files;
    }

    TempDir dir;
    std::shared_ptr<TWatchedDisk> disk = std::make_shared<TWatchedDisk>();
    ScopedHandle wake{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::unique_ptr<TFolderLibrary> library;
    std::map<std::string, TSeen> seen;
};

} // namespace

TEST_F(FolderLibrary, ListsANestedTreeOnItsOwnThreadAndTakesOnlyPicturesItCanDecode)
{
    Put("a.jpg");
    Put("notes.txt");
    Put("B.PNG");
    Put("2023\\c.bmp");
    Put("2023\\d.gif");
    Put("2023\\夏天\\e.tiff");
    Put("2023\\夏天\\f.jpeg");
    Put("2023\\g.webp", PictureFileBytes(TPictureFormat::WebP));
    Put("2023\\h.heic", PictureFileBytes(TPictureFormat::Heic));
    Put("2024\\i.jfif");
    std::set<std::string> expected = Files({"a.jpg", "B.PNG", "2023\\c.bmp", "2023\\d.gif", "2023\\夏天\\e.tiff",
                                            "2023\\夏天\\f.jpeg", "2024\\i.jfif"});
    // A codec the system has brings its format in.
    if (CanDecode(TPictureFormat::WebP)) expected.insert(Full("2023\\g.webp"));
    if (CanDecode(TPictureFormat::Heic)) expected.insert(Full("2023\\h.heic"));

    ASSERT_TRUE(EnsureFolder(dir.Path() + "flat\\deeper"));
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "flat\\only.gif", "picture"));
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "flat\\deeper\\not.gif", "picture"));
    Start({{Tree(), true}, {dir.Path() + "flat", false}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed && seen[Tree()].State == TFolderState::Present; }));
    EXPECT_EQ(expected, seen[Tree()].Files);
    EXPECT_TRUE(seen[Tree()].InOrder);
    EXPECT_TRUE(seen[Tree()].Proper);
    // Without its subfolders a folder gives its own pictures only.
    ASSERT_TRUE(Until([&] { return seen[dir.Path() + "flat"].Listed; }));
    EXPECT_EQ(std::set<std::string>{dir.Path() + "flat\\only.gif"}, seen[dir.Path() + "flat"].Files);
    EXPECT_FALSE(disk->CalledOn(::GetCurrentThreadId())) << "the main thread touched the disk";
}

TEST_F(FolderLibrary, ALaterStartShowsTheKeptIndexAtOnceAndListsOnlyFoldersWhoseTimeChanged)
{
    Put("a.jpg");
    Put("2023\\b.jpg");
    Put("2023\\夏天\\c.jpg");
    Put("2024\\d.jpg");
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed && seen[Tree()].State == TFolderState::Present; }));
    library.reset();   // writes the index
    ASSERT_TRUE(FileExists(IndexFile()));

    // While the program was closed: a picture added in one folder.
    ::Sleep(20);
    Put("2023\\new.jpg");
    disk->ClearListings();
    // The disk hangs until the kept pictures were handed over: they come
    // from the index alone.
    disk->SetSpecial(Tree());
    disk->Hang();
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed; }));
    EXPECT_EQ(Files({"a.jpg", "2023\\b.jpg", "2023\\夏天\\c.jpg", "2024\\d.jpg"}), seen[Tree()].Files);
    EXPECT_TRUE(seen[Tree()].InOrder);
    disk->Release();
    ASSERT_TRUE(Until([&] { return seen[Tree()].Files.count(Full("2023\\new.jpg")) > 0; }));
    Settle();
    EXPECT_EQ((std::map<std::string, int>{{Full("2023"), 1}}), disk->Listings()) << "only the changed folder";
    EXPECT_TRUE(seen[Tree()].Removed.empty());
}

TEST_F(FolderLibrary, ChangesWhileRunningArriveThroughTheSystemsNotificationsWithoutARescan)
{
    Put("a.jpg");
    Put("2023\\b.jpg");
    Put("2023\\夏天\\c.jpg");
    Put("2024\\d.jpg");
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed && seen[Tree()].State == TFolderState::Present; }));
    Settle();
    disk->ClearListings();

    Put("2023\\夏天\\new.png");   // into a folder that was there when the watch began
    ASSERT_TRUE(::DeleteFileW(GbkToWide(Full("a.jpg")).c_str()));
    ASSERT_TRUE(Until([&] {
        return seen[Tree()].Files == Files({"2023\\b.jpg", "2023\\夏天\\c.jpg", "2023\\夏天\\new.png", "2024\\d.jpg"});
    }));
    EXPECT_EQ(std::vector<std::string>{Full("a.jpg")}, seen[Tree()].Removed);
    // A folder made while running, and a picture put into it.
    Put("2025\\e.gif");
    ASSERT_TRUE(Until([&] { return seen[Tree()].Files.count(Full("2025\\e.gif")) > 0; }));
    // Only the folders that changed were listed again.
    for (const auto& [folder, count] : disk->Listings())
        EXPECT_TRUE(folder == Tree() + "\\" || folder == Full("2023\\夏天") || folder == Full("2025")) << folder;
    // A folder moved out of the tree takes its pictures along (and is let
    // go of: then it can be deleted).
    ASSERT_TRUE(::MoveFileW(GbkToWide(Full("2024")).c_str(), GbkToWide(dir.Path() + "gone").c_str()));
    ASSERT_TRUE(Until([&] { return !seen[Tree()].Files.count(Full("2024\\d.jpg")); }));
    ASSERT_TRUE(Until([&] { return RemoveFolder(dir.Path() + "gone"); }));
    EXPECT_FALSE(disk->CalledOn(::GetCurrentThreadId()));
}

TEST_F(FolderLibrary, ARemovableDiskThatGoesKeepsItsPicturesAndTheyComeBackWithItsNewOnes)
{
    disk->Kind = TDiskKind::Removable;
    disk->SetSpecial(Tree());
    Put("a.jpg");
    Put("2023\\b.jpg");
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed && seen[Tree()].State == TFolderState::Present; }));
    const std::set<std::string> before = seen[Tree()].Files;

    // Unplugged: the folder is not there any more.
    const std::string away = dir.Path() + "unplugged";
    ASSERT_TRUE(::MoveFileW(GbkToWide(Tree()).c_str(), GbkToWide(away).c_str()));
    ASSERT_TRUE(Until([&] { return seen[Tree()].State == TFolderState::Away; }));
    Settle(800ms);
    EXPECT_EQ(before, seen[Tree()].Files);
    EXPECT_TRUE(seen[Tree()].Removed.empty());
    // The index keeps them too: a start while the disk is away shows them.
    library.reset();
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed && seen[Tree()].State == TFolderState::Away; }));
    EXPECT_EQ(before, seen[Tree()].Files);

    // Something was put on the disk elsewhere; then it is plugged in again.
    ASSERT_TRUE(WriteWholeFile(away + "\\2023\\new.jpg", "picture"));
    ASSERT_TRUE(::MoveFileW(GbkToWide(away).c_str(), GbkToWide(Tree()).c_str()));
    ASSERT_TRUE(Until([&] {
        return seen[Tree()].State == TFolderState::Present && seen[Tree()].Files.count(Full("2023\\new.jpg"));
    }));
    EXPECT_EQ(Files({"a.jpg", "2023\\b.jpg", "2023\\new.jpg"}), seen[Tree()].Files);
    EXPECT_TRUE(seen[Tree()].Removed.empty());
}

TEST_F(FolderLibrary, AShareThatHangsHoldsUpOnlyItselfAndNeverTheMainThread)
{
    Put("a.jpg");
    const std::string local = dir.Path() + "local";
    ASSERT_TRUE(EnsureFolder(local));
    ASSERT_TRUE(WriteWholeFile(local + "\\l.png", "picture"));
    disk->Kind = TDiskKind::Network;
    disk->SetSpecial(Tree());
    // A first run while the share answered left its pictures in the index.
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].Listed && seen[Tree()].State == TFolderState::Present; }));
    library.reset();

    // Now every call to it hangs, from the very first.
    disk->Hang();
    Start({{Tree(), true}, {local, false}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].State == TFolderState::Away; }, 10s));
    EXPECT_EQ(Files({"a.jpg"}), seen[Tree()].Files) << "kept from the index, nothing removed";
    // The local folder goes on as usual meanwhile.
    ASSERT_TRUE(Until([&] { return seen[local].Listed && seen[local].State == TFolderState::Present; }));
    EXPECT_EQ(std::set<std::string>{local + "\\l.png"}, seen[local].Files);
    // And a change there still arrives.
    ASSERT_TRUE(WriteWholeFile(local + "\\m.png", "picture"));
    ASSERT_TRUE(Until([&] { return seen[local].Files.count(local + "\\m.png") > 0; }));
    // The library ends though a call still hangs.
    library.reset();
    EXPECT_FALSE(disk->CalledOn(::GetCurrentThreadId())) << "the main thread touched the share";

    // The share answers again: its folder comes back.
    disk->Release();
    Start({{Tree(), true}});
    ASSERT_TRUE(Until([&] { return seen[Tree()].State == TFolderState::Present && seen[Tree()].Listed; }));
    EXPECT_EQ(Files({"a.jpg"}), seen[Tree()].Files);
}
