// What the program's windows are built from: the Chinese UI fonts, GBK
// texts on controls, standard controls made in one call, a plain container
// that passes its controls' notifications on, centring, and the modal loop.
#pragma once

#include "ui/Dpi.h"
#include "ui/Window.h"

#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <initializer_list>
#include <string>

namespace ui {

// Modal results, as the callers read them.
constexpr int ResultNone = 0;
constexpr int ResultOk = 1;
constexpr int ResultCancel = 2;

// A font of the first installed face of the list, in the GB2312 character
// set, pointSize points high at dpi; the default GUI font's face when none
// of them is installed (the system then picks a Chinese face for the
// character set). The caller owns it.
HFONT CreateUiFont(std::initializer_list<const wchar_t*> faces, int pointSize, int dpi, bool bold = false,
                   bool underline = false);

// The dialogs' font: a Chinese face in the GB2312 character set, 9 points
// at the system DPI. Made once and kept for the process.
HFONT UiFont();
// The same face, bold.
HFONT UiBoldFont();

// Dialog layouts are written for 96 dots an inch and made at the system
// DPI (ui::Scale); a dialog moved to another monitor scales on from there.
int Px(int logical);        // layout units to screen pixels
int Logical(int pixels);    // screen pixels to layout units

// GBK text of a window.
void SetText(HWND wnd, const std::string& text);
std::string GetText(HWND wnd);

// Creates a child control with the dialogs' font; position and size in
// layout units. id is the control id (WM_COMMAND's low word).
HWND MakeControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int x, int y,
                 int width, int height, int id = 0, DWORD exStyle = 0);
// Shorthands for the common kinds.
HWND MakeLabel(HWND parent, const std::string& text, int x, int y, int width, int height, DWORD extra = 0);
// A label whose access key ("更换频率(&Q)：") takes the keyboard to the
// control made after it; a screen reader names that control by it too.
HWND MakeKeyLabel(HWND parent, const std::string& text, int x, int y, int width, int height);
HWND MakeButton(HWND parent, const std::string& text, int x, int y, int width, int height, int id, DWORD extra = 0);
HWND MakeCheckBox(HWND parent, const std::string& text, int x, int y, int width, int height, int id);
HWND MakeEdit(HWND parent, const std::string& text, int x, int y, int width, int height, int id, DWORD extra = 0);

// A caption with its access key, the convention of Chinese Windows
// programs: "下载" and 'D' give "下载(&D)"; a text without Chinese letters
// marks the key's first letter in it ("&Download"), or gets "(&D)" too.
std::string WithAccessKey(const std::string& text, char key);

bool IsChecked(HWND button);
void SetChecked(HWND button, bool checked);

// Width of a text in the dialogs' font, in layout units.
int TextWidth(const std::string& text);

// Puts a top-level window in the middle of the primary screen's work area.
void CentreOnScreen(HWND wnd);

// Registers the common control classes the dialogs use, once.
void EnsureCommonControls();

// A plain child window that holds controls and hands what they tell their
// parent (commands, notifications, colour and drawing requests, scrolling)
// to another window, so controls may move between containers.
class TContainer : public TWindow {
public:
    // Position and size in layout units.
    bool Create(HWND parent, HWND target, int x, int y, int width, int height, bool visible);
    void SetTarget(HWND target) { target_ = target; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    HWND target_ = nullptr;
};

// Runs wnd modally: the owner is disabled, wnd shown and activated with the
// keyboard on its first control, and messages are pumped until done() says
// so or wnd is gone; then the owner is enabled and activated again, the
// keyboard back on the control that had it. filter sees each message first and may
// swallow it (true). Dialog keys (Tab, Enter, Esc) work through
// IsDialogMessage unless plainKeys is set. A WM_QUIT met on the way ends
// the loop and is posted again for the outer loop.
void RunModal(HWND wnd, HWND owner, const std::function<bool()>& done,
              const std::function<bool(MSG&)>& filter = {}, bool plainKeys = false);

// The answer to DM_GETDEFID, which IsDialogMessage asks when Enter is
// pressed: the focused push button, else the fallback (IDOK). Without it
// Enter on "取消" would count as OK.
LRESULT DefaultButton(HWND dialog, int fallback = IDOK);

} // namespace ui
