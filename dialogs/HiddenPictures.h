// The hidden pictures ("不再显示的图片"), opened from the wallpaper list: every
// picture the user chose never to see again, and "恢复显示" to take a ban
// back at once (it stands whatever the wallpaper list dialog ends with).
// The rows hold copies of the bans, so a delivery that drops an album's
// bans while the dialog is open leaves no row pointing at nothing.
#pragma once

#include "catalog/PictureBans.h"
#include "ui/Kit.h"

#include <string>
#include <vector>

class TFmHiddenPictures : public TWindow {
public:
    static constexpr int Width = 520;
    static constexpr int Height = 360;

    ~TFmHiddenPictures() override;

    // Makes the window (hidden) with a row for each ban of bans.
    bool Create(HWND owner, TPictureBans& bans);
    int ShowModal(HWND owner);
    int ModalResult = ui::ResultNone;

    // ---- Components ------------------------------------------------------
    HWND ListPictures = nullptr;
    HWND BtnShowAgain = nullptr;   // "恢复显示"
    HWND BtnClose = nullptr;       // "关闭"

    int RowCount() const;
    std::string RowText(int row) const;
    void SelectRow(int row);
    // The rows from the bans again.
    void Refresh();

    void BtnShowAgainClick();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void CreateControls();

    TPictureBans* bans_ = nullptr;
    std::vector<TPictureBan> rows_;
};

// What a ban's row says: the picture's path, or its album's title and file
// name ("专辑 <number>" when the album is not known any more).
std::string HiddenPictureText(const TPictureBan& ban);

// One modal run over bans.
void RunHiddenPictures(HWND owner, TPictureBans& bans);
