// The readers of the four catalog documents and the kept summary.
#include "tests/catalog/CatalogTest.h"

#include "core/NameCode.h"

namespace {

using CatalogReaders = CatalogTest;

// The second server has a non-ASCII IP and a non-numeric Timeout: the IP text is kept as it
// stands, and the bad number reads as 0 instead of failing the summary.
const char* const Summary =
    "<Root><Total Category=\"c1\" File=\"f1\" LastVer=\"l1\"/>"
    "<Server><S IP=\"10.0.0.1\" Timeout=\"30\"/><S IP=\"服务器\" Timeout=\"x\"/></Server></Root>";

// Checks all three tokens of one set (new or applied) against the same expected value.
void ExpectTokens(const std::string& a, const std::string& b, const std::string& c, const std::string& expected)
{
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(c, expected);
}

TEST_F(CatalogReaders, SummaryGivesTokensServersAndItsText)
{
    ASSERT_TRUE(WriteContainer(Data(FileTotalName), Summary));
    ASSERT_TRUE(files.ReadFileTotal(Data(FileTotalName)));
    EXPECT_EQ(files.CategoryTotal, "c1");
    EXPECT_EQ(files.FileTotal, "f1");
    EXPECT_EQ(files.LastVerTotal, "l1");
    // One server entry per S child of Server, in document order.
    ASSERT_EQ(files.Servers.Count(), 2);
    EXPECT_EQ(files.Servers.Get(0)->IP, "10.0.0.1");
    EXPECT_EQ(files.Servers.Get(0)->Timeout, 30);
    EXPECT_EQ(files.Servers.Get(1)->IP, "服务器");
    EXPECT_EQ(files.Servers.Get(1)->Timeout, 0);
    // The summary's text is kept in FileTotalXml; later reads compare against it to tell a
    // repeated summary.
    EXPECT_NE(files.FileTotalXml.find("c1"), std::string::npos);
    // The applied tokens are not touched.
    ExpectTokens(files.OldCategoryTotal, files.OldFileTotal, files.OldLastVerTotal, "");
}

TEST_F(CatalogReaders, AnIdenticalSummaryIsProcessedOnce)
{
    ASSERT_TRUE(WriteContainer(Data(FileTotalName), Summary));
    ASSERT_TRUE(files.ReadFileTotal(Data(FileTotalName)));
    const std::string text = files.FileTotalXml;
    // A server added by hand after the first read; if the second read touched Servers, the count
    // would fall back to 2.
    files.Servers.Add("kept", 1);

    // The same text a second time: the read returns false, presets all three new tokens to "!",
    // and leaves FileTotalXml and Servers as they were, so the hand-added server is still the
    // third.
    EXPECT_FALSE(files.ReadFileTotal(Data(FileTotalName)));
    ExpectTokens(files.CategoryTotal, files.FileTotal, files.LastVerTotal, "!");
    EXPECT_EQ(files.FileTotalXml, text);
    EXPECT_EQ(files.Servers.Count(), 3);

    // With the text cleared (as at start-up) the same summary counts again.
    files.FileTotalXml.clear();
    // An empty FileTotalXml matches no file, so the same summary reads as new and its text is
    // stored again.
    EXPECT_TRUE(files.ReadFileTotal(Data(FileTotalName)));
    EXPECT_EQ(files.FileTotal, "f1");
    EXPECT_EQ(files.FileTotalXml, text);
}

TEST_F(CatalogReaders, AnUnreadableSummaryPresetsBangAndAnUnreadableKeptCopyQuestionMark)
{
    struct Case {
        const char* what;
        std::string bytes;   // raw file bytes; empty: no file
        bool container;      // pack the bytes as a container
    } const cases[] = {
        {"missing", "", false},
        {"not a container", "just text", false},
        {"not XML", "<Root><Total", true},
        {"empty container", "", true},
    };
    const std::string previous = "previous", other = "x";
    // Four ways to fail: no file, plain bytes that are no container, a container whose XML is cut
    // short, and an empty container. In each, ReadFileTotal presets the new tokens to "!" and
    // ReadOldFileTotal the applied tokens to "?", and FileTotalXml keeps its previous text.
    for (const Case& c : cases) {
        const std::string path = Data(std::string("s-") + c.what + ".xmz");
        // Only the container cases are packed; a case with empty bytes and no container writes
        // nothing, which leaves the path missing.
        if (c.container) {
            ASSERT_TRUE(WriteRawContainer(path, c.bytes)) << c.what;
        } else if (!c.bytes.empty()) {
            ASSERT_TRUE(WriteWholeFile(path, c.bytes)) << c.what;
        }
        files.FileTotalXml = previous;
        // Every token starts as "x", so finding "!" or "?" afterwards proves the failed read
        // overwrote it.
        files.CategoryTotal = files.FileTotal = files.LastVerTotal = other;
        files.OldCategoryTotal = files.OldFileTotal = files.OldLastVerTotal = other;
        EXPECT_FALSE(files.ReadFileTotal(path)) << c.what;
        EXPECT_FALSE(files.ReadOldFileTotal(path)) << c.what;
        ExpectTokens(files.CategoryTotal, files.FileTotal, files.LastVerTotal, "!");
        ExpectTokens(files.OldCategoryTotal, files.OldFileTotal, files.OldLastVerTotal, "?");
        EXPECT_EQ(files.FileTotalXml, "previous") << c.what;
    }
}

TEST_F(CatalogReaders, ASummaryWithoutLastVerGivesAnEmptyToken)
{
    // A Total without LastVer still reads: the token is empty, and with no Server section the
    // server list is empty.
    ASSERT_TRUE(WriteContainer(Data(FileTotalName), "<Root><Total Category=\"c\" File=\"f\"/></Root>"));
    ASSERT_TRUE(files.ReadFileTotal(Data(FileTotalName)));
    EXPECT_EQ(files.LastVerTotal, "");
    EXPECT_EQ(files.Servers.Count(), 0);
}

TEST_F(CatalogReaders, TheKeptSummaryIsTheProcessedTextAndReadsBackTheSame)
{
    // Before any summary is read, FileTotalXml is empty, so there is nothing to keep: the write
    // fails and creates no file.
    EXPECT_FALSE(files.WriteOldFileTotal(Data(FileTotalOldName)));   // nothing processed yet
    EXPECT_FALSE(FileExists(Data(FileTotalOldName)));

    ASSERT_TRUE(WriteContainer(Data(FileTotalName), Summary));
    ASSERT_TRUE(files.ReadFileTotal(Data(FileTotalName)));
    ASSERT_TRUE(files.WriteOldFileTotal(Data(FileTotalOldName)));

    TDownLoadFiles other;
    // Reading the kept copy fills the applied tokens and the servers, not the new tokens.
    ASSERT_TRUE(other.ReadOldFileTotal(Data(FileTotalOldName)));
    EXPECT_EQ(other.OldCategoryTotal, "c1");
    EXPECT_EQ(other.OldFileTotal, "f1");
    EXPECT_EQ(other.OldLastVerTotal, "l1");
    EXPECT_EQ(other.FileTotalXml, "");   // reading the kept copy compares nothing and keeps nothing
    ASSERT_EQ(other.Servers.Count(), 2);
    EXPECT_EQ(other.Servers.Get(1)->IP, "服务器");
    // Read as a newest summary it is the very same text.
    ASSERT_TRUE(other.ReadFileTotal(Data(FileTotalOldName)));
    EXPECT_EQ(other.FileTotalXml, files.FileTotalXml);
}

// A summary in another encoding than UTF-8, with characters outside ASCII:
// the kept copy is still written and reads back as the same summary.
TEST_F(CatalogReaders, ASummaryDeclaredInGbkIsKeptToo)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><Total Category=\"类\" File=\"f1\" "
                             "LastVer=\"l1\"/><Server><S IP=\"服务器\" Timeout=\"30\"/></Server></Root>";
    // Packed raw, so the GBK declaration and bytes reach the reader untouched; the token comes
    // back as the same text, and the kept copy written from it reads back alike.
    ASSERT_TRUE(WriteRawContainer(Data(FileTotalName), text));
    ASSERT_TRUE(files.ReadFileTotal(Data(FileTotalName)));
    EXPECT_EQ(files.CategoryTotal, "类");
    ASSERT_TRUE(files.WriteOldFileTotal(Data(FileTotalOldName)));
    TDownLoadFiles other;
    ASSERT_TRUE(other.ReadOldFileTotal(Data(FileTotalOldName)));
    EXPECT_EQ(other.OldCategoryTotal, "类");
    ASSERT_TRUE(other.ReadFileTotal(Data(FileTotalOldName)));
    EXPECT_EQ(other.FileTotalXml, files.FileTotalXml);
}

TEST_F(CatalogReaders, CategoriesReplaceTheListOnlyWhenTheDocumentLoads)
{
    files.Categorys().Add(std::make_unique<TWallCategory>());
    // No category document yet: the read fails and the one category in hand stays.
    EXPECT_FALSE(files.ReadCategories(Data(CategoryName)));
    EXPECT_EQ(files.Categorys().Count(), 1);

    // The root may have any name; under Category every child element counts by position, whatever
    // its name, while the comment between them is skipped.
    ASSERT_TRUE(WriteContainer(Data(CategoryName), "<Any><Category><C Id=\"4\" Desc=\"风景\" Remark=\"r\"/>"
                                                   "<!-- note --><Other Id=\"9\"/></Category></Any>"));
    ASSERT_TRUE(files.ReadCategories(Data(CategoryName)));
    ASSERT_EQ(files.Categorys().Count(), 2);
    const TWallCategory& c = *files.Categorys().Get(0);
    EXPECT_EQ(c.Id, 4);
    EXPECT_EQ(c.Desc, "风景");
    EXPECT_EQ(c.Remark, "r");
    // Nothing in the document sets AutoDownload, so it stays false.
    EXPECT_FALSE(c.AutoDownload);
    EXPECT_EQ(files.Categorys().Get(1)->Id, 9);   // children by position, whatever their names

    // A category without a numeric Id: the list does not read, the
    // previous one stays.
    for (const char* bad : {"", "x", "4a"}) {
        // The first category is valid and only the second has an empty, non-numeric or
        // part-numeric Id, yet the whole document is refused: the list is not replaced, and the
        // earlier two entries, Id 4 first, stay.
        ASSERT_TRUE(WriteContainer(Data(CategoryName), std::string("<Any><Category><C Id=\"5\"/><C Id=\"") + bad +
                                                           "\"/></Category></Any>"));
        EXPECT_FALSE(files.ReadCategories(Data(CategoryName))) << bad;
        ASSERT_EQ(files.Categorys().Count(), 2) << bad;
        EXPECT_EQ(files.Categorys().Get(0)->Id, 4) << bad;
    }
}

// Every subject attribute is filled; the first image carries Total0 to Total16 except Total5, plus
// a Remark the reader does not take, and the second image carries only No and FileName.
const char* const FullSubject =
    "<S Id=\"12\" Desc=\"镕金岁月\" Remark=\"备注\" Category=\"3\" Total=\"0123456789abcdef0123456789abcdef\" "
    "GoURL=\"http://go/\" Counts=\"2\" Date=\"2011-05-01\" SizeType=\"1\" SizeList=\"1024x768,1280x1024\" "
    "Author=\"作者\" LocalPath=\"\\s12\\\" FileName=\"t.jpg\" CRC=\"c\" WebPath=\"/s/12/\">"
    "<I No=\"1\" Desc=\"第一\" Remark=\"not read\" Total0=\"d0\" Total1=\"d1\" Total2=\"d2\" Total3=\"d3\" "
    "Total4=\"d4\" Total6=\"d6\" Total7=\"d7\" Total8=\"d8\" Total9=\"d9\" Total10=\"d10\" Total11=\"d11\" "
    "Total12=\"d12\" Total13=\"d13\" Total14=\"d14\" Total15=\"d15\" Total16=\"d16\" FileName=\"1.jpg\" CRC=\"k\"/>"
    "<I No=\"5\" FileName=\"5.jpg\"/></S>";

TEST_F(CatalogReaders, TheSubjectListGivesEveryAttribute)
{
    // The Ad section gives the rotation period and one entry per A child; the second entry has no
    // URL and reads as empty.
    ASSERT_TRUE(WriteContainer(Data(FileListName), std::string("<Root><Ad Interval=\"25\"><A Text=\"广告\" "
                                                               "URL=\"http://ad/\"/><A Text=\"b\"/></Ad>"
                                                               "<Subject>") +
                                                       FullSubject + "</Subject></Root>"));
    ASSERT_TRUE(files.ReadFileList(Data(FileListName)));
    EXPECT_EQ(files.Ads().Interval, 25);
    ASSERT_EQ(files.Ads().Count(), 2);
    EXPECT_EQ(files.Ads().Get(0)->Text, "广告");
    EXPECT_EQ(files.Ads().Get(0)->URL, "http://ad/");
    EXPECT_EQ(files.Ads().Get(1)->URL, "");

    ASSERT_EQ(files.Subjects().Count(), 1);
    const TWallSubject& s = *files.Subjects().Get(0);
    EXPECT_EQ(s.Id, 12);
    EXPECT_EQ(s.Desc, "镕金岁月");
    EXPECT_EQ(s.Remark, "备注");
    EXPECT_EQ(s.Category, 3);
    EXPECT_EQ(s.Total, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(s.GoURL, "http://go/");
    EXPECT_EQ(s.Counts, 2);
    EXPECT_EQ(s.Date, "2011-05-01");
    EXPECT_EQ(s.SizeType, "1");
    EXPECT_EQ(s.SizeList, "1024x768,1280x1024");
    EXPECT_EQ(s.Author, "作者");
    EXPECT_EQ(s.LocalPath, "\\s12\\");
    EXPECT_EQ(s.FileName, "t.jpg");
    EXPECT_EQ(s.CRC, "c");
    EXPECT_EQ(s.WebPath, "/s/12/");
    // Marked, Downloaded and InWallList are not in the document and start false.
    EXPECT_FALSE(s.Marked);
    EXPECT_FALSE(s.Downloaded);
    EXPECT_FALSE(s.InWallList);
    // Size is not an attribute: it is derived from SizeList by BestSize.
    EXPECT_EQ(s.Size, BestSize("1024x768,1280x1024"));

    ASSERT_EQ(s.Images.Count(), 2);
    const TWallImage& i = *s.Images.Get(0);
    // Each image points back to the subject that owns it, which is what the path builders follow.
    EXPECT_EQ(i.Subject, &s);
    EXPECT_EQ(i.No, 1);
    EXPECT_EQ(i.Desc, "第一");
    EXPECT_EQ(i.Remark, "");   // the subject list carries no image remark
    // Index 5 is the one size the image omits, so it reads empty; every other index holds
    // Numbered("d", n).
    for (int n = 0; n < SizeCount; ++n)
        EXPECT_EQ(i.Total[static_cast<size_t>(n)], n == 5 ? "" : Numbered("d", n)) << n;
    EXPECT_EQ(i.FileName, "1.jpg");
    EXPECT_EQ(i.CRC, "k");
    EXPECT_FALSE(i.Downloaded);
    EXPECT_EQ(s.Images.Get(1)->No, 5);
    EXPECT_EQ(s.Images.Get(1)->Subject, &s);
}

// A list that reads short would make every later subject look gone from
// the catalog: it is refused whole, and the subjects and advertisements
// read before stay.
TEST_F(CatalogReaders, ASubjectThatDoesNotReadRefusesTheWholeListAndKeepsThePreviousOne)
{
    // Only subject 3's Category goes bad: empty, not a number, a fraction, trailing letters, a
    // value too large, or no attribute at all ("<missing>" skips it). Subjects 1, 2 and 4 and the
    // new Ad section are sound, yet each case refuses the document, and the one subject (Id 7) and
    // the one advertisement in hand stay.
    for (const char* bad : {"", "abc", "1.5", "3x", "99999999999", "<missing>"}) {
        files.Subjects().Clear();
        files.Subjects().Add(MakeSubject(7, 1));
        files.Ads().Clear();
        files.Ads().Add(std::make_unique<TWallAd>());
        std::string xml = "<Root><Ad Interval=\"7\"><A Text=\"new\"/><A Text=\"new\"/></Ad><Subject>";
        for (int id = 1; id <= 4; ++id) {
            const std::string value = id != 3 ? std::to_string(id) : std::string(bad);
            xml += "<S Id=\"";
            xml += std::to_string(id);
            xml += "\"";
            if (value != "<missing>") xml += " Category=\"" + value + "\"";
            xml += "><I No=\"1\"/></S>";
        }
        xml += "</Subject></Root>";
        ASSERT_TRUE(WriteContainer(Data(FileListName), xml)) << bad;
        EXPECT_FALSE(files.ReadFileList(Data(FileListName))) << bad;
        ASSERT_EQ(files.Subjects().Count(), 1) << bad;
        EXPECT_EQ(files.Subjects().Get(0)->Id, 7) << bad;
        EXPECT_EQ(files.Ads().Count(), 1) << bad;
    }
}

TEST_F(CatalogReaders, AMissingOrBrokenSubjectListKeepsTheSubjectsButResetsTheAdPeriod)
{
    files.Subjects().Add(MakeSubject(1, 2));
    files.Ads().Add(std::make_unique<TWallAd>());
    files.Ads().Interval = 5;
    // No file: the read fails, the ad period goes back to its default of 10000, and the subjects
    // and advertisements in hand stay.
    EXPECT_FALSE(files.ReadFileList(Data(FileListName)));
    EXPECT_EQ(files.Ads().Interval, 10000);
    EXPECT_EQ(files.Subjects().Count(), 1);
    EXPECT_EQ(files.Ads().Count(), 1);

    // A container holding cut-short XML is handled like a missing file.
    ASSERT_TRUE(WriteRawContainer(Data(FileListName), "<Root><Subject>"));
    files.Ads().Interval = 5;
    EXPECT_FALSE(files.ReadFileList(Data(FileListName)));
    EXPECT_EQ(files.Ads().Interval, 10000);
    EXPECT_EQ(files.Subjects().Count(), 1);
}

// A list without its section, or with a section that names nothing, is
// refused while the list in hand names something: a catalog is never
// empty, and taking it would drop every choice made on the old one. Before
// the first list there is nothing to lose, and an empty one is taken.
TEST_F(CatalogReaders, AnAbsentOrEmptySectionNeverReplacesAFullList)
{
    struct Case {
        const char* xml;
        // Whether the document is taken when the list in hand is empty.
        bool replacesEmpty;
    };
    // No section, only an Ad section, or a section under another name is refused even on an empty
    // list; a Subject section that is empty or holds only a comment is taken then.
    const Case subjectLists[] = {
        {"<Root/>", false},
        {"<Root><Ad Interval=\"25\"/></Root>", false},
        {"<Root><Ad Interval=\"25\"/><Subjects><S Id=\"3\" Category=\"1\"/></Subjects></Root>", false},
        {"<Root><Ad Interval=\"25\"/><Subject/></Root>", true},
        {"<Root><Ad Interval=\"25\"/><Subject><!-- none --></Subject></Root>", true},
    };
    for (const Case& c : subjectLists) {
        SCOPED_TRACE(c.xml);
        ASSERT_TRUE(WriteContainer(Data(FileListName), c.xml));
        files.Subjects().Clear();
        files.Subjects().Add(MakeSubject(1, 2));
        // With one subject in hand, every case is refused and that subject stays.
        EXPECT_FALSE(files.ReadFileList(Data(FileListName)));
        ASSERT_EQ(files.Subjects().Count(), 1);
        EXPECT_EQ(files.Subjects().Get(0)->Id, 1);
        files.Subjects().Clear();
        // On an empty list only the empty section is taken; the count is 0 either way, so nothing
        // is invented.
        EXPECT_EQ(files.ReadFileList(Data(FileListName)), c.replacesEmpty);
        EXPECT_EQ(files.Subjects().Count(), 0);
    }
    // The same rule for categories: a missing or misnamed section is refused always, an empty
    // Category section only while no category is in hand.
    const Case categoryLists[] = {
        {"<Root/>", false},
        {"<Root><Categories><C Id=\"4\"/></Categories></Root>", false},
        {"<Root><Category/></Root>", true},
    };
    for (const Case& c : categoryLists) {
        SCOPED_TRACE(c.xml);
        ASSERT_TRUE(WriteContainer(Data(CategoryName), c.xml));
        files.Categorys().Clear();
        files.Categorys().Add(std::make_unique<TWallCategory>());
        EXPECT_FALSE(files.ReadCategories(Data(CategoryName)));
        EXPECT_EQ(files.Categorys().Count(), 1);
        files.Categorys().Clear();
        EXPECT_EQ(files.ReadCategories(Data(CategoryName)), c.replacesEmpty);
        EXPECT_EQ(files.Categorys().Count(), 0);
    }
}

TEST_F(CatalogReaders, SizesOutsideTheTableGiveNoSizeAndThe512Folder)
{
    ASSERT_TRUE(WriteContainer(Data(FileListName), "<Root><Subject><S Id=\"1\" Category=\"1\" SizeList=\"333x222\" "
                                                   "WebPath=\"/w/\"><I No=\"1\" FileName=\"a.jpg\"/></S>"
                                                   "</Subject></Root>"));
    ASSERT_TRUE(files.ReadFileList(Data(FileListName)));
    const TWallSubject& s = *files.Subjects().Get(0);
    // 333x222 is not in the size table, so BestSize gives -1 and the image is addressed under
    // 512/.
    EXPECT_EQ(s.Size, -1);
    EXPECT_EQ(ImageFileUrl(*s.Images.Get(0)), "http://wall.example/w/512/a.jpg");
}

TEST_F(CatalogReaders, TheProgramFileListDecodesNamesAndBuildsAddresses)
{
    const std::string id = EncodeName("update.exe");
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root><File LastVer=\"2.0.0.1\"><F Id=\"" + id +
                                                      "\" Total=\"t1\" Totalxyz=\"x1\"/><F Id=\"" +
                                                      EncodeName("壁纸.dll") + "\"/></File></Root>"));
    // Each F Id is an encoded name: the reader decodes it into FileName and builds URL from the
    // still-encoded Id plus ".xyz".
    ASSERT_TRUE(files.ReadLastVersions(Data(LastVerName)));
    EXPECT_EQ(files.LastVers.LastVer, "2.0.0.1");
    ASSERT_EQ(files.LastVers.Count(), 2);
    const TWallLastVer& e = *files.LastVers.Get(0);
    EXPECT_EQ(e.FileName, "update.exe");
    EXPECT_EQ(e.URL, "http://wall.example/wallfiles/lastver/" + id + ".xyz");
    EXPECT_EQ(e.Total, "t1");
    EXPECT_EQ(e.Totalxyz, "x1");
    // Ready is set only by CheckProgramFiles, never by the reader.
    EXPECT_FALSE(e.Ready);
    EXPECT_EQ(ProgramFileContainer(e), ReceiveDir + "update\\" + id + ".xyz");
    EXPECT_EQ(files.LastVers.Get(1)->FileName, "壁纸.dll");
}

TEST_F(CatalogReaders, TheProgramFileListRequiresLastVer)
{
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root><File LastVer=\"1\"><F Id=\"AB\"/></File></Root>"));
    ASSERT_TRUE(files.ReadLastVersions(Data(LastVerName)));

    // Missing document: the previous list stays.
    EXPECT_FALSE(files.ReadLastVersions(Data("none.xmz")));
    EXPECT_EQ(files.LastVers.Count(), 1);

    // A File element without LastVer is refused, but unlike a missing document it empties the
    // entry list and LastVer.
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root><File><F Id=\"AB\"/></File></Root>"));
    EXPECT_FALSE(files.ReadLastVersions(Data(LastVerName)));
    EXPECT_EQ(files.LastVers.Count(), 0);
    EXPECT_EQ(files.LastVers.LastVer, "");

    // No File element at all is refused too.
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root/>"));
    EXPECT_FALSE(files.ReadLastVersions(Data(LastVerName)));

    // Present but empty is not missing.
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root><File LastVer=\"\"/></Root>"));
    EXPECT_TRUE(files.ReadLastVersions(Data(LastVerName)));
}

TEST_F(CatalogReaders, ProgramFilesAreReadyWhenTheirContainerHasTheListedDigest)
{
    // The first two entries list the same digest; the third lists none.
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root><File LastVer=\"1\"><F Id=\"" + EncodeName("a.exe") +
                                                      "\" Totalxyz=\"900150983cd24fb0d6963f7d28e17f72\"/>"
                                                      "<F Id=\"" + EncodeName("b.exe") +
                                                      "\" Totalxyz=\"900150983cd24fb0d6963f7d28e17f72\"/>"
                                                      "<F Id=\"" + EncodeName("c.exe") + "\"/></File></Root>"));
    ASSERT_TRUE(files.ReadLastVersions(Data(LastVerName)));
    // The update folder is made once: all three containers lie in it, so the second write needs no
    // call of its own.
    ASSERT_TRUE(EnsureFileFolder(ProgramFileContainer(*files.LastVers.Get(0))));
    ASSERT_TRUE(WriteWholeFile(ProgramFileContainer(*files.LastVers.Get(0)), "abc"));   // MD5 900150...
    ASSERT_TRUE(WriteWholeFile(ProgramFileContainer(*files.LastVers.Get(1)), "abd"));
    // CheckProgramFiles compares each entry's container with its Totalxyz: the first matches, the
    // second's bytes differ, and the third has neither container nor digest, so only the first
    // becomes Ready.
    files.CheckProgramFiles();
    EXPECT_TRUE(files.LastVers.Get(0)->Ready);
    EXPECT_FALSE(files.LastVers.Get(1)->Ready);
    EXPECT_FALSE(files.LastVers.Get(2)->Ready);   // no container, no digest
}

} // namespace
