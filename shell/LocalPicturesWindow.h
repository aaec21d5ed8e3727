// A hidden top-level window that brings the local pictures' news to the
// main thread: the folder library's and the preparer's threads post it a
// message, and Windows tells it when a disk arrives or leaves (a window
// inside the desktop, like the bar, hears no such broadcast).
#pragma once

#include "ui/Window.h"

class TLocalPicturesWindow : public TWindow {
public:
    TLocalPicturesWindow() = default;
    ~TLocalPicturesWindow() override;

    bool Create();
    // Called on any thread: the news is taken on the main thread.
    void Wake() const;
    // While the start's wallpaper waits for the folders, their state is
    // looked at now and then even without news.
    void WatchReady();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
