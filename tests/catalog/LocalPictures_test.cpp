// Local folders in the rotation: the folder library's pictures joining the
// rotation list as they are listed, the pictures' way to the setter (a
// conversion for what the desktop cannot take, a copy from a disk that may
// go away), folders whose disk is away, and hidden pictures. Real files; a
// recording setter in the place of the desktop.
#include "tests/catalog/CatalogTest.h"

#include "catalog/LocalPictures.h"
#include "catalog/Rotation.h"
#include "core/PictureCodec.h"
#include "tests/catalog/WatchedDisk.h"
#include "tests/support/PictureFiles.h"

#include <chrono>
#include <functional>
#include <set>

namespace {

using namespace std::chrono_literals;

class LocalPicturesTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        WallFiles = &list;
        FileIndex = 0;
        previous_ = SetWallpaperSetter([this](const std::string& file) { shown.push_back(file); });
    }
    void TearDown() override
    {
        disk->Release();
        local.reset();
        WallFiles = nullptr;
        FileIndex = 0;
        SetRotationShuffled(false);
        SetWallpaperSetter(std::move(previous_));
        CatalogTest::TearDown();
    }

    TLocalPictures::TOptions Options()
    {
        TLocalPictures::TOptions options;
        options.IndexFile = Data("folders.idx");
        options.PreparedFolder = Prepared();
        options.BansFile = Data("hidden.txt");
        options.Disk = disk;
        options.Times.ProbeAwayable = 200;
        options.Times.HangLimit = 800;
        options.Times.Settle = 100;
        options.Times.Batch = 50;
        options.Times.SaveDelay = 200;
        const HANDLE event = wake.Get();
        options.Wake = [event] { ::SetEvent(event); };
        return options;
    }
    void Make() { local = std::make_unique<TLocalPictures>(Options()); }
    std::string Prepared() const { return ReceiveDir + "pictures\\"; }

    void AddFolder(const std::string& folder, char hasSub = 'Y')
    {
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = '0';
        paper->Id = folder;
        paper->Name = "本地";
        paper->HasSub = hasSub;
        files.Papers().Add(std::move(paper));
    }
    bool Build() { return BuildRotationList(list, files); }

    // Pumps the local pictures' news until the condition holds (bounded).
    bool Until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            local->Pump();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            ::WaitForSingleObject(wake.Get(), 50);
        }
    }
    bool Listed(const std::string& folder)
    {
        const TLocalPictures::TFolder* f = local->FolderOf(folder);
        return f && f->Listed && f->State == TFolderState::Present;
    }
    // A step, then the news until the setter was called.
    std::string Step()
    {
        const size_t before = shown.size();
        if (!NextWallpaper(list, FileIndex)) return "<no step>";
        if (!Until([&] { return shown.size() > before; }, 10s)) return "<not shown>";
        return shown.back();
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : list) names.push_back(entry->FileName);
        return names;
    }
    std::string Current() const { return list.Get(FileIndex) ? list.Get(FileIndex)->FileName : std::string(); }

    TWallFiles list;
    std::vector<std::string> shown;
    std::shared_ptr<TWatchedDisk> disk = std::make_shared<TWatchedDisk>();
    ScopedHandle wake{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::unique_ptr<TLocalPictures> local;

private:
    TWallpaperSetter previous_;
};

} // namespace

TEST_F(LocalPicturesTest, PicturesJoinTheRotationAsTheyAreListedAndThePositionStaysOnItsPicture)
{
    const std::string folder = root.Path() + "Pictures";
    Put(folder + "\\b.jpg", "b");
    Put(folder + "\\c.jpg", "c");
    Put(folder + "\\slow\\d.png", "d");
    // The subfolder's listing hangs until let go: the rest comes first.
    disk->SetSpecial(folder + "\\slow");
    disk->Hang();
    Make();
    AddFolder(folder);
    files.Subjects().Add(MakeSubject(5, 1));
    auto subject = std::make_unique<TWallPaper>();
    subject->Type = '1';
    subject->Id = "5";
    files.Papers().Add(std::move(subject));
    ASSERT_TRUE(Build());
    // Nothing was listed on this thread: the folder's part is empty so far.
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(DownloadDir + "new\\wallpaper\\s5\\p1.jpg", list.Get(0)->FileName);

    ASSERT_TRUE(Until([&] { return list.Count() == 3; }));
    EXPECT_EQ((std::vector<std::string>{folder + "\\b.jpg", folder + "\\c.jpg", DownloadDir + "new\\wallpaper\\s5\\p1.jpg"}),
              Names());
    // What is listed so far already takes part.
    FileIndex = 0;
    EXPECT_EQ(folder + "\\c.jpg", Step());
    EXPECT_EQ(1, FileIndex);

    // The rest arrives, and a picture put in while running: the position
    // stays on the picture shown.
    disk->Release();
    Put(folder + "\\a.jpg", "a");
    ASSERT_TRUE(Until([&] { return list.Count() == 5; }));
    EXPECT_EQ((std::vector<std::string>{folder + "\\a.jpg", folder + "\\b.jpg", folder + "\\c.jpg",
                                        folder + "\\slow\\d.png", DownloadDir + "new\\wallpaper\\s5\\p1.jpg"}),
              Names());
    EXPECT_EQ(folder + "\\c.jpg", Current());
    // One removed: it leaves, the position stays on its picture.
    ASSERT_TRUE(::DeleteFileW(GbkToWide(folder + "\\a.jpg").c_str()));
    ASSERT_TRUE(Until([&] { return list.Count() == 4; }));
    EXPECT_EQ(folder + "\\c.jpg", Current());
    // A rebuild keeps the folder's entries without listing it again.
    disk->ClearListings();
    ASSERT_TRUE(Build());
    EXPECT_EQ(4, list.Count());
    EXPECT_TRUE(disk->Listings().empty());
    EXPECT_FALSE(disk->CalledOn(::GetCurrentThreadId()));
}

TEST_F(LocalPicturesTest, EveryFormatReachesTheSetterAsAPictureItReadsAndAPhoneStandsUpright)
{
    const std::string folder = root.Path() + "formats";
    ASSERT_TRUE(EnsureFolder(folder));
    const TPicturePixels picture = CornerPicture(64, 32);
    const struct {
        const char* name;
        TPictureFormat format;
    } plain[] = {{"1.jpg", TPictureFormat::Jpeg},
                 {"2.png", TPictureFormat::Png},
                 {"3.bmp", TPictureFormat::Bmp},
                 {"4.gif", TPictureFormat::Gif},
                 {"5.tif", TPictureFormat::Tiff}};
    for (const auto& p : plain) ASSERT_TRUE(WritePicture(folder + "\\" + p.name, p.format, picture)) << p.name;
    ASSERT_TRUE(WriteOrientedJpeg(folder + "\\6-phone.jpg", picture, 6));
    const struct {
        const char* name;
        TPictureFormat format;
    } optional[] = {{"7.webp", TPictureFormat::WebP}, {"8.heic", TPictureFormat::Heic}, {"9.avif", TPictureFormat::Avif}};
    size_t expected = 6;
    for (const auto& o : optional) {
        ASSERT_TRUE(WriteWholeFile(folder + "\\" + o.name, PictureFileBytes(o.format)));
        if (CanDecode(o.format)) ++expected;
    }
    Make();
    AddFolder(folder, 'N');
    ASSERT_TRUE(Build());
    ASSERT_TRUE(Until([&] { return Listed(folder); }));
    // A format without a decoder is not on the list at all.
    ASSERT_EQ(expected, static_cast<size_t>(list.Count()));

    FileIndex = -1;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string source = list.Get(i)->FileName;
        const std::string handed = Step();
        ASSERT_EQ(source, Current());
        TPicturePixels seen;
        ASSERT_TRUE(ReadWithGdiplus(handed, seen)) << source << " as " << handed;
        const bool phone = source.find("phone") != std::string::npos;
        const bool converted = phone || !DesktopTakes(PictureFormatOf(source));
        EXPECT_EQ(converted, handed.compare(0, Prepared().size(), Prepared()) == 0) << source << " as " << handed;
        if (!converted) {
            EXPECT_EQ(source, handed);
        }
        if (phone) {
            // Stored turned, shown upright.
            EXPECT_EQ(32u, seen.Width);
            EXPECT_EQ(64u, seen.Height);
            EXPECT_EQ("top-right", RedCorner(seen)) << handed;
        } else if (PictureFormatOf(source) != TPictureFormat::WebP && PictureFormatOf(source) != TPictureFormat::Heic &&
                   PictureFormatOf(source) != TPictureFormat::Avif) {
            EXPECT_EQ(64u, seen.Width) << source;
            EXPECT_EQ("top-left", RedCorner(seen)) << source;
        }
    }
    // The conversion is kept: the phone's next turn hands it at once.
    const std::string phone = folder + "\\6-phone.jpg";
    const std::string converted = KeptConversion(Prepared(), phone);
    ASSERT_FALSE(converted.empty());
    int at = list.IndexOf(phone);
    FileIndex = at - 1;
    shown.clear();
    ASSERT_TRUE(NextWallpaper(list, FileIndex));
    ASSERT_EQ(1u, shown.size()) << "shown at once";
    EXPECT_EQ(converted, shown[0]);
    // ... and goes when its source goes.
    ASSERT_TRUE(::DeleteFileW(GbkToWide(phone).c_str()));
    ASSERT_TRUE(Until([&] { return !FileExists(converted); }));
    EXPECT_EQ(-1, list.IndexOf(phone));
}

TEST_F(LocalPicturesTest, AFolderOnARemovableDiskIsCopiedBeforeTheDesktopGetsItAndPassedOverWhileAway)
{
    const std::string usb = root.Path() + "usb";
    const std::string here = root.Path() + "here";
    Put(usb + "\\u1.png", "u1");
    Put(usb + "\\u2.png", "u2");
    Put(here + "\\h1.png", "h1");
    disk->Kind = TDiskKind::Removable;
    disk->SetSpecial(usb);
    Make();
    AddFolder(here);
    AddFolder(usb);
    ASSERT_TRUE(Build());
    ASSERT_TRUE(Until([&] { return Listed(usb) && Listed(here) && list.Count() == 3; }));

    // Its pictures reach the setter as copies in the data folder: the
    // desktop never reads the removable disk.
    std::set<std::string> handed;
    for (int i = 0; i < 3; ++i) handed.insert(Step());
    ASSERT_EQ(3u, handed.size());
    EXPECT_TRUE(handed.count(here + "\\h1.png"));
    for (const std::string& file : handed) {
        if (file == here + "\\h1.png") continue;
        EXPECT_EQ(0u, file.find(Prepared())) << file;
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(file, bytes) && (bytes == "u1" || bytes == "u2")) << file;
    }

    // Unplugged: its pictures stay on the list and are passed over.
    ASSERT_TRUE(::MoveFileW(GbkToWide(usb).c_str(), GbkToWide(root.Path() + "elsewhere").c_str()));
    ASSERT_TRUE(Until([&] { return local->FolderOf(usb)->State == TFolderState::Away; }));
    EXPECT_EQ(3, list.Count());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(here + "\\h1.png", Step());
    EXPECT_FALSE(disk->CalledOn(::GetCurrentThreadId()));
    // Plugged in again: they take part again.
    ASSERT_TRUE(::MoveFileW(GbkToWide(root.Path() + "elsewhere").c_str(), GbkToWide(usb).c_str()));
    ASSERT_TRUE(Until([&] { return local->FolderOf(usb)->State == TFolderState::Present; }));
    handed.clear();
    for (int i = 0; i < 3; ++i) handed.insert(Step());
    EXPECT_EQ(3u, handed.size());
}

TEST_F(LocalPicturesTest, HiddenPicturesLeaveEveryStepAcrossARestartAndAListingAgainUntilShownAgain)
{
    const std::string folder = root.Path() + "three";
    for (const char* name : {"a.png", "b.png", "c.png"}) Put(folder + "\\" + name, name);
    files.DSubjects().Add(MakeSubject(9, 2));
    auto album = std::make_unique<TWallPaper>();
    album->Type = '2';
    album->Id = "9";
    files.Papers().Add(std::move(album));
    for (int no : {1, 2}) Put(DownloadDir + "download\\wallpaper\\s9\\p" + std::to_string(no) + ".jpg", "p");
    Make();
    AddFolder(folder);
    ASSERT_TRUE(Build());
    ASSERT_TRUE(Until([&] { return list.Count() == 5; }));
    const TWallFileInfo b = *list.Get(list.IndexOf(folder + "\\b.png"));
    const TWallFileInfo p2 = *list.Get(list.IndexOf(DownloadDir + "download\\wallpaper\\s9\\p2.jpg"));
    ASSERT_TRUE(local->Hide(b));
    ASSERT_TRUE(local->Hide(p2));
    const auto cycle = [&] {
        std::set<std::string> seen;
        for (int i = 0; i < 6; ++i) seen.insert(Step());
        return seen;
    };
    const std::set<std::string> three = {folder + "\\a.png", folder + "\\c.png",
                                         DownloadDir + "download\\wallpaper\\s9\\p1.jpg"};
    EXPECT_EQ(three, cycle());

    // A restart reads them back; the album and the folder listed again
    // (taken off the wallpaper list and put back) keep them.
    local.reset();
    list.Clear();
    Make();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(Until([&] { return list.Count() == 5; }));
    TWallPapers papers;
    papers.Assign(files.Papers());
    files.Papers().Clear();
    ASSERT_TRUE(Build());
    files.Papers().Assign(papers);
    ASSERT_TRUE(Build());
    ASSERT_TRUE(Until([&] { return list.Count() == 5; }));
    EXPECT_EQ(three, cycle());
    EXPECT_EQ(2u, local->Bans().List().size());

    // Shown again, and the album's deletion takes its bans along.
    TPictureBan ban;
    ASSERT_TRUE(TPictureBans::BanOf(b, ban));
    EXPECT_TRUE(local->Bans().Remove(ban));
    local->Bans().ForgetSubject(9);
    EXPECT_TRUE(local->Bans().List().empty());
    std::set<std::string> all = three;
    all.insert(folder + "\\b.png");
    all.insert(DownloadDir + "download\\wallpaper\\s9\\p2.jpg");
    std::set<std::string> seen;
    for (int i = 0; i < 10; ++i) seen.insert(Step());
    EXPECT_EQ(all, seen);
    EXPECT_TRUE(TPictureBans(Data("hidden.txt")).List().empty()) << "kept in its file";
}

TEST_F(LocalPicturesTest, TheStartsWallpaperWaitsOnlyForTheFoldersUpToTheStoredPosition)
{
    const std::string first = root.Path() + "First", second = root.Path() + "Second";
    Put(first + "\\a.jpg", "a");
    Put(first + "\\b.jpg", "b");
    Put(second + "\\c.jpg", "c");
    // The second folder's disk does not answer.
    disk->SetSpecial(second);
    disk->Hang();
    TLocalPictures::TOptions options = Options();
    options.ReadyLimit = 60000;
    local = std::make_unique<TLocalPictures>(options);
    AddFolder(first);
    AddFolder(second);
    // A stored position past the first folder counts the second's
    // pictures too.
    FileIndex = 2;
    ASSERT_TRUE(Build());
    ASSERT_TRUE(Until([&] { return Listed(first) && list.Count() == 2; }));
    EXPECT_FALSE(local->Ready());
    // One inside the first folder points where it did already.
    FileIndex = 1;
    local->Pump();
    EXPECT_TRUE(local->Ready());
    bool done = false;
    local->WhenReady([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(Listed(second));
}
