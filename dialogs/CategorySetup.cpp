/*
 * Builds and runs the category presets dialog as a modal window. Create registers the class, makes
 * the window, lays out the list and buttons, and fills the list through Refresh. ShowModal then
 * runs until a button handler or WM_CLOSE sets ModalResult. OpenSetup points at the dialog now
 * inside ShowModal, so RefreshOpenCategorySetup can rebuild that dialog's items from
 * MainSetupFiles. Each item keeps its category Id in its lParam, and ticks are matched to
 * categories through that Id.
 */
#include "dialogs/CategorySetup.h"

#include "core/MeetingPlace.h"
#include "core/Protocol.h"
#include "core/TextCodec.h"

namespace {

enum ControlId {
    IdList = 1001,
    IdAll,
    IdNone,
};

constexpr int Margin = 12;
constexpr int ButtonWidth = 72;
constexpr int ButtonHeight = 26;

// ShowModal sets this and restores the previous value when it returns. The destructor clears it if
// it still points at the dialog being destroyed.
TFmCategorySetup* OpenSetup = nullptr;

} // namespace

TFmCategorySetup::~TFmCategorySetup()
{
    if (OpenSetup == this) OpenSetup = nullptr;
    if (hwnd_) ::DestroyWindow(hwnd_);
}

bool TFmCategorySetup::Create(HWND owner)
{
    ui::EnsureCommonControls();
    if (!RegisterClassOnce(L"TFmCategorySetup", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
        return false;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (!TWindow::Create(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, L"TFmCategorySetup",
                         GbkToWide("类别预设").c_str(), style, 0, 0, ui::Px(Width), ui::Px(Height), owner))
        return false;
    ui::CentreOnScreen(hwnd_);
    CreateControls();
    Refresh();
    return true;
}

void TFmCategorySetup::CreateControls()
{
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const int w = ui::Logical(client.right), h = ui::Logical(client.bottom);
    ui::MakeLabel(hwnd_, "请选择您喜欢的图片类别（如果我们网站上有该类别的新图片，", Margin, Margin, w - 2 * Margin, 18);
    ui::MakeLabel(hwnd_, "Tessaly将会第一时间为你下载欣赏哦！）", Margin, Margin + 20, w - 2 * Margin, 18);

    // The buttons sit on the bottom margin. The list runs from below the two label lines, 46 units
    // down, to 12 units above the buttons.
    const int buttonsTop = h - Margin - ButtonHeight;
    const int listTop = Margin + 46;
    ListCategorys = ui::MakeControl(hwnd_, WC_LISTVIEWW, "",
                                     WS_TABSTOP | LVS_LIST | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                                     Margin, listTop, w - 2 * Margin, buttonsTop - 12 - listTop, IdList,
                                     WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(ListCategorys, LVS_EX_CHECKBOXES | LVS_EX_DOUBLEBUFFER);
    // Two columns: the items fill the first column top to bottom, then
    // the second.
    RECT inner{};
    ::GetClientRect(ListCategorys, &inner);
    // Each column takes half of the list's inner width less 2 pixels, so two columns fit side by
    // side.
    ListView_SetColumnWidth(ListCategorys, 0, (inner.right - 2) / 2);

    BtnAll = ui::MakeButton(hwnd_, "全选(&A)", Margin, buttonsTop, ButtonWidth, ButtonHeight, IdAll);
    BtnNone = ui::MakeButton(hwnd_, "全不选(&N)", Margin + ButtonWidth + 8, buttonsTop, ButtonWidth, ButtonHeight,
                              IdNone);
    BtnOk = ui::MakeButton(hwnd_, "确定", w - Margin - 2 * ButtonWidth - 8, buttonsTop, ButtonWidth, ButtonHeight,
                            IDOK, BS_DEFPUSHBUTTON);
    BtnCancel = ui::MakeButton(hwnd_, "取消", w - Margin - ButtonWidth, buttonsTop, ButtonWidth, ButtonHeight,
                                IDCANCEL);
}

int TFmCategorySetup::ShowModal(HWND owner)
{
    ModalResult = ui::ResultNone;
    // Saving the outer open dialog and restoring it afterwards hands refreshes back to that dialog
    // when a nested run ends.
    TFmCategorySetup* outer = OpenSetup;
    OpenSetup = this;
    ui::RunModal(hwnd_, owner, [this] { return ModalResult != ui::ResultNone; });
    OpenSetup = outer;
    // The loop ends when a handler sets ModalResult. If the loop ends any other way, the run
    // counts as cancelled.
    if (ModalResult == ui::ResultNone) ModalResult = ui::ResultCancel;
    return ModalResult;
}

int TFmCategorySetup::ItemCount() const
{
    return ListView_GetItemCount(ListCategorys);
}

std::string TFmCategorySetup::ItemText(int item) const
{
    wchar_t text[512] = L"";
    ListView_GetItemText(ListCategorys, item, 0, text, 512);
    return WideToGbk(text);
}

bool TFmCategorySetup::ItemChecked(int item) const
{
    return ListView_GetCheckState(ListCategorys, item) != FALSE;
}

void TFmCategorySetup::SetItemChecked(int item, bool checked)
{
    ListView_SetCheckState(ListCategorys, item, checked ? TRUE : FALSE);
}

int TFmCategorySetup::ItemId(int item) const
{
    LVITEMW get{};
    get.mask = LVIF_PARAM;
    get.iItem = item;
    // An item that cannot be read gives Id 0.
    if (!ListView_GetItem(ListCategorys, &get)) return 0;
    return static_cast<int>(get.lParam);
}

TWallCategory* TFmCategorySetup::ItemCategory(int item) const
{
    // The category is looked up by Id in the current model, so no category object is held across a
    // refresh.
    if (!MainSetupFiles || item < 0 || item >= ItemCount()) return nullptr;
    return MainSetupFiles->Categorys.FindById(ItemId(item));
}

void TFmCategorySetup::Refresh()
{
    // The user's unconfirmed ticks, by category Id.
    std::unordered_map<int, bool> pending;
    // A tick counts as pending only where it differs from the value shown_ recorded when the item
    // was shown. A category shown unticked that the user ticks keeps its tick through the refresh
    // while AutoDownload is still false.
    for (int i = 0; i < ItemCount(); ++i) {
        const auto shown = shown_.find(ItemId(i));
        if (shown != shown_.end() && shown->second != ItemChecked(i)) pending[shown->first] = ItemChecked(i);
    }
    shown_.clear();
    // The focused item's Id is kept so the mark can return to the same category, whose index may
    // have changed.
    const int focused = ListView_GetNextItem(ListCategorys, -1, LVNI_FOCUSED);
    const int focusedId = focused >= 0 ? ItemId(focused) : -1;

    ::SendMessageW(ListCategorys, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(ListCategorys);
    int index = 0;
    if (MainSetupFiles) {
        for (const auto& category : MainSetupFiles->Categorys) {
            const std::wstring text = GbkToWide(category->Desc);
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = index;
            item.pszText = const_cast<wchar_t*>(text.c_str());
            item.lParam = static_cast<LPARAM>(category->Id);
            ListView_InsertItem(ListCategorys, &item);
            // shown_ records the model's flag, not the pending tick, so a tick that differs from
            // the model stays pending at every later refresh until OK applies it.
            shown_.emplace(category->Id, category->AutoDownload);
            const auto edit = pending.find(category->Id);
            SetItemChecked(index, edit != pending.end() ? edit->second : category->AutoDownload);
            ++index;
        }
    }
    // Space ticks the item that has the keyboard's mark: there always is one,
    // the same category after a refresh, else the first.
    int mark = 0;
    // When the focused category is gone, mark stays 0 and the first item takes the mark.
    for (int i = 0; i < index; ++i)
        if (ItemId(i) == focusedId) mark = i;
    if (index > 0) ListView_SetItemState(ListCategorys, mark, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessageW(ListCategorys, WM_SETREDRAW, TRUE, 0);
}

void TFmCategorySetup::BtnAllClick()
{
    for (int i = 0; i < ItemCount(); ++i) SetItemChecked(i, true);
}

void TFmCategorySetup::BtnNoneClick()
{
    for (int i = 0; i < ItemCount(); ++i) SetItemChecked(i, false);
}

void TFmCategorySetup::BtnOkClick()
{
    // Only items whose category is still in the model are applied. The command is posted after all
    // flags are set.
    for (int i = 0; i < ItemCount(); ++i)
        if (TWallCategory* category = ItemCategory(i)) category->AutoDownload = ItemChecked(i);
    PostCommand(msg::CategorySetup);
    ModalResult = ui::ResultOk;
}

void TFmCategorySetup::BtnCancelClick()
{
    ModalResult = ui::ResultCancel;
}

LRESULT TFmCategorySetup::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case DM_GETDEFID:
        return ui::DefaultButton(hwnd_);
    case WM_COMMAND:
        // Only button clicks are handled. Other notifications, such as those from the list, are
        // answered with 0.
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        switch (LOWORD(wParam)) {
        case IdAll: BtnAllClick(); break;
        case IdNone: BtnNoneClick(); break;
        case IDOK: BtnOkClick(); break;
        case IDCANCEL: BtnCancelClick(); break;
        default: break;
        }
        return 0;
    case WM_CLOSE:
        // Closing from the caption acts as Cancel. The window itself is destroyed by the
        // destructor, not here.
        BtnCancelClick();
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

bool RunCategorySetup(HWND owner)
{
    // form is destroyed on return, and its destructor destroys the window.
    TFmCategorySetup form;
    if (!form.Create(owner)) return false;
    return form.ShowModal(owner) == ui::ResultOk;
}

void RefreshOpenCategorySetup()
{
    if (OpenSetup) OpenSetup->Refresh();
}
