// Server addresses and local paths of the catalog and the picture store.
#include "tests/catalog/CatalogTest.h"

#include "core/NameCode.h"

namespace {

using CatalogPaths = CatalogTest;

// Each expected string is built by hand from the same parts the builder takes, so a mismatch shows
// which part moved: R is the download folder and D the receive folder, and the cases cover the
// four catalog documents, the subject and image addresses, the program file, and the new and
// download copies.
TEST_F(CatalogPaths, EveryBuilderConcatenatesItsParts)
{
    auto subject = MakeSubject(7, 1);
    subject->WebPath = "/s/2011/";
    subject->FileName = "t.jpg";
    subject->LocalPath = "\\s\\2011\\";
    // The size only picks the folder of image addresses; the subject's own picture is always
    // addressed under the 160 folder, whatever Size holds.
    subject->Size = 5;   // 1280x1024
    TWallImage& image = *subject->Images.Get(0);
    image.FileName = "p 1.jpg";
    TWallLastVer program;
    program.FileName = "update.exe";
    const std::string R = DownloadDir, D = ReceiveDir;

    // Addresses take WebPath with forward slashes and local paths take LocalPath with backslashes;
    // program files are addressed and stored under their encoded name plus ".xyz", never their
    // plain name.
    const std::pair<std::string, std::string> cases[] = {
        {CatalogUrl(FileTotalName), "http://wall.example/wallfiles/filetotal.xmz"},
        {CatalogUrl(CategoryName), "http://wall.example/wallfiles/category.xmz"},
        {CatalogUrl(FileListName), "http://wall.example/wallfiles/file.xmz"},
        {CatalogUrl(LastVerName), "http://wall.example/wallfiles/lastver.xmz"},
        {SubjectFileUrl(*subject), "http://wall.example/s/2011/160/t.jpg"},
        {ImageFileUrl(image), "http://wall.example/s/2011/1280x1024/p%201.jpg"},
        {ProgramFileUrl(EncodeName("update.exe")),
         "http://wall.example/wallfiles/lastver/" + EncodeName("update.exe") + ".xyz"},
        {SubjectFileNew(*subject), R + "new\\subject\\s\\2011\\t.jpg"},
        {SubjectFileDownload(*subject), R + "download\\subject\\s\\2011\\t.jpg"},
        {ImageFileNew(image), R + "new\\wallpaper\\s\\2011\\p 1.jpg"},
        {ImageFileDownload(image), R + "download\\wallpaper\\s\\2011\\p 1.jpg"},
        {ProgramFileContainer(program), D + "update\\" + EncodeName("update.exe") + ".xyz"},
        {HandOffFile(), R + "download\\wdownload.tmp"},
        {ReceiveFile(FileTotalOldName), D + "filetotalold.xmz"},
    };
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST_F(CatalogPaths, PartsAreInsertedWithoutAddingSeparators)
{
    auto subject = MakeSubject(7, 1);
    subject->WebPath = "sv";
    subject->LocalPath = "";
    subject->FileName = "t.jpg";
    // With WebPath "sv" and an empty LocalPath, the parts join bare: base + "sv" + "160/" + name.
    // The builders add no separator of their own, so WebPath and LocalPath must bring their own
    // slashes.
    EXPECT_EQ(SubjectFileUrl(*subject), "http://wall.examplesv160/t.jpg");
    EXPECT_EQ(SubjectFileNew(*subject), DownloadDir + "new\\subjectt.jpg");
}

TEST_F(CatalogPaths, ASizeOutsideTheTableIsAddressedUnder512)
{
    auto subject = MakeSubject(3, 1);
    subject->WebPath = "/x/";
    const TWallImage& image = *subject->Images.Get(0);
    // 0 and 16 are the two ends of the size table and keep their own folders; -1, 17 and 1000 fall
    // outside it and are addressed under 512/.
    const std::pair<int, std::string> cases[] = {
        {0, "1024x768/"}, {16, "2880x1200/"}, {-1, "512/"}, {17, "512/"}, {1000, "512/"},
    };
    for (const auto& [size, folder] : cases) {
        subject->Size = size;
        EXPECT_EQ(ImageFileUrl(image), "http://wall.example/x/" + folder + "p1.jpg") << size;
        // Another size lands on the same local path.
        EXPECT_EQ(ImageFileNew(image), DownloadDir + "new\\wallpaper\\s3\\p1.jpg") << size;
    }
}

TEST_F(CatalogPaths, AddressesAreEscapedButTheCatalogDocumentsAreNot)
{
    auto subject = MakeSubject(4, 1);
    subject->WebPath = "/壁纸/";
    subject->FileName = "a#b.jpg";
    // Non-ASCII bytes of WebPath and the '#' in the file name come out percent-escaped.
    EXPECT_EQ(SubjectFileUrl(*subject), "http://wall.example/%B1%DA%D6%BD/160/a%23b.jpg");
    FilesURL = "http://wall.example/wall files";
    // CatalogUrl keeps the space in FilesURL as it is, while ProgramFileUrl, built on the same
    // base, escapes it as %20.
    EXPECT_EQ(CatalogUrl(FileListName), "http://wall.example/wall files/file.xmz");
    EXPECT_EQ(ProgramFileUrl("AB"), "http://wall.example/wall%20files/lastver/AB.xyz");
}

TEST_F(CatalogPaths, AnImageWithoutItsSubjectHasNoPath)
{
    TWallImage orphan;
    orphan.FileName = "p.jpg";
    // With no Subject to take WebPath and Size from, both builders give an empty string rather
    // than a partial path.
    EXPECT_EQ(ImageFileUrl(orphan), "");
    EXPECT_EQ(ImageFileNew(orphan), "");
}

TEST_F(CatalogPaths, FileAndFolderTestsTellThemApart)
{
    ASSERT_TRUE(WriteWholeFile(root.Path() + "f.txt", "x"));
    // Each test accepts only its own kind of path: a file is not a folder, a folder is not a file,
    // and a missing or empty path is neither.
    EXPECT_TRUE(PathIsFile(root.Path() + "f.txt"));
    EXPECT_FALSE(PathIsFolder(root.Path() + "f.txt"));
    EXPECT_TRUE(PathIsFolder(ReceiveDir));
    EXPECT_FALSE(PathIsFile(ReceiveDir));
    EXPECT_FALSE(PathIsFile(root.Path() + "none"));
    EXPECT_FALSE(PathIsFolder(""));
}

} // namespace
