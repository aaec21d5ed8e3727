// Download-guide files: which subjects a "WebDownload" command adds or
// replaces, which pending tasks it drops, what it puts at the front of the
// queue and in which order, and that a damaged or hostile file adds
// nothing.
#include "tests/catalog/CatalogTest.h"

#include "catalog/GuideFiles.h"
#include "catalog/Planning.h"

#include <vector>

namespace {

// Builds ` name="value"` and escapes only &, < and ", which is enough inside a double-quoted
// value; for example a"b becomes a&quot;b.
std::string Attr(const char* name, const std::string& value)
{
    std::string text(" ");
    text += name;
    text += "=\"";
    for (char c : value) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '"': text += "&quot;"; break;
        default: text += c;
        }
    }
    text += '"';
    return text;
}

// The subject element of a guide file, written by hand.
std::string SubjectElement(const TWallSubject& s)
{
    std::string xml = "<S";
    xml += Attr("Id", std::to_string(s.Id));
    xml += Attr("Desc", s.Desc);
    xml += Attr("Remark", s.Remark);
    xml += Attr("Counts", std::to_string(s.Counts));
    xml += Attr("Category", std::to_string(s.Category));
    xml += Attr("SizeList", s.SizeList);
    xml += Attr("LocalPath", s.LocalPath);
    xml += Attr("FileName", s.FileName);
    xml += Attr("Total", s.Total);
    xml += Attr("WebPath", s.WebPath);
    xml += ">";
    for (const auto& image : s.Images) {
        xml += "<I";
        xml += Attr("No", std::to_string(image->No));
        xml += Attr("Desc", image->Desc);
        xml += Attr("Remark", image->Remark);
        xml += Attr("FileName", image->FileName);
        // Only the non-empty size digests are written, so a picture with one size gets one Total
        // attribute.
        for (int n = 0; n < SizeCount; ++n) {
            const std::string& total = image->Total[static_cast<size_t>(n)];
            if (!total.empty()) xml += Attr(Numbered("Total", n).c_str(), total);
        }
        xml += "/>";
    }
    xml += "</S>";
    return xml;
}

// A guide subject: n pictures whose digest is that of "abc", a remark on
// each picture.
std::unique_ptr<TWallSubject> GuideSubject(int id, int images, const std::string& sizeList = "1024x768")
{
    auto s = MakeSubject(id, images, sizeList);
    s->Desc = Numbered("导引", id);
    // The subject and the first size of each picture carry the same AbcDigest.
    s->Total = AbcDigest;
    for (const auto& image : s->Images) {
        image->Total.Set(0, AbcDigest);
        image->Remark = Numbered("说明", image->No);
    }
    return s;
}

// Each test writes guide files into its own folder, runs the WebDownload step or one of its
// passes, and checks the queue, the download subject list, the saved list and the notices.
class GuideFiles : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        // Falls back to an ASCII folder name when GBK file names do not work on the system.
        guides = root.Path() + (GbkFileNamesWork() ? "导引文件\\" : "guides\\");
        ASSERT_TRUE(EnsureFolder(guides));
    }

    // Writes a guide file holding the subjects' elements; its path.
    std::string WriteGuide(const std::string& name, const std::vector<const TWallSubject*>& subjects,
                           const std::string& extraElements = "")
    {
        // The files are read as Root/Subject holding one S element per subject, with extraElements
        // appended after them.
        std::string xml = "<Root><Subject>";
        for (const TWallSubject* s : subjects) xml += SubjectElement(*s);
        xml += extraElements;
        xml += "</Subject></Root>";
        const std::string path = guides + name;
        // EXPECT rather than ASSERT, because the function must still return the path.
        EXPECT_TRUE(WriteContainer(path, xml)) << path;
        return path;
    }
    std::string WriteGuide(const std::string& name, const TWallSubject& subject)
    {
        return WriteGuide(name, std::vector<const TWallSubject*>{&subject});
    }

    // An already downloaded subject with an older record.
    TWallSubject& AddDownloaded(int id, int images)
    {
        // Desc "old" lets a test tell whether the record was replaced; Marked is set and Size is 0
        // on purpose.
        auto s = GuideSubject(id, images);
        s->Desc = "old";
        s->Marked = true;
        s->Size = 0;
        files.DSubjects().Add(std::move(s));
        // The reference comes from the list after the move, because s no longer owns the subject.
        return *files.DSubjects().FindById(id);
    }

    // Runs the step, collecting the notifications.
    void Run(const std::string& argument)
    {
        // Each notice name passed to the callback is recorded in order.
        WebDownload(files, argument, [this](const std::string& n) { notices.push_back(n); });
    }

    std::vector<int> DSubjectIds() const
    {
        std::vector<int> ids;
        // Ids come in the list's order, which the tests check.
        for (const auto& s : files.Model.DSubjects) ids.push_back(s->Id);
        return ids;
    }

    // "Id:Desc" of each subject of the saved download list.
    std::vector<std::string> SavedSubjects()
    {
        std::vector<std::string> saved;
        const ComPtr<IXMLDOMDocument> doc = ReadContainer(Data(DownloadFileName));
        // XPath positions start at 1; the loop stops at the first missing D element.
        for (int n = 1;; ++n) {
            const ComPtr<IXMLDOMNode> d = Select(doc.Get(), Numbered("/Root/Subject/D[", n, "]"));
            if (!d) break;
            saved.push_back(XmlText(d.Get(), "Id") + ":" + XmlText(d.Get(), "Desc"));
        }
        return saved;
    }

    TWallHttpTaskes& Tasks() { return files.Tasks(); }

    std::string guides;
    std::vector<std::string> notices;
};

using Notices = std::vector<std::string>;
using Ids = std::vector<int>;
using Saved = std::vector<std::string>;

// ---- The cases of a command ---------------------------------------------------

TEST_F(GuideFiles, AnAlreadyDownloadedSubjectIsReplacedAndOnlyItsMissingPicturesGoFirst)
{
    TWallSubject& old = AddDownloaded(42, 4);
    AddDownloaded(421, 1);
    // Its preview and pictures 1 and 3 are on disk; 2 and 4 are not, and 2
    // is still queued (so is a picture of 421, which is not subject 42).
    Put(SubjectFileDownload(old));
    Put(ImageFileDownload(*old.Images.Get(0)));
    Put(ImageFileDownload(*old.Images.Get(2)));
    // Queue tokens are kind:key. DI:42.2 and DI:42.4 are missing pictures of 42, while DI:421.1
    // belongs to another subject although its key starts with 42.
    Enqueue(Tasks(), "T:5 DI:42.2 DI:421.1 I:5.1 DI:42.4 DS:7");

    const auto fresh = GuideSubject(42, 4);
    Run(WriteGuide("42.tsl", *fresh) + "\r\n");

    // The missing pictures 4 and 2 go to the front, highest number first, and the queued DI:42.2
    // is taken from its old place. DI:421.1 keeps its place, and no preview is queued because it
    // is on disk.
    EXPECT_EQ(QueueText(Tasks()), "DI:42.4 DI:42.2 T:5 DI:421.1 I:5.1 DS:7");
    // The replaced subject moves to the end of the list.
    EXPECT_EQ(DSubjectIds(), (Ids{421, 42}));
    const TWallSubject& s = *files.DSubjects().FindById(42);
    EXPECT_EQ(s.Desc, "导引42");
    EXPECT_TRUE(s.Marked);
    EXPECT_TRUE(s.Downloaded);
    EXPECT_FALSE(s.InWallList);
    EXPECT_EQ(s.Size, 0);
    // Y marks pictures 1 and 3, which were put on disk; 2 and 4 were not.
    const char* const onDisk = "YNYN";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.Images.Get(i)->Downloaded, onDisk[i] == 'Y') << i;
        EXPECT_EQ(s.Images.Get(i)->Remark, Numbered("说明", i + 1));
        EXPECT_EQ(s.Images.Get(i)->Subject, &s);
    }
    const TWallHttpTask& first = *Tasks().Get(0);
    EXPECT_EQ(first.URL, "http://wall.example/w/42/1024x768/p4.jpg");
    EXPECT_EQ(first.LocalFile, ImageFileDownload(*s.Images.Get(3)));
    // The saved list already holds the guide's Desc for 42.
    EXPECT_EQ(SavedSubjects(), (Saved{"421:old", "42:导引42"}));
    EXPECT_EQ(notices, Notices{"DSubjectRefresh"});
}

TEST_F(GuideFiles, ANewSubjectIsAppendedWithItsPreviewAndAllPicturesFirst)
{
    AddDownloaded(7, 1);
    Enqueue(Tasks(), "T:5 DI:7.1");

    const auto fresh = GuideSubject(9, 3);
    Run(WriteGuide("9.tsl", *fresh));

    // The new subject's preview goes first, then its pictures 3, 2, 1, then the old queue
    // unchanged.
    EXPECT_EQ(QueueText(Tasks()), "DS:9 DI:9.3 DI:9.2 DI:9.1 T:5 DI:7.1");
    EXPECT_EQ(DSubjectIds(), (Ids{7, 9}));
    const TWallSubject& s = *files.DSubjects().FindById(9);
    EXPECT_TRUE(s.Marked);
    EXPECT_FALSE(s.Downloaded);
    EXPECT_FALSE(s.InWallList);
    EXPECT_EQ(s.Size, 0);
    EXPECT_EQ(DownloadedImageCount(s), 0);
    const TWallHttpTask& preview = *Tasks().Get(0);
    EXPECT_EQ(preview.URL, SubjectFileUrl(s));
    EXPECT_EQ(preview.LocalFile, SubjectFileDownload(s));
    EXPECT_EQ(SavedSubjects(), (Saved{"7:old", "9:导引9"}));
    EXPECT_EQ(notices, Notices{"DSubjectRefresh"});
}

// The flag of a replaced subject follows the wallpaper list: an album on
// the list stays on it once, one off the list stays off.
TEST_F(GuideFiles, AReplacedSubjectKeepsItsWallpaperListEntryAndItsFlagFollowsIt)
{
    struct Case {
        bool listed;
    } const cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        files.DSubjects().Clear();
        files.Papers().Clear();
        TWallSubject& old = AddDownloaded(42, 1);
        old.InWallList = c.listed;
        // The '2' entry is the downloaded album's and the '1' entry a latest subject with the same
        // number; only the '2' entry ties to the flag.
        if (c.listed) AddPaper(files.Papers(), '2', "42", old.Desc);
        AddPaper(files.Papers(), '1', "42", "a latest subject of the same number");

        const auto fresh = GuideSubject(42, 1);
        Run(WriteGuide("42.tsl", *fresh));

        const TWallSubject* s = files.DSubjects().FindById(42);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->InWallList, c.listed) << c.listed;
        // The '1' entry always stays, so the count is 2 with the album listed and 1 without it.
        EXPECT_EQ(files.Papers().Count(), c.listed ? 2 : 1) << c.listed;
        EXPECT_EQ(files.Papers().Find('2', "42") != nullptr, c.listed);
    }
}

TEST_F(GuideFiles, TheLastFilesPreviewComesFirst)
{
    const auto a = GuideSubject(9, 2), b = GuideSubject(11, 1);
    const std::string first = WriteGuide("a.tsl", *a), second = WriteGuide("b.tsl", *b);

    Run(first + "\r\n" + second + "\r\n");

    // The files are processed in order and each puts its preview and pictures at the front, so
    // 11's tasks end up before 9's.
    EXPECT_EQ(QueueText(Tasks()), "DS:11 DS:9 DI:11.1 DI:9.2 DI:9.1");
    EXPECT_EQ(DSubjectIds(), (Ids{9, 11}));
}

TEST_F(GuideFiles, ASubjectWithoutSizesGetsItsPreviewOnly)
{
    const auto fresh = GuideSubject(9, 3, "");
    Run(WriteGuide("9.tsl", *fresh));

    EXPECT_EQ(QueueText(Tasks()), "DS:9");
    ASSERT_NE(files.DSubjects().FindById(9), nullptr);
    // A subject without sizes gets Size -1, while the replaced subjects above keep 0.
    EXPECT_EQ(files.DSubjects().FindById(9)->Size, -1);
}

TEST_F(GuideFiles, DamagedAndMissingFilesAreSkippedAndTheGoodOneIsProcessed)
{
    const std::string notXml = guides + "notxml.tsl", notContainer = guides + "plain.tsl";
    // One file is a container holding unterminated XML, one is plain XML outside a container, one
    // is missing, and the last line is the folder itself with no line break.
    ASSERT_TRUE(WriteRawContainer(notXml, "<Root><Subject><S Id=\"3\""));
    ASSERT_TRUE(WriteWholeFile(notContainer, "<Root/>"));
    const auto fresh = GuideSubject(9, 1);
    const std::string good = WriteGuide("good.tsl", *fresh);

    Run(notXml + "\r\n" + guides + "missing.tsl\r\n" + notContainer + "\r\n" + good + "\r\n" + guides);

    EXPECT_EQ(QueueText(Tasks()), "DS:9 DI:9.1");
    EXPECT_EQ(DSubjectIds(), (Ids{9}));
    // One notice for the whole command, although it has several lines.
    EXPECT_EQ(notices, Notices{"DSubjectRefresh"});
}

TEST_F(GuideFiles, TasksOfOtherKindsStayWhateverTheirKey)
{
    AddDownloaded(42, 1);
    // A program file whose name reads as 42, and latest-subject tasks of 42.
    Enqueue(Tasks(), "F:42 T:42 DI:42.1 I:42.1 F:tessaly.exe");
    // Setting State lets the test show that this task object is kept in the queue and not
    // recreated.
    Tasks().Get(0)->State = "create";
    const TWallHttpTask* program = Tasks().Get(0);

    const auto fresh = GuideSubject(42, 1);
    Run(WriteGuide("42.tsl", *fresh));

    // Only DI:42.1 moves, behind the new DS:42; F:42, T:42 and I:42.1 share the key but keep their
    // order.
    EXPECT_EQ(QueueText(Tasks()), "DS:42 DI:42.1 F:42 T:42 I:42.1 F:tessaly.exe");
    EXPECT_EQ(Tasks().Get(2), program);
    EXPECT_EQ(program->State, "create");
}

TEST_F(GuideFiles, AHostileSubjectAddsNothingAndLeavesItsNamesakeAlone)
{
    struct Row {
        const char* name;
        const char* localPath;
        const char* fileName;
        const char* imageName;
    };
    // Each row gives one name that would point outside the subject folder or name a drive, a
    // device or a stream.
    const Row rows[] = {
        {"folder up", "\\..\\..\\..\\", "t.jpg", "p.jpg"},
        {"drive in the preview name", "\\s\\", "C:\\evil.jpg", "p.jpg"},
        {"picture name up", "\\s\\", "t.jpg", "..\\..\\..\\evil.jpg"},
        {"device name", "\\s\\", "CON", "p.jpg"},
        {"stream", "\\s\\", "t.jpg", "p.jpg:evil"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        files.DSubjects().Clear();
        Tasks().Clear();
        notices.clear();
        AddDownloaded(42, 1);
        Enqueue(Tasks(), "DI:42.1 T:5");

        // 42 is already downloaded (a replacement) and 9 is new; neither may add anything.
        for (int id : {42, 9}) {
            auto hostile = GuideSubject(id, 1);
            hostile->LocalPath = row.localPath;
            hostile->FileName = row.fileName;
            hostile->Images.Get(0)->FileName = row.imageName;
            Run(WriteGuide(Numbered("h", id, ".tsl"), *hostile));
        }

        EXPECT_EQ(QueueText(Tasks()), "DI:42.1 T:5");
        EXPECT_EQ(DSubjectIds(), (Ids{42}));
        EXPECT_EQ(files.DSubjects().FindById(42)->Desc, "old");
        // Nothing was written below the root's Download folder.
        EXPECT_EQ(FilesBelow(root.Path() + "Download"), std::vector<std::string>{});
        // Each run still sends its notice, although it changed nothing.
        EXPECT_EQ(notices, (Notices{"DSubjectRefresh", "DSubjectRefresh"}));
    }
}

// ---- The two passes and their lines -----------------------------------------

TEST_F(GuideFiles, ALineThatNamesNoFileDropsNoTasks)
{
    AddDownloaded(42, 1);
    Enqueue(Tasks(), "DS:42 DI:42.1");

    // "42" is not a file path, so the queued tasks of subject 42 must stay.
    Run("42\r\n");

    EXPECT_EQ(QueueText(Tasks()), "DS:42 DI:42.1");
    EXPECT_EQ(DSubjectIds(), (Ids{42}));
}

TEST_F(GuideFiles, EverySubjectOfAFileIsTakenInElementOrderUpToAnUnreadableOne)
{
    AddDownloaded(11, 1);
    const auto a = GuideSubject(9, 1), b = GuideSubject(11, 1), c = GuideSubject(13, 1);
    // A Category that is no number makes this element unreadable, so reading cut.tsl stops there
    // and the copy of subject 9 after it is not taken.
    const std::string broken = "<S Id=\"12\" Category=\"x\"/>";
    const std::string both = WriteGuide("two.tsl", {a.get(), b.get()});
    const std::string cut = WriteGuide("cut.tsl", {c.get()}, broken + SubjectElement(*a));
    const std::string argument = both + "\r\n" + cut;

    TextList scanned = SplitCommandLines(argument);
    // The scan pass turns the lines into the ids of subjects that are already downloaded.
    ScanGuideFiles(files, scanned);
    EXPECT_EQ(scanned, (TextList{"11"}));   // only 11 is downloaded already
    EXPECT_EQ(DSubjectIds(), (Ids{11}));    // the scan changes nothing

    TextList read = SplitCommandLines(argument);
    // The read pass turns them into the ids of every subject read, in element order across the
    // files, and replaces or adds the subjects.
    ReadGuideFiles(files, read);
    EXPECT_EQ(read, (TextList{"9", "11", "13"}));
    EXPECT_EQ(DSubjectIds(), (Ids{9, 11, 13}));
    EXPECT_EQ(files.DSubjects().FindById(11)->Desc, "导引11");
}

TEST_F(GuideFiles, TheSameSubjectTwiceIsQueuedOnce)
{
    const auto a = GuideSubject(9, 2), b = GuideSubject(11, 1);
    const std::string nine = WriteGuide("9.tsl", *a), eleven = WriteGuide("11.tsl", *b);

    Run(nine + "\r\n" + eleven + "\r\n" + nine + "\r\n");

    // Reading 9 a second time puts its preview and pictures back at the front without duplicates
    // and moves 9 to the end of the subject list.
    EXPECT_EQ(QueueText(Tasks()), "DS:9 DS:11 DI:9.2 DI:9.1 DI:11.1");
    EXPECT_EQ(DSubjectIds(), (Ids{11, 9}));
}

TEST(GuideLines, CommandTextsSplitAtEveryKindOfLineBreak)
{
    struct Row {
        const char* text;
        TextList lines;
    };
    const Row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {"C:\\导引\\专辑.tsl\r\n", {"C:\\导引\\专辑.tsl"}},
    };
    // \r\n counts as one break and a lone \n or \r as one each. A trailing break adds no empty
    // line, but an empty line between two breaks is kept, so "a\n\r" gives "a" and "".
    for (const Row& row : rows) EXPECT_EQ(SplitCommandLines(row.text), row.lines) << row.text;
}

} // namespace
