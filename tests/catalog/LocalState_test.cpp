// "setupfile.xmz" and "downloadfile.xmz": writers, readers, their defaults
// and their section-by-section error rules.
#include "tests/catalog/CatalogTest.h"

#include "core/NameCode.h"
#include "core/PartialDownload.h"

namespace {

// Fixture whose SetUp gives every test the same fixed catalog, so setup documents can name
// categories 1..3 and subjects 10, 11 and 20 by id.
class LocalState : public CatalogTest {
protected:
    // The catalog side of a model: categories 1..3, latest subjects 10 and
    // 11 and downloaded subject 20, every flag clear.
    static void FillCatalog(TDownLoadFiles& f)
    {
        for (int id = 1; id <= 3; ++id) {
            auto c = std::make_unique<TWallCategory>();
            c->Id = id;
            f.Categorys().Add(std::move(c));
        }
        f.Subjects().Add(MakeSubject(10, 3));
        f.Subjects().Add(MakeSubject(11, 2));
        f.DSubjects().Add(MakeSubject(20, 2));
    }

    // ReadSetup of a setup document given as XML.
    bool ReadSetupXml(const std::string& xml)
    {
        // EXPECT rather than ASSERT, so that a failed write still lets the caller see ReadSetup's
        // result.
        EXPECT_TRUE(WriteContainer(Data(SetupFileName), xml));
        return files.ReadSetup(Data(SetupFileName));
    }

    void SetUp() override
    {
        CatalogTest::SetUp();
        // Filling after the base SetUp means each test starts from the same catalog with every
        // flag clear.
        FillCatalog(files);
    }
};

// Builds one wallpaper-list entry; in these tests Type '0' carries a folder path as Id, while '1'
// and '2' carry the id of a latest or a downloaded subject.
void AddPaper(TWallPapers& papers, char type, const std::string& id, const std::string& name, char hasSub)
{
    auto p = std::make_unique<TWallPaper>();
    p->Type = type;
    p->Id = id;
    p->Name = name;
    p->HasSub = hasSub;
    papers.Add(std::move(p));
}

TEST_F(LocalState, TheSetupSurvivesAWriteAndARead)
{
    files.Categorys().Get(1)->AutoDownload = true;
    TWallSubject& s10 = *files.Subjects().Get(0);
    s10.Marked = true;
    s10.Size = 7;
    s10.InWallList = true;
    s10.Downloaded = true;
    // Only images 0 and 2 are marked, so the read must restore them by position and leave image 1
    // clear.
    s10.Images.Get(0)->Downloaded = true;
    s10.Images.Get(2)->Downloaded = true;
    TWallSubject& s20 = *files.DSubjects().Get(0);
    s20.Marked = false;
    s20.Size = 16;
    s20.Images.Get(1)->Downloaded = true;
    // The two subject entries are saved without a name; on reading, the name is rebuilt from the
    // subject's id, giving 专辑10 and 专辑20.
    AddPaper(files.Papers(), '0', "D:\\图片\\", "我的图片", 'Y');
    AddPaper(files.Papers(), '1', "10", "", '\0');
    AddPaper(files.Papers(), '2', "20", "", '\0');
    // FlagA and FlagC are on so that TextB and TextD are written; the next test shows they are
    // left out when the flags are off.
    files.User().FlagA = true;
    files.User().TextB = "用户乙";
    files.User().FlagC = true;
    files.User().TextD = "丁";
    TWallParas& p = files.Paras();
    // Every parameter is set away from its default, so each read-back check proves that the
    // attribute was read and not defaulted.
    p.Change = false;
    p.Hour = 1;
    p.Minute = 2;
    p.Second = 3;
    p.Option = "2";
    p.WallTypes = "3*";
    p.DownloadPath = "E:\\下载\\";
    p.PlayMusic = false;
    p.MusicType = '2';
    p.MusicFile = "C:\\音乐.mp3";
    p.SpecialStyle = false;
    p.PlayRecycle = false;
    p.Interval = 9;
    p.ServerIP = "1.2.3.4";
    p.PauseOnBattery = false;
    p.Shuffle = true;
    p.PauseOnMetered = false;
    p.Fade = false;
    ASSERT_TRUE(files.SaveSetup());

    TDownLoadFiles back;
    // A fresh model with the same catalog, because ReadSetup only applies flags to categories and
    // subjects that already exist.
    FillCatalog(back);
    back.Subjects().Get(1)->Marked = true;   // cleared: the setup names it unmarked
    ASSERT_TRUE(back.ReadSetup(Data(SetupFileName)));

    // Category 1 was never flagged in the saved model, so the reader must clear it.
    EXPECT_FALSE(back.Categorys().Get(0)->AutoDownload);
    EXPECT_TRUE(back.Categorys().Get(1)->AutoDownload);
    const TWallSubject& b10 = *back.Subjects().Get(0);
    EXPECT_TRUE(b10.Marked);
    EXPECT_EQ(b10.Size, 7);
    EXPECT_TRUE(b10.InWallList);
    EXPECT_TRUE(b10.Downloaded);
    EXPECT_TRUE(b10.Images.Get(0)->Downloaded);
    EXPECT_FALSE(b10.Images.Get(1)->Downloaded);
    EXPECT_TRUE(b10.Images.Get(2)->Downloaded);
    EXPECT_FALSE(back.Subjects().Get(1)->Marked);
    const TWallSubject& b20 = *back.DSubjects().Get(0);
    EXPECT_FALSE(b20.Marked);
    EXPECT_EQ(b20.Size, 16);
    EXPECT_TRUE(b20.InWallList);   // set by its wallpaper-list entry
    EXPECT_FALSE(b20.Images.Get(0)->Downloaded);
    EXPECT_TRUE(b20.Images.Get(1)->Downloaded);

    ASSERT_EQ(back.Papers().Count(), 3);
    const TWallPaper& p0 = *back.Papers().Get(0);
    EXPECT_EQ(p0.Type, '0');
    EXPECT_EQ(p0.Id, "D:\\图片\\");
    EXPECT_EQ(p0.Name, "我的图片");
    EXPECT_EQ(p0.HasSub, 'Y');
    EXPECT_EQ(back.Papers().Get(1)->Type, '1');
    EXPECT_EQ(back.Papers().Get(1)->Name, "专辑10");
    EXPECT_EQ(back.Papers().Get(2)->Name, "专辑20");

    EXPECT_TRUE(back.User().FlagA);
    EXPECT_EQ(back.User().TextB, "用户乙");
    EXPECT_TRUE(back.User().FlagC);
    EXPECT_EQ(back.User().TextD, "丁");

    const TWallParas& q = back.Paras();
    EXPECT_FALSE(q.Change);
    EXPECT_EQ(q.Hour, 1);
    EXPECT_EQ(q.Minute, 2);
    EXPECT_EQ(q.Second, 3);
    EXPECT_EQ(q.Option, "2");
    EXPECT_EQ(q.WallTypes, "3*");
    EXPECT_EQ(q.DownloadPath, "E:\\下载\\");
    EXPECT_FALSE(q.PlayMusic);
    EXPECT_EQ(q.MusicType, '2');
    EXPECT_EQ(q.MusicFile, "C:\\音乐.mp3");
    EXPECT_FALSE(q.SpecialStyle);
    EXPECT_FALSE(q.PlayRecycle);
    EXPECT_EQ(q.Interval, 9);
    EXPECT_EQ(q.ServerIP, "1.2.3.4");
    EXPECT_FALSE(q.PauseOnBattery);
    EXPECT_TRUE(q.Shuffle);
    EXPECT_FALSE(q.PauseOnMetered);
    EXPECT_FALSE(q.Fade);
}

TEST_F(LocalState, TheSetupDocumentHasItsSectionsAndAttributesInOrder)
{
    files.Categorys().Get(0)->AutoDownload = true;
    AddPaper(files.Papers(), '0', "C:\\p\\", "p", 'N');
    AddPaper(files.Papers(), '1', "10", "专辑10", '\0');
    files.User().TextB = "secret";   // FlagA off: not written
    files.User().TextD = "d";        // FlagC off: not written
    ASSERT_TRUE(files.SaveSetup());

    ComPtr<IXMLDOMDocument> doc = ReadContainer(Data(SetupFileName));
    ASSERT_TRUE(doc);
    using Names = std::vector<std::string>;
    // The expected names are ordered lists, so a writer that reorders its sections or attributes
    // fails here.
    EXPECT_EQ(ChildNames(Select(doc.Get(), "/Root").Get()),
              (Names{"Category", "Subject", "DSubject", "WallPaper", "WallUser", "WallParas"}));
    EXPECT_EQ(ChildNames(Select(doc.Get(), "/Root/Category").Get()), (Names{"C", "C", "C"}));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/Category/C").Get()), (Names{"Id", "N"}));
    EXPECT_EQ(ChildNames(Select(doc.Get(), "/Root/Subject").Get()), (Names{"T", "T"}));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/Subject/T").Get()), (Names{"Id", "N", "Size", "S", "D"}));
    EXPECT_EQ(ChildNames(Select(doc.Get(), "/Root/Subject/T").Get()), (Names{"I", "I", "I"}));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/DSubject/T/I").Get()), (Names{"No", "D"}));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/WallPaper/P[1]").Get()),
              (Names{"Type", "Id", "Name", "HasSub"}));
    // A subject entry is written with Type and Id only: its name and HasSub are not saved, even
    // though a name is set in the model.
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/WallPaper/P[2]").Get()), (Names{"Type", "Id"}));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/WallUser").Get()), (Names{"A", "B", "C", "D"}));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/WallParas").Get()),
              (Names{"Change", "Hour", "Minute", "Second", "Option", "WallTypes", "DownloadPath", "PlayMusic",
                     "MusicType", "MusicFile", "SpecialStyle", "PlayRecycle", "Interval", "ServerIP",
                     "PauseOnBattery", "Shuffle", "PauseOnMetered", "Fade"}));
    // Category 1 is the only one flagged, and its N attribute is written as "Y".
    EXPECT_EQ(XmlText(Select(doc.Get(), "/Root/Category/C").Get(), "N"), "Y");
    // The attribute names of WallUser include B and D even with FlagA and FlagC off: the
    // attributes are always written, just empty.
    EXPECT_EQ(XmlText(Select(doc.Get(), "/Root/WallUser").Get(), "B"), "");
    EXPECT_EQ(XmlText(Select(doc.Get(), "/Root/WallUser").Get(), "D"), "");

    TDownLoadFiles back;
    FillCatalog(back);
    // Reading those empty attributes back gives empty texts, not the values held before the save.
    ASSERT_TRUE(back.ReadSetup(Data(SetupFileName)));
    EXPECT_EQ(back.User().TextB, "");
    EXPECT_EQ(back.User().TextD, "");
}

TEST_F(LocalState, WithoutASetupFileTheDefaultsStand)
{
    files.Categorys().Get(0)->AutoDownload = true;
    files.Subjects().Get(0)->Marked = true;
    files.Subjects().Get(0)->InWallList = true;
    files.Subjects().Get(0)->Downloaded = true;
    files.DSubjects().Get(0)->Marked = true;
    files.DSubjects().Get(0)->InWallList = true;
    AddPaper(files.Papers(), '0', "x", "x", 'N');
    files.Paras().DownloadPath = "keep\\";
    files.User().TextD = "keep";

    // The missing file makes ReadSetup return false, yet it still resets the user's part of the
    // model, as the checks below show.
    EXPECT_FALSE(files.ReadSetup(Data(SetupFileName)));
    const TWallParas& p = files.Paras();
    EXPECT_TRUE(p.Change);
    EXPECT_EQ(p.Hour, 0);
    EXPECT_EQ(p.Minute, 0);
    EXPECT_EQ(p.Second, 15);
    EXPECT_EQ(p.Option, "0");
    EXPECT_EQ(p.WallTypes, WallTypesDefault("1"));
    EXPECT_TRUE(p.PlayMusic);
    EXPECT_EQ(p.MusicType, '1');
    EXPECT_EQ(p.MusicFile, "");
    EXPECT_TRUE(p.SpecialStyle);
    EXPECT_TRUE(p.PlayRecycle);
    EXPECT_EQ(p.Interval, 3);
    EXPECT_EQ(p.ServerIP, "");
    EXPECT_TRUE(p.PauseOnBattery);
    EXPECT_FALSE(p.Shuffle);
    EXPECT_TRUE(p.PauseOnMetered);
    EXPECT_TRUE(p.Fade);
    // DownloadPath and the user's TextD keep their earlier values, while the wallpaper list is
    // emptied.
    EXPECT_EQ(p.DownloadPath, "keep\\");
    EXPECT_EQ(files.User().TextD, "keep");
    EXPECT_EQ(files.Papers().Count(), 0);
    EXPECT_FALSE(files.Categorys().Get(0)->AutoDownload);
    EXPECT_FALSE(files.Subjects().Get(0)->Marked);
    EXPECT_FALSE(files.Subjects().Get(0)->InWallList);
    EXPECT_TRUE(files.Subjects().Get(0)->Downloaded);   // only the user's flags are cleared
    EXPECT_TRUE(files.DSubjects().Get(0)->Marked);      // downloaded subjects keep theirs
    EXPECT_TRUE(files.DSubjects().Get(0)->InWallList);
}

TEST_F(LocalState, WallParasDefaultsAreAsymmetric)
{
    // Each row gives WallParas attributes and the values expected after the read; the rows show
    // that only an exact "Y" turns Change on ("y" leaves it off), and only an exact "N" turns
    // PlayMusic off.
    struct Case {
        const char* attrs;
        bool change, playMusic, specialStyle, playRecycle;
        char musicType;
        int interval;
        // The four newer switches have defaults here, so rows that do not touch them can leave
        // them out.
        bool pauseOnBattery = true, shuffle = false, pauseOnMetered = true, fade = true;
    } const cases[] = {
        {"", false, true, true, true, '1', 3},
        {"Change=\"Y\" PlayMusic=\"N\" SpecialStyle=\"N\" PlayRecycle=\"N\" MusicType=\"2\" Interval=\"5\"", true,
         false, false, false, '2', 5},
        {"PlayMusic=\"no\" SpecialStyle=\"\" MusicType=\"\"", false, true, true, true, '1', 3},
        {"SpecialStyle=\"N\" PlayRecycle=\"N\" MusicType=\"2\" Interval=\"1\"", false, true, true, true, '1', 3},
        {"SpecialStyle=\"N\" PlayRecycle=\"N\" MusicType=\"2\" Interval=\"2\"", false, true, false, false, '2', 2},
        {"SpecialStyle=\"N\" PlayRecycle=\"N\" MusicType=\"2\" Interval=\"0\"", false, true, true, true, '1', 3},
        {"SpecialStyle=\"N\" MusicType=\"2\" Interval=\"abc\"", false, true, false, true, '2', 3},
        {"Change=\"y\"", false, true, true, true, '1', 3},
        // The two newer switches: only "N" turns the pause off, only "Y"
        // turns the shuffle on.
        {"PauseOnBattery=\"N\" Shuffle=\"Y\"", false, true, true, true, '1', 3, false, true},
        {"PauseOnBattery=\"\" Shuffle=\"y\"", false, true, true, true, '1', 3, true, false},
        // Downloads wait on a metered connection unless "N" says otherwise.
        {"PauseOnMetered=\"N\"", false, true, true, true, '1', 3, true, false, false},
        {"PauseOnMetered=\"n\"", false, true, true, true, '1', 3, true, false, true},
        // Fading, like the pause: on unless "N".
        {"Fade=\"N\"", false, true, true, true, '1', 3, true, false, true, false},
        {"Fade=\"n\"", false, true, true, true, '1', 3, true, false, true, true},
    };
    // Interval is read together with SpecialStyle, PlayRecycle and MusicType: with Interval "2"
    // all four given values stand, but with "1" or "0" all four fall back to true, true, '1' and
    // 3. A non-numeric Interval "abc" resets only the interval to 3.
    for (const Case& c : cases) {
        ASSERT_TRUE(ReadSetupXml(std::string("<Root><WallParas ") + c.attrs + "/></Root>")) << c.attrs;
        const TWallParas& p = files.Paras();
        EXPECT_EQ(p.Change, c.change) << c.attrs;
        EXPECT_EQ(p.PlayMusic, c.playMusic) << c.attrs;
        EXPECT_EQ(p.SpecialStyle, c.specialStyle) << c.attrs;
        EXPECT_EQ(p.PlayRecycle, c.playRecycle) << c.attrs;
        EXPECT_EQ(p.MusicType, c.musicType) << c.attrs;
        EXPECT_EQ(p.Interval, c.interval) << c.attrs;
        EXPECT_EQ(p.PauseOnBattery, c.pauseOnBattery) << c.attrs;
        EXPECT_EQ(p.Shuffle, c.shuffle) << c.attrs;
        EXPECT_EQ(p.PauseOnMetered, c.pauseOnMetered) << c.attrs;
        EXPECT_EQ(p.Fade, c.fade) << c.attrs;
    }
}

// Entries are found by subject id, and their images by position checked against the image number.
TEST_F(LocalState, SubjectEntriesMatchByIdAndImagesByPositionAndNumber)
{
    // The document lists 11 before 10 and names an unknown subject 99, so the entries cannot be
    // matched by order.
    ASSERT_TRUE(ReadSetupXml("<Root><Subject>"
                             "<T Id=\"99\" N=\"Y\" Size=\"4\"/>"
                             "<T Id=\"11\" N=\"Y\" S=\"Y\"><I No=\"1\" D=\"Y\"/><I No=\"7\" D=\"Y\"/></T>"
                             "<T Id=\"10\" N=\"Y\" Size=\"2\" D=\"Y\"><I No=\"2\" D=\"Y\"/><I No=\"2\" D=\"Y\"/></T>"
                             "</Subject></Root>"));
    // Get(0) and Get(1) follow the catalog's order, not the order of the document.
    const TWallSubject& s10 = *files.Subjects().Get(0);
    const TWallSubject& s11 = *files.Subjects().Get(1);
    EXPECT_EQ(files.Subjects().Count(), 2);   // the unknown 99 is skipped
    EXPECT_TRUE(s11.Marked);
    EXPECT_EQ(s11.Size, 0);                   // no "Size"
    EXPECT_TRUE(s11.InWallList);
    EXPECT_TRUE(s11.Images.Get(0)->Downloaded);
    EXPECT_FALSE(s11.Images.Get(1)->Downloaded);   // position 1 holds No 2, not 7
    EXPECT_EQ(s10.Size, 2);
    EXPECT_TRUE(s10.Downloaded);
    EXPECT_FALSE(s10.Images.Get(0)->Downloaded);   // position 0 holds No 1
    EXPECT_TRUE(s10.Images.Get(1)->Downloaded);
}

TEST_F(LocalState, ASubjectEntryOfTheWallpaperListWhoseSubjectLeftStaysUnnamed)
{
    // Four entries: an unknown latest subject 77, a known one 11, a downloaded-type entry for 10,
    // which exists only as a latest subject, and an unknown Type 9.
    ASSERT_TRUE(ReadSetupXml("<Root><WallPaper><P Type=\"1\" Id=\"77\"/><P Type=\"1\" Id=\"11\"/>"
                             "<P Type=\"2\" Id=\"10\"/><P Type=\"9\" Id=\"z\"/></WallPaper></Root>"));
    // All four stay on the list; an entry whose subject is not found simply stays unnamed.
    ASSERT_EQ(files.Papers().Count(), 4);
    EXPECT_EQ(files.Papers().Get(0)->Id, "77");
    EXPECT_EQ(files.Papers().Get(0)->Name, "");
    EXPECT_EQ(files.Papers().Get(1)->Name, "专辑11");
    EXPECT_TRUE(files.Subjects().Get(1)->InWallList);
    EXPECT_EQ(files.Papers().Get(2)->Name, "");   // 10 is a latest subject, not a downloaded one
    EXPECT_FALSE(files.Subjects().Get(0)->InWallList);
    // Type 9 has no HasSub attribute and reads as ' '.
    EXPECT_EQ(files.Papers().Get(3)->HasSub, ' ');
    EXPECT_EQ(files.Subjects().Count(), 2);
    EXPECT_EQ(files.DSubjects().Count(), 1);
}

TEST_F(LocalState, ABrokenSectionKeepsWhatItReadAndTheNextSectionsAreRead)
{
    struct Case {
        const char* bad;   // the second entry of the wallpaper list
    } const cases[] = {
        {"<P Type=\"\" Id=\"x\"/>"},
        {"<P Id=\"x\"/>"},
        {"<P Type=\"0\" Id=\"x\" Name=\"n\"/>"},
        {"<P Type=\"1\" Id=\"ten\"/>"},
        {"<P Type=\"2\" Id=\"\"/>"},
    };
    // Each bad second entry (empty or missing Type, a folder without HasSub, a non-numeric or
    // empty subject id) ends the WallPaper section: the first entry stays, the third is never
    // read, and WallUser and WallParas are still read.
    for (const Case& c : cases) {
        ASSERT_TRUE(ReadSetupXml(std::string("<Root><WallPaper><P Type=\"0\" Id=\"a\" HasSub=\"Y\"/>") + c.bad +
                                 "<P Type=\"0\" Id=\"b\" HasSub=\"Y\"/></WallPaper>"
                                 "<WallUser C=\"Y\" D=\"d\"/><WallParas Change=\"Y\" Second=\"40\"/></Root>"))
            << c.bad;
        ASSERT_EQ(files.Papers().Count(), 1) << c.bad;
        EXPECT_EQ(files.Papers().Get(0)->Id, "a");
        EXPECT_EQ(files.User().TextD, "d") << c.bad;
        EXPECT_EQ(files.Paras().Second, 40) << c.bad;
        EXPECT_TRUE(files.Paras().Change) << c.bad;
    }
}

TEST_F(LocalState, TheClosingFlagStopsTheLongLoops)
{
    // With the closing flag set, the Category, Subject and WallPaper loops read nothing, while the
    // single WallParas element is still applied.
    AppClosing = true;
    ASSERT_TRUE(ReadSetupXml("<Root><Category><C Id=\"1\" N=\"Y\"/></Category>"
                             "<Subject><T Id=\"10\" N=\"Y\"/></Subject>"
                             "<WallPaper><P Type=\"0\" Id=\"a\" HasSub=\"Y\"/></WallPaper>"
                             "<WallParas Change=\"Y\" Second=\"40\"/></Root>"));
    EXPECT_FALSE(files.Categorys().Get(0)->AutoDownload);
    EXPECT_FALSE(files.Subjects().Get(0)->Marked);
    EXPECT_EQ(files.Papers().Count(), 0);
    EXPECT_EQ(files.Paras().Second, 40);
}

TEST_F(LocalState, TheDownloadListSurvivesAWriteAndARead)
{
    files.DSubjects().Clear();
    auto s = std::make_unique<TWallSubject>();
    s->Id = 42;
    s->Desc = "镕金岁月";
    s->Remark = "备注";
    s->Author = "作者";
    s->Date = "2011-05-01";
    s->Counts = 1;
    s->Category = 3;
    s->SizeType = "1";
    s->SizeList = "1024x768,1280x1024";
    s->LocalPath = "\\s42\\";
    s->FileName = "t.jpg";
    s->CRC = "c";
    s->Total = "tt";
    s->WebPath = "/s/42/";
    s->GoURL = "http://go/";
    s->Marked = false;
    s->Downloaded = true;
    s->InWallList = true;
    s->Size = 3;
    auto image = std::make_unique<TWallImage>();
    image->Subject = s.get();
    image->No = 9;
    image->Desc = "图";
    image->Remark = "图注";
    image->FileName = "9.jpg";
    image->CRC = "k";
    // Size slot 3 is left empty; the writer then leaves out Total3, so the expected attribute list
    // skips it too.
    for (int n = 0; n < SizeCount; ++n)
        if (n != 3) image->Total.Set(static_cast<size_t>(n), Numbered("d", n));
    image->Downloaded = true;
    s->Images.Add(std::move(image));
    files.DSubjects().Add(std::move(s));
    ASSERT_TRUE(files.SaveDownloadList());

    ComPtr<IXMLDOMDocument> doc = ReadContainer(Data(DownloadFileName));
    ASSERT_TRUE(doc);
    using Names = std::vector<std::string>;
    EXPECT_EQ(ChildNames(Select(doc.Get(), "/Root").Get()), Names{"Subject"});
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/Subject/D").Get()),
              (Names{"Id", "Desc", "Remark", "Author", "Date", "Counts", "Category", "SizeType", "SizeList",
                     "LocalPath", "FileName", "CRC", "Total", "WebPath", "GoURL"}));
    // Image attributes come first, then one Total attribute per filled size slot, in slot order.
    Names imageAttrs = {"No", "Desc", "Remark", "FileName", "CRC"};
    for (int n = 0; n < SizeCount; ++n)
        if (n != 3) imageAttrs.push_back(Numbered("Total", n));
    EXPECT_EQ(AttributeNames(Select(doc.Get(), "/Root/Subject/D/I").Get()), imageAttrs);

    TDownLoadFiles back;
    back.DSubjects().Add(MakeSubject(1, 1));   // replaced
    ASSERT_TRUE(back.ReadDownloadList(Data(DownloadFileName)));
    ASSERT_EQ(back.DSubjects().Count(), 1);
    const TWallSubject& b = *back.DSubjects().Get(0);
    const TWallSubject& a = *files.DSubjects().Get(0);
    EXPECT_EQ(b.Id, a.Id);
    for (auto field : {&TWallSubject::Desc, &TWallSubject::Remark, &TWallSubject::Author, &TWallSubject::Date,
                       &TWallSubject::SizeType, &TWallSubject::SizeList, &TWallSubject::LocalPath,
                       &TWallSubject::FileName, &TWallSubject::CRC, &TWallSubject::Total, &TWallSubject::WebPath,
                       &TWallSubject::GoURL})
        EXPECT_EQ(b.*field, a.*field);
    EXPECT_EQ(b.Counts, 1);
    EXPECT_EQ(b.Category, 3);
    // Flags and size come from the setup later; these are the reader's.
    EXPECT_TRUE(b.Marked);
    EXPECT_FALSE(b.Downloaded);
    EXPECT_FALSE(b.InWallList);
    // The reader sets Size from the subject's size list through BestSize, not from the saved
    // value.
    EXPECT_EQ(b.Size, BestSize(a.SizeList));
    const TWallImage& i = *b.Images.Get(0);
    // Each read image points back to its new owner subject, not to the one that was saved.
    EXPECT_EQ(i.Subject, &b);
    EXPECT_EQ(i.No, 9);
    EXPECT_EQ(i.Desc, "图");
    EXPECT_EQ(i.Remark, "图注");
    EXPECT_EQ(i.FileName, "9.jpg");
    EXPECT_EQ(i.CRC, "k");
    EXPECT_FALSE(i.Downloaded);
    EXPECT_EQ(i.Total, a.Images.Get(0)->Total);
    // The empty slot reads back empty.
    EXPECT_EQ(i.Total[3], "");
}

TEST_F(LocalState, ADownloadListWithABadCategoryKeepsTheSubjectsBeforeIt)
{
    ASSERT_TRUE(WriteContainer(Data(DownloadFileName), "<Root><Subject><D Id=\"1\" Category=\"1\"/>"
                                                       "<D Id=\"2\" Category=\"two\"/><D Id=\"3\" Category=\"3\"/>"
                                                       "</Subject></Root>"));
    // Still true: the read stops at subject 2's non-numeric Category, keeps subject 1 and never
    // reaches subject 3.
    EXPECT_TRUE(files.ReadDownloadList(Data(DownloadFileName)));
    ASSERT_EQ(files.DSubjects().Count(), 1);
    EXPECT_EQ(files.DSubjects().Get(0)->Id, 1);

    // A missing file returns false and leaves the list empty.
    EXPECT_FALSE(files.ReadDownloadList(Data("none.xmz")));
    EXPECT_EQ(files.DSubjects().Count(), 0);
}

// The setup is saved as text written without a DOM; it must be the text the
// DOM's save gives for the same document, byte for byte: values with
// markup characters, line breaks, tabs, GBK-only and non-GB2312
// characters, empty sections and the defaults of an empty model.
TEST_F(LocalState, TheSetupTextIsWhatTheDomsSaveWrites)
{
    // The reference text: the setup built into a DOM, saved by the DOM to a file through a BSTR
    // path in a VARIANT, and read back as raw bytes.
    const auto domText = [this](const TMainSetupFiles& model, std::string& text) {
        ComPtr<IXMLDOMDocument> doc = CreateDomDocument();
        if (!doc || !BuildSetupDocument(doc.Get(), model)) return false;
        const std::string file = Data("dom.xml");
        Variant target;
        target.Get()->vt = VT_BSTR;
        target.Get()->bstrVal = ::SysAllocString(GbkToWide(file).c_str());
        return doc->save(*target) == S_OK && ReadWholeFile(file, text);
    };

    files.Categorys().Get(2)->AutoDownload = true;
    files.Subjects().Get(0)->Marked = true;
    files.Subjects().Get(0)->Size = 16;
    files.Subjects().Get(1)->Images.Get(1)->Downloaded = true;
    files.DSubjects().Get(0)->InWallList = true;
    // Markup characters, quotes, a tab, a line break, full-width punctuation and a character
    // outside GB2312 in both the path and the name.
    AddPaper(files.Papers(), '0', "D:\\图片\\a&b <c> \"d\" 'e'\\", "镕 壁纸，精选\t繁體與简体\r\n～！€", 'Y');
    AddPaper(files.Papers(), '0', "E:\\", "", '\0');
    AddPaper(files.Papers(), '1', "10", "专辑10", '\0');
    AddPaper(files.Papers(), '2', "20", "", 'N');
    files.User().FlagA = true;
    files.User().TextB = "用户乙&<>";
    files.User().FlagC = true;
    files.User().TextD = " 丁  \"x\" ";
    files.Paras().Option = "a\nb";
    files.Paras().MusicFile = "C:\\音乐\\歌 1.mp3";
    files.Paras().DownloadPath = "F:\\下载\\";
    // A zero MusicType and a negative Hour are edge values that the text writer must print exactly
    // as the DOM would.
    files.Paras().MusicType = '\0';
    files.Paras().Hour = -3;

    // A default-constructed model, so the second pass compares the texts for an empty setup with
    // default parameters.
    const TDownLoadFiles empty;
    for (const TMainSetupFiles* model : std::initializer_list<const TMainSetupFiles*>{&files.Model, &empty.Model}) {
        std::string dom, text;
        ASSERT_TRUE(domText(*model, dom));
        ASSERT_TRUE(SetupDocumentText(*model, text));
        EXPECT_EQ(text, dom);
    }
}

TEST_F(LocalState, GbkTextsSurviveByteForByte)
{
    // GB2312 and GBK-only characters, ASCII punctuation and XML specials.
    const std::string texts[] = {"镕", "壁纸，精选", "a<b>&\"'c", "繁體與简体", "～！＠＃", "€"};
    files.DSubjects().Clear();
    int id = 1;
    for (const std::string& text : texts) {
        auto s = MakeSubject(id++, 1);
        s->Desc = text;
        s->Images.Get(0)->Remark = text;
        files.DSubjects().Add(std::move(s));
    }
    // Each subject's Desc and its image's Remark hold the same text, so both subject and image
    // attributes are checked.
    ASSERT_TRUE(files.SaveDownloadList());
    TDownLoadFiles back;
    ASSERT_TRUE(back.ReadDownloadList(Data(DownloadFileName)));
    ASSERT_EQ(back.DSubjects().Count(), static_cast<int>(std::size(texts)));
    for (int i = 0; i < back.DSubjects().Count(); ++i) {
        EXPECT_EQ(back.DSubjects().Get(i)->Desc, texts[i]);
        EXPECT_EQ(back.DSubjects().Get(i)->Images.Get(0)->Remark, texts[i]);
    }
}

TEST_F(LocalState, AFailedWriteLeavesTheFileAsItWas)
{
    ASSERT_TRUE(files.SaveSetup());
    std::string before;
    ASSERT_TRUE(ReadWholeFile(Data(SetupFileName), before));
    // A folder where the container should be: nothing can replace it.
    const std::string blocked = Data("blocked.xmz");
    ASSERT_TRUE(EnsureFolder(blocked));
    // Both writers return false when a folder stands where the container should go, and the folder
    // remains.
    EXPECT_FALSE(files.WriteSetup(blocked));
    EXPECT_FALSE(files.WriteDownloadList(blocked));
    EXPECT_TRUE(PathIsFolder(blocked));
    std::string after;
    ASSERT_TRUE(ReadWholeFile(Data(SetupFileName), after));
    // The setup file written before the failure is byte-for-byte unchanged.
    EXPECT_EQ(after, before);
}

// A save cut short (a killed process, a full disk) leaves its temporary
// files in the data folder; the next start clears them and nothing else.
TEST_F(LocalState, TheStartClearsTheTemporaryFilesOfSavesCutShort)
{
    // Removed names are A00, xmz or ini followed by four hex digits and .tmp in either case. Names
    // with a shorter tail (xmz12), non-hex characters (A00zz99), an extra extension or another
    // form stay, as do the data documents.
    const char* const leftovers[] = {"A00b651.tmp", "xmzb652.tmp", "ini1f0a.tmp", "A001099.TMP"};
    const char* const kept[] = {"wdownload.tmp", "notes.tmp", "A00b651.tmp.bak", "xmz12.tmp", "A00zz99.tmp",
                                SetupFileName, FileIndexName};
    for (const char* name : leftovers) Put(Data(name));
    for (const char* name : kept) Put(Data(name));
    files.RemoveLeftoverTemps();
    for (const char* name : leftovers) EXPECT_FALSE(FileExists(Data(name))) << name;
    for (const char* name : kept) EXPECT_TRUE(FileExists(Data(name))) << name;
}

} // namespace

// A download or a move of the store cut short leaves its temporary files
// among the pictures; the start removes them, and only names this program
// makes, only in its own two folders of the store.
TEST_F(LocalState, TheStartClearsTheStoresOwnLeftoversAndNothingElse)
{
    // Removed: a .part with a decimal number before it, in either case, tsl followed by up to four
    // hex digits and .tmp, and .copying, all only under the new and download folders.
    const char* const leftovers[] = {
        "new\\wallpaper\\s1\\p1.jpg.1234.part", "download\\subject\\s2\\T2.jpg.7.PART", "new\\subject\\s1\\tsl1a2f.tmp",
        "download\\wallpaper\\s2\\TSLB.TMP",     "new\\wallpaper\\s3\\p2.jpg.copying",
    };
    // Kept: a .part without a number or with a hex one, tsl with five digits or non-hex
    // characters, other .tmp names, a bare .part, and matching names outside those two folders.
    const char* const kept[] = {
        "new\\wallpaper\\s1\\p1.jpg", "new\\wallpaper\\s1\\p1.jpg.part", "new\\wallpaper\\s1\\p1.jpg.12ab.part",
        "new\\subject\\s1\\tsl12345.tmp", "new\\subject\\s1\\tslzz.tmp", "download\\wallpaper\\s2\\other.tmp",
        "download\\wallpaper\\s2\\.part", "mine\\p1.jpg.1234.part", "tsl1a2f.tmp",
    };
    for (const char* name : leftovers) Put(DownloadDir + name);
    for (const char* name : kept) Put(DownloadDir + name);
    files.RemoveStoreLeftovers();
    for (const char* name : leftovers) EXPECT_FALSE(FileExists(DownloadDir + name)) << name;
    for (const char* name : kept) EXPECT_TRUE(FileExists(DownloadDir + name)) << name;
}

// The kept pieces of downloads cut short stay for the next attempt while
// the catalog still names their picture and they are fresh; orphans,
// expired pieces and pieces without a readable record go.
TEST_F(LocalState, TheStartKeepsThePiecesOfDownloadsTheCatalogStillWants)
{
    const long long now = UnixNow();
    // A piece record: length, validators and the Unix time it was saved; this one was saved 60
    // seconds ago.
    const std::string fresh = "Length=1000\r\nLastModified=\r\nETag=\"e\"\r\nSaved=" + std::to_string(now - 60) + "\r\n";
    // Saved 60 seconds beyond the maximum age, so the piece counts as expired.
    const std::string old =
        "Length=1000\r\nLastModified=\r\nETag=\"e\"\r\nSaved=" + std::to_string(now - PartialMaxAgeSeconds - 60) + "\r\n";
    const TWallSubject* latest = files.Subjects().FindById(10);
    const TWallSubject* downloaded = files.DSubjects().FindById(20);
    ASSERT_TRUE(latest && downloaded);
    // Image 2 of subject 10, subject 10's own file and image 1 of subject 20: all named by the
    // catalog.
    const std::string wanted[] = {ImageFileNew(*latest->Images.FindByNo(2)), SubjectFileNew(*latest),
                                  ImageFileDownload(*downloaded->Images.FindByNo(1))};
    // Subject 99 is not in the catalog, so its piece is an orphan.
    const std::string orphan = DownloadDir + "new\\wallpaper\\s99\\p1.jpg";
    const std::string expired = ImageFileNew(*latest->Images.FindByNo(1));
    // A body with no record beside it.
    const std::string unrecorded = SubjectFileDownload(*downloaded);
    // The record is cut to its first 20 characters, which end inside the LastModified line, so the
    // ETag and Saved lines are missing.
    const std::string brokenRecord = ImageFileNew(*files.Subjects().FindById(11)->Images.FindByNo(1));
    for (const std::string& target : wanted) {
        Put(PartialBodyPath(target), "01234");
        Put(PartialRecordPath(target), fresh);
    }
    Put(PartialBodyPath(orphan), "01234");
    Put(PartialRecordPath(orphan), fresh);
    Put(PartialBodyPath(expired), "01234");
    Put(PartialRecordPath(expired), old);
    Put(PartialBodyPath(unrecorded), "01234");
    Put(PartialBodyPath(brokenRecord), "01234");
    Put(PartialRecordPath(brokenRecord), fresh.substr(0, 20));

    files.RemoveStoreLeftovers();
    for (const std::string& target : wanted) {
        EXPECT_TRUE(FileExists(PartialBodyPath(target))) << target;
        EXPECT_TRUE(FileExists(PartialRecordPath(target))) << target;
    }
    // For every rejected piece both the body and its record go.
    for (const std::string& target : {orphan, expired, unrecorded, brokenRecord}) {
        EXPECT_FALSE(FileExists(PartialBodyPath(target))) << target;
        EXPECT_FALSE(FileExists(PartialRecordPath(target))) << target;
    }
}
