// The hidden pictures dialog: a row for each picture never to be shown
// again, and "恢复显示" taking the ban back at once, in its file too.
#include "catalog/CatalogPaths.h"
#include "dialogs/HiddenPictures.h"
#include "tests/dialogs/DialogTest.h"

using namespace dialogtest;

namespace {

class HiddenPicturesDialog : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        auto subject = std::make_unique<TWallSubject>();
        subject->Id = 22;
        subject->Desc = "海边";
        MainSetupFiles->DSubjects.Add(std::move(subject));
        // Each test starts with three bans in the file, one of each GroupType '0', '2' and '1',
        // and an ASSERT failing here stops the test before the dialog opens.
        bans_ = std::make_unique<TPictureBans>(File());
        ASSERT_TRUE(bans_->Add(Picture('0', "D:\\照片", "D:\\照片\\a.png")));
        ASSERT_TRUE(bans_->Add(Picture('2', "22", DownloadDir + "download\\wallpaper\\22\\22_03.jpg")));
        ASSERT_TRUE(bans_->Add(Picture('1', "99", DownloadDir + "new\\wallpaper\\99\\1280x800\\99_01.jpg")));
    }
    void TearDown() override
    {
        // The dialog is destroyed first so it does not outlive the state the fixture's own
        // TearDown removes.
        form_.reset();
        DialogFixture::TearDown();
    }

    std::string File() const { return ReceiveFile("hidden.txt"); }
    static TWallFileInfo Picture(char type, const std::string& id, const std::string& file)
    {
        TWallFileInfo picture;
        picture.GroupType = type;
        picture.GroupId = id;
        picture.FileName = file;
        return picture;
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        // Row texts from top to bottom; form_ must already be created.
        for (int i = 0; i < form_->RowCount(); ++i) rows.push_back(form_->RowText(i));
        return rows;
    }

    std::unique_ptr<TPictureBans> bans_;
    std::unique_ptr<TFmHiddenPictures> form_;
};

} // namespace

TEST_F(HiddenPicturesDialog, ARowForEachHiddenPictureAndShowAgainTakesItsBanBack)
{
    form_ = std::make_unique<TFmHiddenPictures>();
    // The dialog works on bans_ itself, so the Has checks further down see what its button
    // removed.
    ASSERT_TRUE(form_->Create(nullptr, *bans_));
    EXPECT_EQ((std::vector<std::string>{"D:\\照片\\a.png", "[海边] 22_03.jpg", "[专辑 99] 99_01.jpg"}), Rows());

    // Row 1 is the ban for subject 22, whose row shows the subject's Desc in brackets because
    // subject 22 is in DSubjects; album 99 has no subject and shows its id instead.
    form_->SelectRow(1);
    Click(form_->BtnShowAgain);
    EXPECT_EQ((std::vector<std::string>{"D:\\照片\\a.png", "[专辑 99] 99_01.jpg"}), Rows());
    // Kept so at once, whatever the wallpaper list dialog ends with.
    EXPECT_EQ(2u, TPictureBans(File()).List().size());
    // The album's other pictures and sizes are shown again too: a ban holds
    // its picture by album and file name.
    EXPECT_FALSE(bans_->Has(Picture('1', "22", DownloadDir + "new\\wallpaper\\22\\1920x1080\\22_03.jpg")));
    // Album 99 with file 99_01.jpg is still banned, even though the type is '2' and the folder has
    // no size level, unlike the stored '1' ban.
    EXPECT_TRUE(bans_->Has(Picture('2', "99", DownloadDir + "download\\wallpaper\\99\\99_01.jpg")));
    // Drive letter and file name differ only in case, and the ban still matches.
    EXPECT_TRUE(bans_->Has(Picture('0', "D:\\照片", "d:\\照片\\A.PNG"))) << "any letter case";

    // Both clicks remove a row, so after each removal a remaining row is still selected.
    Click(form_->BtnShowAgain);
    Click(form_->BtnShowAgain);
    EXPECT_TRUE(Rows().empty());
    // With no rows left, the button is disabled.
    EXPECT_FALSE(::IsWindowEnabled(form_->BtnShowAgain));
    EXPECT_TRUE(TPictureBans(File()).List().empty());
}

TEST_F(HiddenPicturesDialog, ADamagedFileLosesOnlyItsDamagedLines)
{
    // A header line, then tab-separated lines: "F" with a file, "A" with an album id and a file;
    // "x" is no number and "Q" is no known kind, so both lines are dropped.
    ASSERT_TRUE(WriteWholeFile(File(), "Tessaly hidden pictures 1\nF\tC:\\a.jpg\nA\tx\tp.jpg\nQ\tjunk\nA\t7\tq.jpg\n"));
    const TPictureBans read(File());
    ASSERT_EQ(2u, read.List().size());
    EXPECT_EQ("C:\\a.jpg", read.List()[0].Name);
    EXPECT_EQ(7, read.List()[1].SubjectId);
    // If the first line is not the header, the whole file is ignored, including its valid "F"
    // line.
    ASSERT_TRUE(WriteWholeFile(File(), "something else\nF\tC:\\a.jpg\n"));
    EXPECT_TRUE(TPictureBans(File()).List().empty());
}
