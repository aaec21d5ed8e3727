/*
 * A modal folder picker: a tree rooted at the computer node, with the drives below it and then
 * folders, each level filled only when its node first expands. Each tree item's lParam points at a
 * Node owned by nodes_, which holds the path, whether it has been listed, and HasChildren
 * (negative means not yet known, 0 means none, 1 means some), resolved on TVN_GETDISPINFOW. A
 * selection change copies the item's path into the name box and the path label. OK ends the modal
 * loop, and PickFolder then reads the path, the name and the subfolder choice into a
 * TFolderChoice. Layout places every control from the client size and runs again on WM_SIZE.
 */
#include "dialogs/SelfPath.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

namespace {

// Control ids for the tree, the name box and the check box; OK and Cancel use IDOK and IDCANCEL.
constexpr int IdTree = 1001;
constexpr int IdName = 1002;
constexpr int IdSubfolders = 1003;
// Its access key takes the keyboard to the name box.
constexpr const char* NameLabel = "目录名称(&N)";

constexpr int Margin = 10;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 26;

// Folders the user means: not the dot entries, not hidden system ones.
bool ShownFolder(const WIN32_FIND_DATAW& fd)
{
    // Only directories count; hidden or system ones and the "." and ".." entries are skipped.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
    return wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    // Avoids a doubled backslash after a drive root such as "C:\".
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

bool HasSubfolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW fd;
    // FindExSearchLimitToDirectories is only a hint, so ShownFolder still checks the attribute.
    ScopedFind find(::FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic, &fd, FindExSearchLimitToDirectories,
                                       nullptr, 0));
    // A folder that cannot be read counts as having no subfolders.
    if (!find) return false;
    do {
        // Stops at the first shown folder.
        if (ShownFolder(fd)) return true;
    } while (::FindNextFileW(find.Get(), &fd));
    return false;
}

// The system's small icon list and an icon index for a path (or the
// standard folder icon when the path is empty).
int ShellIcon(const std::wstring& path, bool open, HIMAGELIST* list = nullptr)
{
    SHFILEINFOW info{};
    UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
    DWORD_PTR result = 0;
    if (path.empty()) {
        // With SHGFI_USEFILEATTRIBUTES the name need not exist; the icon comes from the directory
        // attribute alone.
        result = ::SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), flags | SHGFI_USEFILEATTRIBUTES);
    } else {
        result = ::SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), flags);
    }
    // With SHGFI_SYSICONINDEX the return value is the system image list's handle.
    if (list) *list = reinterpret_cast<HIMAGELIST>(result);
    return info.iIcon;
}

} // namespace

TFmSelfPath::~TFmSelfPath()
{
    if (hwnd_) ::DestroyWindow(hwnd_);
}

bool TFmSelfPath::Create(HWND owner)
{
    ui::EnsureCommonControls();
    if (!RegisterClassOnce(L"TFmSelfPath", 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) return false;
    // The window can be resized, minimised and maximised, unlike the other dialogs.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                        WS_CLIPCHILDREN;
    if (!TWindow::Create(WS_EX_CONTROLPARENT, L"TFmSelfPath", GbkToWide("增加本地壁纸目录").c_str(), style, 0, 0,
                         ui::Px(Width), ui::Px(Height), owner))
        return false;
    ui::CentreOnScreen(hwnd_);
    CreateControls();
    // Layout runs after CreateControls because every control is made at 0,0 with a placeholder
    // size.
    Layout();
    return true;
}

void TFmSelfPath::CreateControls()
{
    labelTree_ = ui::MakeKeyLabel(hwnd_, "请选择目录(&S)", 0, 0, 200, 18);
    TreeFolders = ui::MakeControl(hwnd_, WC_TREEVIEWW, "",
                                   WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                   0, 0, 10, 10, IdTree, WS_EX_CLIENTEDGE);
    // The path label cuts long paths with an ellipsis.
    PutPath = ui::MakeLabel(hwnd_, "", 0, 0, 10, 20, SS_SUNKEN | SS_PATHELLIPSIS | SS_CENTERIMAGE);
    labelName_ = ui::MakeKeyLabel(hwnd_, NameLabel, 0, 0, 10, 18);
    EdtName = ui::MakeEdit(hwnd_, "", 0, 0, 10, 22, IdName);
    ChbSubfolders = ui::MakeCheckBox(hwnd_, "遍历该目录下所有子目录图片(&U)", 0, 0, 300, 22, IdSubfolders);
    // Subfolders are included by default.
    ui::SetChecked(ChbSubfolders, true);
    BtnOk = ui::MakeButton(hwnd_, "确定", 0, 0, ButtonWidth, ButtonHeight, IDOK, BS_DEFPUSHBUTTON);
    BtnCancel = ui::MakeButton(hwnd_, "取消", 0, 0, ButtonWidth, ButtonHeight, IDCANCEL);

    HIMAGELIST icons = nullptr;
    // Both icons come from the same system list, so only the first call asks for the list itself.
    folderIcon_ = ShellIcon(L"", false, &icons);
    openFolderIcon_ = ShellIcon(L"", true);
    if (icons) ::SendMessageW(TreeFolders, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(icons));

    // The computer, by the shell's name and icon for it.
    std::wstring computer = L"Computer";
    int computerIcon = folderIcon_;
    PIDLIST_ABSOLUTE drives = nullptr;
    // The item list is freed with CoTaskMemFree once its name and icon have been read.
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives)) && drives) {
        SHFILEINFOW info{};
        if (::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(drives), 0, &info, sizeof(info),
                             SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON)) {
            if (info.szDisplayName[0]) computer = info.szDisplayName;
            computerIcon = info.iIcon;
        }
        ::CoTaskMemFree(drives);
    }
    // The root is marked as having children and has an empty path; expanding it at once sends
    // TVN_ITEMEXPANDINGW, which lists the drives.
    root_ = AddItem(TVI_ROOT, computer, "", computerIcon, computerIcon, true);
    ::SendMessageW(TreeFolders, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
}

void TFmSelfPath::Layout()
{
    // WM_SIZE arrives while the window is being made, before any control exists.
    if (!TreeFolders) return;   // sized while being made
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const int w = ui::Logical(client.right), h = ui::Logical(client.bottom);
    const int buttonsTop = h - Margin - ButtonHeight;
    const int checkTop = buttonsTop - 30;
    const int nameTop = checkTop - 30;
    // The controls stack upwards from the bottom: with h = 400, buttonsTop is 364, checkTop 334,
    // nameTop 304 and pathTop 276.
    const int pathTop = nameTop - 28;
    // A gap between the label and the field, so that no rounding at any DPI
    // makes them meet.
    const int labelWidth = ui::TextWidth(NameLabel) + 4;
    const int fieldLeft = Margin + labelWidth + 4;
    // Eight windows are moved together.
    HDWP moves = ::BeginDeferWindowPos(8);
    auto place = [&moves](HWND wnd, int x, int y, int cx, int cy) {
        // A failed DeferWindowPos returns null, so the rest of the moves are skipped; negative
        // sizes in a tiny window are clamped to 0.
        if (moves)
            moves = ::DeferWindowPos(moves, wnd, nullptr, ui::Px(x), ui::Px(y), ui::Px(std::max(cx, 0)),
                                     ui::Px(std::max(cy, 0)), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(labelTree_, Margin, Margin, w - 2 * Margin, 18);
    // The tree fills the space from below its label down to 26 units above the path label.
    place(TreeFolders, Margin, Margin + 20, w - 2 * Margin, pathTop - Margin - 26);
    place(PutPath, Margin, pathTop, w - 2 * Margin, 20);
    place(labelName_, Margin, nameTop + 3, labelWidth, 18);
    place(EdtName, fieldLeft, nameTop, w - Margin - fieldLeft, 22);
    place(ChbSubfolders, Margin, checkTop, w - 2 * Margin, 22);
    place(BtnOk, w - Margin - 2 * ButtonWidth - 8, buttonsTop, ButtonWidth, ButtonHeight);
    place(BtnCancel, w - Margin - ButtonWidth, buttonsTop, ButtonWidth, ButtonHeight);
    if (moves) ::EndDeferWindowPos(moves);
}

HTREEITEM TFmSelfPath::AddItem(HTREEITEM parent, const std::wstring& text, const std::string& path, int icon,
                               int openIcon, bool children)
{
    // Each Node is owned by nodes_ through a unique_ptr, so its address stays stable as the vector
    // grows.
    nodes_.push_back(std::make_unique<Node>());
    Node* node = nodes_.back().get();
    node->Path = path;
    // Otherwise HasChildren keeps the Node's default value.
    if (children) node->HasChildren = 1;
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<wchar_t*>(text.c_str());
    insert.item.lParam = reinterpret_cast<LPARAM>(node);
    // Whether a folder has subfolders is looked at only when it is shown.
    insert.item.cChildren = children ? 1 : I_CHILDRENCALLBACK;
    insert.item.iImage = icon;
    insert.item.iSelectedImage = openIcon;
    return reinterpret_cast<HTREEITEM>(::SendMessageW(TreeFolders, TVM_INSERTITEMW, 0,
                                                      reinterpret_cast<LPARAM>(&insert)));
}

void TFmSelfPath::ListDrives(HTREEITEM root)
{
    wchar_t buffer[512] = L"";
    // A result of 0 means failure, and one above 511 means the buffer was too small; either way no
    // drives are listed.
    const DWORD n = ::GetLogicalDriveStringsW(511, buffer);
    if (n == 0 || n > 511) return;
    // Walks the double-null-terminated list, one root such as "C:\" at a time.
    for (const wchar_t* drive = buffer; *drive; drive += wcslen(drive) + 1) {
        // The shell's name ("本地磁盘 (C:)") when it has one; a floppy
        // drive is not asked, it would wait for its disk.
        std::wstring text = drive;
        const UINT type = ::GetDriveTypeW(drive);
        int icon = folderIcon_;
        // Removable drives keep their raw root text and the folder icon.
        if (type != DRIVE_REMOVABLE) {
            SHFILEINFOW info{};
            if (::SHGetFileInfoW(drive, 0, &info, sizeof(info), SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON)) {
                if (info.szDisplayName[0]) text = info.szDisplayName;
                icon = info.iIcon;
            }
        }
        // Drives are marked as having children without being checked.
        AddItem(root, text, WideToGbk(drive), icon, icon, true);
    }
}

void TFmSelfPath::ListSubfolders(HTREEITEM item, Node& node)
{
    const std::wstring folder = GbkToWide(node.Path);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    ScopedFind find(::FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic, &fd, FindExSearchLimitToDirectories,
                                       nullptr, 0));
    if (find) {
        do {
            if (ShownFolder(fd)) names.emplace_back(fd.cFileName);
        } while (::FindNextFileW(find.Get(), &fd));
    }
    // In the order the shell shows them: numbers by value, case ignored.
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return ::StrCmpLogicalW(a.c_str(), b.c_str()) < 0; });
    for (const std::wstring& name : names)
        AddItem(item, name, WideToGbk(Join(folder, name)), folderIcon_, openFolderIcon_, false);
    // A folder that turns out to be empty loses its expand button.
    if (names.empty()) {
        node.HasChildren = 0;
        TVITEMW update{};
        update.mask = TVIF_CHILDREN;
        update.hItem = item;
        update.cChildren = 0;
        ::SendMessageW(TreeFolders, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&update));
    }
}

TFmSelfPath::Node* TFmSelfPath::NodeOf(HTREEITEM item) const
{
    if (!item) return nullptr;
    TVITEMW get{};
    get.mask = TVIF_PARAM;
    get.hItem = item;
    // Gives null when the item cannot be read.
    if (!::SendMessageW(TreeFolders, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get))) return nullptr;
    return reinterpret_cast<Node*>(get.lParam);
}

std::string TFmSelfPath::ItemPath(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node ? node->Path : std::string();
}

std::string TFmSelfPath::Path() const
{
    // The caret item is the current selection; with no selection the path is empty.
    return ItemPath(reinterpret_cast<HTREEITEM>(::SendMessageW(TreeFolders, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

int TFmSelfPath::ShowModal(HWND owner)
{
    ModalResult = ui::ResultNone;
    ui::RunModal(hwnd_, owner, [this] { return ModalResult != ui::ResultNone; });
    if (ModalResult == ui::ResultNone) ModalResult = ui::ResultCancel;
    return ModalResult;
}

// ---- Handlers ------------------------------------------------------------------------

void TFmSelfPath::TreeFoldersChange(HTREEITEM item)
{
    const std::string path = ItemPath(item);
    // Selecting the root clears both fields, because its path is empty.
    ui::SetText(EdtName, path);
    ui::SetText(PutPath, path);
}

void TFmSelfPath::TreeFoldersExpanding(HTREEITEM item)
{
    Node* node = NodeOf(item);
    if (!node || node->Listed) return;
    // Set before listing, so a node is listed only once, even if it is expanded again.
    node->Listed = true;
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    if (item == root_) ListDrives(item);
    else ListSubfolders(item, *node);
}

void TFmSelfPath::TreeFoldersRightClick()
{
    TVHITTESTINFO hit{};
    ::GetCursorPos(&hit.pt);
    ::ScreenToClient(TreeFolders, &hit.pt);
    // The cursor position is converted to the tree's client coordinates before the hit test.
    const auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(TreeFolders, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // A right click selects the item under the cursor, and only when it is over the item itself.
    if (item && (hit.flags & TVHT_ONITEM))
        ::SendMessageW(TreeFolders, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

void TFmSelfPath::BtnOkClick()
{
    ModalResult = ui::ResultOk;
}

void TFmSelfPath::BtnCancelClick()
{
    ModalResult = ui::ResultCancel;
}

LRESULT TFmSelfPath::OnNotify(NMHDR* header)
{
    // Only notifications from the tree are handled.
    if (header->hwndFrom != TreeFolders) return 0;
    switch (header->code) {
    case TVN_SELCHANGEDW:
        TreeFoldersChange(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem);
        return 0;
    case TVN_ITEMEXPANDINGW: {
        const auto* tree = reinterpret_cast<NMTREEVIEWW*>(header);
        if (tree->action & TVE_EXPAND) TreeFoldersExpanding(tree->itemNew.hItem);
        // Returning FALSE lets the expansion go ahead; collapses are not acted on.
        return FALSE;
    }
    case TVN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
        // Asked for items inserted with I_CHILDRENCALLBACK; the Node comes from the notification's
        // lParam.
        if (info->item.mask & TVIF_CHILDREN) {
            Node* node = reinterpret_cast<Node*>(info->item.lParam);
            // The folder is looked at only once, and the answer is cached in the node.
            if (node && node->HasChildren < 0) node->HasChildren = HasSubfolder(GbkToWide(node->Path)) ? 1 : 0;
            info->item.cChildren = node && node->HasChildren > 0 ? 1 : 0;
        }
        return 0;
    }
    case NM_RCLICK:
        TreeFoldersRightClick();
        return 0;
    default:
        return 0;
    }
}

LRESULT TFmSelfPath::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case DM_GETDEFID:
        return ui::DefaultButton(hwnd_);
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND:
        // Acts on IDOK or IDCANCEL whatever the notification code.
        if (LOWORD(wParam) == IDOK) BtnOkClick();
        else if (LOWORD(wParam) == IDCANCEL) BtnCancelClick();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO:
        // The minimum tracking size is 130 by 260 logical units.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{ui::Px(130), ui::Px(260)};
        return 0;
    case WM_CLOSE:
        BtnCancelClick();
        return 0;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}

bool PickFolder(HWND owner, TFolderChoice& choice)
{
    TFmSelfPath form;
    if (!form.Create(owner)) return false;
    // A failed Create or a cancel returns false and leaves choice unchanged.
    if (form.ShowModal(owner) != ui::ResultOk) return false;
    choice.Path = form.Path();
    choice.Name = form.FolderName();
    choice.WithSubfolders = form.WithSubfolders();
    return true;
}
