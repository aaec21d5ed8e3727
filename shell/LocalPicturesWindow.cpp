/*
 * A hidden window whose messages run LocalPictures->Pump on the main thread. Wake posts
 * WM_LOCALPICTURES from any thread. WatchReady starts a 250 ms timer that keeps pumping until
 * nothing waits for ready. A disk arriving or leaving triggers CheckDisks.
 */
#include "shell/LocalPicturesWindow.h"

#include "catalog/LocalPictures.h"
#include "shell/Messages.h"

#include <dbt.h>

namespace {

constexpr UINT_PTR ReadyTimer = 1;
constexpr UINT ReadyInterval = 250;

} // namespace

TLocalPicturesWindow::~TLocalPicturesWindow()
{
    // The window is destroyed together with the object.
    if (hwnd_) ::DestroyWindow(hwnd_);
}

bool TLocalPicturesWindow::Create()
{
    if (!RegisterClassOnce(L"TessalyLocalPictures")) return false;
    // A zero-size popup created without WS_VISIBLE, so it stays out of sight.
    return TWindow::Create(WS_EX_TOOLWINDOW, L"TessalyLocalPictures", L"", WS_POPUP, 0, 0, 0, 0, nullptr) != nullptr;
}

void TLocalPicturesWindow::Wake() const
{
    if (hwnd_) ::PostMessageW(hwnd_, WM_LOCALPICTURES, 0, 0);
}

void TLocalPicturesWindow::WatchReady()
{
    if (hwnd_) ::SetTimer(hwnd_, ReadyTimer, ReadyInterval, nullptr);
}

LRESULT TLocalPicturesWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_LOCALPICTURES:
        if (LocalPictures) LocalPictures->Pump();
        return 0;
    case WM_TIMER:
        if (wParam == ReadyTimer) {
            if (LocalPictures) LocalPictures->Pump();
            // The timer stops itself once LocalPictures is gone or no longer waits for ready;
            // until then every tick pumps.
            if (!LocalPictures || !LocalPictures->WaitingForReady()) ::KillTimer(hwnd_, ReadyTimer);
        }
        return 0;
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
            if (LocalPictures) LocalPictures->CheckDisks();
        }
        // TRUE grants any device-change request the system sends.
        return TRUE;
    default:
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
}
