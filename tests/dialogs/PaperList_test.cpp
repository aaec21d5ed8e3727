// The wallpaper list dialog driven in this process: its rows, moves and
// removals, what OK and Cancel leave in Papers and the subjects' flags,
// folders added through the picker, and the pictures an entry plays.
#include "catalog/CatalogPaths.h"
#include "core/MyFunc.h"
#include "catalog/LocalPictures.h"
#include "dialogs/HiddenPictures.h"
#include "dialogs/PaperList.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/support/Keys.h"

#include <algorithm>
#include <thread>

using namespace dialogtest;

namespace {

// HasSub stays '\0' unless given; the fixture's folder entry passes 'Y'.
std::unique_ptr<TWallPaper> Paper(char type, const std::string& id, const std::string& name, char hasSub = '\0')
{
    auto paper = std::make_unique<TWallPaper>();
    paper->Type = type;
    paper->Id = id;
    paper->Name = name;
    paper->HasSub = hasSub;
    return paper;
}

// InWallList is the flag that OK rewrites; LocalPath becomes "\\<id>\\", e.g. "\\11\\".
std::unique_ptr<TWallSubject> Subject(int id, const std::string& desc, bool inWallList)
{
    auto subject = std::make_unique<TWallSubject>();
    subject->Id = id;
    subject->Desc = desc;
    subject->LocalPath = "\\";
    subject->LocalPath += std::to_string(id);
    subject->LocalPath += "\\";
    subject->Size = 3;
    subject->Marked = true;
    subject->InWallList = inWallList;
    return subject;
}

// The image points back at its subject, and its FileName is "img<no>.jpg", e.g. "img3.jpg" for no
// 3.
void AddImage(TWallSubject& subject, int no, bool downloaded)
{
    auto image = std::make_unique<TWallImage>();
    image->Subject = &subject;
    image->No = no;
    image->FileName = "img" + std::to_string(no) + ".jpg";
    image->Downloaded = downloaded;
    subject.Images.Add(std::move(image));
}

// A small file at the path, its folders made first.
bool Touch(const std::string& path)
{
    // Making the folders first lets paths such as "sub\\h.JPG" be created.
    EnsureFileFolder(path);
    return WriteWholeFile(path, "x");
}

// Type and Id of every entry of Papers, in order.
std::vector<std::string> Entries()
{
    std::vector<std::string> list;
    // Type '1' with Id "11" gives "1:11".
    for (const auto& paper : MainSetupFiles->Papers) list.push_back(std::string(1, paper->Type) + ":" + paper->Id);
    return list;
}

// Papers starts with one entry of each type '1', '2' and '0'. Subjects holds 11 (listed) and 12
// (not), and DSubjects holds 22 and a second 11, so tests can tell which list an entry's flag goes
// to.
class PaperListDialog : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        folder_ = temp_.Path() + "相册";
        // An ASCII name stands in where the file system cannot take the GBK name.
        if (!GbkFileNamesWork()) folder_ = temp_.Path() + "album";
        EnsureFolder(folder_);
        TMainSetupFiles& m = *MainSetupFiles;
        m.Papers.Add(Paper('1', "11", "春天的花"));
        m.Papers.Add(Paper('2', "22", "海边"));
        m.Papers.Add(Paper('0', folder_, "我的图片", 'Y'));
        m.Subjects.Add(Subject(11, "春天的花", true));
        m.Subjects.Add(Subject(12, "秋天", false));
        m.DSubjects.Add(Subject(22, "海边", true));
        m.DSubjects.Add(Subject(11, "同号的下载专辑", false));
    }

    void TearDown() override
    {
        form_.reset();
        DialogFixture::TearDown();
    }

    TFmPaperList& Open()
    {
        form_ = std::make_unique<TFmPaperList>();
        // Create runs before the hooks are set, so they are only needed for button clicks made
        // after Open returns.
        EXPECT_TRUE(form_->Create(nullptr));
        // No real picker runs: each call is counted, a null choice_ answers as a cancel, and
        // otherwise choice_ is copied out.
        form_->ChooseFolder = [this](HWND, TFolderChoice& choice) {
            ++pickerRuns_;
            if (!choice_) return false;
            choice = *choice_;
            return true;
        };
        // Each preview's picture list is recorded instead of being shown.
        form_->PlayPictures = [this](HWND, const std::vector<std::string>& pictures) { played_.push_back(pictures); };
        ::ShowWindow(form_->Handle(), SW_SHOWNA);
        // SW_SHOWNA shows the window without taking activation.
        return *form_;
    }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < form_->RowCount(); ++i) rows.push_back(form_->RowText(i));
        return rows;
    }

    std::string folder_;
    std::unique_ptr<TFmPaperList> form_;
    std::unique_ptr<TFolderChoice> choice_;   // what the picker answers; none: cancelled
    int pickerRuns_ = 0;
    std::vector<std::vector<std::string>> played_;
};

TEST_F(PaperListDialog, RowsShowTheEntriesByType)
{
    // Type '7' has no bracketed prefix, so its row is the bare Name.
    MainSetupFiles->Papers.Add(Paper('7', "x", "别的"));
    TFmPaperList& f = Open();
    EXPECT_EQ(ui::GetText(f.Handle()), "当前壁纸更换列表");
    RECT rc{};
    ::GetWindowRect(f.Handle(), &rc);
    // The window's outer size matches the declared size scaled by ui::Px.
    EXPECT_EQ(rc.right - rc.left, ui::Px(TFmPaperList::Width));
    EXPECT_EQ(rc.bottom - rc.top, ui::Px(TFmPaperList::Height));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[最新更新]春天的花", "[我的下载]海边", "[本地壁纸]我的图片", "别的"}));
    // The first row is selected on open.
    EXPECT_EQ(f.SelectedRow(), 0);
    // A row holds its own copy of the entry, known by Type and Id.
    ASSERT_NE(f.RowPaper(1), nullptr);
    EXPECT_EQ(f.RowPaper(1)->Type, '2');
    EXPECT_EQ(f.RowPaper(1)->Id, "22");
    SaveShot(f.Handle(), "paperlist");
}

TEST_F(PaperListDialog, EmptyListHasNoSelectionAndItsButtonsDoNothing)
{
    MainSetupFiles->Papers.Clear();
    TFmPaperList& f = Open();
    EXPECT_EQ(f.RowCount(), 0);
    EXPECT_EQ(f.SelectedRow(), -1);
    // None of these buttons does anything without a row, and none sends a command or plays
    // anything.
    for (HWND button : {f.BtnUp, f.BtnDown, f.BtnRemove, f.BtnRemoveAll, f.BtnPreview}) Click(button);
    EXPECT_EQ(f.RowCount(), 0);
    EXPECT_TRUE(played_.empty());
    EXPECT_TRUE(Commands().empty());
}

TEST_F(PaperListDialog, MovesUpAndDown)
{
    TFmPaperList& f = Open();
    Click(f.BtnUp);   // the first row goes nowhere
    EXPECT_EQ(Rows()[0], "[最新更新]春天的花");
    f.SelectRow(1);
    Click(f.BtnUp);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[我的下载]海边", "[最新更新]春天的花", "[本地壁纸]我的图片"}));
    // The selection follows the moved row, and focus goes back to the list.
    EXPECT_EQ(f.SelectedRow(), 0);
    ASSERT_NE(f.RowPaper(0), nullptr);
    EXPECT_EQ(f.RowPaper(0)->Id, "22");
    EXPECT_EQ(::GetFocus(), f.ListPapers);
    Click(f.BtnDown);
    Click(f.BtnDown);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[最新更新]春天的花", "[本地壁纸]我的图片", "[我的下载]海边"}));
    EXPECT_EQ(f.SelectedRow(), 2);
    // Moving down from the last row changes nothing.
    Click(f.BtnDown);   // the last row goes nowhere
    EXPECT_EQ(f.SelectedRow(), 2);
    // Nothing is stored before OK.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:11", "2:22", "0:" + folder_}));
}

TEST_F(PaperListDialog, RemovingTheLastRowSelectsTheNewLast)
{
    TFmPaperList& f = Open();
    f.SelectRow(2);
    Click(f.BtnRemove);
    EXPECT_EQ(f.RowCount(), 2);
    // Removing the last of three rows selects the new last row, index 1; removing row 0 then
    // leaves the selection at 0.
    EXPECT_EQ(f.SelectedRow(), 1);
    f.SelectRow(0);
    Click(f.BtnRemove);
    EXPECT_EQ(Rows(), std::vector<std::string>{"[我的下载]海边"});
    EXPECT_EQ(f.SelectedRow(), 0);
    Click(f.BtnRemove);
    EXPECT_EQ(f.RowCount(), 0);
    EXPECT_EQ(f.SelectedRow(), -1);
    // Removals are kept in the rows only, and Papers still has its three entries.
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 3);
}

TEST_F(PaperListDialog, ReorderThenCancelKeepsTheOldOrder)
{
    TFmPaperList& f = Open();
    f.SelectRow(2);
    Click(f.BtnUp);
    Click(f.BtnUp);
    f.SelectRow(1);
    Click(f.BtnRemove);
    Click(f.BtnCancel);
    // Cancel undoes the moves and the removal, leaves every flag as it was, and sends no command.
    EXPECT_EQ(f.ModalResult, ui::ResultCancel);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:11", "2:22", "0:" + folder_}));
    EXPECT_TRUE(MainSetupFiles->Subjects.FindById(11)->InWallList);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(PaperListDialog, RemoveAllThenOkEmptiesTheListAndClearsEveryFlag)
{
    TFmPaperList& f = Open();
    Click(f.BtnRemoveAll);
    EXPECT_EQ(f.RowCount(), 0);
    Click(f.BtnOk);
    // OK with no rows empties Papers, clears InWallList in both subject lists, and sends one
    // "WallPaperSetup".
    EXPECT_EQ(f.ModalResult, ui::ResultOk);
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 0);
    for (const TWallSubjects* list : {&MainSetupFiles->Subjects, &MainSetupFiles->DSubjects})
        for (const auto& subject : *list) EXPECT_FALSE(subject->InWallList) << subject->Desc;
    EXPECT_EQ(Commands(), std::vector<std::string>{"WallPaperSetup"});
}

TEST_F(PaperListDialog, OkStoresTheRowsInOrderAndSetsTheFlagsByType)
{
    // Subject 12 is flagged but has no entry, so OK must clear it.
    MainSetupFiles->Subjects.FindById(12)->InWallList = true;   // not on the list: cleared
    TFmPaperList& f = Open();
    f.SelectRow(1);
    Click(f.BtnRemove);   // the downloaded subject 22
    f.SelectRow(1);
    Click(f.BtnUp);       // the folder first
    Click(f.BtnOk);
    // Rows after the edits: folder, 11. Name and HasSub of the folder entry are carried into
    // Papers.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"0:" + folder_, "1:11"}));
    EXPECT_EQ(MainSetupFiles->Papers.Get(0)->Name, "我的图片");
    EXPECT_EQ(MainSetupFiles->Papers.Get(0)->HasSub, 'Y');
    // Only subjects with a remaining entry of the matching type are flagged: '1' entries go to
    // Subjects, and '2' entries go to DSubjects.
    EXPECT_TRUE(MainSetupFiles->Subjects.FindById(11)->InWallList);
    EXPECT_FALSE(MainSetupFiles->Subjects.FindById(12)->InWallList);
    // A latest subject's entry does not count for a downloaded subject of
    // the same Id.
    EXPECT_FALSE(MainSetupFiles->DSubjects.FindById(11)->InWallList);
    EXPECT_FALSE(MainSetupFiles->DSubjects.FindById(22)->InWallList);
    EXPECT_EQ(Commands(), std::vector<std::string>{"WallPaperSetup"});
}

TEST_F(PaperListDialog, AddedFolderStaysEvenAfterCancel)
{
    // TFolderChoice is Path, Name, WithSubfolders; false becomes HasSub 'N'.
    choice_ = std::make_unique<TFolderChoice>(TFolderChoice{"D:\\Photos", "假期照片", false});
    TFmPaperList& f = Open();
    // Adding a folder changes Papers at once, appending the entry and sending "WallPaperSetup",
    // without waiting for OK.
    Click(f.BtnAddFolder);
    EXPECT_EQ(pickerRuns_, 1);
    EXPECT_EQ(Rows().back(), "假期照片");
    EXPECT_EQ(Commands(), std::vector<std::string>{"WallPaperSetup"});
    ASSERT_EQ(MainSetupFiles->Papers.Count(), 4);
    const TWallPaper* added = MainSetupFiles->Papers.Get(3);
    EXPECT_EQ(added->Type, '0');
    EXPECT_EQ(added->Id, "D:\\Photos");
    EXPECT_EQ(added->Name, "假期照片");
    EXPECT_EQ(added->HasSub, 'N');
    Click(f.BtnCancel);
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 4);
    EXPECT_EQ(MainSetupFiles->Papers.Get(3)->Id, "D:\\Photos");
}

TEST_F(PaperListDialog, AddedFolderIsKeptByOkInItsRowsPlace)
{
    // An empty path and name with subfolders gives the entry "0:" with HasSub 'Y'.
    choice_ = std::make_unique<TFolderChoice>(TFolderChoice{"", "", true});
    TFmPaperList& f = Open();
    Click(f.BtnAddFolder);
    f.SelectRow(3);
    Click(f.BtnUp);
    Click(f.BtnOk);
    // The added row moved above folder_ is stored in that place by OK.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:11", "2:22", "0:", "0:" + folder_}));
    EXPECT_EQ(MainSetupFiles->Papers.Get(2)->HasSub, 'Y');
}

// choice_ stays null, so the picker answers as cancelled.
TEST_F(PaperListDialog, CancelledPickerAddsNothing)
{
    TFmPaperList& f = Open();
    Click(f.BtnAddFolder);
    EXPECT_EQ(pickerRuns_, 1);
    EXPECT_EQ(f.RowCount(), 3);
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 3);
    EXPECT_TRUE(Commands().empty());
}

// A hand-over replaces Papers while the dialog is open: the user's order
// and removals stay for the entries still there, an entry that left goes,
// a new one is appended, and OK stores that.
TEST_F(PaperListDialog, RefreshKeepsUnconfirmedChangesByTypeAndId)
{
    // Trace: rows 11, 22, folder; removing 11 leaves 22, folder; moving up gives folder, 22. The
    // new Papers holds 11, folder, 33. The refresh keeps 11 removed, drops 22, which left, keeps
    // the folder first and appends 33.
    TFmPaperList& f = Open();
    f.SelectRow(0);
    Click(f.BtnRemove);   // 11 removed
    f.SelectRow(1);
    Click(f.BtnUp);       // the folder before 22
    TWallPapers& papers = MainSetupFiles->Papers;
    papers.Clear();
    papers.Add(Paper('1', "11", "春天的花"));
    papers.Add(Paper('0', folder_, "我的图片", 'Y'));
    papers.Add(Paper('2', "33", "新来的"));
    f.Refresh();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[本地壁纸]我的图片", "[我的下载]新来的"}));
    Click(f.BtnOk);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"0:" + folder_, "2:33"}));
}

// A folder added before the first settings load: the load replaces Papers
// with the stored list, and the folder joins it.
TEST_F(PaperListDialog, AFolderAddedBeforeTheListIsReplacedStaysOnIt)
{
    // Papers is empty, so the added folder is its only entry.
    MainSetupFiles->Papers.Clear();
    choice_ = std::make_unique<TFolderChoice>(TFolderChoice{"D:\\Photos", "假期照片", false});
    TFmPaperList& f = Open();
    Click(f.BtnAddFolder);
    // The rows keep their own copies, so freeing these records does not break the dialog.
    MainSetupFiles->Papers.Clear();   // frees the records the dialog saw
    MainSetupFiles->Papers.Add(Paper('1', "11", "春天的花"));
    // The refresh appends the folder added earlier to the new Papers, after 11, and sends a second
    // "WallPaperSetup", while the rows keep the folder first.
    f.Refresh();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[本地壁纸]假期照片", "[最新更新]春天的花"}));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:11", "0:D:\\Photos"}));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"WallPaperSetup", "WallPaperSetup"}));
    // The folder was stored when it was added, so Cancel does not remove it.
    Click(f.BtnCancel);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1:11", "0:D:\\Photos"}));
}

TEST_F(PaperListDialog, FolderPlaysItsPicturesOfEveryFormat)
{
    // Any case of jpg, jpeg, bmp, gif, png and tif counts; .txt and .jpg.bak do not.
    for (const char* name : {"a.jpg", "b.BMP", "c.Gif", "d.png", "e.txt", "f.jpeg", "g.jpg.bak", "i.tif"})
        ASSERT_TRUE(Touch(folder_ + "\\" + name));
    // HasSub 'Y' makes the preview take subfolders too.
    ASSERT_TRUE(Touch(folder_ + "\\sub\\h.JPG"));
    TFmPaperList& f = Open();
    f.SelectRow(2);
    Click(f.BtnPreview);
    ASSERT_EQ(played_.size(), 1u);
    std::vector<std::string> got = played_[0];
    // The order of the played list is not checked, so it is sorted first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{folder_ + "\\a.jpg", folder_ + "\\b.BMP", folder_ + "\\c.Gif",
                                             folder_ + "\\d.png", folder_ + "\\f.jpeg", folder_ + "\\i.tif",
                                             folder_ + "\\sub\\h.JPG"}));

    // The entry changed in the model reaches the open dialog by its refresh.
    MainSetupFiles->Papers.Get(2)->HasSub = 'N';
    // The rows hold copies, so the model change only shows after Refresh; with HasSub 'N' the
    // subfolder's h.JPG is left out, leaving 6.
    f.Refresh();
    f.SelectRow(2);
    Click(f.BtnPreview);
    ASSERT_EQ(played_.size(), 2u);
    EXPECT_EQ(played_[1].size(), 6u);
}

TEST_F(PaperListDialog, FolderWithoutPicturesPlaysNothing)
{
    ASSERT_TRUE(Touch(folder_ + "\\notes.txt"));
    TFmPaperList& f = Open();
    f.SelectRow(2);
    Click(f.BtnPreview);
    // With no pictures, PlayPictures is not called at all, not even with an empty list.
    EXPECT_TRUE(played_.empty());
}

TEST_F(PaperListDialog, SubjectPlaysItsDownloadedPicturesThatExist)
{
    TWallSubject& latest = *MainSetupFiles->Subjects.FindById(11);
    // Images 1 to 4, with 3 not downloaded; files exist for 1, 3 and 4, so only 1 and 4 qualify.
    for (int no = 1; no <= 4; ++no) AddImage(latest, no, no != 3);
    for (int no : {1, 3, 4}) ASSERT_TRUE(Touch(ImageFileNew(*latest.Images.Get(no - 1))));
    TWallSubject& downloaded = *MainSetupFiles->DSubjects.FindById(22);
    AddImage(downloaded, 1, true);
    ASSERT_TRUE(Touch(ImageFileDownload(*downloaded.Images.Get(0))));

    TFmPaperList& f = Open();
    // The first click uses the row selected on open, row 0.
    Click(f.BtnPreview);
    f.SelectRow(1);
    Click(f.BtnPreview);
    ASSERT_EQ(played_.size(), 2u);
    // Picture 2 is missing on disk, picture 3 not downloaded.
    EXPECT_EQ(played_[0], (std::vector<std::string>{ImageFileNew(*latest.Images.Get(0)),
                                                    ImageFileNew(*latest.Images.Get(3))}));
    // A latest subject's files are under "new\\wallpaper\\<id>\\", and a downloaded one's under
    // "download\\wallpaper\\<id>\\".
    EXPECT_EQ(played_[0][0], DownloadDir + "new\\wallpaper\\11\\img1.jpg");
    EXPECT_EQ(played_[1], std::vector<std::string>{DownloadDir + "download\\wallpaper\\22\\img1.jpg"});
}

TEST_F(PaperListDialog, EntryWithoutItsSubjectPlaysNothing)
{
    // Id 99 has no subject, and "abc" is no number.
    MainSetupFiles->Papers.Get(0)->Id = "99";
    MainSetupFiles->Papers.Get(1)->Id = "abc";
    TFmPaperList& f = Open();
    Click(f.BtnPreview);
    f.SelectRow(1);
    Click(f.BtnPreview);
    EXPECT_TRUE(played_.empty());
}

// Set from the timer inside the modal run below.
int RowsAfterRefresh = -1;

// A thread timer runs inside RunPaperList's modal loop; killing it first makes it run once. It
// counts the list view's rows straight from the window, then Escape ends the run.
void CALLBACK RefreshWhileOpen(HWND, UINT, UINT_PTR timer, DWORD)
{
    ::KillTimer(nullptr, timer);
    HWND wnd = ::FindWindowW(L"TFmPaperList", nullptr);
    if (!wnd) return;
    // The catalog merge changed Papers while the dialog is shown.
    MainSetupFiles->Papers.DeleteAt(0);
    RefreshOpenPaperList();
    RowsAfterRefresh = ListView_GetItemCount(::FindWindowExW(wnd, nullptr, WC_LISTVIEWW, nullptr));
    ::PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST_F(PaperListDialog, OpenDialogIsRefreshedFromOutside)
{
    // With no dialog open, RefreshOpenPaperList does nothing, and neither does the call after the
    // run.
    RefreshOpenPaperList();   // none open: nothing happens
    RowsAfterRefresh = -1;
    ::SetTimer(nullptr, 0, 50, RefreshWhileOpen);
    // The run ends with Escape, so RunPaperList returns false.
    EXPECT_FALSE(RunPaperList(nullptr));
    // Three entries less the one deleted gives 2; -1 would mean the timer never found the dialog.
    EXPECT_EQ(RowsAfterRefresh, 2);
    RefreshOpenPaperList();   // closed again: nothing happens
}

// Rows of the hidden pictures dialog that "不再显示的图片" opened, read by a
// thread timer of its modal loop, which then closes it.
std::vector<std::string> HiddenRowsSeen;
bool HiddenSeen = false;

// The timer fires until the hidden pictures dialog is visible, then stops itself, reads column 0
// of each row, converts the text to GBK and closes the dialog.
VOID CALLBACK ReadHiddenPictures(HWND, UINT, UINT_PTR timer, DWORD)
{
    const HWND wnd = ::FindWindowW(L"TFmHiddenPictures", nullptr);
    if (!wnd || !::IsWindowVisible(wnd)) return;
    ::KillTimer(nullptr, timer);
    HiddenSeen = true;
    const HWND list = ::FindWindowExW(wnd, nullptr, WC_LISTVIEWW, nullptr);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        wchar_t text[512] = L"";
        ListView_GetItemText(list, i, 0, text, 512);
        HiddenRowsSeen.push_back(WideToGbk(text));
    }
    ::PostMessageW(wnd, WM_CLOSE, 0, 0);
}

TEST_F(PaperListDialog, TheHiddenPicturesButtonListsThePicturesNeverShownAgain)
{
    {
        // The scope ends the bans object before the dialog reads the same file.
        TPictureBans bans(ReceiveFile(HiddenPicturesName));
        TWallFileInfo picture;
        picture.GroupType = '0';
        picture.GroupId = folder_;
        picture.FileName = folder_ + "\\x.png";
        ASSERT_TRUE(bans.Add(picture));
    }
    TFmPaperList& f = Open();
    HiddenSeen = false;
    HiddenRowsSeen.clear();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, ReadHiddenPictures);
    // Click returns only once the hidden pictures dialog has closed, which the timer does.
    Click(f.BtnHidden);
    ::KillTimer(nullptr, timer);
    EXPECT_TRUE(HiddenSeen);
    EXPECT_EQ(std::vector<std::string>{folder_ + "\\x.png"}, HiddenRowsSeen);
}

TEST_F(PaperListDialog, ModalRunEndsWithEscape)
{
    // The thread waits up to 500 tries of 10 ms for the window, then posts Escape to it from
    // outside the modal loop.
    std::thread presser([] {
        HWND wnd = nullptr;
        for (int i = 0; i < 500 && !(wnd = ::FindWindowW(L"TFmPaperList", nullptr)); ++i) ::Sleep(10);
        if (wnd) ::PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_FALSE(RunPaperList(nullptr));
    presser.join();
    // After the run, the window is gone and Papers is unchanged.
    EXPECT_EQ(::FindWindowW(L"TFmPaperList", nullptr), nullptr);
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 3);
}

// The keyboard alone, in the dialog's real modal run: Tab visits every
// control once, in order; the arrows choose a row, the access keys press
// the buttons, and Enter presses the button that has the keyboard.
TEST_F(PaperListDialog, TheKeyboardAloneMovesRowsAndEnterPressesTheFocusedButton)
{
    TFmPaperList& f = Open();
    ::ShowWindow(f.Handle(), SW_HIDE);
    std::vector<HWND> forward;
    std::vector<std::string> afterMove;
    bool hiddenByAltH = false;
    HWND focusAfterHidden = nullptr;
    // Press sends the key with its modifiers and waits for the condition, and its result says
    // whether the condition came true. Down moves the selection from row 0 to 1, and Alt+D then
    // moves that row down, to 2.
    keys::DriveModal([&f] { f.ShowModal(nullptr); }, [&](keys::TDriver& k) {
        forward = k.TabCycle(false);
        k.Press(VK_DOWN, {}, [&f] { return f.SelectedRow() == 1; });
        k.Press('D', {VK_MENU}, [&f] { return f.SelectedRow() == 2; });
        for (int i = 0; i < f.RowCount(); ++i) afterMove.push_back(f.RowText(i));
        // Back to the list, then to "取消" the other way round.
        k.Press(VK_TAB, {VK_SHIFT}, [&] { return k.Focus() == f.BtnCancel; });
        // Alt+H presses the hidden pictures' button, which opens them; Esc
        // closes them and the keyboard is back on that button.
        hiddenByAltH = k.Press('H', {VK_MENU}, [] {
            // True only while the hidden pictures dialog is open and visible.
            const HWND hidden = ::FindWindowW(L"TFmHiddenPictures", nullptr);
            return hidden && ::IsWindowVisible(hidden);
        });
        // Done once the keyboard is back too: it returns after the window hides.
        k.Press(VK_ESCAPE, {}, [&] {
            const HWND hidden = ::FindWindowW(L"TFmHiddenPictures", nullptr);
            return (!hidden || !::IsWindowVisible(hidden)) && k.Focus() == f.BtnHidden;
        });
        focusAfterHidden = k.Focus();
        k.Press(VK_TAB, {}, [&] { return k.Focus() == f.BtnOk; });
        k.Press(VK_TAB, {}, [&] { return k.Focus() == f.BtnCancel; });
        k.Press(VK_RETURN, {}, [&f] { return f.ModalResult != ui::ResultNone; });
    });
    const std::vector<HWND> expected = {f.ListPapers,   f.BtnUp,      f.BtnDown,  f.BtnRemove, f.BtnRemoveAll,
                                        f.BtnAddFolder, f.BtnPreview, f.BtnHidden, f.BtnOk,    f.BtnCancel};
    EXPECT_EQ(expected, forward);
    // Alt+D moved row 1 (22) below the folder.
    EXPECT_EQ((std::vector<std::string>{"[最新更新]春天的花", "[本地壁纸]我的图片", "[我的下载]海边"}), afterMove)
        << "Alt+D: the chosen row one down";
    EXPECT_TRUE(hiddenByAltH) << "Alt+H, the hidden pictures' access key";
    EXPECT_EQ(f.BtnHidden, focusAfterHidden);
    // Enter with focus on Cancel gives ResultCancel, and Papers stays as it was.
    EXPECT_EQ(ui::ResultCancel, f.ModalResult) << "Enter on 取消 cancels";
    EXPECT_EQ((std::vector<std::string>{"1:11", "2:22", "0:" + folder_}), Entries()) << "nothing stored";
}

} // namespace
