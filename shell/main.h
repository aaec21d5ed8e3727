// The main window: the latest and the downloaded subjects, opened on demand.
// At most one exists; it frees itself when the user closes it.
#pragma once

#include "shell/Window.h"

class TFmMain : public TWindow {
public:
    static constexpr int Width = 766;
    static constexpr int Height = 584;

    // Creates and shows the window, or restores the one that is open.
    static void OpenOrRestore();
    // Opens (or raises) the window on "我的下载" with its last subject
    // selected.
    static void OpenOnDownloads();

    // Both lists again from the windows' model.
    void RefreshLists();
    void SubjectDownloaded(char list, int subjectId);
    void ImageDownloaded(char list, int subjectId, int no);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalDestroy() override;

private:
    bool Create();
};

// The open main window, or nullptr.
extern TFmMain* FmMain;
