// The folder picker of the wallpaper list: a tree of folders with the
// computer (all its drives) at the root, the chosen folder's path, a name
// for the list (the path until the user types another) and whether the
// subfolders' pictures count too.
#pragma once

#include "ui/Kit.h"

#include <commctrl.h>
#include <memory>
#include <string>
#include <vector>

// What the picker hands back after OK.
struct TFolderChoice {
    std::string Path;              // empty when no file-system folder was chosen
    std::string Name;              // the text of the name box
    bool WithSubfolders = true;
};

class TFmSelfPath : public TWindow {
public:
    static constexpr int Width = 565;
    static constexpr int Height = 431;

    ~TFmSelfPath() override;

    // Makes the window (hidden) with the computer's drives listed.
    bool Create(HWND owner);
    // ResultOk or ResultCancel.
    int ShowModal(HWND owner);
    int ModalResult = ui::ResultNone;

    // ---- Components ------------------------------------------------------
    HWND TreeFolders = nullptr;
    HWND PutPath = nullptr;        // the path line
    HWND EdtName = nullptr;        // "目录名称"
    HWND ChbSubfolders = nullptr;  // "遍历该目录下所有子目录图片"
    HWND BtnOk = nullptr;
    HWND BtnCancel = nullptr;

    // ---- Results -----------------------------------------------------------
    // The selected folder's file-system path; empty for none, or for the
    // computer itself.
    std::string Path() const;
    std::string FolderName() const { return ui::GetText(EdtName); }
    bool WithSubfolders() const { return ui::IsChecked(ChbSubfolders); }

    // The tree's root (the computer) and the path an item stands for.
    HTREEITEM RootItem() const { return root_; }
    std::string ItemPath(HTREEITEM item) const;

    // ---- Handlers ------------------------------------------------------------
    void TreeFoldersChange(HTREEITEM item);
    void TreeFoldersExpanding(HTREEITEM item);
    void TreeFoldersRightClick();
    void BtnOkClick();
    void BtnCancelClick();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Node {
        std::string Path;       // empty for the computer
        bool Listed = false;    // its subfolders are in the tree
        int HasChildren = -1;   // -1 not looked at yet
    };

    void CreateControls();
    void Layout();
    HTREEITEM AddItem(HTREEITEM parent, const std::wstring& text, const std::string& path, int icon, int openIcon,
                      bool children);
    void ListDrives(HTREEITEM root);
    void ListSubfolders(HTREEITEM item, Node& node);
    Node* NodeOf(HTREEITEM item) const;
    LRESULT OnNotify(NMHDR* header);

    std::vector<std::unique_ptr<Node>> nodes_;
    HTREEITEM root_ = nullptr;
    HWND labelTree_ = nullptr;
    HWND labelName_ = nullptr;
    int folderIcon_ = 0;
    int openFolderIcon_ = 0;
};

// The picker for one modal run; true, with the choice filled, after OK.
bool PickFolder(HWND owner, TFolderChoice& choice);
