// The background window of the desktop bar: the application's main form.
// It never takes input; it shows the glyphs and the caption more opaquely
// than the bar above it, and remembers the bar's position between runs.
#pragma once

#include "ui/Dpi.h"
#include "ui/Window.h"

struct TBarFace;
class TFmNavigator;

class TFmBk : public TWindow {
public:
    static constexpr BYTE Opacity = 160;
    // Colour cut away by the shaping: whatever is not a glyph or text.
    static constexpr COLORREF Key = RGB(1, 2, 3);

    // Creates the window at the saved (or default) place; its 10 ms timer
    // shows the bar once the message loop runs.
    bool Create(TFmNavigator* bar);
    // Shapes the window to its glyphs and caption.
    void Reshape();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The bar lays both windows out for the new DPI.
    void OnDpiChanged(int fromDpi, int toDpi) override;

private:
    void FormCreate();
    void Timer1Timer();
    void FormDestroy();

    TFmNavigator* bar_ = nullptr;
};

extern TFmBk* FmBk;

// Where the bar goes without a saved place: 10 pixels from the right and
// 60 above the bottom of the screen. A single saved coordinate is used as
// it is.
POINT BarStartPosition(int savedX, int savedY, int screenWidth, int screenHeight, int dpi = ui::BaseDpi);
