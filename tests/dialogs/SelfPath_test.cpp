// The folder picker driven in this process: the tree of folders under the
// computer, the name that follows the selection until typed over, the
// subfolder box, and what OK hands back.
#include "core/MyFunc.h"
#include "dialogs/SelfPath.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/support/Accessibility.h"
#include "tests/support/Keys.h"

#include <shlwapi.h>

#include <thread>

using namespace dialogtest;

namespace {

// Case-insensitive compare after conversion to wide text, e.g. "c:\\X" equals "C:\\x".
bool SamePath(const std::string& a, const std::string& b)
{
    return ::lstrcmpiW(GbkToWide(a).c_str(), GbkToWide(b).c_str()) == 0;
}

// Strips trailing backslashes but keeps at least three characters, so "C:\\" stays a drive root
// while "C:\\temp\\" becomes "C:\\temp".
std::string WithoutSlash(std::string path)
{
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

// base_ holds three plain folders (one with a subfolder), a folder marked hidden and system, and a
// file; only the three plain folders are expected in the tree.
class FolderPicker : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // The temp path may end in a backslash, which is stripped before "\\pictures" is added.
        base_ = WithoutSlash(temp_.Path()) + "\\pictures";
        for (const char* sub : {"\\b-folder", "\\a-folder\\inner", "\\c-empty", "\\hidden"}) EnsureFolder(base_ + sub);
        ::SetFileAttributesW(GbkToWide(base_ + "\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        WriteWholeFile(base_ + "\\photo.jpg", "x");
        form_ = std::make_unique<TFmSelfPath>();
        ASSERT_TRUE(form_->Create(nullptr));
        ::ShowWindow(form_->Handle(), SW_SHOWNA);
    }

    void TearDown() override
    {
        form_.reset();
        DialogFixture::TearDown();
    }

    HWND Tree() const { return form_->TreeFolders; }

    // The first child by default, or the next sibling with TVGN_NEXT; null at the end.
    HTREEITEM Child(HTREEITEM item, UINT which = TVGN_CHILD) const
    {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(Tree(), TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(item)));
    }

    std::vector<std::string> ChildPaths(HTREEITEM item) const
    {
        ::SendMessageW(Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        std::vector<std::string> paths;
        for (HTREEITEM c = Child(item); c; c = Child(c, TVGN_NEXT)) paths.push_back(form_->ItemPath(c));
        return paths;
    }

    // Opens the tree down to the folder, as a user clicking the plus signs.
    HTREEITEM Reveal(const std::string& path) const
    {
        // From the computer down: return the child equal to path, otherwise descend into the child
        // whose path plus backslash prefixes it, e.g. "C:\\" then "C:\\T" for "C:\\T\\pictures".
        // Null if no child fits or after 40 levels.
        HTREEITEM item = form_->RootItem();
        for (int depth = 0; depth < 40; ++depth) {
            ::SendMessageW(Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            HTREEITEM next = nullptr;
            for (HTREEITEM c = Child(item); c && !next; c = Child(c, TVGN_NEXT)) {
                const std::string p = WithoutSlash(form_->ItemPath(c));
                if (SamePath(p, WithoutSlash(path))) return c;
                // A drive item such as "C:\\" already ends in a backslash, so none is added.
                const std::string prefix = p.back() == '\\' ? p : p + "\\";
                if (path.size() > prefix.size() && SamePath(path.substr(0, prefix.size()), prefix)) next = c;
            }
            if (!next) return nullptr;
            item = next;
        }
        return nullptr;
    }

    void Select(HTREEITEM item)
    {
        ::SendMessageW(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    }

    std::string base_;
    std::unique_ptr<TFmSelfPath> form_;
};

TEST_F(FolderPicker, RootIsTheComputerWithItsDrives)
{
    EXPECT_EQ(ui::GetText(form_->Handle()), "增加本地壁纸目录");
    ASSERT_NE(form_->RootItem(), nullptr);
    EXPECT_EQ(form_->ItemPath(form_->RootItem()), "");
    const std::vector<std::string> drives = ChildPaths(form_->RootItem());
    EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
    EXPECT_TRUE(ui::IsChecked(form_->ChbSubfolders));
}

TEST_F(FolderPicker, FoldersOnlyInTheShellsOrder)
{
    HTREEITEM item = Reveal(base_);
    ASSERT_NE(item, nullptr);
    // Sorted a, b, c; the hidden folder and photo.jpg are not listed.
    EXPECT_EQ(ChildPaths(item), (std::vector<std::string>{base_ + "\\a-folder", base_ + "\\b-folder",
                                                          base_ + "\\c-empty"}));
}

TEST_F(FolderPicker, SelectionFillsPathAndNameUntilANameIsTyped)
{
    HTREEITEM a = Reveal(base_ + "\\a-folder");
    ASSERT_NE(a, nullptr);
    Select(a);
    // Selecting a folder fills Path, the PutPath box and the name.
    EXPECT_EQ(form_->Path(), base_ + "\\a-folder");
    EXPECT_EQ(ui::GetText(form_->PutPath), base_ + "\\a-folder");
    EXPECT_EQ(form_->FolderName(), base_ + "\\a-folder");

    ui::SetText(form_->EdtName, "我的收藏");
    EXPECT_EQ(form_->FolderName(), "我的收藏");
    EXPECT_EQ(form_->Path(), base_ + "\\a-folder");
    SaveShot(form_->Handle(), "selfpath");

    HTREEITEM b = Reveal(base_ + "\\b-folder");
    Select(b);
    // A typed name lasts only until another folder is selected, and then the name follows the
    // selection again.
    EXPECT_EQ(form_->FolderName(), base_ + "\\b-folder");
}

TEST_F(FolderPicker, TheComputerItselfHasNoPath)
{
    Select(Reveal(base_));
    // Selecting the computer after a folder empties Path, the name and the PutPath box.
    Select(form_->RootItem());
    EXPECT_EQ(form_->Path(), "");
    EXPECT_EQ(form_->FolderName(), "");
    EXPECT_EQ(ui::GetText(form_->PutPath), "");
}

TEST_F(FolderPicker, RightClickSelects)
{
    HTREEITEM item = Reveal(base_ + "\\b-folder");
    ASSERT_NE(item, nullptr);
    RECT rc{};
    ASSERT_TRUE(TreeView_GetItemRect(Tree(), item, &rc, TRUE));
    // NM_RCLICK carries no point, so the cursor is placed over the item's centre before the
    // notification is sent.
    POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(Tree(), &at);
    ::SetCursorPos(at.x, at.y);
    // The notification is sent to the dialog as if it came from the tree.
    NMHDR click{Tree(), static_cast<UINT_PTR>(::GetDlgCtrlID(Tree())), static_cast<UINT>(NM_RCLICK)};
    ::SendMessageW(form_->Handle(), WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(form_->Path(), base_ + "\\b-folder");
}

TEST_F(FolderPicker, ModalRunHandsBackTheChoice)
{
    // With this picker gone, FindWindowW finds only the one PickFolder shows.
    form_.reset();   // the only picker, so the keys reach the modal one
    struct Case {
        WPARAM key;
        bool ok;
    };
    // Enter takes OK and returns true; Escape cancels and returns false.
    for (const Case& c : {Case{VK_RETURN, true}, Case{VK_ESCAPE, false}}) {
        std::thread presser([key = c.key] {
            // Shown: the modal loop runs. (While the tree is filled the
            // shell may pump messages, and a key taken then is lost.)
            HWND wnd = nullptr;
            // Waits up to 500 tries of 10 ms for the window to be visible.
            for (int i = 0; i < 500; ++i) {
                wnd = ::FindWindowW(L"TFmSelfPath", nullptr);
                if (wnd && ::IsWindowVisible(wnd)) break;
                ::Sleep(10);
            }
            if (!wnd) return;
            // Untick the subfolder box, then the key.
            HWND box = ::FindWindowExW(wnd, nullptr, L"BUTTON", nullptr);
            // Clicking each auto-checkbox unticks the subfolder box, which starts ticked.
            for (; box; box = ::FindWindowExW(wnd, box, L"BUTTON", nullptr))
                if ((::GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) ::PostMessageW(box, BM_CLICK, 0, 0);
            ::PostMessageW(wnd, WM_KEYDOWN, key, 0);
        });
        TFolderChoice choice;
        // A marker to show that Cancel leaves the choice untouched.
        choice.Path = "unchanged";
        const bool ok = PickFolder(nullptr, choice);
        presser.join();
        EXPECT_EQ(ok, c.ok);
        // No folder was selected, so OK hands back an empty path and name, and no subfolders
        // because the box was unticked.
        if (ok) {
            // Nothing chosen: an empty path and name, and no subfolders.
            EXPECT_EQ(choice.Path, "");
            EXPECT_EQ(choice.Name, "");
            EXPECT_FALSE(choice.WithSubfolders);
        } else {
            EXPECT_EQ(choice.Path, "unchanged");
        }
    }
}

// The keyboard alone, in the picker's real modal run: Tab visits every
// control once, the labels' access keys reach the tree and the name box
// (which a screen reader names by its label), Enter takes OK.
TEST_F(FolderPicker, TheKeyboardAloneReachesTheTreeTheNameAndTheBox)
{
    TFmSelfPath& f = *form_;
    ::ShowWindow(f.Handle(), SW_HIDE);
    std::vector<HWND> forward;
    HWND afterAltN = nullptr, afterAltS = nullptr;
    bool boxBySpace = false;
    // The hidden form is shown by ShowModal inside the driven run. Alt+N focuses the name box, Tab
    // goes to the box, Space unticks it, Alt+S focuses the tree, and Enter takes OK.
    keys::DriveModal([&f] { f.ShowModal(nullptr); }, [&](keys::TDriver& k) {
        forward = k.TabCycle(false);
        k.Press('N', {VK_MENU}, [&] { return k.Focus() == f.EdtName; });
        afterAltN = k.Focus();
        k.Press(VK_TAB, {}, [&] { return k.Focus() == f.ChbSubfolders; });
        boxBySpace = k.Press(VK_SPACE, {}, [&f] { return !ui::IsChecked(f.ChbSubfolders); });
        k.Press('S', {VK_MENU}, [&] { return k.Focus() == f.TreeFolders; });
        afterAltS = k.Focus();
        k.Press(VK_RETURN, {}, [&f] { return f.ModalResult != ui::ResultNone; });
    });
    EXPECT_EQ((std::vector<HWND>{f.TreeFolders, f.EdtName, f.ChbSubfolders, f.BtnOk, f.BtnCancel}), forward);
    EXPECT_EQ(f.EdtName, afterAltN) << "Alt+N: the label 目录名称's key";
    EXPECT_TRUE(boxBySpace);
    EXPECT_EQ(f.TreeFolders, afterAltS) << "Alt+S: the label 请选择目录's key";
    EXPECT_EQ(ui::ResultOk, f.ModalResult);
    // The name box's accessible name is its label's text.
    EXPECT_EQ("目录名称(N)", screenreader::Self(f.EdtName).Name);
}

} // namespace
