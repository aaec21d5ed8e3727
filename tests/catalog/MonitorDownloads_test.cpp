// Downloads for several monitors: a marked subject brings, after its
// pictures in the primary's size, those in the sizes the other monitors
// need, once each and only when they differ; deleting the subject takes
// them along.
#include "tests/catalog/CatalogTest.h"
#include "tests/catalog/MonitorScreens.h"

#include "catalog/MonitorPictures.h"
#include "catalog/Planning.h"
#include "core/PartialDownload.h"

namespace {

class MonitorDownloads : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        lister_ = SetMonitorLister([this] { return monitors; });
    }
    void TearDown() override
    {
        SetMonitorLister(std::move(lister_));
        CatalogTest::TearDown();
    }

    TWallSubject& Add(TWallSubjects& list, int id)
    {
        list.Add(MakeSubject(id, 2, "1024x768,1280x1024,1200x1920"));
        TWallSubject& s = *list.FindById(id);
        s.Marked = true;
        s.Size = SizeIndex("1024x768");
        return s;
    }

    TMonitorList monitors{Primary};

private:
    TMonitorLister lister_;
};

TEST_F(MonitorDownloads, OtherMonitorsSizesFollowThePrimarysOnlyWhenTheyDiffer)
{
    struct Row {
        const char* what;
        TMonitorList monitors;
        const char* queue;
    };
    const Row rows[] = {
        {"one monitor: as always", {Primary}, "I:5.1 I:5.2"},
        {"a second of the same size", {Primary, Screen(-1024, 0, 1024, 768)}, "I:5.1 I:5.2"},
        {"a larger second and a portrait one, each size once",
         {Primary, Screen(1024, 0, 1280, 1024), Screen(-1200, -500, 1200, 1920), Screen(0, 768, 1280, 1024)},
         // monitor order: the portrait one (left edge -1200) before the larger one
         "I:5.1 I:5.2 I:5.1@2 I:5.2@2 I:5.1@5 I:5.2@5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        monitors = row.monitors;
        files.Subjects().Clear();
        files.Tasks().Clear();
        Add(files.Subjects(), 5);
        QueueLatestImages(files);
        EXPECT_EQ(row.queue, QueueText(files.Tasks()));
    }
    const TWallHttpTask* larger = files.Tasks().Get(4);
    EXPECT_EQ("http://wall.example/w/5/1280x1024/p1.jpg", larger->URL);
    EXPECT_EQ(DownloadDir + "new\\wallpaper\\s5\\1280x1024\\p1.jpg", larger->LocalFile);

    // A re-plan replaces them (the preview is missing too); a size present
    // with its digest is not asked for again.
    Put(DownloadDir + "new\\wallpaper\\s5\\1280x1024\\p2.jpg");
    files.Subjects().FindById(5)->Images.Get(1)->Total.Set(5, AbcDigest);
    ReplanSubject(files, TPlanList::Subjects, 5);
    EXPECT_EQ("T:5 I:5.1 I:5.2 I:5.1@2 I:5.2@2 I:5.1@5", QueueText(files.Tasks()));
}

// The pruning at the end of the downloads keeps a picture's other sizes
// (and the piece of one cut short) as long as the catalog names the
// picture, so the next plan asks for none of them again; those of a
// picture gone from the catalog go with it.
TEST_F(MonitorDownloads, PruningKeepsTheOtherMonitorsSizesOfPicturesTheCatalogNames)
{
    monitors = {Primary, Screen(1024, 0, 1280, 1024), Screen(-1200, -500, 1200, 1920)};
    TWallSubject& s = Add(files.Subjects(), 5);
    const std::string album = DownloadDir + "new\\wallpaper\\s5\\";
    std::vector<std::string> kept;
    for (const auto& image : s.Images) {
        image->Downloaded = true;
        for (const char* size : {"1280x1024", "1200x1920"}) image->Total.Set(SizeIndex(size), AbcDigest);
        kept.push_back(ImageFileNew(*image));
        kept.push_back(album + "1280x1024\\" + image->FileName);
        kept.push_back(album + "1200x1920\\" + image->FileName);
    }
    // A copy still arriving for the portrait monitor.
    kept.push_back(PartialBodyPath(album + "1200x1920\\p3.jpg"));
    s.Images.Add(std::make_unique<TWallImage>());
    TWallImage& third = *s.Images.Get(2);
    third.Subject = &s;
    third.No = 3;
    third.FileName = "p3.jpg";
    third.Downloaded = true;
    third.Total.Set(SizeIndex("1280x1024"), AbcDigest);
    kept.push_back(ImageFileNew(third));
    kept.push_back(album + "1280x1024\\p3.jpg");
    const std::vector<std::string> pruned = {
        album + "1280x1024\\p9.jpg",                             // a picture the album no longer has
        DownloadDir + "new\\wallpaper\\s6\\1280x1024\\p1.jpg",   // an album gone from the catalog
        album + "640x480\\p1.jpg",                               // no size of the table
        album + "other\\p1.jpg",
    };
    for (const std::string& file : kept) Put(file);
    for (const std::string& file : pruned) Put(file);

    files.PruneFiles();
    for (const std::string& file : kept) EXPECT_TRUE(PathIsFile(file)) << file;
    for (const std::string& file : pruned) EXPECT_FALSE(PathIsFile(file)) << file;
    QueueLatestImages(files);
    EXPECT_EQ("I:5.3@2", QueueText(files.Tasks()));
}

TEST_F(MonitorDownloads, DeletingADownloadedSubjectTakesItsOtherSizesAlong)
{
    monitors = {Primary, Screen(1024, 0, 1280, 1024)};
    TWallSubject& s = Add(files.DSubjects(), 7);
    const std::string folder = DownloadDir + "download\\wallpaper\\s7\\";
    for (const char* file : {"p1.jpg", "p2.jpg", "1280x1024\\p1.jpg", "1280x1024\\p2.jpg"}) Put(folder + file);
    ASSERT_TRUE(PathIsFile(SizedPictureFile(ImageFileDownload(*s.Images.Get(0)), 5)));
    DeleteDownloadedSubject(files, 7);
    EXPECT_FALSE(PathIsFolder(folder + "1280x1024"));
    EXPECT_FALSE(PathIsFolder(folder));
    EXPECT_TRUE(PathIsFolder(DownloadDir + "download\\wallpaper"));
}

} // namespace
