// The start-up repair and relocation of the download folder.
#include "tests/catalog/CatalogTest.h"

#include "catalog/FileIndex.h"

namespace {

// Builds on CatalogTest's root folder, catalog and download-folder globals. Each test lays out
// folders, calls FixDownloadFolders once (twice for a retried move), then checks the disk, the
// globals and the saved setup file.
class FixDownloadFolders : public CatalogTest {
protected:
    // Each file holds its own first path.
    static void Put(const std::string& path) { ::Put(path, path); }
    // The setup file's stored download folder; "<none>" without a file.
    std::string StoredDownloadPath()
    {
        // A null document means the setup file was never written, which the tests read as nothing
        // having been saved.
        ComPtr<IXMLDOMDocument> doc = ReadContainer(Data(SetupFileName));
        if (!doc) return "<none>";
        // Only the DownloadPath text under /Root/WallParas is compared, so the other setup values
        // play no part in these checks.
        return XmlText(Select(doc.Get(), "/Root/WallParas").Get(), "DownloadPath");
    }
};

TEST_F(FixDownloadFolders, AFolderWithoutItsSeparatorGainsItAndTakesInItsGluedFolders)
{
    // The second byte of 乗 and 淺 is the backslash's: no separator either.
    for (const char* name : {"图片", "淺乗"}) {
        // Names the failing case, since both names run through the same checks.
        SCOPED_TRACE(name);
        // base has no trailing separator, so base + "subject" is a sibling folder glued to the
        // name, not a child of it.
        const std::string base = root.Path() + name;
        DownloadDir = base;
        files.Paras().DownloadPath = base;
        Put(base + "subject\\s1\\t.jpg");
        Put(base + "wallpaper\\s1\\p.jpg");
        // The repair appends one backslash and moves each glued folder under it, keeping the rest
        // of each path.
        files.FixDownloadFolders();

        EXPECT_EQ(DownloadDir, base + "\\");
        EXPECT_TRUE(FileExists(base + "\\subject\\s1\\t.jpg"));
        EXPECT_TRUE(FileExists(base + "\\wallpaper\\s1\\p.jpg"));
        // The glued folders must be gone, not just copied.
        EXPECT_FALSE(PathIsFolder(base + "subject"));
        EXPECT_FALSE(PathIsFolder(base + "wallpaper"));
        EXPECT_EQ(files.Paras().DownloadPath, base);   // keeps its text
        EXPECT_EQ(StoredDownloadPath(), base);         // the setup was saved
    }
}

// The separated path already has a subject folder, so the glued one must stay put rather than be
// merged into it.
TEST_F(FixDownloadFolders, AGluedFolderIsNotMovedOntoAnExistingOne)
{
    const std::string base = root.Path() + "dl";
    DownloadDir = base;
    Put(base + "subject\\old.jpg");
    Put(base + "\\subject\\new.jpg");
    files.FixDownloadFolders();
    // The old picture is still at its glued path and did not land beside new.jpg.
    EXPECT_TRUE(FileExists(base + "subject\\old.jpg"));
    EXPECT_FALSE(FileExists(base + "\\subject\\old.jpg"));
}

TEST_F(FixDownloadFolders, TheOldLayoutMovesIntoNewAndDownload)
{
    // D is the data (receive) folder and R the download folder; the concatenations below treat
    // both as ending in a separator.
    const std::string D = ReceiveDir, R = DownloadDir;
    // The summary file in D is one of the signs of the old layout; the next test leaves it out and
    // nothing moves.
    ASSERT_TRUE(WriteWholeFile(D + FileTotalName, "x"));
    Put(D + "subject\\a\\1.jpg");
    Put(D + "wallpaper\\a\\2.jpg");
    Put(R + "subject\\b\\3.jpg");
    Put(R + "wallpaper\\b\\4.jpg");
    files.FixDownloadFolders();

    // The data folder's subject and wallpaper trees go under R\new, and R's own trees go under
    // R\download.
    EXPECT_TRUE(FileExists(R + "new\\subject\\a\\1.jpg"));
    EXPECT_TRUE(FileExists(R + "new\\wallpaper\\a\\2.jpg"));
    EXPECT_TRUE(FileExists(R + "download\\subject\\b\\3.jpg"));
    EXPECT_TRUE(FileExists(R + "download\\wallpaper\\b\\4.jpg"));
    for (const std::string& gone : {D + "subject", D + "wallpaper", R + "subject", R + "wallpaper"})
        EXPECT_FALSE(PathIsFolder(gone)) << gone;
    EXPECT_EQ(StoredDownloadPath(), "<none>");   // the folder itself did not change
}

TEST_F(FixDownloadFolders, TheOldLayoutIsLeftAloneWhenItsSignsAreMissing)
{
    const std::string D = ReceiveDir, R = DownloadDir;
    struct Case {
        const char* what;
        // summary writes the summary file, dataSubject puts a subject folder in D, and newSubject
        // makes R\new\subject already exist.
        bool summary, dataSubject, newSubject;
    } const cases[] = {
        {"no summary", false, true, false},
        {"no subject folder in the data folder", true, false, false},
        {"new layout already there", true, true, true},
    };
    // Every case starts from emptied D and R, so leftovers of an earlier case cannot supply a
    // sign.
    for (const Case& c : cases) {
        RemoveFolder(D);
        RemoveFolder(R);
        ASSERT_TRUE(EnsureFolder(D));
        if (c.summary) {
            ASSERT_TRUE(WriteWholeFile(D + FileTotalName, "x"));
        }
        if (c.dataSubject) Put(D + "subject\\a\\1.jpg");
        if (c.newSubject) Put(R + "new\\subject\\n.jpg");
        Put(R + "subject\\b\\3.jpg");
        files.FixDownloadFolders();
        // The picture stays at R\subject and no download folder is made.
        EXPECT_TRUE(FileExists(R + "subject\\b\\3.jpg")) << c.what;
        EXPECT_FALSE(PathIsFolder(R + "download")) << c.what;
    }
}

TEST_F(FixDownloadFolders, APendingRelocationMovesThePictureStore)
{
    const std::string R = DownloadDir;
    // The target ends in a separator and has a GBK name.
    const std::string target = root.Path() + "新目录\\";
    // The setup path equals the folder in use, so after the move it must follow to the target.
    files.Paras().DownloadPath = R;
    Put(R + "new\\subject\\a\\t.jpg");
    Put(R + "download\\wallpaper\\b\\p.jpg");
    // A non-picture file inside download moves as well, so the whole download folder moves and not
    // only its pictures.
    Put(R + "download\\wdownload.tmp");
    // Records a pending relocation that FixDownloadFolders acts on; ReadDownloadDir returning ""
    // afterwards shows the request was cleared.
    WriteDownloadDir(target);
    files.FixDownloadFolders();

    EXPECT_TRUE(FileExists(target + "new\\subject\\a\\t.jpg"));
    EXPECT_TRUE(FileExists(target + "download\\wallpaper\\b\\p.jpg"));
    EXPECT_TRUE(FileExists(target + "download\\wdownload.tmp"));
    // R is deleted once its new and download folders have left it.
    EXPECT_FALSE(PathIsFolder(R));
    EXPECT_EQ(ReadDownloadDir(), "");
    EXPECT_EQ(DownloadDir, target);
    EXPECT_EQ(files.Paras().DownloadPath, target);
    EXPECT_EQ(StoredDownloadPath(), target);
}

TEST_F(FixDownloadFolders, ARelocationLeavesTheUsersOwnFilesWhereTheyAre)
{
    const std::string R = DownloadDir;
    const std::string target = root.Path() + "moved\\";
    Put(R + "new\\subject\\t.jpg");
    // Files outside new and download belong to the user and stay in R.
    Put(R + "holiday.jpg");
    Put(R + "family\\photo.jpg");
    WriteDownloadDir(target);
    files.FixDownloadFolders();

    EXPECT_TRUE(FileExists(target + "new\\subject\\t.jpg"));
    EXPECT_TRUE(FileExists(R + "holiday.jpg"));
    EXPECT_TRUE(FileExists(R + "family\\photo.jpg"));
    EXPECT_FALSE(FileExists(target + "holiday.jpg"));
    // The folder in use switches to the target even though R still holds the user's files.
    EXPECT_EQ(DownloadDir, target);
}

// The program keeps using the pictures where they are, and the move is
// tried again at the next start, which completes it once the obstacle is
// gone.
TEST_F(FixDownloadFolders, AFailedMoveKeepsThePicturesInUseAndStaysPending)
{
    const std::string R = DownloadDir;
    const std::string target = root.Path() + "moved\\";
    files.Paras().DownloadPath = R;
    Put(R + "new\\subject\\a.jpg");
    Put(R + "new\\subject\\b.jpg");
    Put(R + "download\\wallpaper\\c.jpg");
    // A folder where a picture would go: the copy cannot complete.
    ASSERT_TRUE(EnsureFolder(target + "new\\subject\\b.jpg"));
    WriteDownloadDir(target);
    files.FixDownloadFolders();

    // All three pictures are still in R, so a partly done copy does not remove any source.
    for (const char* name : {"new\\subject\\a.jpg", "new\\subject\\b.jpg", "download\\wallpaper\\c.jpg"})
        EXPECT_TRUE(FileExists(R + name)) << name;
    // The request is kept, and the folder in use and the setup path stay on R.
    EXPECT_EQ(ReadDownloadDir(), target);
    EXPECT_EQ(DownloadDir, R);
    EXPECT_EQ(files.Paras().DownloadPath, R);

    // The next start, with the obstacle gone.
    ASSERT_TRUE(RemoveFolder(target + "new\\subject\\b.jpg"));
    // The same call acts as the next start and retries the kept request.
    files.FixDownloadFolders();
    for (const char* name : {"new\\subject\\a.jpg", "new\\subject\\b.jpg", "download\\wallpaper\\c.jpg"}) {
        std::string bytes;
        // Put writes each file's own first path into it, so content equal to R + name proves it is
        // the original file moved from R.
        EXPECT_TRUE(ReadWholeFile(target + name, bytes) && bytes == R + name) << name;
    }
    EXPECT_FALSE(PathIsFolder(R));
    EXPECT_EQ(ReadDownloadDir(), "");
    EXPECT_EQ(DownloadDir, target);
    EXPECT_EQ(StoredDownloadPath(), target);
}

// A target that can never be made (its path runs through a file): nothing
// moves, nothing is lost, the folder in use stays.
TEST_F(FixDownloadFolders, AnImpossibleTargetChangesNothing)
{
    const std::string R = DownloadDir;
    // plain.txt is a file, so no folder can be created below it.
    Put(root.Path() + "plain.txt");
    const std::string target = root.Path() + "plain.txt\\pictures\\";
    files.Paras().DownloadPath = R;
    Put(R + "new\\wallpaper\\1\\1_01.jpg");
    WriteDownloadDir(target);
    files.FixDownloadFolders();

    EXPECT_TRUE(FileExists(R + "new\\wallpaper\\1\\1_01.jpg"));
    EXPECT_EQ(DownloadDir, R);
    EXPECT_EQ(files.Paras().DownloadPath, R);
    // Nothing is saved here, unlike the successful and retried moves.
    EXPECT_EQ(StoredDownloadPath(), "<none>");   // nothing changed, nothing saved
}

TEST_F(FixDownloadFolders, NothingToDoWritesNothing)
{
    Put(DownloadDir + "new\\subject\\a.jpg");
    const std::string before = DownloadDir;
    files.FixDownloadFolders();
    EXPECT_EQ(DownloadDir, before);
    EXPECT_TRUE(FileExists(DownloadDir + "new\\subject\\a.jpg"));
    // No setup file at all shows that FixDownloadFolders saves nothing when nothing changes.
    EXPECT_FALSE(FileExists(Data(SetupFileName)));
}

} // namespace
