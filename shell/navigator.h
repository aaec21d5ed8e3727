// The desktop bar: a small see-through strip in the desktop's icon view.
// It owns the run-time objects: its creation makes the shared state, its
// close handler takes it all down again.
#pragma once

#include "shell/Window.h"

#include <memory>

class TFmBk;
class TDownLoadFiles;
class TDownHttpThread;

class TFmNavigator : public TWindow {
public:
    TFmNavigator();
    ~TFmNavigator() override;

    static constexpr BYTE Opacity = 60;

    bool Create(TFmBk* background);
    void Show();
    // The exit command: closes the background window (ending the
    // application), then the bar.
    void MenuExitClick();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void FormCreate();
    void FormClose();
    void OnHandOff();
    void ShowPopupMenu(POINT screenPos);
    void Paint(HDC dc);

    TFmBk* background_ = nullptr;
    bool closed_ = false;
    // The worker's catalog manager and the worker itself; created by the
    // bar, used by the worker thread only.
    std::unique_ptr<TDownLoadFiles> downloadFiles_;
    std::unique_ptr<TDownHttpThread> worker_;
};

extern TFmNavigator* FmNavigator;
