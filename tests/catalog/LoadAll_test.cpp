// The start-up load of every local document.
#include "tests/catalog/CatalogTest.h"

#include "core/NameCode.h"

namespace {

using LoadAll = CatalogTest;

TEST_F(LoadAll, AFreshInstallationStartsWithDefaults)
{
    // Taken before loading, so the later checks show that with no setup document LoadAll neither
    // moves the download folder nor stores a different path in the parameters.
    const std::string standard = DownloadDir;
    // LoadAll returns true even when none of the data documents exist, and each reader leaves its
    // defaults in place.
    EXPECT_TRUE(files.LoadAll());
    EXPECT_EQ(files.OldFileTotal, "?");
    EXPECT_EQ(files.FileTotal, "!");
    EXPECT_EQ(files.Subjects().Count(), 0);
    EXPECT_EQ(files.Ads().Interval, 10000);
    EXPECT_EQ(files.LastVers.Count(), 0);
    EXPECT_TRUE(files.Paras().Change);
    EXPECT_EQ(files.Paras().Second, 15);
    EXPECT_EQ(files.Paras().DownloadPath, standard);
    EXPECT_EQ(DownloadDir, standard);
}

TEST_F(LoadAll, EveryDocumentReachesTheModel)
{
    const std::string picked = root.Path() + "我的下载\\";
    // The old and the current totals carry different values, so each check shows which document
    // fed which field.
    ASSERT_TRUE(WriteContainer(Data(FileTotalOldName), "<Root><Total Category=\"c0\" File=\"f0\" LastVer=\"l0\"/></Root>"));
    ASSERT_TRUE(WriteContainer(Data(FileTotalName), "<Root><Total Category=\"c1\" File=\"f1\" LastVer=\"l1\"/></Root>"));
    ASSERT_TRUE(WriteContainer(Data(CategoryName), "<Root><Category><C Id=\"1\" Desc=\"风景\"/></Category></Root>"));
    ASSERT_TRUE(WriteContainer(Data(FileListName), "<Root><Ad Interval=\"30\"/><Subject><S Id=\"10\" Category=\"1\" "
                                                   "SizeList=\"1024x768\"><I No=\"1\"/></S></Subject></Root>"));
    // The entry's Id is the encoded file name, the same name the update file below is written
    // under; Ready on this entry depends on that file being present.
    ASSERT_TRUE(WriteContainer(Data(LastVerName), "<Root><File LastVer=\"2.0\"><F Id=\"" + EncodeName("a.exe") +
                                                      "\" Totalxyz=\"900150983cd24fb0d6963f7d28e17f72\"/>"
                                                      "</File></Root>"));
    ASSERT_TRUE(EnsureFolder(ReceiveDir + "update"));
    ASSERT_TRUE(WriteWholeFile(ReceiveDir + "update\\" + EncodeName("a.exe") + ".xyz", "abc"));
    // The download list brings subject 20 in with the reader's own flags; the setup's DSubject
    // entry, read after it, overrides them with N and Size 4.
    ASSERT_TRUE(WriteContainer(Data(DownloadFileName), "<Root><Subject><D Id=\"20\" Category=\"2\"/></Subject></Root>"));
    // The setup is applied after the other documents: its Category, Subject and DSubject entries
    // find their targets by id among what those documents loaded.
    ASSERT_TRUE(WriteContainer(Data(SetupFileName), "<Root><Category><C Id=\"1\" N=\"Y\"/></Category>"
                                                    "<Subject><T Id=\"10\" N=\"Y\" Size=\"0\"/></Subject>"
                                                    "<DSubject><T Id=\"20\" N=\"N\" Size=\"4\"/></DSubject>"
                                                    "<WallParas Change=\"Y\" DownloadPath=\"" + picked + "\"/></Root>"));
    EXPECT_TRUE(files.LoadAll());

    EXPECT_EQ(files.OldCategoryTotal, "c0");
    EXPECT_EQ(files.FileTotal, "f1");
    EXPECT_TRUE(files.Categorys().Get(0)->AutoDownload);
    EXPECT_EQ(files.Ads().Interval, 30);
    ASSERT_EQ(files.Subjects().Count(), 1);
    EXPECT_TRUE(files.Subjects().Get(0)->Marked);
    EXPECT_EQ(files.LastVers.LastVer, "2.0");
    EXPECT_TRUE(files.LastVers.Get(0)->Ready);
    ASSERT_EQ(files.DSubjects().Count(), 1);
    EXPECT_FALSE(files.DSubjects().Get(0)->Marked);
    EXPECT_EQ(files.DSubjects().Get(0)->Size, 4);
    // The setup's DownloadPath sets the global download folder as well as the parameters.
    EXPECT_EQ(DownloadDir, picked);
    EXPECT_EQ(files.Paras().DownloadPath, picked);
}

} // namespace
