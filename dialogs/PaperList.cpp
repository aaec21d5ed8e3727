/*
 * Runs the modal wallpaper rotation list over MainSetupFiles->Papers. Each list row's lParam
 * points at a TWallPaper copy owned by copies_, so the rows stay valid when Papers is replaced.
 * Refresh merges the rows' order with the current Papers by "Type:Id" keys; shown_ remembers what
 * was last shown, so entries the user removed are not appended again, and added_ keeps the folders
 * added in this run. The handlers change only the rows, except AddFolder, which writes into Papers
 * at once, and OK, which rebuilds Papers from the rows and resets each subject's InWallList flag.
 * OpenList lets RefreshOpenPaperList reach the dialog while its modal loop runs.
 */
#include "dialogs/PaperList.h"

#include "catalog/CatalogPaths.h"
#include "catalog/LocalPictures.h"
#include "catalog/Rotation.h"
#include "core/Language.h"
#include "core/MeetingPlace.h"
#include "core/MyFunc.h"
#include "core/Protocol.h"
#include "core/TextCodec.h"
#include "dialogs/HiddenPictures.h"
#include "dialogs/ShowImages.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// The ids start at 1001; OK and Cancel use IDOK and IDCANCEL instead.
enum ControlId {
    IdList = 1001,
    IdUp,
    IdDown,
    IdRemove,
    IdRemoveAll,
    IdAddFolder,
    IdPreview,
    IdHidden,
};

constexpr int Margin = 10;
constexpr int ButtonWidth = 84;
constexpr int ButtonHeight = 26;
// In logical units; it becomes the image list's height, which sets the height of the rows.
constexpr int RowHeight = 18;

// The dialog that is open, for the refresh from outside.
TFmPaperList* OpenList = nullptr;

// The subject's Id as the entry holds it in decimal; false for other text.
bool SubjectId(const std::string& text, int& id)
{
    // At most 10 characters, so the digits always fit in a long long before the range check.
    if (text.empty() || text.size() > 10) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" is rejected.
    if (i >= text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        // Any character other than a digit, including "+" or a space, rejects the text.
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    // For example, "9999999999" passes the digit loop but is above INT32_MAX, so it is rejected.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    id = static_cast<int>(value);
    return true;
}

} // namespace

std::string PaperRowText(const TWallPaper& paper)
{
    // Types '1', '2' and '0' get a bracketed prefix; any other type shows the bare name.
    switch (paper.Type) {
    case '1': return "[最新更新]" + paper.Name;
    case '2': return "[我的下载]" + paper.Name;
    case '0': return "[本地壁纸]" + paper.Name;
    default: return paper.Name;
    }
}

std::vector<std::string> PaperPictures(const TWallPaper& paper)
{
    std::vector<std::string> files;
    if (paper.Type == '1' || paper.Type == '2') {
        // Type '1' looks in Subjects and '2' in DSubjects; MainSetupFiles is dereferenced without
        // a check, so it must be set.
        const TWallSubjects& subjects = paper.Type == '1' ? MainSetupFiles->Subjects : MainSetupFiles->DSubjects;
        int id = 0;
        // An Id that is not a decimal int finds no subject, which gives an empty list.
        const TWallSubject* subject = SubjectId(paper.Id, id) ? subjects.FindById(id) : nullptr;
        if (!subject) return files;
        for (const auto& image : subject->Images) {
            // Only downloaded images whose file is on disk are kept, in the subject's image order.
            if (!image->Downloaded) continue;
            const std::string path = ImageFile(ViewDownloadDir(), *image, paper.Type == '1' ? NewFolder : DownloadFolder);
            if (PathIsFile(path)) files.push_back(path);
        }
    } else if (paper.Type == '0') {
        if (LocalPictures) {
            // What the folder's thread has listed so far; nothing while its
            // disk is away. The main thread never lists a folder itself.
            const TLocalPictures::TFolder* folder = LocalPictures->FolderOf(paper.Id);
            // No WallFiles, or a folder known to be Away, gives nothing; a folder unknown to
            // LocalPictures (null) still reads WallFiles.
            if (!WallFiles || (folder && folder->State == TFolderState::Away)) return files;
            for (const auto& entry : *WallFiles)
                if (entry->GroupType == '0' && entry->GroupId == paper.Id) files.push_back(entry->FileName);
            return files;
        }
        TextList all;
        // Lists the folder recursively only when HasSub is 'Y'.
        ListFiles(paper.Id, all, paper.HasSub == 'Y');
        for (const std::string& file : all)
            if (IsRotationPicture(file)) files.push_back(file);
    }
    return files;
}

// The real folder picker and slideshow are the defaults, and tests replace them.
TFmPaperList::TFmPaperList() : ChooseFolder(PickFolder), PlayPictures(RunSlideshow) {}

TFmPaperList::~TFmPaperList()
{
    // Clears the pointer only when it points at this dialog, so it never points at a destroyed
    // one.
    if (OpenList == this) OpenList = nullptr;
    if (hwnd_) ::DestroyWindow(hwnd_);
    // The image list is destroyed after the window that uses it.
    if (rowHeight_) ImageList_Destroy(rowHeight_);
}

bool TFmPaperList::Create(HWND owner)
{
    ui::EnsureCommonControls();
    if (!RegisterClassOnce(L"TFmPaperList", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) return false;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (!TWindow::Create(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, L"TFmPaperList",
                         GbkToWide("当前壁纸更换列表").c_str(), style, 0, 0, ui::Px(Width), ui::Px(Height), owner))
        return false;
    ui::CentreOnScreen(hwnd_);
    CreateControls();
    // On this first fill the rows are empty, so every Papers entry is appended in Papers order.
    Refresh();
    return true;
}

void TFmPaperList::CreateControls()
{
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const int w = ui::Logical(client.right), h = ui::Logical(client.bottom);
    const int buttonsTop = h - Margin - ButtonHeight;
    // The second button row sits one button height plus 14 units above OK and Cancel.
    const int lowerTop = buttonsTop - ButtonHeight - 14;
    const int listTop = Margin + 24;
    // Leaves room on the right for the button column: three margins plus ButtonWidth.
    const int listWidth = w - 3 * Margin - ButtonWidth;
    const int listHeight = lowerTop - 10 - listTop;

    ui::MakeLabel(hwnd_, "下面列表中的专辑图片将会被作为您的桌面壁纸按顺序自动循环显示。", Margin, Margin + 2,
                   w - 2 * Margin, 18);
    ListPapers = ui::MakeControl(hwnd_, WC_LISTVIEWW, "",
                                  WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                  Margin, listTop, listWidth, listHeight, IdList, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(ListPapers, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    // The rows are as high as their (empty) pictures.
    rowHeight_ = ImageList_Create(1, ui::Px(RowHeight), ILC_COLOR32, 0, 0);
    ListView_SetImageList(ListPapers, rowHeight_, LVSIL_SMALL);
    RECT inner{};
    ::GetClientRect(ListPapers, &inner);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // The column is as wide as the client area less a scroll bar, so no horizontal scroll bar
    // appears.
    column.cx = inner.right - ::GetSystemMetrics(SM_CXVSCROLL);
    ListView_InsertColumn(ListPapers, 0, &column);

    const int right = w - Margin - ButtonWidth;
    // The offsets 0, 34, 82 and 116 set the move buttons apart from the remove buttons.
    BtnUp = ui::MakeButton(hwnd_, "上移(&U)", right, listTop, ButtonWidth, ButtonHeight, IdUp);
    BtnDown = ui::MakeButton(hwnd_, "下移(&D)", right, listTop + 34, ButtonWidth, ButtonHeight, IdDown);
    BtnRemove = ui::MakeButton(hwnd_, "移出(&R)", right, listTop + 82, ButtonWidth, ButtonHeight, IdRemove);
    BtnRemoveAll = ui::MakeButton(hwnd_, "全部移出(&A)", right, listTop + 116, ButtonWidth, ButtonHeight, IdRemoveAll);
    const int addWidth = ui::TextWidth("增加本地壁纸目录(&F)") + 28;
    BtnAddFolder = ui::MakeButton(hwnd_, "增加本地壁纸目录(&F)", Margin, lowerTop, addWidth, ButtonHeight, IdAddFolder);
    BtnPreview = ui::MakeButton(hwnd_, "全屏播放(&P)", Margin + addWidth + 8, lowerTop, ButtonWidth, ButtonHeight,
                                 IdPreview);
    const std::string hidden = TLanguage().Text(TextHiddenPictures) + "(&H)";
    // Preview and Hidden follow the add button with 8-unit gaps, each sized to its own text where
    // needed.
    BtnHidden = ui::MakeButton(hwnd_, hidden, Margin + addWidth + ButtonWidth + 16, lowerTop,
                               ui::TextWidth(hidden) + 28, ButtonHeight, IdHidden);
    BtnOk = ui::MakeButton(hwnd_, "确定", w - Margin - 2 * ButtonWidth - 8, buttonsTop, ButtonWidth, ButtonHeight,
                            IDOK, BS_DEFPUSHBUTTON);
    BtnCancel = ui::MakeButton(hwnd_, "取消", w - Margin - ButtonWidth, buttonsTop, ButtonWidth, ButtonHeight,
                                IDCANCEL);
}

int TFmPaperList::ShowModal(HWND owner)
{
    ModalResult = ui::ResultNone;
    // The outer dialog is saved and restored, so a nested run routes refreshes to the innermost
    // open dialog and gives them back when it ends.
    TFmPaperList* outer = OpenList;
    OpenList = this;
    ui::RunModal(hwnd_, owner, [this] { return ModalResult != ui::ResultNone; });
    OpenList = outer;
    if (ModalResult == ui::ResultNone) ModalResult = ui::ResultCancel;
    return ModalResult;
}

// ---- Rows ------------------------------------------------------------------------------

int TFmPaperList::RowCount() const
{
    return ListView_GetItemCount(ListPapers);
}

int TFmPaperList::SelectedRow() const
{
    return ListView_GetNextItem(ListPapers, -1, LVNI_SELECTED);
}

void TFmPaperList::SelectRow(int row)
{
    // Clears every row first, so an out-of-range row leaves nothing selected.
    ListView_SetItemState(ListPapers, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row < 0 || row >= RowCount()) return;
    ListView_SetItemState(ListPapers, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(ListPapers, row, FALSE);
}

std::string TFmPaperList::RowText(int row) const
{
    wchar_t text[1024] = L"";
    ListView_GetItemText(ListPapers, row, 0, text, 1024);
    return WideToGbk(text);
}

TWallPaper* TFmPaperList::RowPaper(int row) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // Null when the row does not exist; otherwise it is the pointer that InsertRow stored.
    if (!ListView_GetItem(ListPapers, &item)) return nullptr;
    return reinterpret_cast<TWallPaper*>(item.lParam);
}

void TFmPaperList::InsertRow(int row, const std::string& text, const TWallPaper& paper)
{
    // The copy lives in copies_ until Refresh clears it or the dialog is destroyed, so the row's
    // pointer stays valid.
    copies_.push_back(std::make_unique<TWallPaper>(paper));
    const std::wstring wide = GbkToWide(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(wide.c_str());
    item.lParam = reinterpret_cast<LPARAM>(copies_.back().get());
    ListView_InsertItem(ListPapers, &item);
}

void TFmPaperList::DeleteRow(int row)
{
    // Only the row goes; its copy stays in copies_.
    ListView_DeleteItem(ListPapers, row);
}

void TFmPaperList::MoveRow(int from, int to)
{
    const TWallPaper* paper = RowPaper(from);
    if (!paper) return;
    // The record and text are read first because the row is gone after DeleteRow; for example,
    // moving row 3 up deletes index 3 and inserts at index 2.
    const TWallPaper copy = *paper;
    const std::string text = RowText(from);
    DeleteRow(from);
    InsertRow(to, text, copy);
    SelectRow(to);
    ::SetFocus(ListPapers);
}

namespace {

std::string PaperKey(const TWallPaper& paper)
{
    // For example, type '0' with Id "D:\Pics" gives "0:D:\Pics".
    return std::string(1, paper.Type) + ":" + paper.Id;
}

} // namespace

void TFmPaperList::Refresh()
{
    // Without MainSetupFiles the rows stay as they are.
    if (!MainSetupFiles) return;
    TWallPapers& papers = MainSetupFiles->Papers;
    // The rows' order as the user left it, as keys, and what the user
    // removed from what was shown.
    std::vector<TWallPaper> order;
    std::set<std::string> kept;
    // Collects the rows in their on-screen order; kept holds the keys still on the list.
    for (int row = 0; row < RowCount(); ++row) {
        if (const TWallPaper* paper = RowPaper(row)) {
            order.push_back(*paper);
            kept.insert(PaperKey(*paper));
        }
    }
    bool putBack = false;
    std::vector<const TWallPaper*> rows;
    for (const TWallPaper& old : order) {
        // An entry still in Papers keeps its place but uses the current record, so a changed name
        // shows.
        if (const TWallPaper* now = papers.Find(old.Type, old.Id)) {
            rows.push_back(now);
        } else if (old.Type == '0' && added_.count(PaperKey(old))) {
            // A folder the user added stays whatever follows.
            papers.Add(std::make_unique<TWallPaper>(old));
            // The put-back folder goes at the end of Papers, which is its index Count() - 1.
            rows.push_back(papers.Get(papers.Count() - 1));
            putBack = true;
        }
    }
    // Appends entries that are in Papers but were neither on the rows nor shown last time. For
    // example, if A, B and C were shown, the user removed B, and Papers is now A, B, C, D, the
    // rows become A, C, D.
    for (const auto& paper : papers) {
        const std::string key = PaperKey(*paper);
        if (!kept.count(key) && !shown_.count(key)) rows.push_back(paper.get());
    }

    // Read before the rows are deleted.
    const int selected = SelectedRow();
    ::SendMessageW(ListPapers, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(ListPapers);
    // Cleared only after the old rows have been read into order and the new list points into
    // Papers, and after the list no longer refers to the copies.
    copies_.clear();
    shown_.clear();
    // Every Papers key, put-back folders included, becomes the baseline for the next Refresh.
    for (const auto& paper : papers) shown_.insert(PaperKey(*paper));
    int row = 0;
    for (const TWallPaper* paper : rows) InsertRow(row++, PaperRowText(*paper), *paper);
    ::SendMessageW(ListPapers, WM_SETREDRAW, TRUE, 0);
    // The selection is clamped to the new row count, as in HiddenPictures.
    if (row > 0) SelectRow(std::clamp(selected, 0, row - 1));
    // Announces that Papers changed when a folder was put back.
    if (putBack) PostCommand(msg::WallPaperSetup);
}

// ---- Handlers ----------------------------------------------------------------------------

void TFmPaperList::BtnUpClick()
{
    const int row = SelectedRow();
    // The top row (0) and no selection (-1) do nothing.
    if (row > 0) MoveRow(row, row - 1);
}

void TFmPaperList::BtnDownClick()
{
    const int row = SelectedRow();
    // The last row does not move down.
    if (row >= 0 && row < RowCount() - 1) MoveRow(row, row + 1);
}

void TFmPaperList::BtnRemoveClick()
{
    const int row = SelectedRow();
    if (row < 0) return;
    // The record stays in Papers until OK.
    DeleteRow(row);
    // Selects the row that moved into the gap, or the previous row when the last one was removed;
    // an emptied list gives -1, which only clears the selection.
    SelectRow(row < RowCount() ? row : row - 1);
    ::SetFocus(ListPapers);
}

void TFmPaperList::BtnRemoveAllClick()
{
    // Papers is left as it is until OK, and Refresh does not bring these entries back because they
    // are in shown_.
    ListView_DeleteAllItems(ListPapers);
}

void TFmPaperList::BtnAddFolderClick()
{
    TFolderChoice choice;
    // No picker, or a cancelled pick, changes nothing.
    if (!ChooseFolder || !ChooseFolder(hwnd_, choice)) return;
    auto paper = std::make_unique<TWallPaper>();
    paper->Type = '0';
    paper->Id = choice.Path;
    paper->Name = choice.Name;
    // PaperPictures later reads HasSub to decide whether the folder is listed recursively.
    paper->HasSub = choice.WithSubfolders ? 'Y' : 'N';
    // On the list at once: it stays there even when the dialog is cancelled.
    InsertRow(RowCount(), paper->Name, *paper);
    // added_ lets Refresh put the folder back if Papers loses it; shown_ stops Refresh from
    // appending it again once the user removes its row.
    added_.insert(PaperKey(*paper));
    shown_.insert(PaperKey(*paper));
    if (MainSetupFiles) MainSetupFiles->Papers.Add(std::move(paper));
    // Posted at once, because the folder is already in Papers.
    PostCommand(msg::WallPaperSetup);
}

void TFmPaperList::BtnPreviewClick()
{
    const int row = SelectedRow();
    const TWallPaper* paper = row >= 0 ? RowPaper(row) : nullptr;
    // Nothing happens when no row is selected, and the player is not started when there are no
    // pictures.
    if (!paper) return;
    const std::vector<std::string> pictures = PaperPictures(*paper);
    if (!pictures.empty() && PlayPictures) PlayPictures(hwnd_, pictures);
}

void TFmPaperList::BtnHiddenClick()
{
    if (LocalPictures) {
        // With the bar running, the live bans are edited and the changes take effect there.
        RunHiddenPictures(hwnd_, LocalPictures->Bans());
        return;
    }
    // No bar runs (a test of the dialog alone): the kept list itself.
    TPictureBans bans(ReceiveFile(HiddenPicturesName));
    RunHiddenPictures(hwnd_, bans);
}

void TFmPaperList::BtnOkClick()
{
    // Papers in the rows' order: the kept records are copied over before
    // the collection lets go of them all, removed ones included.
    if (!MainSetupFiles) return;
    std::vector<std::unique_ptr<TWallPaper>> kept;
    for (int row = 0; row < RowCount(); ++row)
        if (const TWallPaper* paper = RowPaper(row)) kept.push_back(std::make_unique<TWallPaper>(*paper));
    // The rows are emptied before Papers is cleared, so no row is left showing a record that has
    // gone.
    ListView_DeleteAllItems(ListPapers);
    TWallPapers& papers = MainSetupFiles->Papers;
    papers.Clear();
    for (auto& paper : kept) papers.Add(std::move(paper));

    // Each subject's flag is recomputed from its decimal id, so subjects removed from the list
    // lose the flag.
    for (const auto& subject : MainSetupFiles->Subjects)
        subject->InWallList = papers.Find('1', std::to_string(subject->Id)) != nullptr;
    for (const auto& subject : MainSetupFiles->DSubjects)
        subject->InWallList = papers.Find('2', std::to_string(subject->Id)) != nullptr;
    PostCommand(msg::WallPaperSetup);
    ModalResult = ui::ResultOk;
}

void TFmPaperList::BtnCancelClick()
{
    ModalResult = ui::ResultCancel;
}

LRESULT TFmPaperList::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case DM_GETDEFID:
        // Answering DM_GETDEFID lets Enter reach the default button.
        return ui::DefaultButton(hwnd_);
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        switch (LOWORD(wParam)) {
        case IdUp: BtnUpClick(); break;
        case IdDown: BtnDownClick(); break;
        case IdRemove: BtnRemoveClick(); break;
        case IdRemoveAll: BtnRemoveAllClick(); break;
        case IdAddFolder: BtnAddFolderClick(); break;
        case IdPreview: BtnPreviewClick(); break;
        case IdHidden: BtnHiddenClick(); break;
        case IDOK: BtnOkClick(); break;
        case IDCANCEL: BtnCancelClick(); break;
        default: break;
        }
        return 0;
    case WM_CLOSE:
        // Closing the window counts as Cancel.
        BtnCancelClick();
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

bool RunPaperList(HWND owner)
{
    TFmPaperList form;
    if (!form.Create(owner)) return false;
    // True only for OK; a failed Create also gives false.
    return form.ShowModal(owner) == ui::ResultOk;
}

void RefreshOpenPaperList()
{
    // Does nothing when no dialog is open.
    if (OpenList) OpenList->Refresh();
}
