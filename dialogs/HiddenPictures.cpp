/*
 * Shows a modal list of picture bans and lets the user lift the selected one at once. Create keeps
 * a pointer to the caller's bans, builds the window and its controls, then Refresh fills the list.
 * Refresh copies the bans into rows_ in the same order as the list rows, so a row index is also an
 * index into rows_. BtnShowAgainClick removes the selected row's ban from that collection and
 * refills the list. ShowModal runs until a close or cancel handler sets ModalResult, and
 * RunHiddenPictures wraps one such run.
 */
#include "dialogs/HiddenPictures.h"

#include "core/Language.h"
#include "core/MeetingPlace.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <algorithm>

namespace {

// The ids start at 1001, so IdShowAgain is 1002; the Close button uses IDCANCEL instead, so it
// lands in the same branch of HandleMessage as a cancel.
enum ControlId { IdList = 1001, IdShowAgain };

// Logical units, turned into pixels by ui::Px when the controls are made.
constexpr int Margin = 10;
constexpr int ButtonWidth = 96;
constexpr int ButtonHeight = 26;

// In the system's language, like the program's other texts that have one.
std::string Text(int row)
{
    // Builds a TLanguage for each lookup.
    return TLanguage().Text(row);
}

} // namespace

std::string HiddenPictureText(const TPictureBan& ban)
{
    // Only album bans (Kind 'A') get an album prefix; a ban of any other kind shows its Name
    // unchanged.
    if (ban.Kind != 'A') return ban.Name;
    // The fallback title comes from the id alone, so SubjectId 42 gives the fixed prefix followed
    // by "42".
    std::string album = "专辑 " + std::to_string(ban.SubjectId);
    // Without MainSetupFiles the numeric fallback stays.
    if (MainSetupFiles) {
        const TWallSubject* subject = MainSetupFiles->DSubjects.FindById(ban.SubjectId);
        // Subjects is searched only when DSubjects has no such id; a subject that is found but has
        // an empty Desc keeps the numeric title.
        if (!subject) subject = MainSetupFiles->Subjects.FindById(ban.SubjectId);
        if (subject && !subject->Desc.empty()) album = subject->Desc;
    }
    // The album title goes in square brackets, then a space, then the picture's name.
    return "[" + album + "] " + ban.Name;
}

TFmHiddenPictures::~TFmHiddenPictures()
{
    if (hwnd_) ::DestroyWindow(hwnd_);
}

bool TFmHiddenPictures::Create(HWND owner, TPictureBans& bans)
{
    // The pointer is used later by Refresh and BtnShowAgainClick, so the caller's bans must
    // outlive the window.
    bans_ = &bans;
    ui::EnsureCommonControls();
    if (!RegisterClassOnce(L"TFmHiddenPictures", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
        return false;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (!TWindow::Create(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, L"TFmHiddenPictures",
                         GbkToWide(Text(TextHiddenPictures)).c_str(), style, 0, 0, ui::Px(Width), ui::Px(Height),
                         owner))
        return false;
    // Controls are made after the window is centred, and Refresh must come after CreateControls
    // because it fills ListPictures.
    ui::CentreOnScreen(hwnd_);
    CreateControls();
    Refresh();
    return true;
}

void TFmHiddenPictures::CreateControls()
{
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // The client size is converted back to logical units, so the layout constants apply at any
    // DPI.
    const int w = ui::Logical(client.right), h = ui::Logical(client.bottom);
    const int buttonsTop = h - Margin - ButtonHeight;
    ListPictures = ui::MakeControl(hwnd_, WC_LISTVIEWW, "",
                                   WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                   Margin, Margin, w - 2 * Margin, buttonsTop - 10 - Margin, IdList, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(ListPictures, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    RECT inner{};
    ::GetClientRect(ListPictures, &inner);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // The single column is the list's client width less one vertical scroll bar, so no horizontal
    // bar appears when the vertical one shows.
    column.cx = inner.right - ::GetSystemMetrics(SM_CXVSCROLL);
    ListView_InsertColumn(ListPictures, 0, &column);
    // "(&S)" gives the button the access key S.
    const std::string showAgain = Text(TextShowAgain) + "(&S)";
    // The button grows to fit its text plus 28 units of padding, but is never narrower than
    // ButtonWidth.
    const int showWidth = std::max(ButtonWidth, ui::TextWidth(showAgain) + 28);
    BtnShowAgain = ui::MakeButton(hwnd_, showAgain, Margin, buttonsTop, showWidth, ButtonHeight, IdShowAgain);
    // Close is right-aligned and is the default push button.
    BtnClose = ui::MakeButton(hwnd_, Text(TextClose), w - Margin - ButtonWidth, buttonsTop, ButtonWidth, ButtonHeight,
                              IDCANCEL, BS_DEFPUSHBUTTON);
}

int TFmHiddenPictures::ShowModal(HWND owner)
{
    ModalResult = ui::ResultNone;
    ui::RunModal(hwnd_, owner, [this] { return ModalResult != ui::ResultNone; });
    // If the loop ends without a handler setting a result, the run counts as a cancel.
    if (ModalResult == ui::ResultNone) ModalResult = ui::ResultCancel;
    return ModalResult;
}

int TFmHiddenPictures::RowCount() const
{
    return ListView_GetItemCount(ListPictures);
}

std::string TFmHiddenPictures::RowText(int row) const
{
    wchar_t text[1024] = L"";
    // The text is cut to the 1024-character buffer.
    ListView_GetItemText(ListPictures, row, 0, text, 1024);
    return WideToGbk(text);
}

void TFmHiddenPictures::SelectRow(int row)
{
    // Clearing every row first (-1 means all) leaves nothing selected when row is out of range.
    ListView_SetItemState(ListPictures, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row < 0 || row >= RowCount()) return;
    ListView_SetItemState(ListPictures, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(ListPictures, row, FALSE);
}

void TFmHiddenPictures::Refresh()
{
    // The selected index is read before the rows are rebuilt, so it can be restored afterwards.
    const int selected = ListView_GetNextItem(ListPictures, -1, LVNI_SELECTED);
    // With no bans collection the list is simply empty.
    rows_ = bans_ ? bans_->List() : std::vector<TPictureBan>();
    ListView_DeleteAllItems(ListPictures);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const std::wstring text = GbkToWide(HiddenPictureText(rows_[i]));
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        // LVITEMW takes a non-const pointer; the list view copies the text on insert, so the
        // temporary may go.
        item.pszText = const_cast<wchar_t*>(text.c_str());
        ListView_InsertItem(ListPictures, &item);
    }
    ::EnableWindow(BtnShowAgain, !rows_.empty());
    // Clamping keeps the selection near where it was: if row 4 was selected and 3 rows remain, row
    // 2 is selected; with no prior selection (-1), row 0 is selected.
    if (!rows_.empty()) SelectRow(std::clamp(selected, 0, static_cast<int>(rows_.size()) - 1));
}

void TFmHiddenPictures::BtnShowAgainClick()
{
    const int row = ListView_GetNextItem(ListPictures, -1, LVNI_SELECTED);
    // The list row matches rows_ by index because Refresh inserts the rows in rows_ order.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !bans_) return;
    // A copy, because Refresh replaces rows_ while the ban's Name is still needed for the trace.
    const TPictureBan ban = rows_[static_cast<size_t>(row)];
    bans_->Remove(ban);
    Trace("Hidden pictures: shown again: " + ban.Name);
    Refresh();
    ::SetFocus(ListPictures);
}

LRESULT TFmHiddenPictures::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        // Only button clicks are acted on; every other command notification is swallowed.
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        if (LOWORD(wParam) == IdShowAgain) BtnShowAgainClick();
        else if (LOWORD(wParam) == IDCANCEL) ModalResult = ui::ResultCancel;
        return 0;
    case WM_CLOSE:
        // The window is not destroyed here; the modal loop ends, and the destructor destroys it.
        ModalResult = ui::ResultCancel;
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

void RunHiddenPictures(HWND owner, TPictureBans& bans)
{
    TFmHiddenPictures form;
    // The result is ignored because each change has already been made to bans.
    if (form.Create(owner, bans)) form.ShowModal(owner);
}
