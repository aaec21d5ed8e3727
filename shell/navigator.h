// The desktop bar: a small see-through strip in the desktop's icon view,
// with buttons to step through wallpapers and albums, the album list, the
// tray icon and three global hot keys. It owns the run's objects: its
// creation makes the shared state and starts the worker, its close handler
// takes it all down again in order. It runs the automatic-change timer.
#pragma once

#include "shell/BarFace.h"
#include "ui/Accessible.h"
#include "ui/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <shellapi.h>

class TFmBk;
class TLocalPictures;
class TLocalPicturesWindow;
class TWorker;
struct TWallFileInfo;

class TFmNavigator : public TWindow, private ui::TAccessibleSource {
public:
    static constexpr BYTE Opacity = 60;
    static constexpr COLORREF Key = RGB(255, 0, 255);
    static constexpr UINT TrayIconId = 57050;
    // Id of the automatic-change timer (WM_TIMER's wParam on the bar).
    static constexpr UINT_PTR ChangeTimerId = 1;

    TFmNavigator();
    ~TFmNavigator() override;

    // firstArgument: the program's guide file to take at start (the entry
    // passes its argument 1).
    bool Create(TFmBk* background, const std::string& firstArgument = {});
    void Show();

    // Timer, start/stop glyphs, the rotation's order and whether changes
    // fade, from the windows' change parameters.
    void ApplyTimerSettings();
    // The current wallpaper's album as the caption of both windows.
    void UpdateCaption();
    // Opens the main window, or restores it when it is open.
    void BtnSetupClick();
    // The exit command: closes the background window (ending the
    // application), then the bar.
    void MenuExitClick();

    // The buttons (also the hot keys and the tray icon).
    void ImgPriorClick();
    void ImgNextClick();
    void ImgPriorTitleClick();
    void ImgNextTitleClick();
    void ImgPlayClick();
    void MenuClearWallpaperClick();
    void MenuNavigatorClick(bool checked);
    // The current picture's commands of the tray menu, for the picture the
    // menu was opened for (a copy: the rotation may move meanwhile).
    void MenuHidePictureClick(const TWallFileInfo& picture);
    void MenuFavouritePictureClick(const TWallFileInfo& picture);
    void MenuOpenPictureFolderClick(const TWallFileInfo& picture);
    // The album list: builds and shows it; chooses the album of the item
    // the menu returns. The menu's entries are kept for inspection.
    struct TAlbumItem {
        std::string Caption;   // GBK
        // The album's group key (RotationGroupKey): the menu's loop may
        // rebuild WallFiles, so no index into it outlives the menu.
        std::string Key;
    };
    std::vector<TAlbumItem> BuildAlbumList() const;
    void ImgPopupClick();
    // Shows the album's first readable picture; nothing when the album is
    // no longer in the rotation.
    void ChooseAlbum(const std::string& key);

    // "显示导航条" in the tray menu: shows the bar and gives it the
    // keyboard, on its first button. Tab and the arrow keys move along the
    // buttons and the caption, Enter and Space press, Esc gives the
    // keyboard back to the window that had it.
    void TakeKeyboard();
    // The picture (or CaptionFocus) the keyboard is on, -1 for none.
    int KeyboardFocus() const { return keyFocus_; }
    // Draws in the system's colours, opaque, while a high-contrast theme is
    // on, else in the artwork's; read at creation and after every change.
    void ApplyContrast();

    const TBarFace& Face() const { return face_; }
    bool TimerEnabled() const { return timerEnabled_; }
    UINT TimerInterval() const { return timerInterval_; }
    // True while an automatic change waits for a full-screen program, a
    // maximised window or battery saver to end.
    bool ChangeWaiting() const { return changeWaiting_; }
    int HotKeyId(int i) const { return hotKeys_[i]; }
    bool TrayIconAdded() const { return trayAdded_; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Both bar windows drawn, sized and shaped anew for the new DPI.
    void OnDpiChanged(int fromDpi, int toDpi) override;

public:
    // The bar and its background window at dpi (the background window's
    // monitor changed, or the bar's).
    void SetFaceDpi(int dpi);

protected:

private:
    void FormCreate();
    void FormClose();
    void OnHandOff();
    void TimerTimer();
    void StopTimer();
    void StartTimerIfChanging();
    // Stops the timer, takes one rotation step, shows the caption and
    // restarts the full interval when automatic change is on.
    template <typename Step>
    void ManualStep(Step step);
    void AddTrayIcon();
    void RemoveTrayIcon();
    void OnTrayIcon(LPARAM mouseMessage);
    void ShowTrayMenu(POINT screenPos);
    bool OnHotKey(LPARAM lParam);
    void RegisterHotKeys();
    void UnregisterHotKeys();
    void CreateHints();
    void UpdatePlayHint();
    void SetPlay2Visible(bool visible);
    void SetCaption(const std::string& caption, const std::string& link);
    void OnMouseDown(POINT pt, bool left);
    void OnMouseMove(POINT pt, WPARAM keys);
    void OnMouseUp(POINT pt);
    void MoveBy(int dx, int dy);
    void Repaint();
    // What a click on a picture or the caption does.
    void ClickPicture(int picture);

    // The keyboard: the places Tab visits, in order, and the accessible
    // parts, by part number less one (the caption is a part even without
    // a link, but no stop for the keyboard then).
    std::vector<int> KeyboardOrder() const;
    std::vector<int> PartOrder() const;
    bool OnKeyDown(WPARAM key);
    void MoveKeyboard(int step);
    void SetKeyboardFocus(int place);
    void GiveBackKeyboard();
    void ShowKeyboardRing();
    int PartOf(int place) const;

    // ui::TAccessibleSource
    int PartCount() const override;
    ui::TAccessiblePart Part(int part) const override;
    int FocusedPart() const override;
    bool DoDefaultAction(int part) override;
    bool SelectPart(int part, long flags) override;

    TFmBk* background_ = nullptr;
    TBarFace face_;
    bool closed_ = false;
    bool timerEnabled_ = false;
    UINT timerInterval_ = 5000;
    bool changeWaiting_ = false;   // the timer ticks every second until the change may happen
    int hotKeys_[3] = {0, 0, 0};
    ATOM hotKeyAtoms_[3] = {0, 0, 0};
    NOTIFYICONDATAW tray_{};
    bool trayAdded_ = false;
    UINT taskbarCreated_ = 0;
    HWND hints_ = nullptr;
    int pressed_ = -1;          // picture under the button press, -1 for none
    bool dragging_ = false;
    POINT dragOrigin_{};        // press position, client coordinates
    bool pressedOnCaption_ = false;
    std::string firstArgument_;
    ui::TAccessibleHost access_;
    int keyFocus_ = -1;             // picture or CaptionFocus, -1 for none
    bool keyboardCues_ = false;     // the ring shows: the keyboard brought the focus
    HWND returnTo_ = nullptr;       // had the keyboard before TakeKeyboard

    // The worker with its catalog manager; started and stopped by the bar.
    std::unique_ptr<TWorker> worker_;
    // The local folders and the pictures' way to the desktop, and the
    // window that brings their news to this thread.
    std::unique_ptr<TLocalPicturesWindow> localWindow_;
    std::unique_ptr<TLocalPictures> localPictures_;
};

extern TFmNavigator* FmNavigator;

// Tells utils.dll whether wallpaper changes fade in (SetWallpaperFade);
// tests watch it instead. Installs setter and returns the one it replaces;
// an empty one puts utils.dll's back.
using TFadeSetter = std::function<void(bool)>;
TFadeSetter SetFadeSetter(TFadeSetter setter);
