// The keyboard as a user presses it: real input (SendInput) to the window
// that has the keyboard, so the keys go the whole way through the message
// loop that owns the window, its dialog keys and TranslateMessage included.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace keys {

// Presses and lets go of key with the modifiers (VK_SHIFT, VK_CONTROL,
// VK_MENU) held down; true when the system took the input.
bool Press(WORD key, std::initializer_list<WORD> modifiers = {});

// A message loop for a while: each message goes first to translate (the
// program's own key handling, IsDialogMessage and the like), then to
// TranslateMessage and DispatchMessage. Ends early when done says so.
using TTranslate = std::function<bool(MSG&)>;
bool PumpUntil(const std::function<bool()>& done, const TTranslate& translate = {},
               std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
// Pumps for a moment, for keys whose effect has nothing to wait for.
void Settle(const TTranslate& translate = {}, std::chrono::milliseconds moment = std::chrono::milliseconds(150));

// The window with the keyboard in the given thread (another thread's modal
// loop, say); the calling thread's by default.
HWND Focus(DWORD thread = 0);

// The text of a control as a user reads it, GBK.
std::string Text(HWND wnd);
// A short description of a control for failure messages: class and text.
std::string Describe(HWND wnd);

// Presses Tab (or Shift+Tab) from the control that has the keyboard until
// the keyboard comes back to where it started or limit presses are made;
// the controls it visited, in order, the starting one first.
std::vector<HWND> TabCycle(bool backwards, const TTranslate& translate = {}, int limit = 40);

// A modal window's keys, pressed from another thread while this one runs
// the window's own modal loop.
class TDriver {
public:
    explicit TDriver(DWORD uiThread) : ui_(uiThread) {}
    // The control with the keyboard in the modal loop's thread.
    HWND Focus() const { return keys::Focus(ui_); }
    // Presses a key and waits until done says so (bounded); true when it did.
    bool Press(WORD key, std::initializer_list<WORD> modifiers = {}, const std::function<bool()>& done = {},
               std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Presses Tab (or Shift+Tab) until the keyboard comes back round; the
    // controls visited, the starting one first.
    std::vector<HWND> TabCycle(bool backwards, int limit = 40);

private:
    DWORD ui_;
};

// Runs show (which runs a modal loop until its window goes) on this thread
// while script presses keys from another one. The script starts once a
// window of this thread has the keyboard; a window it leaves open is closed
// (WM_CLOSE) so the test never hangs.
void DriveModal(const std::function<void()>& show, const std::function<void(TDriver&)>& script);

} // namespace keys
