// The program's hidden top-level window. It carries the application title
// and ends the program in an orderly way on WM_CLOSE: the updater closes a
// running program through it. Being top-level, it also hears what Windows
// tells every program: a change of the Internet settings goes on to the
// worker. (The bar may live inside the desktop's icon view, where no such
// broadcast reaches it.)
#pragma once

#include "ui/Window.h"

#include <functional>
#include <string>

class TLanguage;
class TDoBetween;

class TApplication : public TWindow {
public:
    bool Create(const std::string& title);
    // Asked for on WM_CLOSE; the bar's exit command.
    std::function<void()> OnCloseRequest;
    // The system's colours or high contrast changed. Only top-level windows
    // hear of it, and inside the desktop the bar is not one.
    std::function<void()> OnColoursChanged;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The run's objects made by the entry before any window and freed after the
// message loop.
extern TApplication* Application;
extern TLanguage* Language;
extern TDoBetween* DoBetween;
