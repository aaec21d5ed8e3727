// The current wallpaper list dialog: the entries of Papers (subjects and
// local folders) in rotation order, to reorder, remove, add a folder to,
// or play full-screen. Only OK rebuilds Papers from the rows; a folder
// added stays on the list at once, whatever follows. The rows hold the
// dialog's own copies of the entries, known by Type and Id: a hand-over
// may replace Papers while the dialog is open.
#pragma once

#include "core/WallClass.h"
#include "ui/Kit.h"
#include "dialogs/SelfPath.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TFmPaperList : public TWindow {
public:
    static constexpr int Width = 497;
    static constexpr int Height = 563;

    TFmPaperList();
    ~TFmPaperList() override;

    // Makes the window (hidden) with the rows of Papers.
    bool Create(HWND owner);
    // ResultOk or ResultCancel.
    int ShowModal(HWND owner);
    int ModalResult = ui::ResultNone;

    // ---- Components ------------------------------------------------------
    HWND ListPapers = nullptr;
    HWND BtnUp = nullptr;         // "上移"
    HWND BtnDown = nullptr;       // "下移"
    HWND BtnRemove = nullptr;     // "移出"
    HWND BtnRemoveAll = nullptr;  // "全部移出"
    HWND BtnAddFolder = nullptr;  // "增加本地壁纸目录"
    HWND BtnPreview = nullptr;    // "全屏播放"
    HWND BtnHidden = nullptr;     // "不再显示的图片": the hidden pictures, to show again
    HWND BtnOk = nullptr;
    HWND BtnCancel = nullptr;

    // Rows: their count, the selected one (-1 for none), text and record.
    int RowCount() const;
    int SelectedRow() const;
    void SelectRow(int row);
    std::string RowText(int row) const;
    TWallPaper* RowPaper(int row) const;

    // Where the folder picker and the slideshow are reached; tests put
    // their own here.
    std::function<bool(HWND owner, TFolderChoice& choice)> ChooseFolder;
    std::function<void(HWND owner, const std::vector<std::string>& pictures)> PlayPictures;

    // The rows from Papers again. The user's unconfirmed order and
    // removals stay for the entries still there; entries that left go,
    // new ones are appended, and a folder added in this run that the new
    // list lacks is put back on it.
    void Refresh();

    // ---- Handlers ------------------------------------------------------------
    void BtnUpClick();
    void BtnDownClick();
    void BtnRemoveClick();
    void BtnRemoveAllClick();
    void BtnAddFolderClick();
    void BtnPreviewClick();
    void BtnHiddenClick();
    void BtnOkClick();
    void BtnCancelClick();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void CreateControls();
    void InsertRow(int row, const std::string& text, const TWallPaper& paper);
    void DeleteRow(int row);
    void MoveRow(int from, int to);

    HIMAGELIST rowHeight_ = nullptr;   // sets the rows' height only
    // The rows' records, owned here; a removed row's copy stays until the
    // dialog goes.
    std::vector<std::unique_ptr<TWallPaper>> copies_;
    // "Type:Id" of each entry the rows were last filled from, and of each
    // folder added in this run.
    std::set<std::string> shown_, added_;
};

// The row text of an entry: "[最新更新]", "[我的下载]" or "[本地壁纸]" by its
// type, then its name.
std::string PaperRowText(const TWallPaper& paper);
// The picture files an entry plays, in order; empty when its subject is
// not found or its folder holds no picture. A folder's are those its
// thread has listed (catalog/LocalPictures.h), none while its disk is away;
// without local pictures (no bar runs) it is listed on the spot.
std::vector<std::string> PaperPictures(const TWallPaper& paper);

// The dialog for one modal run; true when it was closed with OK.
bool RunPaperList(HWND owner);
// The open dialog shows Papers again; nothing when none is open.
void RefreshOpenPaperList();
