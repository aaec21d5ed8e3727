// The full-screen slideshow: plays a list of picture files one after the
// other on a black screen, with a transition effect between pictures and
// background music, looping or stopping at the end, as the slideshow
// settings of Paras say. A right click gives the menu; Esc closes.
#pragma once

#include "core/Scoped.h"
#include "ui/Kit.h"
#include "dialogs/TransitionView.h"

#include <functional>
#include <string>
#include <vector>

class TFmShowImage : public TWindow {
public:
    // Menu commands, by id.
    enum MenuId : UINT {
        MenuFirst = 2001,   // "第一张"
        MenuPrior,          // "前一张"
        MenuNext,           // "后一张"
        MenuLast,           // "最后一张"
        MenuAutoPlay,       // "自动放映"
        MenuPlayReCycle,    // "循环播放"
        MenuMusic,          // "播放背景音乐"
        MenuClose,          // "关闭"
    };

    // screen: the size the form covers and pictures are fitted to.
    explicit TFmShowImage(SIZE screen = PrimaryScreen());
    ~TFmShowImage() override;
    static SIZE PrimaryScreen();

    // Makes the window (hidden) over the whole screen.
    bool Create(HWND owner);
    // The showing steps: first picture, menu ticks, music, timer.
    void FormShow();
    // Shows it modally until it closes.
    void ShowModal(HWND owner);

    // ---- State ---------------------------------------------------------------
    std::vector<std::string> Pictures;   // full paths, filled by the caller
    int Current = 0;                     // index of the picture shown
    int Ticks = 0;                       // half seconds left before the next advance
    std::string MusicFile;
    bool MusicOpen = false;              // this form opened the music device

    TTransitionView Image;
    HMENU PopupMenu = nullptr;
    bool MenuChecked(UINT id) const;
    bool MenuEnabled(UINT id) const;
    bool TimerRunning() const { return timerRunning_; }
    bool Closed() const { return closed_; }
    SIZE Screen() const { return screen_; }

    // The effect for the next picture when effects are on: 0 .. 171.
    std::function<int()> RandomEffect;

    // ---- Handlers ------------------------------------------------------------
    void ShowCurrent();
    void UpdateMenu();
    void TimerTimer();
    void MenuFirstClick();
    void MenuPriorClick();
    void MenuNextClick();   // also a click on the picture
    void MenuLastClick();
    void MenuAutoPlayClick();
    void MenuPlayReCycleClick();
    void MenuMusicClick();
    void MenuCloseClick();
    // The keys of the show: Esc closes; the arrows, Page Up and Down, Space
    // and Backspace step; Home and End go to the first and the last; the
    // menu key and Shift+F10 open the menu of the other commands.
    bool OnKey(WPARAM key);
    void Close();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void StartTimer();
    void StopTimer();
    void CommonStep();
    void OpenMusic();
    void ToggleCheck(UINT id);

    SIZE screen_;
    bool timerRunning_ = false;
    bool closed_ = false;
};

// Plays the pictures full-screen, modally; nothing for an empty list.
void RunSlideshow(HWND owner, const std::vector<std::string>& pictures);
