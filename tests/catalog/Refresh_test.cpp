// The catalog manager's start-up, the refresh cycle against the test vendor
// server, the carrying over of the user's choices, the merge into the
// windows' model, and the housekeeping when all downloads have ended. The
// tests play the main thread through the notification sender: it records
// each notification and does what the windows' side does with it.
#include "tests/catalog/CatalogTest.h"

#include "catalog/Planning.h"
#include "catalog/Refresh.h"
#include "core/NameCode.h"
#include "tests/support/RunTool.h"
#include "tests/support/VendorServer.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace {

// Indices into the program's size list; Size fields hold these, and -1 means no size chosen.
const int Size1024 = SizeIndex("1024x768");
const int Size1280 = SizeIndex("1280x1024");

// ---- Test catalogs ---------------------------------------------------------

struct SubjectRow {
    int Id;
    int Category;
    // By default a subject offers one size and has two pictures. A row such as {20, 2,
    // "1280x1024", 2} overrides both.
    std::string SizeList = "1024x768";
    int Images = 2;
};

// One state of the vendor's catalog: the summary's tokens and the lists.
// Every digest it publishes is AbcDigest.
struct Catalog {
    // The summary tokens. Changing one between two catalogs makes a refresh fetch only that list:
    // a new Category token fetches category.xmz alone.
    std::string Category = "c1", File = "f1", LastVer = "l1";
    std::vector<std::pair<int, std::string>> Categories = {{1, "风景"}, {2, "人物"}};
    // Subject 10 is in category 1 and subject 11 in category 2.
    std::vector<SubjectRow> Subjects = {{10, 1}, {11, 2}};
    std::vector<std::string> Programs = {"tessaly.exe"};

    // RefreshCycle compares these three tokens with the applied ones to decide which lists to
    // fetch.
    std::string SummaryXml() const
    {
        return "<Root><Total Category=\"" + Category + "\" File=\"" + File + "\" LastVer=\"" + LastVer +
               "\"/><Server><S IP=\"127.0.0.1\" Timeout=\"30\"/></Server></Root>";
    }
    std::string CategoryXml() const
    {
        std::string xml = "<Root><Category>";
        for (const auto& [id, desc] : Categories) xml += "<C Id=\"" + std::to_string(id) + "\" Desc=\"" + desc + "\"/>";
        return xml + "</Category></Root>";
    }
    std::string FileXml() const
    {
        std::string xml = "<Root><Ad Interval=\"25\"><A Text=\"广告\" URL=\"http://ad.example/\"/></Ad><Subject>";
        for (const SubjectRow& s : Subjects) {
            const std::string id = std::to_string(s.Id);
            // For id 10 this gives Desc "专辑10", preview T10.jpg, LocalPath "\s10\" and WebPath
            // "/w/10/". NewPreview(10) and NewPicture(10, n) name the files under those local
            // folders.
            xml += "<S Id=\"" + id + "\" Category=\"" + std::to_string(s.Category) + "\" Desc=\"专辑" + id +
                   "\" Total=\"" + AbcDigest + "\" SizeList=\"" + s.SizeList + "\" LocalPath=\"\\s" + id +
                   "\\\" FileName=\"T" + id + ".jpg\" WebPath=\"/w/" + id + "/\" Counts=\"" +
                   std::to_string(s.Images) + "\">";
            for (int no = 1; no <= s.Images; ++no) {
                xml += "<I No=\"" + std::to_string(no) + "\" FileName=\"p" + std::to_string(no) + ".jpg\"";
                // Every size slot gets the digest, including sizes the subject's SizeList does not
                // offer.
                for (int size = 0; size < SizeCount; ++size)
                    xml += " Total" + std::to_string(size) + "=\"" + AbcDigest + "\"";
                xml += "/>";
            }
            xml += "</S>";
        }
        return xml + "</Subject></Root>";
    }
    std::string LastVerXml() const
    {
        std::string xml = "<Root><File LastVer=\"9.9\">";
        for (const std::string& name : Programs)
            xml += "<F Id=\"" + EncodeName(name) + "\" Total=\"" + AbcDigest + "\" Totalxyz=\"" + AbcDigest + "\"/>";
        return xml + "</File></Root>";
    }
};

// ---- Fixtures --------------------------------------------------------------

// Plays the main thread: records every notification and, like the windows'
// side, copies the worker's model at start-up and merges after a refresh.
class RefreshBase : public CatalogTest {
protected:
    // The lambda holds the manager by reference, so it must not outlive it. It records the notice
    // first and then acts like the windows' side. On setup loaded it copies the worker's model
    // into view. On catalog changed it asks the worker to merge into view. Last, the test's own
    // hook runs, for instance to raise a terminate flag.
    TNotify Notify(TDownLoadFiles& manager)
    {
        return [this, &manager](const std::string& notice) {
            notices.push_back(notice);
            if (notice == NoticeSetupLoaded) view.Assign(manager.Model);
            if (notice == NoticeCatalogChanged) manager.MergeIntoView(view);
            if (onNotice) onNotice(notice);
        };
    }
    TNotify Notify() { return Notify(files); }

    // What the windows' commands leave in both models: the subject selected
    // for download in a size and put on the wallpaper list.
    void Select(int id, int size)
    {
        // The windows' side and the worker each keep a model, so a choice made by the user is
        // written into both. The '1' entry names the subject by its id, and PapersText shows it as
        // "1:10".
        for (TMainSetupFiles* model : {&view, &files.Model}) {
            TWallSubject* s = model->Subjects.FindById(id);
            ASSERT_NE(s, nullptr) << id;
            s->Marked = true;
            s->InWallList = true;
            s->Size = size;
            AddPaper(model->Papers, '1', std::to_string(id), s->Desc);
        }
    }
    // A category preset for automatic download, in both models.
    void Preset(int id)
    {
        for (TMainSetupFiles* model : {&view, &files.Model}) {
            TWallCategory* c = model->Categorys.FindById(id);
            ASSERT_NE(c, nullptr) << id;
            c->AutoDownload = true;
        }
    }

    // The applied tokens of the kept summary, as the next start reads them.
    std::string KeptTokens()
    {
        TDownLoadFiles reader;
        if (!reader.ReadOldFileTotal(Data(FileTotalOldName))) return "<none>";
        return reader.OldCategoryTotal + " " + reader.OldFileTotal + " " + reader.OldLastVerTotal;
    }
    std::string AppliedTokens() const
    {
        return files.OldCategoryTotal + " " + files.OldFileTotal + " " + files.OldLastVerTotal;
    }

    std::string NewPreview(int id) const
    {
        return DownloadDir + "new\\subject\\s" + std::to_string(id) + "\\T" + std::to_string(id) + ".jpg";
    }
    std::string NewPicture(int id, int no) const
    {
        return DownloadDir + "new\\wallpaper\\s" + std::to_string(id) + "\\p" + std::to_string(no) + ".jpg";
    }

    TMainSetupFiles view;                 // the windows' model
    std::vector<std::string> notices;
    std::function<void(const std::string&)> onNotice;
};

class Refresh : public CatalogServerTest<RefreshBase> {
protected:
    // Puts all four catalog documents on the test server under the names the program fetches.
    void Publish(const Catalog& c)
    {
        Serve(FileTotalName, c.SummaryXml());
        Serve(CategoryName, c.CategoryXml());
        Serve(FileListName, c.FileXml());
        Serve(LastVerName, c.LastVerXml());
    }

    // Start-up and the first refresh of a fresh installation against v1.
    void FirstRun(const Catalog& v1 = {})
    {
        Publish(v1);
        CatalogStartUp(files, Notify(), "");
        ASSERT_TRUE(RefreshCycle(files, Notify()));
        // Empties the request log and the notices, so each test sees only what happens after its
        // own first run.
        NewGets();
        notices.clear();
    }

    // The catalog documents fetched since the last call, in order.
    std::string NewGets()
    {
        // Picks out the GETs below wallfiles/ and returns those after the ones already returned,
        // joined with spaces. After a first run of four fetches and one more cycle, `from` is 4
        // and the result is "filetotal.xmz". The min() keeps `from` within range should the log
        // hold fewer requests than before.
        std::vector<std::string> names;
        const std::string folder = server.Path("wallfiles/");
        for (const VendorRequest& r : server.Log())
            if (r.Method == "GET" && r.Path.compare(0, folder.size(), folder) == 0)
                names.push_back(r.Path.substr(folder.size()));
        const auto from = static_cast<std::ptrdiff_t>(std::min(seen_, names.size()));
        const std::vector<std::string> fresh(names.begin() + from, names.end());
        seen_ = names.size();
        return Joined(fresh);
    }

private:
    // The number of catalog fetches NewGets has already returned.
    size_t seen_ = 0;
};

using RefreshLocal = RefreshBase;

// ---- Start-up --------------------------------------------------------------

TEST_F(Refresh, AFirstRunFetchesEveryListAndMarksNothing)
{
    Publish(Catalog{});
    CatalogStartUp(files, Notify(), "");
    // Start-up alone fetches nothing and queues nothing on a fresh installation. No list has been
    // applied yet, hence the "?" tokens.
    EXPECT_EQ(Joined(notices), "InitMainSetupFiles");
    EXPECT_EQ(QueueText(files.Tasks()), "");
    EXPECT_EQ(NewGets(), "");
    EXPECT_EQ(AppliedTokens(), "? ? ?");

    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz file.xmz lastver.xmz");
    EXPECT_EQ(Joined(notices), "InitMainSetupFiles NewToMainSetupFiles");
    ASSERT_EQ(view.Subjects.Count(), 2);
    ASSERT_EQ(view.Categorys.Count(), 2);
    for (const TMainSetupFiles* model : {&view, &files.Model}) {
        for (const auto& s : model->Subjects) {
            EXPECT_FALSE(s->Marked) << s->Id;
            EXPECT_FALSE(s->InWallList) << s->Id;
            EXPECT_EQ(s->Size, -1) << s->Id;
        }
        EXPECT_EQ(PapersText(model->Papers), "");
    }
    EXPECT_EQ(view.Ads.Interval, 25);
    EXPECT_EQ(view.Ads.Count(), 1);
    // Previews only; then the program files.
    EXPECT_EQ(QueueText(files.Tasks()), "T:10 T:11 F:tessaly.exe");
    EXPECT_TRUE(files.ProgramFilesPending);
    EXPECT_EQ(AppliedTokens(), "c1 f1 l1");
    EXPECT_EQ(KeptTokens(), "c1 f1 l1");
    for (const char* name : {FileTotalName, CategoryName, FileListName, LastVerName})
        EXPECT_TRUE(PathIsFile(Data(name))) << name;
}

TEST_F(Refresh, TheNextStartResumesDownloadsAndProcessesTheSameSummaryOnce)
{
    FirstRun();
    Select(10, Size1024);
    // The flags are set straight in the worker's model and saved, as if preview 10 and picture
    // 10.1 had been downloaded.
    files.Subjects().FindById(10)->Downloaded = true;
    files.Subjects().FindImage(10, 1)->Downloaded = true;
    ASSERT_TRUE(files.SaveSetup());

    TDownLoadFiles next;
    notices.clear();
    // The second argument is a guide file; start-up passes it on as a WebDownload notice after
    // loading the setup.
    CatalogStartUp(next, Notify(next), "C:\\导引\\a.tsl");
    EXPECT_EQ(Joined(notices), "InitMainSetupFiles WebDownload:C:\\导引\\a.tsl");
    ASSERT_EQ(view.Subjects.Count(), 2);
    EXPECT_TRUE(view.Subjects.FindById(10)->Marked);
    // Missing previews, then the missing pictures of selected subjects,
    // then the program files.
    EXPECT_EQ(QueueText(next.Tasks()), "T:11 I:10.2 F:tessaly.exe");
    EXPECT_EQ(next.FileTotalXml, "");

    // The server still offers the summary the data folder holds: it is
    // processed, and since every list is applied nothing else happens.
    EXPECT_TRUE(RefreshCycle(next, Notify(next)));
    EXPECT_EQ(NewGets(), "filetotal.xmz");
    EXPECT_EQ(Joined(notices), "InitMainSetupFiles WebDownload:C:\\导引\\a.tsl");
    // The first cycle still reports work because this run had not processed the summary yet; the
    // second finds the same summary and stops.
    EXPECT_FALSE(RefreshCycle(next, Notify(next)));
}

TEST_F(RefreshLocal, StartUpStopsWhenTheWorkerIsToldToTerminate)
{
    // Only a subject list is stored in the data folder. There is no server here, so everything
    // start-up queues comes from this file.
    ASSERT_TRUE(WriteContainer(Data(FileListName), Catalog{}.FileXml()));
    bool terminating = false;
    // The flag rises at the first notice, so start-up stops before it queues anything.
    onNotice = [&terminating](const std::string&) { terminating = true; };
    CatalogStartUp(files, Notify(), "C:\\a.tsl", [&terminating] { return terminating; });
    EXPECT_EQ(Joined(notices), "InitMainSetupFiles");
    EXPECT_EQ(QueueText(files.Tasks()), "");

    TDownLoadFiles again;
    notices.clear();
    onNotice = nullptr;
    CatalogStartUp(again, Notify(again), "");
    // A second start without a terminate request queues the previews, so the stopped start lost
    // nothing. No program-file list was stored, so no program file is queued.
    EXPECT_EQ(QueueText(again.Tasks()), "T:10 T:11");
}

// ---- Token comparisons -------------------------------------------------------

TEST_F(Refresh, TheSameSummaryTwiceEndsTheCycleAfterTheSummary)
{
    FirstRun();
    const std::string queue = QueueText(files.Tasks());
    EXPECT_FALSE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz");
    EXPECT_EQ(Joined(notices), "");
    EXPECT_EQ(QueueText(files.Tasks()), queue);

    // The same tokens in another text are another summary; nothing changed.
    Serve(FileTotalName, "<Root><Total LastVer=\"l1\" File=\"f1\" Category=\"c1\"/></Root>");
    EXPECT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz");
    EXPECT_EQ(Joined(notices), "");
    EXPECT_EQ(QueueText(files.Tasks()), queue);
}

TEST_F(Refresh, AChangedCategoryTokenFetchesOnlyTheCategoriesAndKeepsThePresets)
{
    FirstRun();
    // The windows' preset, not yet in the worker's model: the merge brings
    // it into the fresh categories.
    view.Categorys.FindById(2)->AutoDownload = true;
    const std::string queue = QueueText(files.Tasks());

    Catalog v2;
    v2.Category = "c2";
    v2.Categories = {{1, "风景"}, {2, "明星"}, {3, "动漫"}};
    Publish(v2);
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz");
    EXPECT_EQ(Joined(notices), "NewToMainSetupFiles");
    // Only the categories changed, so the subject queue is left as it was.
    EXPECT_EQ(QueueText(files.Tasks()), queue);
    for (const TMainSetupFiles* model : {&files.Model, &view}) {
        ASSERT_EQ(model->Categorys.Count(), 3);
        EXPECT_EQ(model->Categorys.FindById(2)->Desc, "明星");
        EXPECT_FALSE(model->Categorys.FindById(1)->AutoDownload);
        EXPECT_TRUE(model->Categorys.FindById(2)->AutoDownload);
        EXPECT_FALSE(model->Categorys.FindById(3)->AutoDownload);
    }
    EXPECT_EQ(AppliedTokens(), "c2 f1 l1");
    EXPECT_EQ(KeptTokens(), "c2 f1 l1");
}

// A category or subject list that cannot be fetched, does not read whole,
// or has lost its section (absent, or present and empty) is not applied:
// the model keeps the previous list with the user's marks, presets and
// wallpaper-list entries, its token is not stored (not even when the
// downloads end, whose pruning keeps the pictures), and the next cycle
// asks for it again.
enum class ListFault {
    CategoriesMissing,
    CategoriesUnreadable,
    CategorySectionAbsent,
    CategorySectionEmpty,
    SubjectListShort,
    SubjectSectionAbsent,
    SubjectSectionEmpty,
};

// The text with the part from `from` to the end of `to` replaced.
std::string ReplacedSection(std::string xml, const std::string& from, const std::string& to,
                            const std::string& with)
{
    const size_t begin = xml.find(from);
    const size_t end = xml.find(to, begin);
    return xml.replace(begin, end + to.size() - begin, with);
}

class RefreshListFaults : public Refresh, public ::testing::WithParamInterface<ListFault> {};

TEST_P(RefreshListFaults, AListNotAppliedLosesNothingAndIsAskedForAgain)
{
    FirstRun();
    Select(10, Size1024);
    Select(11, Size1024);
    Preset(2);
    // A picture of a selected subject on disk; the pruning when downloads end must keep it.
    Put(NewPicture(10, 1));
    Catalog v2;
    v2.Category = "c2";
    v2.File = "f2";
    // A third subject, so a subject list that is read shows three subjects instead of two.
    v2.Subjects.push_back({12, 1});
    Publish(v2);
    switch (GetParam()) {
    case ListFault::CategorySectionAbsent:
        Serve(CategoryName, ReplacedSection(v2.CategoryXml(), "<Category>", "</Category>", ""));
        break;
    case ListFault::CategorySectionEmpty:
        Serve(CategoryName, ReplacedSection(v2.CategoryXml(), "<Category>", "</Category>", "<Category/>"));
        break;
    case ListFault::SubjectSectionAbsent:
        Serve(FileListName, ReplacedSection(v2.FileXml(), "<Subject>", "</Subject>", ""));
        break;
    case ListFault::SubjectSectionEmpty:
        Serve(FileListName, ReplacedSection(v2.FileXml(), "<Subject>", "</Subject>", "<Subject></Subject>"));
        break;
    case ListFault::CategoriesMissing:
        ASSERT_TRUE(server.Fault("wallfiles/category.xmz", "get=404"));
        break;
    case ListFault::CategoriesUnreadable: {
        std::string xml = v2.CategoryXml();
        // "Id=\"2\"" is six characters; the second category's id becomes text that is no number.
        xml.replace(xml.find("Id=\"2\""), 6, "Id=\"two\"");
        Serve(CategoryName, xml);
        break;
    }
    case ListFault::SubjectListShort: {
        // The third subject's category is no number.
        std::string xml = v2.FileXml();
        size_t at = 0;
        // Each pass finds the next subject's " Category=\"" after the last one, so the third pass
        // lands on subject 12. That search text is 11 characters long, so the insert puts "x"
        // before the value, making it "x1".
        for (int n = 0; n < 3; ++n) at = xml.find(" Category=\"", at + 1);
        xml.insert(at + 11, "x");
        Serve(FileListName, xml);
        break;
    }
    }
    // For the category faults the subject list is still read in, so the model shows three
    // subjects. Even so, the applied tokens below stay at v1's.
    const bool subjectsRead = GetParam() != ListFault::SubjectListShort &&
                              GetParam() != ListFault::SubjectSectionAbsent &&
                              GetParam() != ListFault::SubjectSectionEmpty;

    // Returns true because a new summary was processed, even though no list was applied.
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz file.xmz");
    EXPECT_EQ(AppliedTokens(), "c1 f1 l1");
    EXPECT_EQ(KeptTokens(), "c1 f1 l1");
    for (const TMainSetupFiles* model : {&files.Model, &view}) {
        EXPECT_EQ(model->Subjects.Count(), subjectsRead ? 3 : 2);
        EXPECT_EQ(model->Categorys.Count(), 2);
        const TWallCategory* preset = model->Categorys.FindById(2);
        EXPECT_TRUE(preset && preset->AutoDownload);
        for (int id : {10, 11}) {
            const TWallSubject* s = model->Subjects.FindById(id);
            ASSERT_NE(s, nullptr) << id;
            EXPECT_TRUE(s->Marked && s->InWallList) << id;
        }
        EXPECT_EQ(PapersText(model->Papers), "1:10 1:11");
    }

    // The same summary again: the lists are asked for again.
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz file.xmz");
    // The downloads ending do not take the newest summary as applied.
    DownloadsEnded(files, Notify());
    EXPECT_EQ(KeptTokens(), "c1 f1 l1");
    for (int id : {10, 11}) EXPECT_TRUE(files.Model.Subjects.FindById(id)->Marked) << id;
    EXPECT_TRUE(PathIsFile(NewPicture(10, 1)));

    // Mended on the server: applied at the next cycle, the marks intact.
    ASSERT_TRUE(server.Fault("wallfiles/category.xmz", ""));
    Publish(v2);
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(AppliedTokens(), "c2 f2 l1");
    EXPECT_EQ(KeptTokens(), "c2 f2 l1");
    EXPECT_EQ(files.Model.Subjects.Count(), 3);
    for (int id : {10, 11}) EXPECT_TRUE(files.Model.Subjects.FindById(id)->Marked) << id;
    EXPECT_EQ(PapersText(view.Papers), "1:10 1:11");
}

INSTANTIATE_TEST_SUITE_P(Faults, RefreshListFaults,
                         ::testing::Values(ListFault::CategoriesMissing, ListFault::CategoriesUnreadable,
                                           ListFault::CategorySectionAbsent, ListFault::CategorySectionEmpty,
                                           ListFault::SubjectListShort, ListFault::SubjectSectionAbsent,
                                           ListFault::SubjectSectionEmpty),
                         [](const ::testing::TestParamInfo<ListFault>& info) {
                             switch (info.param) {
                             case ListFault::CategoriesMissing: return std::string("CategoriesMissing");
                             case ListFault::CategoriesUnreadable: return std::string("CategoriesUnreadable");
                             case ListFault::CategorySectionAbsent: return std::string("CategorySectionAbsent");
                             case ListFault::CategorySectionEmpty: return std::string("CategorySectionEmpty");
                             case ListFault::SubjectSectionAbsent: return std::string("SubjectSectionAbsent");
                             case ListFault::SubjectSectionEmpty: return std::string("SubjectSectionEmpty");
                             case ListFault::SubjectListShort: break;
                             }
                             return std::string("SubjectListShort");
                         });

TEST_F(Refresh, AnUnreachableProgramFileListCountsAsApplied)
{
    Catalog v1;
    v1.Programs = {"tessaly.exe", "utils.dll"};
    FirstRun(v1);
    EXPECT_EQ(QueueText(files.Tasks()), "T:10 T:11 F:tessaly.exe F:utils.dll");
    ASSERT_EQ(files.LastVers.Count(), 2);
    // The container of utils.dll is on disk, so that entry counts as ready; tessaly.exe's does
    // not.
    Put(ProgramFileContainer(*files.LastVers.Get(1)));   // utils.dll arrived
    files.Tasks().MoveToFront(2);                        // the scheduler puts program files first

    Catalog v2 = v1;
    v2.LastVer = "l2";
    Publish(v2);
    ASSERT_TRUE(server.Fault("wallfiles/lastver.xmz", "get=404"));
    // Cleared here so the expectation below shows the cycle setting it again from the kept list.
    files.ProgramFilesPending = false;
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz lastver.xmz");
    EXPECT_EQ(Joined(notices), "");
    // The previous list stays in force: what is not ready is queued again.
    EXPECT_EQ(QueueText(files.Tasks()), "T:10 T:11 F:tessaly.exe");
    EXPECT_TRUE(files.ProgramFilesPending);
    ASSERT_EQ(files.LastVers.Count(), 2);
    EXPECT_FALSE(files.LastVers.Get(0)->Ready);
    EXPECT_TRUE(files.LastVers.Get(1)->Ready);
    // The unreachable list is taken as applied in memory, yet the stored summary still holds l1.
    EXPECT_EQ(AppliedTokens(), "c1 f1 l2");
    EXPECT_EQ(KeptTokens(), "c1 f1 l1");   // in memory only

    // A later summary with the same program token does not fetch it again.
    Catalog v3 = v2;
    v3.Category = "c3";
    Serve(FileTotalName, v3.SummaryXml());
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz");
    // The category list is applied, and storing that summary also stores l2, so lastver.xmz is not
    // asked for again.
    EXPECT_EQ(KeptTokens(), "c3 f1 l2");
}

// ---- A new subject list --------------------------------------------------------

TEST_F(Refresh, ANewSubjectListKeepsTheUsersChoicesAndSettlesTheFlagsFromTheDisk)
{
    FirstRun();
    Select(10, Size1024);
    Select(11, Size1024);
    // On disk: preview 10, pictures 10.1 and 11.1, and a 11.2 whose bytes do not match the digest.
    Put(NewPreview(10));
    Put(NewPicture(10, 1));
    Put(NewPicture(11, 1));
    Put(NewPicture(11, 2), "not the published picture");

    Catalog v2;
    v2.File = "f2";
    // 11 is now offered in another size only; the user's size stays.
    v2.Subjects = {{10, 1}, {11, 2, "1280x1024"}, {12, 1}};
    Publish(v2);
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz file.xmz");
    EXPECT_EQ(Joined(notices), "NewToMainSetupFiles");

    for (const TMainSetupFiles* model : {&files.Model, &view}) {
        const TWallSubject& s10 = *model->Subjects.FindById(10);
        const TWallSubject& s11 = *model->Subjects.FindById(11);
        const TWallSubject& s12 = *model->Subjects.FindById(12);
        EXPECT_TRUE(s10.Marked && s10.InWallList);
        EXPECT_TRUE(s11.Marked && s11.InWallList);
        EXPECT_EQ(s10.Size, Size1024);
        EXPECT_EQ(s11.Size, Size1024);
        EXPECT_TRUE(s10.Downloaded);
        // Preview T11.jpg is not on disk, so subject 11 is not downloaded.
        EXPECT_FALSE(s11.Downloaded);
        EXPECT_TRUE(s10.Images.Get(0)->Downloaded);
        EXPECT_FALSE(s10.Images.Get(1)->Downloaded);
        EXPECT_TRUE(s11.Images.Get(0)->Downloaded);
        // Picture 11.2 is on disk but does not hash to its digest, so it counts as missing.
        EXPECT_FALSE(s11.Images.Get(1)->Downloaded);
        EXPECT_FALSE(s12.Marked);
        EXPECT_EQ(s12.Size, -1);
        EXPECT_EQ(PapersText(model->Papers), "1:10 1:11");
    }
    // The old list's previews and pictures were dropped and what is
    // missing queued again; the program file was left alone.
    EXPECT_EQ(QueueText(files.Tasks()), "F:tessaly.exe T:11 T:12 I:10.2 I:11.2");
    const TWallHttpTask* picture = files.Tasks().Get(4);
    // The picture is fetched in the user's size, 1024x768, even though the new list offers
    // 1280x1024 only.
    EXPECT_NE(picture->URL.find("/w/11/1024x768/p2.jpg"), std::string::npos) << picture->URL;
    EXPECT_EQ(AppliedTokens(), "c1 f2 l1");
}

TEST_F(Refresh, APresetCategoryMarksANewSubjectAndQueuesItsPicturesInTheSameCycle)
{
    FirstRun();
    Preset(2);
    Catalog v2;
    v2.File = "f2";
    v2.Subjects = {{10, 1}, {11, 2}, {20, 2, "1280x1024", 2}, {21, 1}};
    Publish(v2);
    ASSERT_TRUE(RefreshCycle(files, Notify()));

    // 11 was already known: the preset does not touch it.
    for (const TMainSetupFiles* model : {&files.Model, &view}) {
        const TWallSubject& s20 = *model->Subjects.FindById(20);
        const TWallSubject& s21 = *model->Subjects.FindById(21);
        EXPECT_TRUE(s20.Marked && s20.InWallList);
        // A new subject in a preset category is marked in the size it offers.
        EXPECT_EQ(s20.Size, Size1280);
        EXPECT_FALSE(s21.Marked || s21.InWallList);
        EXPECT_EQ(s21.Size, -1);
        EXPECT_FALSE(model->Subjects.FindById(11)->Marked);
        EXPECT_EQ(PapersText(model->Papers), "1:20");
        EXPECT_EQ(model->Papers.Get(0)->Name, "专辑20");
    }
    // The pictures of the newly marked subject are queued in the same cycle as the previews.
    EXPECT_EQ(QueueText(files.Tasks()), "F:tessaly.exe T:10 T:11 T:20 T:21 I:20.1 I:20.2");
}

TEST_F(Refresh, ASubjectThatLeftTheCatalogLeavesTheWallpaperListAndItsFilesGoWhenDownloadsEnd)
{
    FirstRun();
    Select(11, Size1024);
    for (TMainSetupFiles* model : {&view, &files.Model}) {
        // A '0' entry (a folder) and a '2' entry for 11 stay on the wallpaper list after 11 leaves
        // the catalog; only the '1' entry of 11 goes.
        AddPaper(model->Papers, '0', root.Path() + "mine", "mine");
        AddPaper(model->Papers, '2', "11");
    }
    // Subject 10's preview on disk differs from the catalog's name in
    // letter case only; it is still the same file.
    const std::string preview10 = DownloadDir + "NEW\\Subject\\S10\\t10.JPG";
    // Files of subjects still in the catalog, files outside the new folders, and the container of
    // the listed program file.
    const std::vector<std::string> kept = {
        preview10, NewPicture(10, 1), NewPicture(10, 2),
        DownloadDir + "download\\subject\\s11\\T11.jpg",
        DownloadDir + "download\\wallpaper\\s11\\p1.jpg",
        ReceiveDir + "update\\" + EncodeName("tessaly.exe") + ".xyz",
    };
    // Files of subject 11, which left the catalog, stray files under the new folders, and a
    // container of a program no longer listed.
    const std::vector<std::string> pruned = {
        NewPreview(11), NewPicture(11, 1), NewPicture(11, 2),
        DownloadDir + "new\\wallpaper\\old\\x.jpg",
        DownloadDir + "new\\subject\\stray.jpg",
        ReceiveDir + "update\\" + EncodeName("old.exe") + ".xyz",
    };
    for (const std::string& path : kept) Put(path);
    for (const std::string& path : pruned) Put(path);

    Catalog v2;
    v2.File = "f2";
    v2.Subjects = {{10, 1}};
    Publish(v2);
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(PapersText(view.Papers), "0:" + root.Path() + "mine 2:11");
    EXPECT_EQ(PapersText(files.Papers()), PapersText(view.Papers));
    EXPECT_EQ(view.Subjects.FindById(11), nullptr);
    for (const std::string& path : pruned) EXPECT_TRUE(FileExists(path)) << path;   // not before the end

    DownloadsEnded(files, Notify());
    EXPECT_EQ(Joined(notices), "NewToMainSetupFiles DownloadEnd");
    for (const std::string& path : kept) EXPECT_TRUE(FileExists(path)) << path;
    for (const std::string& path : pruned) EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_TRUE(PathIsFolder(DownloadDir + "new\\wallpaper\\old"));   // folders stay
    EXPECT_EQ(KeptTokens(), "c1 f2 l1");
}

// ---- A catalog made by tessaly-tool --------------------------------------------

class RefreshPublished : public Refresh {
protected:
    // Publishes the albums folder and hands the whole tree to the server.
    void PublishAlbums()
    {
        const std::string tree = root.Path() + "server";
        ASSERT_EQ(RunTool({"publish", albums, tree, "--version", "9.9"}), 0);
        TextList list;
        ListFiles(tree, list, true);
        for (const std::string& file : list) {
            std::string name = file.substr(tree.size() + 1);
            std::replace(name.begin(), name.end(), '\\', '/');
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(file, bytes)) << file;
            ASSERT_TRUE(server.Put(name, bytes)) << name;
        }
    }

    std::string albums = root.Path() + "albums";
};

TEST_F(RefreshPublished, APublishedAlbumInAPresetCategoryIsDownloadedWithTheRightDigests)
{
    ASSERT_EQ(RunTool({"sample", albums, "--albums", "2", "--pictures", "2"}), 0);
    PublishAlbums();
    ASSERT_FALSE(HasFatalFailure());
    CatalogStartUp(files, Notify(), "");
    ASSERT_TRUE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz file.xmz lastver.xmz");
    ASSERT_EQ(view.Subjects.Count(), 2);
    for (const auto& s : view.Subjects) {
        EXPECT_FALSE(s->Marked) << s->Id;
    }
    // The publish tool gave the albums ids 1001 and 1002, and previews are queued newest first.
    EXPECT_EQ(QueueText(files.Tasks()), "T:1002 T:1001");   // newest first

    // The user presets the first album's category; a new album of that
    // category is published.
    const TWallSubject& first = *view.Subjects.FindById(1001);
    Preset(first.Category);
    const std::string added = albums + "\\album03";
    std::string picture;
    ASSERT_TRUE(ReadWholeFile(albums + "\\album01\\01.jpg", picture));
    ASSERT_TRUE(EnsureFolder(added));
    ASSERT_TRUE(WriteWholeFile(added + "\\01.jpg", picture));
    ASSERT_TRUE(WriteWholeFile(added + "\\02.jpg", picture));
    ASSERT_TRUE(WriteWholeFile(added + "\\album.ini",
                               "[Album]\r\nTitle=新专辑\r\nCategory=" + view.Categorys.FindById(first.Category)->Desc + "\r\n"));
    PublishAlbums();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(RefreshCycle(files, Notify()));
    // The category list did not change, so only the subject list is fetched.
    EXPECT_EQ(NewGets(), "filetotal.xmz file.xmz");
    const TWallSubject* fresh = view.Subjects.FindById(1003);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->Marked && fresh->InWallList);
    EXPECT_GE(fresh->Size, 0);
    EXPECT_EQ(PapersText(view.Papers), "1:1003");
    EXPECT_EQ(QueueText(files.Tasks()), "T:1003 T:1002 T:1001 I:1003.1 I:1003.2");

    // What the queue fetches is what the catalog's digests describe.
    for (int i = 0; i < files.Tasks().Count(); ++i) {
        const TWallHttpTask& task = *files.Tasks().Get(i);
        // Fetching every queued task fills the new folders. CheckLatestFiles must then find every
        // file matching its digest.
        EXPECT_TRUE(FetchFile(task.URL, task.LocalFile)) << task.URL;
    }
    files.CheckLatestFiles();
    for (const auto& s : files.Subjects()) {
        EXPECT_TRUE(s->Downloaded) << s->Id;
    }
    for (const auto& image : files.Subjects().FindById(1003)->Images) {
        EXPECT_TRUE(image->Downloaded) << image->No;
    }
    files.Tasks().Clear();
    DownloadsEnded(files, Notify());
    const std::vector<std::string> present = FilesBelow(DownloadDir + "new");
    // Three previews and the two pictures of subject 1003, none of them pruned.
    EXPECT_EQ(present.size(), 5u);
}

// ---- Terminate requests ----------------------------------------------------------

TEST_F(Refresh, ATerminateRequestSkipsTheStepsStillToCome)
{
    Publish(Catalog{});
    CatalogStartUp(files, Notify(), "");
    NewGets();

    // A predicate that is true from the start stops the cycle before the summary is fetched.
    EXPECT_FALSE(RefreshCycle(files, Notify(), [] { return true; }));
    EXPECT_EQ(NewGets(), "");

    // Asked while the windows merge: the program-file list is not fetched.
    bool terminating = false;
    // The flag rises at the merge's notice. The cycle has already applied the first lists, so it
    // returns true, but it stops before the program-file list.
    onNotice = [&terminating](const std::string&) { terminating = true; };
    ASSERT_TRUE(RefreshCycle(files, Notify(), [&terminating] { return terminating; }));
    EXPECT_EQ(NewGets(), "filetotal.xmz category.xmz file.xmz");
    EXPECT_EQ(files.OldLastVerTotal, "?");
    EXPECT_EQ(files.LastVers.Count(), 0);

    // With AppClosing set, the cycle fetches nothing even though a new summary is offered.
    AppClosing = true;
    Serve(FileTotalName, "<Root><Total Category=\"c9\" File=\"f9\" LastVer=\"l9\"/></Root>");
    EXPECT_FALSE(RefreshCycle(files, Notify()));
    EXPECT_EQ(NewGets(), "");
}

// ---- The single operations ------------------------------------------------------

TEST_F(RefreshLocal, RestoreUserChoicesKeepsPictureFlagsOnlyForAnUnchangedSize)
{
    struct Case {
        const char* name;
        int freshSize;       // what the new list's reader chose
        const char* flags;   // Downloaded of the fresh subject's pictures afterwards
    } const cases[] = {
        // Same size: flags copied where the position holds the same No
        // (3 at position 2 is copied as false; 5 at position 1 is no match).
        {"same size", 4, "Y N N"},
        {"other size", 5, "N N N"},
    };
    for (const Case& c : cases) {
        TMainSetupFiles snapshot;
        auto category = std::make_unique<TWallCategory>();
        category->Id = 1;
        category->AutoDownload = true;
        snapshot.Categorys.Add(std::move(category));
        auto old = MakeSubject(7, 3);
        old->Marked = true;
        old->InWallList = true;
        old->Downloaded = true;
        old->Size = 4;
        old->Images.Get(0)->Downloaded = true;
        old->Images.Get(1)->Downloaded = true;
        snapshot.Subjects.Add(std::move(old));
        snapshot.Subjects.Add(MakeSubject(8, 1));   // gone from the new list: nothing to carry
        AddPaper(snapshot.Papers, '1', "7");
        snapshot.Paras.Interval = 33;
        snapshot.User.TextD = "d";

        TDownLoadFiles manager;
        auto fresh = std::make_unique<TWallCategory>();
        fresh->Id = 1;
        manager.Categorys().Add(std::move(fresh));
        auto s = MakeSubject(7, 3);
        s->Size = c.freshSize;
        // The fresh list's second picture has a different No, and its third is flagged as
        // downloaded, so the copy by position is visible in the flags.
        s->Images.Get(1)->No = 5;
        s->Images.Get(2)->Downloaded = true;
        manager.Subjects().Add(std::move(s));
        manager.Subjects().Add(MakeSubject(9, 1));   // new in the list
        // A subject new in the list keeps the reader's size and stays unmarked.
        manager.Subjects().FindById(9)->Size = 2;

        manager.RestoreUserChoices(snapshot);
        const TWallSubject& r = *manager.Subjects().FindById(7);
        std::string flags;
        for (const auto& image : r.Images) {
            if (!flags.empty()) flags += ' ';
            flags += image->Downloaded ? 'Y' : 'N';
        }
        EXPECT_EQ(flags, c.flags) << c.name;
        EXPECT_TRUE(r.Marked && r.InWallList && r.Downloaded) << c.name;
        // The user's size is restored in both cases; only the picture flags depend on it matching.
        EXPECT_EQ(r.Size, 4) << c.name;
        const TWallSubject& n = *manager.Subjects().FindById(9);
        EXPECT_FALSE(n.Marked || n.InWallList || n.Downloaded) << c.name;
        EXPECT_EQ(n.Size, 2) << c.name;
        EXPECT_TRUE(manager.Categorys().FindById(1)->AutoDownload) << c.name;
        EXPECT_EQ(PapersText(manager.Papers()), "1:7") << c.name;
        EXPECT_EQ(manager.Paras().Interval, 33) << c.name;
        EXPECT_EQ(manager.User().TextD, "d") << c.name;
    }
}

TEST_F(RefreshLocal, MergeIntoViewLetsTheWindowsChoicesWinAndTakesTheCatalogFromTheWorker)
{
    // The windows: 5 selected in size 3, 6 gone from the catalog, category
    // 2 preset, a folder and a downloaded subject on the wallpaper list.
    for (int id : {5, 6}) view.Subjects.Add(MakeSubject(id, 1));
    view.Subjects.FindById(5)->Marked = true;
    view.Subjects.FindById(5)->InWallList = true;
    view.Subjects.FindById(5)->Size = 3;
    for (int id : {1, 2, 3}) {
        auto c = std::make_unique<TWallCategory>();
        c->Id = id;
        c->AutoDownload = id == 2;
        view.Categorys.Add(std::move(c));
    }
    AddPaper(view.Papers, '1', "6");
    AddPaper(view.Papers, '0', "C:\\pictures", "pictures");
    AddPaper(view.Papers, '1', "5");
    AddPaper(view.Papers, '2', "6");
    // An entry whose name is no subject id of the catalog.
    AddPaper(view.Papers, '1', "x6");

    // The worker: a fresh list with 5 (its pictures checked), and new
    // subjects 7 (category 2, preset), 8 (category 3) and 9 (no category).
    auto s5 = MakeSubject(5, 1);
    s5->Desc = "新标题";
    s5->Images.Get(0)->Downloaded = true;
    files.Subjects().Add(std::move(s5));
    for (int id : {7, 8, 9}) {
        auto s = MakeSubject(id, 1);
        s->Category = id == 7 ? 2 : id == 8 ? 3 : 4;
        s->Size = 1;
        files.Subjects().Add(std::move(s));
    }
    for (int id : {1, 2, 3}) {
        auto c = std::make_unique<TWallCategory>();
        c->Id = id;
        files.Categorys().Add(std::move(c));
    }
    files.Ads().Interval = 12;
    AddPaper(files.Papers(), '0', "C:\\stale");

    files.MergeIntoView(view);

    // The view's list wins over the worker's stale one. Entries for 6, which left the catalog, and
    // for "x6" are dropped, while the '2' entry for 6 stays. Preset category 2 adds subject 7 at
    // the end.
    EXPECT_EQ(PapersText(view.Papers), "0:C:\\pictures 1:5 2:6 1:7");
    EXPECT_EQ(view.Papers.Get(3)->Name, Numbered("专辑", 7));
    EXPECT_EQ(PapersText(files.Papers()), PapersText(view.Papers));
    for (const TMainSetupFiles* model : {&files.Model, &view}) {
        ASSERT_EQ(model->Subjects.Count(), 4);
        const TWallSubject& r5 = *model->Subjects.FindById(5);
        EXPECT_TRUE(r5.Marked && r5.InWallList);
        // The size and marks come from the windows, while Desc and the picture flags come from the
        // worker's fresh list.
        EXPECT_EQ(r5.Size, 3);
        EXPECT_EQ(r5.Desc, "新标题");
        EXPECT_TRUE(r5.Images.Get(0)->Downloaded);
        const TWallSubject& r7 = *model->Subjects.FindById(7);
        EXPECT_TRUE(r7.Marked && r7.InWallList);
        EXPECT_EQ(r7.Size, 1);
        for (int id : {8, 9}) {
            const TWallSubject& r = *model->Subjects.FindById(id);
            EXPECT_FALSE(r.Marked || r.InWallList) << id;
            // A new subject outside a preset category loses the reader's size and gets -1; subject
            // 9's category 4 is not in the list at all.
            EXPECT_EQ(r.Size, -1) << id;
        }
        EXPECT_TRUE(model->Categorys.FindById(2)->AutoDownload);
        EXPECT_FALSE(model->Categorys.FindById(3)->AutoDownload);
    }
    EXPECT_EQ(view.Ads.Interval, 12);
}

TEST_F(RefreshLocal, CheckLatestFilesStopsWhenTheProgramClosesOrTheWorkerTerminates)
{
    // Two subjects, each with a preview and a size-0 picture on disk matching AbcDigest. Setting
    // Size to 0 makes the check use digest slot 0.
    const auto setUp = [this] {
        files.Subjects().Clear();
        for (int id : {1, 2}) {
            auto s = MakeSubject(id, 1);
            s->Total = AbcDigest;
            s->Size = 0;
            s->Images.Get(0)->Total.Set(0, AbcDigest);
            Put(SubjectFileNew(*s));
            Put(ImageFileNew(*s->Images.Get(0)));
            files.Subjects().Add(std::move(s));
        }
    };
    const auto flags = [this] {
        std::string text;
        for (const auto& s : files.Subjects()) {
            text += s->Downloaded ? 'Y' : 'N';
            text += s->Images.Get(0)->Downloaded ? 'Y' : 'N';
        }
        return text;
    };

    setUp();
    files.CheckLatestFiles();
    EXPECT_EQ(flags(), "YYYY");

    setUp();
    int asked = 0;
    // The predicate answers false twice and then true: the first subject is checked in full, the
    // second not at all.
    files.CheckLatestFiles([&asked] { return ++asked > 2; });   // after the first subject
    EXPECT_EQ(flags(), "YYNN");

    setUp();
    // With AppClosing set, no file is checked, so every flag stays false.
    AppClosing = true;
    files.CheckLatestFiles();
    EXPECT_EQ(flags(), "NNNN");
}

TEST_F(RefreshLocal, AnEndWithoutAProcessedSummaryKeepsTheOldCopy)
{
    ASSERT_TRUE(WriteContainer(Data(FileTotalOldName), "<Root><Total Category=\"a\" File=\"b\" LastVer=\"c\"/></Root>"));
    // No summary was processed in this run, so the kept summary is left as it was.
    DownloadsEnded(files, Notify());
    EXPECT_EQ(Joined(notices), "DownloadEnd");
    EXPECT_EQ(KeptTokens(), "a b c");
}

} // namespace
