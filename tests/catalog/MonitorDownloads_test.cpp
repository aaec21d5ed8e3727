// Downloads for several monitors: a marked subject brings, after its
// pictures in the primary's size, those in the sizes the other monitors
// need, once each and only when they differ; deleting the subject takes
// them along.
#include "tests/catalog/CatalogTest.h"
#include "tests/catalog/MonitorScreens.h"

#include "catalog/MonitorPictures.h"
#include "catalog/Planning.h"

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
