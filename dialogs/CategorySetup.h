// The category presets dialog: a tick for each catalog category whose new
// subjects are downloaded by themselves. The ticks are the categories'
// AutoDownload flags, applied only on OK, which tells the worker with
// "CategorySetup". Items name their category by Id: a catalog change may
// replace every category while the dialog is open.
#pragma once

#include "core/WallClass.h"
#include "ui/Kit.h"

#include <string>
#include <unordered_map>

class TFmCategorySetup : public TWindow {
public:
    static constexpr int Width = 369;
    static constexpr int Height = 343;

    ~TFmCategorySetup() override;

    // Makes the window (hidden) with an item for each category.
    bool Create(HWND owner);
    // ResultOk or ResultCancel.
    int ShowModal(HWND owner);
    int ModalResult = ui::ResultNone;

    // ---- Components ------------------------------------------------------
    HWND ListCategorys = nullptr;   // check boxes in two columns
    HWND BtnAll = nullptr;          // "全选"
    HWND BtnNone = nullptr;         // "全不选"
    HWND BtnOk = nullptr;
    HWND BtnCancel = nullptr;

    int ItemCount() const;
    std::string ItemText(int item) const;
    bool ItemChecked(int item) const;
    void SetItemChecked(int item, bool checked);
    // The category an item stands for, looked up by its Id in the
    // windows' model now; nullptr when it left the catalog.
    TWallCategory* ItemCategory(int item) const;

    // The items from Categorys again. A tick the user changed and did not
    // confirm yet stays on its category when that is still there.
    void Refresh();

    // ---- Handlers ------------------------------------------------------------
    void BtnAllClick();
    void BtnNoneClick();
    void BtnOkClick();
    void BtnCancelClick();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void CreateControls();
    int ItemId(int item) const;

    // Each item's category Id and the tick it was shown with.
    std::unordered_map<int, bool> shown_;
};

// The dialog for one modal run; true when it was closed with OK.
bool RunCategorySetup(HWND owner);
// The open dialog shows Categorys again; nothing when none is open.
void RefreshOpenCategorySetup();
