// Download planning: task kinds, keys and order, re-planning and deleting
// a subject, the presence checks, and names that would leave the store.
#include "tests/catalog/CatalogTest.h"

#include "catalog/Planning.h"
#include "catalog/StorePaths.h"
#include "core/md5.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// MD5 of no input.
const std::string EmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// The full path the system makes of a path with "..".
std::string Resolved(const std::string& path)
{
    // The buffer holds twice MAX_PATH wide characters; GetFullPathNameW returns 0 on failure, the
    // length without the terminator on success, or the needed size when the buffer is too small.
    wchar_t full[MAX_PATH * 2];
    const DWORD n = ::GetFullPathNameW(GbkToWide(path).c_str(), MAX_PATH * 2, full, nullptr);
    // Both failure and a too-small buffer give an empty string, so a caller comparing the result
    // with a real path gets a mismatch rather than truncated text.
    return n && n < MAX_PATH * 2 ? WideToGbk(std::wstring(full, n)) : std::string();
}

// The fixture works on the shared `files` object from CatalogTest; each helper adds to one of its
// lists and hands back the stored entry, so tests change the record the planner will see.
class Planning : public CatalogTest {
protected:
    // The reference points into the latest list and is only good until that list is cleared, which
    // is why row loops clear and re-add before taking new references.
    TWallSubject& AddLatest(int id, int images)
    {
        files.Subjects().Add(MakeSubject(id, images));
        return *files.Subjects().FindById(id);
    }
    TWallSubject& AddDownloaded(int id, int images)
    {
        files.DSubjects().Add(MakeSubject(id, images));
        return *files.DSubjects().FindById(id);
    }
    // The leading :: reaches the free AddPaper, which the member of the same name would otherwise
    // hide.
    void AddPaper(char type, const std::string& id) { ::AddPaper(files.Papers(), type, id); }
    std::string PapersText() const { return ::PapersText(files.Model.Papers); }
    TWallHttpTaskes& Tasks() { return files.Tasks(); }
};

// ---- Keys -----------------------------------------------------------------

TEST(PlanningKeys, SubjectAndPictureNumbersOfAKey)
{
    // Each row gives a key and, for its subject part and its picture part, whether parsing should
    // succeed and the number it should yield.
    struct Row {
        const char* key;
        bool hasSubject;
        int subject;
        bool hasImage;
        int image;
    };
    // Traces: "5.1.2" keeps subject 5 but loses its picture number; ".5" and "5x.1" fail the
    // subject yet still give picture 5 and 1; a leading space fails both; "05.3" accepts the
    // leading zero; the eleven-digit key fails, as it overflows int.
    const Row rows[] = {
        {"5", true, 5, false, 0},           {"5.1", true, 5, true, 1},
        {"51.1", true, 51, true, 1},        {"51", true, 51, false, 0},
        {"5.12", true, 5, true, 12},        {"5.", true, 5, false, 0},
        {"05.3", true, 5, true, 3},         {".5", false, 0, true, 5},
        {"", false, 0, false, 0},           {"5x.1", false, 0, true, 1},
        {" 5", false, 0, false, 0},         {"5.1.2", true, 5, false, 0},
        {"tessaly.exe", false, 0, false, 0}, {"99999999999", false, 0, false, 0},
    };
    for (const Row& row : rows) {
        // Outputs start at -7 and are only compared when the row expects success, so what a failed
        // parse leaves behind is not pinned.
        int subject = -7, image = -7;
        EXPECT_EQ(KeySubjectId(row.key, subject), row.hasSubject) << row.key;
        if (row.hasSubject) {
            EXPECT_EQ(subject, row.subject) << row.key;
        }
        EXPECT_EQ(KeyImageNo(row.key, image), row.hasImage) << row.key;
        if (row.hasImage) {
            EXPECT_EQ(image, row.image) << row.key;
        }
    }
}

// ---- Tasks of each kind -------------------------------------------------

TEST_F(Planning, EachKindGetsItsKeyAddressAndLocalFile)
{
    // Subject 5 in the latest list and subject 7 in the downloaded list, both marked, give one
    // task of every kind in a single queue.
    TWallSubject& latest = AddLatest(5, 2);
    latest.Marked = true;
    latest.Size = 5;   // 1280x1024
    TWallSubject& downloaded = AddDownloaded(7, 1);
    downloaded.Marked = true;
    downloaded.Size = 0;
    // The reference is taken before ownership moves into LastVers; moving the unique_ptr leaves
    // the object in place, so the reference stays usable.
    auto program = std::make_unique<TWallLastVer>();
    program->FileName = "tessaly.exe";
    program->URL = "http://wall.example/wallfiles/lastver/x.xyz";
    const TWallLastVer& entry = *program;
    files.LastVers.Add(std::move(program));

    // The call order fixes the queue order the table below expects: latest previews, latest
    // pictures, the downloaded re-plan, then program files.
    QueueLatestPreviews(files);
    QueueLatestImages(files);
    ReplanSubject(files, TPlanList::DSubjects, 7);
    QueueProgramFiles(files);

    const TWallImage& i51 = *latest.Images.Get(0);
    const TWallImage& i71 = *downloaded.Images.Get(0);
    struct Expected {
        const char* kind;
        const char* key;
        std::string url, local;
    };
    const Expected expected[] = {
        {"T", "5", SubjectFileUrl(latest), SubjectFileNew(latest)},
        {"I", "5.1", "http://wall.example/w/5/1280x1024/p1.jpg", ImageFileNew(i51)},
        {"I", "5.2", "http://wall.example/w/5/1280x1024/p2.jpg", ImageFileNew(*latest.Images.Get(1))},
        {"DS", "7", SubjectFileUrl(downloaded), SubjectFileDownload(downloaded)},
        {"DI", "7.1", "http://wall.example/w/7/1024x768/p1.jpg", ImageFileDownload(i71)},
        {"F", "tessaly.exe", entry.URL, ProgramFileContainer(entry)},
    };
    // ASSERT stops the test before the loop could index past the table; the queue text is printed
    // on failure.
    ASSERT_EQ(Tasks().Count(), static_cast<int>(std::size(expected))) << QueueText(Tasks());
    for (int i = 0; i < Tasks().Count(); ++i) {
        const TWallHttpTask& task = *Tasks().Get(i);
        EXPECT_EQ(task.Kind, expected[i].kind);
        EXPECT_EQ(task.Key, expected[i].key);
        EXPECT_EQ(task.URL, expected[i].url);
        EXPECT_EQ(task.LocalFile, expected[i].local);
        // Every freshly planned task starts with an empty state and no tries.
        EXPECT_EQ(task.State, "");
        EXPECT_EQ(task.TryCounts, 0);
    }
    // Pins the store layout: previews as t<id>.jpg under new\subject\s<id>, downloaded pictures as
    // p<n>.jpg under download\wallpaper\s<id>.
    EXPECT_EQ(SubjectFileNew(latest), DownloadDir + "new\\subject\\s5\\t5.jpg");
    EXPECT_EQ(ImageFileDownload(i71), DownloadDir + "download\\wallpaper\\s7\\p1.jpg");
}

// ---- Start-up planning ---------------------------------------------------

TEST_F(Planning, LatestPreviewsAndPicturesAreQueuedWhenMissing)
{
    struct Subject {
        int id;
        bool downloaded, marked;
        int size;
        const char* imagesDownloaded;   // one 'Y'/'N' per image
    };
    struct Row {
        const char* name;
        std::vector<Subject> subjects;
        const char* previews;
        const char* images;
    };
    // Previews depend only on Downloaded, pictures only on Marked with a Size of 0 or more. Trace
    // of the list-order row: 12 gives T:12 and both pictures, 10 is downloaded and unmarked so
    // gives nothing, 11 gives T:11 and only picture 2, since picture 1 is 'Y'.
    const Row rows[] = {
        {"not marked: preview only", {{10, false, false, 0, "NNN"}}, "T:10", ""},
        {"marked without a size: preview only", {{10, false, true, -1, "NNN"}}, "T:10", ""},
        {"marked: every missing picture in order",
         {{10, true, true, 0, "NYN"}},
         "",
         "I:10.1 I:10.3"},
        {"subjects in list order",
         {{12, false, true, 3, "NN"}, {10, true, false, 0, "NN"}, {11, false, true, 16, "YN"}},
         "T:12 T:11",
         "I:12.1 I:12.2 I:11.2"},
        {"everything present", {{10, true, true, 0, "YYY"}}, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        files.Subjects().Clear();
        Tasks().Clear();
        for (const Subject& s : row.subjects) {
            // The image count comes from the length of the Y/N string.
            TWallSubject& subject = AddLatest(s.id, static_cast<int>(strlen(s.imagesDownloaded)));
            subject.Downloaded = s.downloaded;
            subject.Marked = s.marked;
            subject.Size = s.size;
            for (int i = 0; i < subject.Images.Count(); ++i)
                subject.Images.Get(i)->Downloaded = s.imagesDownloaded[i] == 'Y';
        }
        // A program-file task is already queued, so the check proves previews are appended after
        // existing tasks and do not replace them.
        Enqueue(Tasks(), "F:tessaly.exe");
        QueueLatestPreviews(files);
        // The ternary keeps a trailing space out of the expected text when no preview is queued.
        EXPECT_EQ(QueueText(Tasks()), row.previews[0] ? std::string("F:tessaly.exe ") + row.previews : "F:tessaly.exe");
        // Clearing between the two calls lets the picture step's output be compared on its own.
        Tasks().Clear();
        QueueLatestImages(files);
        EXPECT_EQ(QueueText(Tasks()), row.images);
    }
}

TEST_F(Planning, ProgramFilesThatAreNotReadyAreQueuedAndMarkedPending)
{
    struct Row {
        const char* ready;   // one 'Y'/'N' per entry
        bool pendingBefore;
        const char* queue;
        bool pending;
    };
    // Entries not Ready are queued in list order; the pending flag ends true when something was
    // queued and false otherwise, overwriting a true left from before, as the "YY" and empty rows
    // show.
    const Row rows[] = {
        {"NYN", false, "F:f0.exe F:f2.dll", true},
        {"YY", true, "", false},
        {"", true, "", false},
        {"N", false, "F:f0.exe", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ready);
        files.LastVers.Clear();
        Tasks().Clear();
        for (int i = 0; row.ready[i]; ++i) {
            auto entry = std::make_unique<TWallLastVer>();
            // The third entry gets ".dll", so the first row's queue mixes both extensions.
            entry->FileName = Numbered("f", i, i == 2 ? ".dll" : ".exe");
            entry->Ready = row.ready[i] == 'Y';
            files.LastVers.Add(std::move(entry));
        }
        files.ProgramFilesPending = row.pendingBefore;
        QueueProgramFiles(files);
        EXPECT_EQ(QueueText(Tasks()), row.queue);
        EXPECT_EQ(files.ProgramFilesPending, row.pending);
    }
}

TEST_F(Planning, LoopsStopWhenTheProgramCloses)
{
    TWallSubject& subject = AddLatest(10, 3);
    subject.Marked = true;
    subject.Size = 0;
    // The flag is set before any planning call, so every call below runs with it set.
    AppClosing = true;
    QueueLatestPreviews(files);
    QueueLatestImages(files);
    ReplanSubject(files, TPlanList::Subjects, 10);
    EXPECT_EQ(QueueText(Tasks()), "T:10");   // the re-plan's own preview task; its picture loop stopped
}

// ---- Re-planning ------------------------------------------------------------

TEST_F(Planning, ReplanningSubject5LeavesSubject51AndProgramFilesAlone)
{
    struct Row {
        const char* name;
        TPlanList list;
        int id;
        const char* before;
        bool previewPresent, marked;
        int size;
        const char* after;
    };
    // A re-plan drops the subject's tasks of its list's two kinds whose key is the id or "id.n",
    // keeps all others, then appends a fresh preview and missing pictures. Trace of the first row:
    // I:5.1 I:5.2 T:5 go, I:51.1 and F:tessaly.exe stay, then T:5 I:5.1 I:5.3 follow, picture 2
    // being present. F:5 survives in another row because its kind differs.
    const Row rows[] = {
        {"latest, preview and two pictures missing", TPlanList::Subjects, 5,
         "I:5.1 I:5.2 T:5 I:51.1 F:tessaly.exe", false, true, 0,
         "I:51.1 F:tessaly.exe T:5 I:5.1 I:5.3"},
        {"latest, preview present, not marked", TPlanList::Subjects, 5,
         "I:5.1 I:5.2 T:5 I:51.1 F:tessaly.exe", true, false, 0, "I:51.1 F:tessaly.exe"},
        {"latest, marked without a size", TPlanList::Subjects, 5, "I:5.2 T:51 F:5", false, true, -1,
         "T:51 F:5 T:5"},
        {"downloaded: only its own kinds are examined", TPlanList::DSubjects, 5,
         "DI:5.1 T:5 DS:5 DI:51.1 I:5.2 F:5 DS:50 DI:x.1", false, true, 0,
         "T:5 DI:51.1 I:5.2 F:5 DS:50 DI:x.1 DS:5 DI:5.1 DI:5.3"},
        {"a subject no longer in the list", TPlanList::Subjects, 6, "I:5.1 T:6 I:6.1", false, true, 0,
         "I:5.1 T:6 I:6.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both lists get the same subjects 5 and 51, so only the list argument decides which task
        // kinds are touched.
        for (TWallSubjects* list : {&files.Subjects(), &files.DSubjects()}) {
            list->Clear();
            for (int id : {5, 51}) {
                list->Add(MakeSubject(id, 3));
                TWallSubject& s = *list->FindById(id);
                s.Downloaded = row.previewPresent;
                s.Marked = row.marked;
                s.Size = row.size;
                // The second picture of each subject counts as present, so no re-plan queues
                // "id.2".
                s.Images.Get(1)->Downloaded = true;
            }
        }
        Tasks().Clear();
        Enqueue(Tasks(), row.before);
        ReplanSubject(files, row.list, row.id);
        EXPECT_EQ(QueueText(Tasks()), row.after);
    }
}

// The first planning runs at size 0; the re-plan after moving to size 5 must replace that task,
// not keep its old address.
TEST_F(Planning, AReplanAddressesPicturesInTheSizeChosenNow)
{
    TWallSubject& s = AddLatest(5, 1);
    s.Marked = true;
    s.Size = 0;
    QueueLatestImages(files);
    s.Size = 5;
    ReplanSubject(files, TPlanList::Subjects, 5);
    // ASSERT guards the Get(1) below; the re-plan also queues T:5, so the preview counts as
    // missing here.
    ASSERT_EQ(QueueText(Tasks()), "T:5 I:5.1");
    EXPECT_EQ(Tasks().Get(1)->URL, "http://wall.example/w/5/1280x1024/p1.jpg");
    // The local file has no size in it, only the address changes with size.
    EXPECT_EQ(Tasks().Get(1)->LocalFile, DownloadDir + "new\\wallpaper\\s5\\p1.jpg");
}

// ---- Deleting a downloaded subject ---------------------------------------

TEST_F(Planning, DeletingADownloadedSubjectRemovesItsTasksFilesFoldersAndEntry)
{
    struct Row {
        const char* name;
        int id;
        bool inWallList, filesOnDisk, strayFile;
        const char* queue;
        const char* papers;
        const char* dsubjects;
    };
    // Deleting removes only DS and DI tasks whose key is 7 or "7.n" (T:7, I:7.1 and DS:70 stay),
    // drops the entry, and removes the type '2' paper for 7 only when the subject is on the
    // wallpaper list.
    const Row rows[] = {
        {"subject 7 with its files", 7, true, true, false, "F:tessaly.exe T:7 DS:70 DI:70.1 I:7.1",
         "1:7 2:70 0:D:\\pics\\", "70"},
        {"files already gone", 7, true, false, false, "F:tessaly.exe T:7 DS:70 DI:70.1 I:7.1",
         "1:7 2:70 0:D:\\pics\\", "70"},
        {"not on the wallpaper list: the entry is not looked for", 7, false, true, false,
         "F:tessaly.exe T:7 DS:70 DI:70.1 I:7.1", "2:7 1:7 2:70 0:D:\\pics\\", "70"},
        {"a foreign file keeps the picture folder", 7, true, true, true,
         "F:tessaly.exe T:7 DS:70 DI:70.1 I:7.1", "1:7 2:70 0:D:\\pics\\", "70"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        files.DSubjects().Clear();
        files.Papers().Clear();
        Tasks().Clear();
        // Wiping the store and both saved documents first means the reread at the end shows only
        // what this delete wrote.
        RemoveFolder(DownloadDir);
        ::DeleteFileW(GbkToWide(Data(SetupFileName)).c_str());
        ::DeleteFileW(GbkToWide(Data(DownloadFileName)).c_str());

        TWallSubject& s7 = AddDownloaded(7, 3);
        s7.InWallList = row.inWallList;
        s7.Size = 0;
        TWallSubject& s70 = AddDownloaded(70, 1);
        s70.InWallList = true;
        s70.Size = 0;
        AddPaper('2', "7");
        AddPaper('1', "7");
        AddPaper('2', "70");
        AddPaper('0', "D:\\pics\\");
        Enqueue(Tasks(), "DS:7 F:tessaly.exe DI:7.1 T:7 DS:70 DI:7.3 DI:70.1 I:7.1 DI:7.2");

        const std::string preview7 = SubjectFileDownload(s7);
        std::vector<std::string> pictures7;
        for (const auto& image : s7.Images) pictures7.push_back(ImageFileDownload(*image));
        const std::string preview70 = SubjectFileDownload(s70);
        const std::string picture70 = ImageFileDownload(*s70.Images.Get(0));
        // A file the subject does not list; when present, its picture folder must survive while
        // the listed files go.
        const std::string stray = DownloadDir + "download\\wallpaper\\s7\\mine.jpg";
        if (row.filesOnDisk) {
            Put(preview7);
            for (const std::string& p : pictures7) Put(p);
        }
        if (row.strayFile) Put(stray);
        // Subject 70's files are always written, so a delete matching on the prefix "7" would show
        // up as their loss.
        Put(preview70);
        Put(picture70);

        DeleteDownloadedSubject(files, row.id);

        EXPECT_EQ(QueueText(Tasks()), row.queue);
        EXPECT_EQ(PapersText(), row.papers);
        // The entry goes in every row, even when its files were already missing.
        EXPECT_EQ(files.DSubjects().FindById(7), nullptr);
        EXPECT_FALSE(PathIsFile(preview7));
        for (const std::string& p : pictures7) EXPECT_FALSE(PathIsFile(p)) << p;
        // The preview folder goes in every row, since the stray file only ever sits in the picture
        // folder.
        EXPECT_FALSE(PathIsFolder(DownloadDir + "download\\subject\\s7"));
        EXPECT_EQ(PathIsFolder(DownloadDir + "download\\wallpaper\\s7"), row.strayFile);
        EXPECT_EQ(PathIsFile(stray), row.strayFile);
        EXPECT_TRUE(PathIsFile(preview70));
        EXPECT_TRUE(PathIsFile(picture70));

        // Both documents were written and say the same.
        TDownLoadFiles reread;
        // Rereading from disk confirms the list was saved; the ids are joined with no separator,
        // so "70" means subject 70 alone.
        ASSERT_TRUE(reread.ReadDownloadList(Data(DownloadFileName)));
        std::string ids;
        for (const auto& s : reread.DSubjects()) ids += std::to_string(s->Id);
        EXPECT_EQ(ids, row.dsubjects);
        // The papers are rebuilt in the same space-separated "type:id" form PapersText gives, so
        // one expected string checks memory and disk.
        ASSERT_TRUE(reread.ReadSetup(Data(SetupFileName)));
        std::string papers;
        for (const auto& p : reread.Papers()) {
            if (!papers.empty()) papers += ' ';
            papers += p->Type;
            papers += ':';
            papers += p->Id;
        }
        EXPECT_EQ(papers, row.papers);
    }
}

TEST_F(Planning, DeletingNeverRemovesTheStoreFolders)
{
    // A LocalPath of "\\" puts the files straight into the subject and
    // wallpaper folders, an empty one even beside them; whichever folder
    // they leave empty is the store's own and must stay.
    const std::string R = DownloadDir;
    // Each row pairs a LocalPath with the preview path it yields; with "" the folder name and
    // t7.jpg run together.
    const std::pair<std::string, std::string> rows[] = {
        {"\\", R + "download\\subject\\t7.jpg"},
        {"", R + "download\\subjectt7.jpg"},
    };
    for (const auto& [localPath, expectedPreview] : rows) {
        SCOPED_TRACE(localPath);
        RemoveFolder(DownloadDir);
        files.DSubjects().Clear();
        TWallSubject& s = AddDownloaded(7, 1);
        s.LocalPath = localPath;
        const std::string preview = SubjectFileDownload(s);
        const std::string picture = ImageFileDownload(*s.Images.Get(0));
        ASSERT_EQ(preview, expectedPreview);
        Put(preview);
        Put(picture);
        // Only store folders that exist before the delete are recorded, and each of those must
        // still exist after it.
        TextList folders;
        for (const std::string& f : {R + "download", R + "download\\subject", R + "download\\wallpaper"})
            if (PathIsFolder(f)) folders.push_back(f);

        DeleteDownloadedSubject(files, 7);

        EXPECT_FALSE(PathIsFile(preview));
        EXPECT_FALSE(PathIsFile(picture));
        for (const std::string& f : folders) EXPECT_TRUE(PathIsFolder(f)) << f;
    }
}

TEST_F(Planning, DeletingAnUnknownSubjectChangesAndSavesNothing)
{
    AddDownloaded(70, 1);
    AddPaper('2', "7");
    Enqueue(Tasks(), "DS:7 DI:7.1");
    DeleteDownloadedSubject(files, 7);
    EXPECT_EQ(QueueText(Tasks()), "DS:7 DI:7.1");
    EXPECT_EQ(PapersText(), "2:7");
    EXPECT_EQ(files.DSubjects().Count(), 1);
    // Neither saved document may exist afterwards, so a delete that finds nothing must not save.
    EXPECT_FALSE(PathIsFile(Data(SetupFileName)));
    EXPECT_FALSE(PathIsFile(Data(DownloadFileName)));
}

// ---- Presence checks --------------------------------------------------------

TEST_F(Planning, PresenceChecksCompareTheDigestOfTheFileOnDisk)
{
    enum What { Preview, Picture };
    struct Row {
        const char* name;
        What what;
        const char* folderOnDisk;   // nullptr: no file
        const char* content;
        const char* checkedFolder;
        int size;
        std::string total;          // Total of the subject, or Total[size] of the image
        bool present;
    };
    const std::string upper = "900150983CD24FB0D6963F7D28E17F72";
    // Present means a file in the checked folder whose digest text equals the expected one
    // exactly; an upper-case digest fails and an empty file matches EmptyDigest. A picture is
    // judged by Total at the subject's Size, so -1 and 17 both fail, while 16 passes.
    const Row rows[] = {
        {"preview present", Preview, "download", "abc", "download", 0, AbcDigest, true},
        {"preview in the other folder", Preview, "download", "abc", "new", 0, AbcDigest, false},
        {"preview missing", Preview, nullptr, "", "new", 0, EmptyDigest, false},
        {"preview with another digest", Preview, "new", "abd", "new", 0, AbcDigest, false},
        {"upper-case digest", Preview, "new", "abc", "new", 0, upper, false},
        {"empty preview file", Preview, "new", "", "new", 0, EmptyDigest, true},
        {"picture present", Picture, "new", "abc", "new", 0, AbcDigest, true},
        {"picture in the chosen size", Picture, "download", "abc", "download", 16, AbcDigest, true},
        {"picture missing", Picture, nullptr, "", "download", 0, EmptyDigest, false},
        {"picture with another digest", Picture, "new", "abd", "new", 3, AbcDigest, false},
        {"no size chosen", Picture, "new", "abc", "new", -1, AbcDigest, false},
        {"size beyond the table", Picture, "new", "abc", "new", 17, AbcDigest, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RemoveFolder(DownloadDir);
        // The picture check reads the size from the subject the image belongs to, so setting the
        // subject's Size is enough to pick the digest.
        auto subject = MakeSubject(9, 1);
        subject->Size = row.size;
        TWallImage& image = *subject->Images.Get(0);
        // Every other size and the preview carry the digest of the content,
        // so only the one that should be compared decides.
        for (size_t i = 0; i < image.Total.size(); ++i) image.Total.Set(i, AbcDigest);
        subject->Total = AbcDigest;
        if (row.what == Preview) subject->Total = row.total;
        else if (row.size >= 0 && row.size < SizeCount) image.Total.Set(static_cast<size_t>(row.size), row.total);
        if (row.folderOnDisk) {
            // The file goes in one folder and the check looks in another, so rows whose folders
            // differ show only the named folder counts.
            Put(row.what == Preview ? SubjectFile(*subject, row.folderOnDisk) : ImageFile(image, row.folderOnDisk),
                row.content);
        }
        const bool present = row.what == Preview ? SubjectFilePresent(*subject, row.checkedFolder)
                                                 : ImageFilePresent(image, row.checkedFolder);
        EXPECT_EQ(present, row.present);
    }
}

// One file, two sizes: the size 0 digest matches its content, the size 5 digest does not, so only
// Size changes the answer.
TEST_F(Planning, ImagePresenceUsesTheDigestOfTheChosenSize)
{
    auto subject = MakeSubject(9, 1);
    TWallImage& image = *subject->Images.Get(0);
    image.Total.Set(0, AbcDigest);
    image.Total.Set(5, EmptyDigest);
    Put(ImageFileNew(image), "abc");
    subject->Size = 0;
    EXPECT_TRUE(ImageFilePresent(image, NewFolder));
    subject->Size = 5;
    EXPECT_FALSE(ImageFilePresent(image, NewFolder));
}

TEST_F(Planning, CheckingADownloadedSubjectSetsEveryFlagFromTheDisk)
{
    TWallSubject& s = AddDownloaded(9, 4);
    s.Size = 2;
    s.Total = AbcDigest;
    // Size 2 makes Total[2] the digest each picture is compared with.
    for (const auto& image : s.Images) image->Total.Set(2, AbcDigest);
    // Flags that disagree with the disk in both directions.
    s.Downloaded = false;
    const char* flags = "YNYN";
    const char* onDisk = "NYYx";   // 'x': a file with another digest
    // Trace: picture 1 is flagged Y with no file so turns N, 2 has a good file so turns Y, 3 stays
    // Y, 4 has a wrong digest so turns N, giving "NYYN" and a count of 2.
    for (int i = 0; i < 4; ++i) {
        TWallImage& image = *s.Images.Get(i);
        image.Downloaded = flags[i] == 'Y';
        if (onDisk[i] == 'Y') Put(ImageFileDownload(image), "abc");
        if (onDisk[i] == 'x') Put(ImageFileDownload(image), "xyz");
        Put(ImageFileNew(image), "abc");   // the latest folder does not count
    }
    Put(SubjectFileDownload(s), "abc");

    CheckDownloadedSubject(s);

    EXPECT_TRUE(s.Downloaded);
    std::string got;
    for (const auto& image : s.Images) got += image->Downloaded ? 'Y' : 'N';
    EXPECT_EQ(got, "NYYN");
    EXPECT_EQ(DownloadedImageCount(s), 2);

    // With the download folder gone, every flag turns false, though the copies in the new folder
    // remain.
    RemoveFolder(DownloadDir + "download");
    CheckDownloadedSubject(s);
    EXPECT_FALSE(s.Downloaded);
    EXPECT_EQ(DownloadedImageCount(s), 0);
}

// ---- Names that would leave the store -------------------------------------

TEST(StorePaths, OnlyNamesThatStayInsideTheStoreAreSafe)
{
    const std::pair<std::string, bool> rows[] = {
        {"\\s5\\t5.jpg", true},
        {"\\2011\\风景\\t.jpg", true},
        {"t.jpg", true},
        {"\\a\\\\b\\p.jpg", true},
        {"/a/p.jpg", true},
        {"\\..a\\p..jpg", true},
        // 0x5C is the trail byte of this character, not a separator: the
        // name is "乗con.jpg", no device.
        {"\\乗con.jpg", true},
        {"\\console\\com10.jpg", true},
        {"", false},
        {"\\s5\\", false},
        {"\\..\\..\\t.jpg", false},
        {"\\s\\..\\t.jpg", false},
        {"/../t.jpg", false},
        {"..", false},
        {"\\.\\t.jpg", false},
        {"\\...\\t.jpg", false},
        {"\\. .\\t.jpg", false},
        {"\\.. \\t.jpg", false},
        {"\\s.\\t.jpg", false},
        {"\\s\\t.jpg ", false},
        {"C:\\Windows\\t.jpg", false},
        {"\\s\\t.jpg:evil", false},
        {"\\s\\t.jpg::$DATA", false},
        {"\\\\?\\C:\\t.jpg", false},
        {"\\s\\CON", false},
        {"\\s\\nul.jpg", false},
        {"\\s\\Aux .txt", false},
        {"\\COM1\\t.jpg", false},
        {"\\s\\lpt9", false},
        {"\\s\\CONOUT$", false},
        {"\\s\\t*.jpg", false},
        {"\\s\\t?.jpg", false},
        {"\\s\\<t>.jpg", false},
        {"\\s\\t|.jpg", false},
        {"\\s\\t\".jpg", false},
        {std::string("\\s\\t\t.jpg"), false},
    };
    for (const auto& [part, safe] : rows) EXPECT_EQ(IsSafeStorePart(part), safe) << part;
}

TEST_F(Planning, HostileSubjectNamesGetNoTaskAndTouchNoFileOutsideTheStore)
{
    // From <R>download\subject\ three ".." reach the test's root folder.
    const std::string victim = root.Path() + "victim.jpg";
    struct Row {
        const char* name;
        std::string localPath, fileName;
        bool reachesVictim;   // the unchecked path would name the victim
    };
    // reachesVictim rows first prove the unchecked path would resolve to the victim, so a
    // rejection there is for escaping, not just odd syntax.
    const Row rows[] = {
        {"dots in LocalPath", "\\..\\..\\..\\", "victim.jpg", true},
        {"slashes and dots", "/../../../", "victim.jpg", true},
        {"dots in FileName", "\\s\\", "..\\..\\..\\..\\victim.jpg", true},
        {"absolute FileName", "", victim, false},
        {"drive in LocalPath", root.Path(), "victim.jpg", false},
        {"stream", "\\s\\", "victim.jpg:x", false},
        {"device", "\\s\\", "NUL", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        files.Subjects().Clear();
        files.DSubjects().Clear();
        Tasks().Clear();
        Put(victim, "precious");
        // Both lists hold bad subject 3 and normal subject 4, so every planning step must skip 3
        // yet still plan 4.
        for (TWallSubjects* list : {&files.Subjects(), &files.DSubjects()}) {
            list->Add(MakeSubject(3, 1));
            TWallSubject& bad = *list->FindById(3);
            bad.LocalPath = row.localPath;
            bad.FileName = row.fileName;
            bad.Marked = true;
            bad.Size = 0;
            bad.InWallList = true;
            list->Add(MakeSubject(4, 1));
            list->FindById(4)->Marked = true;
            list->FindById(4)->Size = 0;
        }
        TWallSubject& bad = *files.DSubjects().FindById(3);
        if (row.reachesVictim) {
            ASSERT_EQ(Resolved(SubjectFileDownload(bad)), victim);
        }
        // The victim digests right, so a check that read it would say present.
        bad.Total = DigestText(FileDigest(victim));
        EXPECT_FALSE(SubjectFilePresent(bad, DownloadFolder));

        QueueLatestPreviews(files);
        QueueLatestImages(files);
        ReplanSubject(files, TPlanList::DSubjects, 3);
        ReplanSubject(files, TPlanList::DSubjects, 4);
        // Only subject 4 appears, in both lists' kinds; subject 3 gets no task anywhere.
        EXPECT_EQ(QueueText(Tasks()), "T:4 I:4.1 DS:4 DI:4.1");

        // The paper proves the delete still clears the wall-list entry of a subject whose files it
        // refuses to touch.
        AddPaper('2', "3");
        DeleteDownloadedSubject(files, 3);
        EXPECT_EQ(files.DSubjects().FindById(3), nullptr);   // the record goes all the same
        EXPECT_EQ(files.Papers().Find('2', "3"), nullptr);
        std::string bytes;
        // The victim must still hold its original bytes after planning and deleting.
        EXPECT_TRUE(ReadWholeFile(victim, bytes));
        EXPECT_EQ(bytes, "precious");
    }
}

TEST_F(Planning, AHostilePictureNameGetsNoTaskAndIsNotDeleted)
{
    const std::string victim = root.Path() + "victim.jpg";
    Put(victim, "precious");
    TWallSubject& s = AddDownloaded(9, 3);
    s.Size = 0;
    s.Marked = true;
    // From <R>download\wallpaper\s9\ four ".." reach the root folder.
    s.Images.Get(1)->FileName = "..\\..\\..\\..\\victim.jpg";
    s.Images.Get(2)->FileName = "C:victim.jpg";
    ASSERT_EQ(Resolved(ImageFileDownload(*s.Images.Get(1))), victim);
    // Every picture carries the victim's digest, so only the name check keeps pictures 2 and 3
    // from counting present.
    for (const auto& image : s.Images) image->Total.Set(0, DigestText(FileDigest(victim)));
    const std::string good = ImageFileDownload(*s.Images.Get(0));
    // The in-store picture has the victim's bytes, so its digest matches and it alone counts.
    Put(good, "precious");

    CheckDownloadedSubject(s);
    EXPECT_EQ(DownloadedImageCount(s), 1);   // only the picture inside the store

    for (const auto& image : s.Images) image->Downloaded = false;
    ReplanSubject(files, TPlanList::DSubjects, 9);
    // The re-plan queues the preview and only picture 1; the two bad names get no task.
    EXPECT_EQ(QueueText(Tasks()), "DS:9 DI:9.1");

    // The in-store picture is deleted while the victim, named by picture 2, stays.
    DeleteDownloadedSubject(files, 9);
    EXPECT_FALSE(PathIsFile(good));
    EXPECT_TRUE(PathIsFile(victim));
}

} // namespace
