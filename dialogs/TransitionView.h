// The slideshow's picture viewer: shows one picture, centred at its own
// size or stretched to the viewer, and brings it in with a transition
// effect chosen by number (0: at once). A transition runs 100 frames, one
// percent each, driven by a timer on the window's thread; every frame is
// drawn whole from memory, so nothing flickers.
#pragma once

#include "core/Scoped.h"
#include "dialogs/Transitions.h"
#include "ui/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace Gdiplus {
class Bitmap;
}

class TTransitionView : public TWindow {
public:
    TTransitionView();
    ~TTransitionView() override;

    bool Create(HWND parent, int x, int y, int width, int height);

    // Reads a picture file in any format the system decodes, a JPEG turned
    // upright by its EXIF orientation (the file is let go at once); false,
    // and no picture, when it cannot be read.
    bool LoadFile(const std::string& path);
    // Drops the picture. What the viewer shows stays until the next
    // transition starts from it.
    void Clear();
    bool HasPicture() const { return picture_ != nullptr; }
    int PictureWidth() const;
    int PictureHeight() const;

    void SetStretch(bool on) { stretch_ = on; }
    bool Stretch() const { return stretch_; }
    // The whole client area of the parent, or the given bounds in it.
    void FillParent();
    void SetBounds(int x, int y, int width, int height);
    // The viewer's bounds in the parent.
    RECT Bounds() const { return bounds_; }
    // Where the picture is drawn, in the parent's coordinates; empty
    // without a picture.
    RECT PictureRect() const;

    // 0 .. TransitionCount; anything else counts as 0.
    void SetStyle(int effect) { style_ = effect; }
    int Style() const { return style_; }

    // Brings the picture in (a viewer without a picture goes black).
    void Execute();
    bool Busy() const { return transition_ != nullptr; }
    // Ends a running transition at its last frame.
    void Stop();
    // One frame of the running transition; the timer calls it.
    void Step();
    int Percent() const { return percent_; }
    // The frame on the screen.
    const TFrame& Shown() const { return shown_; }

    // A click with the left button.
    std::function<void()> OnClick;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Move(RECT bounds);
    void RenderPicture(TFrame& target) const;
    void Paint(HDC dc) const;
    void DrawNow() const;

    std::unique_ptr<Gdiplus::Bitmap> picture_;
    bool stretch_ = false;
    int style_ = 0;
    RECT bounds_{};
    TFrame shown_, from_, to_;
    std::unique_ptr<TTransition> transition_;
    int percent_ = 100;
};
