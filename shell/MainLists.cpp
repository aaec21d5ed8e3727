// The main window's two subject lists: their rows, the state pictures and
// the progress cell, the clicks and keys on the check boxes and the "下载"
// cell, what a screen reader reads of them, and what the rows' commands do
// to the windows' model.
#include "shell/main.h"

#include "catalog/CatalogPaths.h"
#include "catalog/Planning.h"
#include "core/Language.h"
#include "core/MeetingPlace.h"
#include "core/Protocol.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "shell/Application.h"
#include "ui/Accessible.h"

#include <exception>

namespace {

constexpr int ColumnTitle = 355;
constexpr int ColumnProgress = 44;
// Columns 2 and 3 hold the picture count and the downloaded count; they
// are never shown.
constexpr int ColumnCounts = 2;
constexpr int ColumnDownloaded = 3;

constexpr UINT_PTR ListSubclassId = 1;

std::string ItemCaption(const TWallSubject& subject)
{
    const TWallCategory* category = MainSetupFiles ? MainSetupFiles->Categorys.FindById(subject.Category) : nullptr;
    std::string caption = subject.Date;
    caption += "[";
    if (category) caption += category->Desc;
    caption += "]";
    caption += subject.Desc;
    return caption;
}

int StateImageOf(const TWallSubject& subject)
{
    if (subject.Marked) return subject.InWallList ? 0 : 1;
    return subject.InWallList ? 2 : 3;
}

int CountOf(const std::string& text)
{
    int value = 0;
    return ParseDecimal(text, value) ? value : 0;
}

void SetItemText(HWND list, int item, int column, const std::string& text)
{
    std::wstring wide = GbkToWide(text);
    LVITEMW lv{};
    lv.iSubItem = column;
    lv.pszText = wide.data();
    ::SendMessageW(list, LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv));
}

// Folder of the subject's files for a list kind.
const char* FolderOf(char kind)
{
    return kind == '1' ? NewFolder : DownloadFolder;
}

} // namespace

// ---- What a screen reader reads ----------------------------------------------------

// A list as a screen reader reads it: the page's name, and each row by its
// title with the progress and the two boxes in words, selected and focused
// as the list shows it. The list's own object knows nothing of the cell
// the program draws.
class TListReader : public ui::TAccessibleSource {
public:
    TListReader(const TFmMain& main, HWND list, const char* page) : main_(main), list_(list), page_(page)
    {
        host_.Bind(list, this);
    }
    ui::TAccessibleHost& Host() { return host_; }
    HWND List() const { return list_; }

    int PartCount() const override { return TFmMain::ItemCount(list_); }

    ui::TAccessiblePart Part(int part) const override
    {
        ui::TAccessiblePart result;
        if (part == 0) {
            result.Name = page_;
            result.Role = ROLE_SYSTEM_LIST;
            result.State = STATE_SYSTEM_FOCUSABLE;
            return result;
        }
        const int item = part - 1;
        result.Name = TFmMain::ItemText(list_, item, 0) + TLanguage().Name(TLanguage::TName::Separator) +
                      TFmMain::ItemText(list_, item, 1);
        result.Role = ROLE_SYSTEM_LISTITEM;
        result.State = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        const auto state = static_cast<UINT>(::SendMessageW(list_, LVM_GETITEMSTATE, item, LVIS_SELECTED));
        if (state & LVIS_SELECTED) result.State |= STATE_SYSTEM_SELECTED;
        if (const TWallSubject* subject = TFmMain::ItemSubject(list_, item); subject && subject->Marked)
            result.State |= STATE_SYSTEM_CHECKED;
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        if (::SendMessageW(list_, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row))) result.Place = row;
        return result;
    }

    int FocusedPart() const override
    {
        if (::GetFocus() != list_) return -1;
        const int item = static_cast<int>(::SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        return item + 1;
    }

    int SelectedPart() const override { return TFmMain::SelectedItem(list_) + 1; }

    bool SelectPart(int part, long flags) override
    {
        if (part <= 0 || part > PartCount()) return false;
        if (flags & SELFLAG_TAKEFOCUS) ::SetFocus(list_);
        if (flags & SELFLAG_TAKESELECTION) const_cast<TFmMain&>(main_).SelectItem(list_, part - 1);
        return true;
    }

private:
    const TFmMain& main_;
    HWND list_;
    std::string page_;
    ui::TAccessibleHost host_;
};

// Here, where the readers are known. The question box belongs to this
// window: the bar may live inside the desktop's icon view, and a box it
// owned would disable the desktop, not this window.
TFmMain::TFmMain() : AskQuestion([this](const std::string& question) { return AskUser(hwnd_, question); }) {}
TFmMain::~TFmMain() = default;

std::string TFmMain::ProgressText(const TWallSubject& subject, int total, int done)
{
    const TLanguage language;
    std::string text;
    if (!subject.Marked) text = language.Name(TLanguage::TName::NotDownloaded);
    else if (total <= 0) text = language.Name(TLanguage::TName::Waiting);
    else text = language.Name(TLanguage::TName::Downloaded) + " " + std::to_string(done) + "/" + std::to_string(total);
    if (subject.InWallList)
        text += language.Name(TLanguage::TName::Separator) + language.Name(TLanguage::TName::InWallList);
    return text;
}

// ---- The lists ---------------------------------------------------------------------

HWND TFmMain::CreateList(HWND parent, int x, int y, int width, int height)
{
    HWND list = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT |
                                      LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                                  x, y, width, height, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!list) return nullptr;
    ::SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(listFont_.Get()), FALSE);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(imageList_));
    const int widths[] = {S(ColumnTitle), S(ColumnProgress), 0, 0};
    for (int i = 0; i < 4; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = widths[i];
        column.iSubItem = i;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    ::SetWindowSubclass(list, ListProc, ListSubclassId, reinterpret_cast<DWORD_PTR>(this));
    const bool downloads = parent == SheetDownloadPanel.Handle();
    readers_[downloads ? 1 : 0] = std::make_unique<TListReader>(*this, list, downloads ? "我的下载" : "最新更新");
    return list;
}

void TFmMain::OnListKey(HWND list, WPARAM key)
{
    // The selected row's boxes, as a click on them does.
    const int item = SelectedItem(list);
    if (key != VK_SPACE || item < 0 || !ItemSubject(list, item)) return;
    if (::GetKeyState(VK_SHIFT) & 0x8000) {
        ToggleWallList(list, item);
    } else if (ItemText(list, item, ColumnCounts) != ItemText(list, item, ColumnDownloaded)) {
        ToggleDownload(list, item);
    }
}

LRESULT CALLBACK TFmMain::ListProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    auto* main = reinterpret_cast<TFmMain*>(self);
    switch (msg) {
    case WM_KEYDOWN:
        if (wParam != VK_SPACE) break;
        try {
            main->OnListKey(wnd, wParam);
        } catch (const std::exception& e) {
            Trace(std::string("List key: unexpected error: ") + e.what());
        } catch (...) {
            Trace("List key: unexpected error");
        }
        return 0;
    case WM_CHAR:
        // Space ticks a box; the list would take it for a search.
        if (wParam == L' ') return 0;
        break;
    case WM_GETOBJECT:
        for (const auto& reader : main->readers_)
            if (reader && reader->List() == wnd)
                if (const LRESULT answer = reader->Host().Answer(wParam, lParam)) return answer;
        break;
    case WM_LBUTTONDOWN:
        // No exception leaves a window procedure: the click is then passed
        // on as if it had not been seen.
        try {
            reinterpret_cast<TFmMain*>(self)->ListTitleMouseDown(wnd, static_cast<short>(LOWORD(lParam)),
                                                                 static_cast<short>(HIWORD(lParam)));
        } catch (const std::exception& e) {
            Trace(std::string("List click: unexpected error: ") + e.what());
        } catch (...) {
            Trace("List click: unexpected error");
        }
        break;
    case WM_NCDESTROY:
        for (auto& reader : main->readers_)
            if (reader && reader->List() == wnd) reader->Host().Disconnect();
        ::RemoveWindowSubclass(wnd, ListProc, ListSubclassId);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(wnd, msg, wParam, lParam);
}

int TFmMain::ItemCount(HWND list)
{
    return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

int TFmMain::SelectedItem(HWND list)
{
    return static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

TWallSubject* TFmMain::ItemSubject(HWND list, int item)
{
    // Rows hold their subject's Id; the record is looked up in the windows'
    // model each time, as a hand-over may have replaced it.
    if (item < 0 || !MainSetupFiles) return nullptr;
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = item;
    if (!::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv))) return nullptr;
    const HWND top = ::GetAncestor(list, GA_ROOT);
    const bool downloaded = top && FmMain && top == FmMain->Handle() && list == FmMain->ListDownloadSubject;
    return (downloaded ? MainSetupFiles->DSubjects : MainSetupFiles->Subjects).FindById(static_cast<int>(lv.lParam));
}

int TFmMain::FindItem(HWND list, int subjectId)
{
    for (int i = 0; i < ItemCount(list); ++i) {
        const TWallSubject* subject = ItemSubject(list, i);
        if (subject && subject->Id == subjectId) return i;
    }
    return -1;
}

std::string TFmMain::ItemText(HWND list, int item, int column)
{
    wchar_t buffer[1024] = L"";
    LVITEMW lv{};
    lv.iSubItem = column;
    lv.pszText = buffer;
    lv.cchTextMax = 1024;
    ::SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv));
    return WideToGbk(buffer);
}

int TFmMain::ItemStateImage(HWND list, int item)
{
    const auto state = static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, item, LVIS_STATEIMAGEMASK));
    return static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
}

void TFmMain::SelectItem(HWND list, int item)
{
    LVITEMW lv{};
    lv.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    lv.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&lv));
    ::SendMessageW(list, LVM_ENSUREVISIBLE, item, FALSE);
}

TWallSubject* TFmMain::SelectedSubject(HWND* list, int* item) const
{
    const HWND active = ActiveList();
    const int selected = SelectedItem(active);
    if (list) *list = active;
    if (item) *item = selected;
    return ItemSubject(active, selected);
}

void TFmMain::FillList(HWND list, bool downloaded)
{
    // The selection stays on its subject when that is still listed.
    const TWallSubject* before = ItemSubject(list, SelectedItem(list));
    const int selectedId = before ? before->Id : 0;
    const bool hadSelection = before != nullptr;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (MainSetupFiles) {
        for (const auto& subject : downloaded ? MainSetupFiles->DSubjects : MainSetupFiles->Subjects) {
            std::wstring caption = GbkToWide(ItemCaption(*subject));
            LVITEMW lv{};
            lv.mask = LVIF_TEXT | LVIF_PARAM;
            lv.iItem = ItemCount(list);
            lv.pszText = caption.data();
            lv.lParam = static_cast<LPARAM>(subject->Id);
            const int item = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv)));
            if (item >= 0) UpdateItem(list, item, true, false);
        }
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    const int again = hadSelection ? FindItem(list, selectedId) : -1;
    if (again >= 0) SelectItem(list, again);
    else if (ItemCount(list) > 0) SelectItem(list, 0);
}

void TFmMain::RefreshLists()
{
    // The panel is filled once, below, not for every row selected here.
    selectHandlers_ = false;
    FillList(ListTitle, false);
    FillList(ListDownloadSubject, true);
    selectHandlers_ = true;
    PageMainChange();
    Trace("MainSetupFiles.WallAds Count: " + std::to_string(MainSetupFiles ? MainSetupFiles->Ads.Count() : 0));
    StartTimerAd();
}

void TFmMain::RefreshStates()
{
    for (const HWND list : {ListTitle, ListDownloadSubject}) {
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < ItemCount(list); ++i) UpdateItem(list, i, false, false);
        ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(list, nullptr, TRUE);
    }
}

void TFmMain::SetItemCounts(HWND list, int item, const TWallSubject& subject)
{
    SetItemText(list, item, ColumnCounts, std::to_string(subject.Counts));
    SetItemText(list, item, ColumnDownloaded, std::to_string(DownloadedImageCount(subject)));
}

void TFmMain::UpdateItem(HWND list, int item, bool withCounts, bool redrawNow)
{
    const TWallSubject* subject = ItemSubject(list, item);
    if (!subject) return;
    if (withCounts) SetItemCounts(list, item, *subject);
    const int state = StateImageOf(*subject);
    if (ItemStateImage(list, item) != state) {
        LVITEMW lv{};
        lv.stateMask = LVIS_STATEIMAGEMASK;
        lv.state = INDEXTOSTATEIMAGEMASK(state + 1);
        ::SendMessageW(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&lv));
    }
    // The drawn cell in words, in the column it is drawn over: screen
    // readers read it there, and hear when it changes (an album done).
    const std::string progress = ProgressText(*subject, CountOf(ItemText(list, item, ColumnCounts)),
                                              CountOf(ItemText(list, item, ColumnDownloaded)));
    if (ItemText(list, item, 1) != progress) {
        SetItemText(list, item, 1, progress);
        ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, list, OBJID_CLIENT, item + 1);
    }
    if (redrawNow) {
        ::SendMessageW(list, LVM_REDRAWITEMS, item, item);
        ::UpdateWindow(list);
    }
}

// ---- Drawing ------------------------------------------------------------------------

LRESULT TFmMain::OnListCustomDraw(NMLVCUSTOMDRAW& draw)
{
    if (closing_) return CDRF_DODEFAULT;
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        // The list draws everything but the second column.
        if (draw.iSubItem != 1) return CDRF_DODEFAULT;
        const HWND list = draw.nmcd.hdr.hwndFrom;
        const int item = static_cast<int>(draw.nmcd.dwItemSpec);
        const TWallSubject* subject = ItemSubject(list, item);
        RECT cell{LVIR_BOUNDS, 1, 0, 0};
        if (!subject || !::SendMessageW(list, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&cell)))
            return CDRF_DODEFAULT;
        // The list's own font, which follows it to another DPI.
        SelectObjectGuard font(draw.nmcd.hdc, reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0)));
        const bool selected =
            (::SendMessageW(list, LVM_GETITEMSTATE, item, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        DrawProgressCell(draw.nmcd.hdc, dpi_, cell.left, cell.right - cell.left, cell.top, cell.bottom - cell.top,
                         subject->Marked, CountOf(ItemText(list, item, ColumnCounts)),
                         CountOf(ItemText(list, item, ColumnDownloaded)), CellColours(highContrast_, selected));
        return CDRF_SKIPDEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// ---- Selection and clicks ---------------------------------------------------------------

void TFmMain::ListTitleSelectItem(HWND list, int item)
{
    // Also when the row lost the selection: the next notification, for the
    // row that gained it, shows that one.
    ShowSubject(list, item);
}

void TFmMain::ListTitleMouseDown(HWND list, int x, int y)
{
    LVHITTESTINFO hit{};
    hit.pt = POINT{x, y};
    int item = static_cast<int>(::SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (item < 0) {
        hit = LVHITTESTINFO{};
        hit.pt = POINT{x, y};
        item = static_cast<int>(::SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    }
    if (item < 0) return;
    SelectItem(list, item);
    const TWallSubject* subject = ItemSubject(list, item);
    if (!subject) return;

    const bool allPresent = ItemText(list, item, ColumnCounts) == ItemText(list, item, ColumnDownloaded);
    const int x0 = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    const int w1 = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
    // The "下载" cell only switches downloading on.
    if (x > x0 && x < x0 + w1 && !subject->Marked && !allPresent) ToggleDownload(list, item);
    // The two check boxes of the state picture.
    int imageWidth = 0, imageHeight = 0;
    ImageList_GetIconSize(imageList_, &imageWidth, &imageHeight);
    const int h = imageWidth / 2;
    if (x > 0 && x < h) {
        if (!allPresent) ToggleDownload(list, item);
    } else if (x > h && x < 2 * h) {
        ToggleWallList(list, item);
    }
}

// ---- The model --------------------------------------------------------------------------

void TFmMain::RecheckImages(TWallSubject& subject) const
{
    const char* folder = FolderOf(ListKind());
    for (const auto& image : subject.Images) image->Downloaded = ImageFilePresent(*image, folder, ViewDownloadDir());
}

void TFmMain::AddToWallList(TWallSubject& subject)
{
    subject.InWallList = true;
    // One entry per album: a second one would show its pictures twice.
    if (!MainSetupFiles || MainSetupFiles->Papers.Find(ListKind(), std::to_string(subject.Id))) return;
    auto paper = std::make_unique<TWallPaper>();
    paper->Type = ListKind();
    paper->Id = std::to_string(subject.Id);
    paper->Name = subject.Desc;
    MainSetupFiles->Papers.Add(std::move(paper));
}

void TFmMain::RemoveFromWallList(TWallSubject& subject)
{
    subject.InWallList = false;
    if (!MainSetupFiles) return;
    if (TWallPaper* paper = MainSetupFiles->Papers.Find(ListKind(), std::to_string(subject.Id)))
        MainSetupFiles->Papers.Delete(paper);
}

void TFmMain::PostSizeMessage(const TWallSubject& subject)
{
    PostCommand(msg::With(ListKind() == '1' ? msg::SubjectSetupSize : msg::DSubjectSetupSize, std::to_string(subject.Id)));
}

void TFmMain::ToggleDownload(HWND list, int item)
{
    TWallSubject* subject = ItemSubject(list, item);
    if (!subject) return;
    subject->Marked = !subject->Marked;
    if (!subject->Marked) {
        subject->Size = -1;
    } else {
        if (subject->Size == -1) subject->Size = BestSize(subject->SizeList);
        // Nothing of the size table on offer: it cannot be downloaded.
        if (subject->Size == -1) subject->Marked = false;
    }
    if (subject->Marked) {
        RecheckImages(*subject);
        if (!subject->InWallList) AddToWallList(*subject);
    } else if (subject->InWallList) {
        RemoveFromWallList(*subject);
    }
    ShowSubject(list, item);
    UpdateItem(list, item, true, true);
    PostSizeMessage(*subject);
}

void TFmMain::ToggleWallList(HWND list, int item)
{
    TWallSubject* subject = ItemSubject(list, item);
    if (!subject) return;
    if (subject->InWallList) {
        RemoveFromWallList(*subject);
    } else {
        // On the wallpaper list means downloaded; the size is chosen later.
        subject->Marked = true;
        AddToWallList(*subject);
    }
    UpdateItem(list, item, false, false);
    PostCommand(msg::With(ListKind() == '1' ? msg::SubjectSetup : msg::DSubjectSetup, std::to_string(subject->Id)));
}

void TFmMain::MenuReDownloadClick()
{
    HWND list = nullptr;
    int item = -1;
    TWallSubject* subject = SelectedSubject(&list, &item);
    if (!subject || subject->Size == -1) return;
    RecheckImages(*subject);
    subject->Downloaded = SubjectFilePresent(*subject, FolderOf(ListKind()), ViewDownloadDir());
    UpdateItem(list, item, true, true);
    PostSizeMessage(*subject);
}

void TFmMain::MenuDeleteClick()
{
    if (ActivePage() != SheetDownload) return;
    HWND list = nullptr;
    int item = -1;
    const TWallSubject* asked = SelectedSubject(&list, &item);
    if (!asked) return;
    const int id = asked->Id;
    const HWND self = hwnd_;
    const int answer = AskQuestion(Language ? Language->Text(1) : std::string());
    // The window may have been closed under the question, and this object
    // freed with it: nothing of it is touched then.
    if (!FmMain || FmMain->Handle() != self) return;
    if (answer != IDYES) return;

    // Deliveries ran while the question was open: the subject and its row
    // are looked up again, and one that has gone meanwhile is not deleted.
    list = ListDownloadSubject;
    TWallSubject* subject = MainSetupFiles ? MainSetupFiles->DSubjects.FindById(id) : nullptr;
    item = FindItem(list, id);
    if (!subject || item < 0) return;

    ::SendMessageW(list, LVM_DELETEITEM, item, 0);
    const int count = ItemCount(list);
    if (item < count) SelectItem(list, item);
    else if (item > 0 && item - 1 < count) SelectItem(list, item - 1);
    else ShowSubject(list, -1);

    if (subject->InWallList && MainSetupFiles) {
        if (TWallPaper* paper = MainSetupFiles->Papers.Find('2', std::to_string(subject->Id)))
            MainSetupFiles->Papers.Delete(paper);
    }
    PostCommand(msg::With(msg::DSubjectDelete, std::to_string(subject->Id)));
    // The row is gone; now the record may go too.
    if (MainSetupFiles) MainSetupFiles->DSubjects.Delete(subject);
}
