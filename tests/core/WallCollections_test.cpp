/*
 * Checks the owning lists of the wallpaper model and the setup object that holds them. Each list
 * takes records by unique_ptr through Add, hands back raw pointers from Get and its lookups, and
 * lookups return the first match. Delete, DeleteAt and Clear remove records. A TWallSubject owns
 * its images and each image points back to it, so every copy, by Assign or by copy assignment,
 * must rebuild the images and repoint them. TMainSetupFiles::Assign and Swap move whole setups at
 * once.
 */
#include "core/MainSetupFiles.h"
#include "core/WallFiles.h"
#include "core/WallServers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Only Id and Desc are set; the lookup tests tell categories apart by Desc.
std::unique_ptr<TWallCategory> Category(int id, const std::string& desc)
{
    auto c = std::make_unique<TWallCategory>();
    c->Id = id;
    c->Desc = desc;
    return c;
}

// A subject with images numbered by nos, every field and digest filled so a
// copy that drops one shows.
std::unique_ptr<TWallSubject> Subject(int id, const std::string& desc, std::initializer_list<int> nos)
{
    auto s = std::make_unique<TWallSubject>();
    s->Id = id;
    s->Desc = desc;
    s->Remark = "remark";
    s->Category = 7;
    s->Total = "0123456789abcdef0123456789abcdef";
    s->Counts = static_cast<int>(nos.size());
    s->Date = "2008-05-01";
    s->LocalPath = "风景\\" + desc;
    s->FileName = "preview.jpg";
    s->GoURL = "http://example.test/s";
    s->SizeType = "A";
    s->SizeList = "1024x768,1280x1024";
    s->Author = "author";
    s->CRC = "crc";
    s->WebPath = "/pics/" + desc;
    s->Marked = true;
    s->Size = 5;
    s->Downloaded = true;
    s->InWallList = true;
    for (int no : nos) {
        auto image = std::make_unique<TWallImage>();
        // A back pointer to the owning subject; a copy must point it at its own subject, as
        // ExpectSameSubject checks.
        image->Subject = s.get();
        image->No = no;
        image->Desc = "图片" + std::to_string(no);
        image->Remark = "r";
        image->FileName = std::to_string(no) + ".jpg";
        // Each digest is desc-no-size, for example "a-1-16", so an image copied into the wrong
        // slot or from the wrong subject shows.
        for (int i = 0; i < SizeCount; ++i) image->Total.Set(static_cast<size_t>(i), desc + "-" + std::to_string(no) + "-" + std::to_string(i));
        image->CRC = "c";
        // Even-numbered images are downloaded and odd ones are not, so a copy that loses the flag
        // on some images is caught.
        image->Downloaded = (no % 2) == 0;
        s->Images.Add(std::move(image));
    }
    return s;
}

std::unique_ptr<TWallPaper> Paper(char type, const std::string& id, const std::string& name = {})
{
    auto p = std::make_unique<TWallPaper>();
    p->Type = type;
    p->Id = id;
    p->Name = name;
    p->HasSub = 'Y';
    return p;
}

std::unique_ptr<TWallFileInfo> File(const std::string& name)
{
    auto f = std::make_unique<TWallFileInfo>();
    f->FileName = name;
    f->GroupId = "1";
    f->GroupType = '1';
    return f;
}

// Two subjects are equal field by field, images included, and every image
// of copy points to copy.
void ExpectSameSubject(const TWallSubject& copy, const TWallSubject& source)
{
    // Different addresses prove the copy holds objects of its own, not pointers shared with the
    // source; the same check is made for each image.
    EXPECT_NE(&copy, &source);
    EXPECT_EQ(copy.Id, source.Id);
    EXPECT_EQ(copy.Desc, source.Desc);
    EXPECT_EQ(copy.Remark, source.Remark);
    EXPECT_EQ(copy.Category, source.Category);
    EXPECT_EQ(copy.Total, source.Total);
    EXPECT_EQ(copy.Counts, source.Counts);
    EXPECT_EQ(copy.Date, source.Date);
    EXPECT_EQ(copy.LocalPath, source.LocalPath);
    EXPECT_EQ(copy.FileName, source.FileName);
    EXPECT_EQ(copy.GoURL, source.GoURL);
    EXPECT_EQ(copy.SizeType, source.SizeType);
    EXPECT_EQ(copy.SizeList, source.SizeList);
    EXPECT_EQ(copy.Author, source.Author);
    EXPECT_EQ(copy.CRC, source.CRC);
    EXPECT_EQ(copy.WebPath, source.WebPath);
    EXPECT_EQ(copy.Marked, source.Marked);
    EXPECT_EQ(copy.Size, source.Size);
    EXPECT_EQ(copy.Downloaded, source.Downloaded);
    EXPECT_EQ(copy.InWallList, source.InWallList);
    ASSERT_EQ(copy.Images.Count(), source.Images.Count());
    for (int i = 0; i < source.Images.Count(); ++i) {
        const TWallImage* a = copy.Images.Get(i);
        const TWallImage* b = source.Images.Get(i);
        EXPECT_NE(a, b);
        EXPECT_EQ(a->Subject, &copy) << "image " << i << " must point to its copied subject";
        EXPECT_EQ(a->No, b->No);
        EXPECT_EQ(a->Desc, b->Desc);
        EXPECT_EQ(a->Remark, b->Remark);
        EXPECT_EQ(a->FileName, b->FileName);
        EXPECT_EQ(a->Total, b->Total);
        EXPECT_EQ(a->CRC, b->CRC);
        EXPECT_EQ(a->Downloaded, b->Downloaded);
    }
}

TEST(WallList, AddCountGet)
{
    TWallCategorys list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    // Add returns the new item's index, or -1 for a null pointer, which is not stored; Get gives
    // nullptr for any index outside 0 to Count() - 1.
    EXPECT_EQ(list.Add(Category(10, "a")), 0);
    EXPECT_EQ(list.Add(Category(20, "b")), 1);
    EXPECT_EQ(list.Add(Category(30, "c")), 2);
    EXPECT_EQ(list.Add(nullptr), -1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(0)->Desc, "a");
    EXPECT_EQ(list.Get(2)->Desc, "c");
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
}

TEST(WallList, LookupsTakeTheFirstMatch)
{
    TWallCategorys categorys;
    categorys.Add(Category(1, "first"));
    categorys.Add(Category(2, "other"));
    categorys.Add(Category(1, "second"));
    ASSERT_NE(categorys.FindById(1), nullptr);
    // With a duplicate Id, the first one added wins; the same holds for subjects and for images
    // found by No.
    EXPECT_EQ(categorys.FindById(1)->Desc, "first");
    EXPECT_EQ(categorys.FindById(3), nullptr);

    TWallSubjects subjects;
    subjects.Add(Subject(5, "first", {1}));
    subjects.Add(Subject(5, "second", {1, 2}));
    ASSERT_NE(subjects.FindById(5), nullptr);
    EXPECT_EQ(subjects.FindById(5)->Desc, "first");

    // The extra image comes after the one that Subject numbered 1, so FindByNo(1) must still
    // return the original.
    TWallImages& images = subjects.Get(1)->Images;
    auto extra = std::make_unique<TWallImage>();
    extra->No = 1;
    extra->Desc = "duplicate";
    images.Add(std::move(extra));
    ASSERT_NE(images.FindByNo(1), nullptr);
    EXPECT_EQ(images.FindByNo(1)->Desc, "图片1");
    EXPECT_EQ(images.FindByNo(9), nullptr);
}

TEST(WallSubjects, FindImage)
{
    TWallSubjects subjects;
    subjects.Add(Subject(100, "a", {1, 2, 3}));
    subjects.Add(Subject(200, "b", {}));
    subjects.Add(Subject(100, "c", {4}));

    const TWallImage* found = subjects.FindImage(100, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->No, 2);
    EXPECT_EQ(found->Subject, subjects.Get(0));

    EXPECT_EQ(subjects.FindImage(300, 1), nullptr) << "no such subject";
    EXPECT_EQ(subjects.FindImage(100, 9), nullptr) << "no such picture";
    EXPECT_EQ(subjects.FindImage(200, 1), nullptr) << "subject without pictures";
    // Only the first subject of an Id is searched.
    EXPECT_EQ(subjects.FindImage(100, 4), nullptr);
}

TEST(WallSubjects, DeleteFreesOnlyAListedSubject)
{
    TWallSubjects subjects;
    subjects.Add(Subject(1, "a", {1}));
    subjects.Add(Subject(2, "b", {1}));
    subjects.Add(Subject(3, "c", {1}));
    TWallSubject outsider;
    outsider.Id = 2;

    // Delete goes by address: a subject outside the list, though it shares Id 2, and a null
    // pointer both leave the list as it was.
    subjects.Delete(&outsider);
    subjects.Delete(nullptr);
    EXPECT_EQ(subjects.Count(), 3);

    // Removing the middle subject keeps the others in order.
    subjects.Delete(subjects.FindById(2));
    ASSERT_EQ(subjects.Count(), 2);
    EXPECT_EQ(subjects.Get(0)->Id, 1);
    EXPECT_EQ(subjects.Get(1)->Id, 3);
}

TEST(WallPapers, FindIsExact)
{
    TWallPapers papers;
    papers.Add(Paper('0', "C:\\Pics", "first"));
    papers.Add(Paper('1', "42"));
    papers.Add(Paper('2', "42"));
    papers.Add(Paper('0', "C:\\Pics", "second"));

    // Find compares type and id as exact text, so a change of case, a trailing backslash or a
    // leading zero all miss.
    ASSERT_NE(papers.Find('0', "C:\\Pics"), nullptr);
    EXPECT_EQ(papers.Find('0', "C:\\Pics")->Name, "first");
    EXPECT_EQ(papers.Find('2', "42"), papers.Get(2));
    EXPECT_EQ(papers.Find('0', "c:\\pics"), nullptr) << "case-sensitive";
    EXPECT_EQ(papers.Find('0', "C:\\Pics\\"), nullptr);
    EXPECT_EQ(papers.Find('1', "042"), nullptr);
    EXPECT_EQ(papers.Find('3', "42"), nullptr);
}

TEST(WallPapers, DeleteAndDeleteAtIgnoreWhatIsNotThere)
{
    TWallPapers papers;
    for (const char* id : {"a", "b", "c", "d"}) papers.Add(Paper('0', id));
    TWallPapers other;
    other.Add(Paper('0', "b"));

    // A pointer owned by another list is not removed here, so other keeps its record; an
    // out-of-range DeleteAt does nothing.
    papers.Delete(other.Get(0));
    papers.Delete(nullptr);
    papers.DeleteAt(-1);
    papers.DeleteAt(4);
    EXPECT_EQ(papers.Count(), 4);
    EXPECT_EQ(other.Count(), 1);

    // DeleteAt(1) removes "b" and leaves a, c, d, so Get(2) is "d", and the two left are "a" and
    // "c".
    papers.DeleteAt(1);
    papers.Delete(papers.Get(2));
    ASSERT_EQ(papers.Count(), 2);
    EXPECT_EQ(papers.Get(0)->Id, "a");
    EXPECT_EQ(papers.Get(1)->Id, "c");
}

TEST(WallFiles, IndexOfIsExact)
{
    TWallFiles files;
    files.Add(File("C:\\a\\1.jpg"));
    files.Add(File("C:\\a\\2.jpg"));
    files.Add(File("C:\\a\\1.jpg"));
    EXPECT_EQ(files.IndexOf("C:\\a\\1.jpg"), 0);
    EXPECT_EQ(files.IndexOf("C:\\a\\2.jpg"), 1);
    // IndexOf compares names exactly and gives the first match, so the repeated 1.jpg is 0; an
    // empty name finds nothing.
    EXPECT_EQ(files.IndexOf("c:\\a\\2.jpg"), -1);
    EXPECT_EQ(files.IndexOf(""), -1);
}

TEST(WallFiles, DetachHandsTheRecordsOver)
{
    TWallFiles fresh;
    fresh.Add(File("1.jpg"));
    fresh.Add(File("2.jpg"));
    const TWallFileInfo* first = fresh.Get(0);

    TWallFiles rotation;
    rotation.Add(File("old.jpg"));
    rotation.Clear();
    // Detach hands over every record and leaves fresh empty, so rotation ends up holding the very
    // same objects; its own earlier record went with Clear.
    for (auto& record : fresh.Detach()) rotation.Add(std::move(record));

    EXPECT_EQ(fresh.Count(), 0);
    ASSERT_EQ(rotation.Count(), 2);
    EXPECT_EQ(rotation.Get(0), first) << "the same record, not a copy";
    EXPECT_EQ(rotation.Get(1)->FileName, "2.jpg");
}

TEST(WallServers, AddBuildsAnEntry)
{
    TWallServers servers;
    // Add builds the entry from an IP and a timeout and returns its index.
    EXPECT_EQ(servers.Add("10.0.0.1", 30), 0);
    EXPECT_EQ(servers.Add("10.0.0.2", 60), 1);
    ASSERT_EQ(servers.Count(), 2);
    EXPECT_EQ(servers.Get(1)->IP, "10.0.0.2");
    EXPECT_EQ(servers.Get(1)->Timeout, 60);
}

TEST(WallSubjects, AssignCopiesDeeplyAndRepointsImages)
{
    TWallSubjects target;
    target.Add(Subject(99, "stale", {1}));

    {
        TWallSubjects source;
        source.Add(Subject(1, "a", {1, 2, 3}));
        source.Add(Subject(2, "empty", {}));
        source.Add(Subject(3, "b", {8}));

        // Assign drops what target held, so Id 99 is gone afterwards. It then copies each subject
        // with its images. When the block ends, source is destroyed, so target must own everything
        // it points to.
        target.Assign(source);
        ASSERT_EQ(target.Count(), 3);
        for (int i = 0; i < 3; ++i) ExpectSameSubject(*target.Get(i), *source.Get(i));
        EXPECT_EQ(target.Get(1)->Images.Count(), 0);

        // Later changes to the source do not reach the copy.
        source.Get(0)->Desc = "changed";
        // Index 16 is the last size; the copy must still read "a-1-16" for it below.
        source.Get(0)->Images.Get(0)->Total.Set(16, "changed");
    }
    // The source is gone; the copy stands on its own.
    EXPECT_EQ(target.FindById(99), nullptr);
    EXPECT_EQ(target.Get(0)->Desc, "a");
    const TWallImage* image = target.FindImage(1, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Total[16], "a-1-16");
    EXPECT_EQ(image->Subject->Desc, "a");
}

TEST(WallSubjects, AssignToItselfKeepsTheList)
{
    TWallSubjects subjects;
    subjects.Add(Subject(1, "a", {1, 2}));
    const TWallSubject* before = subjects.Get(0);
    // Assign from itself must not clear the list before copying: the same subject object and both
    // of its images remain.
    subjects.Assign(subjects);
    ASSERT_EQ(subjects.Count(), 1);
    EXPECT_EQ(subjects.Get(0), before);
    EXPECT_EQ(subjects.Get(0)->Images.Count(), 2);
}

TEST(WallSubject, CopyAssignmentRepointsImages)
{
    auto source = Subject(1, "a", {1, 2});
    TWallSubject copy;
    copy = *source;
    ExpectSameSubject(copy, *source);
    // Self copy assignment keeps both images and their back pointer to copy.
    copy = copy;
    EXPECT_EQ(copy.Images.Count(), 2);
    EXPECT_EQ(copy.Images.Get(1)->Subject, &copy);
}

TEST(MainSetupFiles, AssignCopiesEverything)
{
    TMainSetupFiles source;
    source.Categorys.Add(Category(3, "风景"));
    source.Categorys.Get(0)->Remark = "r";
    source.Categorys.Get(0)->AutoDownload = true;
    source.Subjects.Add(Subject(1, "latest", {1, 2}));
    source.DSubjects.Add(Subject(2, "downloaded", {5}));
    source.Papers.Add(Paper('1', "1", "latest"));
    source.Papers.Add(Paper('0', "D:\\图片", "mine"));
    source.User.FlagA = true;
    source.User.TextB = "b";
    source.User.FlagC = true;
    source.User.TextD = "d";
    source.Paras.Change = true;
    source.Paras.Hour = 1;
    source.Paras.Minute = 2;
    source.Paras.Second = 15;
    source.Paras.Option = "0";
    source.Paras.WallTypes = "1";
    source.Paras.DownloadPath = "D:\\下载";
    source.Paras.PlayMusic = true;
    source.Paras.MusicType = '2';
    source.Paras.MusicFile = "D:\\a.mp3";
    source.Paras.SpecialStyle = true;
    source.Paras.PlayRecycle = true;
    source.Paras.Interval = 3;
    source.Paras.ServerIP = "10.0.0.1";
    auto ad = std::make_unique<TWallAd>();
    ad->Text = "广告";
    ad->URL = "http://example.test/ad";
    source.Ads.Add(std::move(ad));
    source.Ads.Interval = 10000;
    source.DownloadDir = "D:\\图库\\";

    TMainSetupFiles target;
    target.Subjects.Add(Subject(50, "stale", {}));
    target.Papers.Add(Paper('0', "stale"));
    // Assign replaces the target's lists rather than merging into them: the stale subject and
    // paper are gone, and only the source's items remain.
    target.Assign(source);

    ASSERT_EQ(target.Categorys.Count(), 1);
    // A distinct category object shows that the list is copied deeply, not by sharing pointers.
    EXPECT_NE(target.Categorys.Get(0), source.Categorys.Get(0));
    EXPECT_EQ(target.Categorys.Get(0)->Id, 3);
    EXPECT_EQ(target.Categorys.Get(0)->Desc, "风景");
    EXPECT_EQ(target.Categorys.Get(0)->Remark, "r");
    EXPECT_TRUE(target.Categorys.Get(0)->AutoDownload);

    ASSERT_EQ(target.Subjects.Count(), 1);
    ExpectSameSubject(*target.Subjects.Get(0), *source.Subjects.Get(0));
    ASSERT_EQ(target.DSubjects.Count(), 1);
    ExpectSameSubject(*target.DSubjects.Get(0), *source.DSubjects.Get(0));

    ASSERT_EQ(target.Papers.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(target.Papers.Get(i), source.Papers.Get(i));
        EXPECT_EQ(target.Papers.Get(i)->Type, source.Papers.Get(i)->Type);
        EXPECT_EQ(target.Papers.Get(i)->Id, source.Papers.Get(i)->Id);
        EXPECT_EQ(target.Papers.Get(i)->Name, source.Papers.Get(i)->Name);
        EXPECT_EQ(target.Papers.Get(i)->HasSub, source.Papers.Get(i)->HasSub);
    }

    EXPECT_TRUE(target.User.FlagA);
    EXPECT_EQ(target.User.TextB, "b");
    EXPECT_TRUE(target.User.FlagC);
    EXPECT_EQ(target.User.TextD, "d");

    const TWallParas& p = target.Paras;
    EXPECT_TRUE(p.Change);
    EXPECT_EQ(p.Hour, 1);
    EXPECT_EQ(p.Minute, 2);
    EXPECT_EQ(p.Second, 15);
    EXPECT_EQ(p.Option, "0");
    EXPECT_EQ(p.WallTypes, "1");
    EXPECT_EQ(p.DownloadPath, "D:\\下载");
    EXPECT_TRUE(p.PlayMusic);
    EXPECT_EQ(p.MusicType, '2');
    EXPECT_EQ(p.MusicFile, "D:\\a.mp3");
    EXPECT_TRUE(p.SpecialStyle);
    EXPECT_TRUE(p.PlayRecycle);
    EXPECT_EQ(p.Interval, 3);
    EXPECT_EQ(p.ServerIP, "10.0.0.1");

    ASSERT_EQ(target.Ads.Count(), 1);
    EXPECT_EQ(target.Ads.Get(0)->Text, "广告");
    EXPECT_EQ(target.Ads.Get(0)->URL, "http://example.test/ad");
    EXPECT_EQ(target.Ads.Interval, 10000);
    EXPECT_EQ(target.DownloadDir, "D:\\图库\\");

    // An emptied source empties the copy too; nothing stale survives.
    TMainSetupFiles empty;
    // The empty source resets everything, including Paras and the ads period, so Assign copies
    // whole values rather than only the fields that are set.
    target.Assign(empty);
    EXPECT_EQ(target.Subjects.Count(), 0);
    EXPECT_EQ(target.Papers.Count(), 0);
    EXPECT_EQ(target.Ads.Count(), 0);
    EXPECT_EQ(target.Ads.Interval, 0);
    EXPECT_FALSE(target.Paras.Change);
}

// The hand-over swaps the worker's fresh copy with the windows' model: the
// advertisement lines keep their period and the picture store goes along.
TEST(MainSetupFiles, SwapExchangesTheAdsPeriodAndTheStoreWithTheLists)
{
    TMainSetupFiles fresh, view;
    fresh.Subjects.Add(Subject(1, "new", {1}));
    fresh.Ads.Add(std::make_unique<TWallAd>());
    fresh.Ads.Interval = 15;
    fresh.DownloadDir = "D:\\store\\";
    view.Subjects.Add(Subject(2, "old", {}));
    view.Swap(fresh);
    ASSERT_EQ(view.Subjects.Count(), 1);
    EXPECT_EQ(view.Subjects.Get(0)->Id, 1);
    EXPECT_EQ(view.Ads.Count(), 1);
    EXPECT_EQ(view.Ads.Interval, 15);
    EXPECT_EQ(view.DownloadDir, "D:\\store\\");
    // After the swap, fresh holds view's former contents: subject 2, an Interval of 0 and an empty
    // DownloadDir.
    EXPECT_EQ(fresh.Subjects.Get(0)->Id, 2);
    EXPECT_EQ(fresh.Ads.Interval, 0);
    EXPECT_EQ(fresh.DownloadDir, "");
}

} // namespace
