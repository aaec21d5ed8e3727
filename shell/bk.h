// The background window of the desktop bar: the application's main form.
// It never takes input, draws the glyphs and the caption see-through, and
// remembers the bar's position between runs.
#pragma once

#include "shell/Window.h"

class TFmNavigator;

class TFmBk : public TWindow {
public:
    static constexpr int ClientWidth = 304;
    static constexpr int ClientHeight = 52;
    static constexpr BYTE Opacity = 160;

    // Creates the window at the saved (or default) place; its 10 ms timer
    // shows the bar once the message loop runs.
    bool Create(TFmNavigator* bar);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void FormCreate();
    void Timer1Timer();
    void FormDestroy();
    void Paint(HDC dc);

    TFmNavigator* bar_ = nullptr;
};

extern TFmBk* FmBk;
