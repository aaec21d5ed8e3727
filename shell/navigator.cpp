#include "shell/navigator.h"

#include "catalog/FileIndex.h"
#include "catalog/Rotation.h"
#include "catalog/WallDownloadFiles.h"
#include "core/comm.h"
#include "download/DownloadThread.h"
#include "download/WallHttpThread.h"
#include "shell/CommandLine.h"
#include "shell/Desktop.h"
#include "shell/HandOff.h"
#include "shell/Messages.h"
#include "shell/bk.h"
#include "utils/utils.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"


TFmNavigator* FmNavigator = nullptr;

namespace {

// The worker's periods: the task pass every 20 ms, the catalog check every
// 100 minutes.
constexpr int CommandInterval = 20;
constexpr int CheckInterval = 6000000;


enum MenuId : UINT { IdMenuSetup = 101, IdMenuNavigator, IdMenuClearWallpaper, IdMenuExit };
}

TFmNavigator::TFmNavigator() = default;
TFmNavigator::~TFmNavigator() = default;

bool TFmNavigator::Create(TFmBk* background)
{
    background_ = background;
    if (!RegisterClassOnce(L"TFmNavigator", 0, nullptr, nullptr)) return false;
    RECT rc{};
    ::GetWindowRect(background->Handle(), &rc);
    if (!TWindow::Create(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"TFmNavigator", L"FmNavigator", WS_POPUP, rc.left,
                         rc.top, rc.right - rc.left, rc.bottom - rc.top, nullptr))
        return false;
    FormCreate();
    return true;
}

void TFmNavigator::FormCreate()
{
    ::SetLayeredWindowAttributes(hwnd_, 0, Opacity, LWA_ALPHA);
    if (const HWND iconView = DesktopIconView()) ::SetParent(hwnd_, iconView);
    NavigatorWindow = hwnd_;

    // The run's shared objects, then the worker that uses them.
    WallFiles = new TWallFiles;
    FileIndex = 0;
    MainSetupFiles = new TMainSetupFiles;
    downloadFiles_ = std::make_unique<TDownLoadFiles>();
    MainInbox = new TMessageList;
    worker_ = std::make_unique<TDownHttpThread>(*downloadFiles_, CommandInterval, CheckInterval);
    worker_->FirstArgument = FirstArgument();
    worker_->Resume();
}

void TFmNavigator::Show()
{
    ::ShowWindow(background_->Handle(), SW_SHOWNOACTIVATE);
    ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

void TFmNavigator::MenuExitClick()
{
    if (background_ && background_->Handle()) ::DestroyWindow(background_->Handle());
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void TFmNavigator::FormClose()
{
    if (closed_) return;
    closed_ = true;
    // Fetches and long catalog loops end early; a fetch in progress fails
    // at once. Then the worker is stopped before anything it uses goes.
    AppClosing = true;
    DisconnectFetchClient();
    if (worker_) {
        worker_->Terminate();
        worker_->WaitFor();
        worker_.reset();
    }
    ReleaseFetchClient();
    WriteFileIndex(FileIndex);

    delete WallFiles;
    WallFiles = nullptr;
    delete MainSetupFiles;
    MainSetupFiles = nullptr;
    downloadFiles_.reset();
    delete MainInbox;
    MainInbox = nullptr;
    NavigatorWindow = nullptr;
}

void TFmNavigator::OnHandOff()
{
    // Reading and deleting the file are guarded apart inside TakeHandOff:
    // the file goes even when it could not be read.
    const std::string command = TakeHandOff();
    if (!command.empty()) PostCommand(command);
}

void TFmNavigator::ShowPopupMenu(POINT pos)
{
    ScopedMenu menu(::CreatePopupMenu());
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuSetup, GbkToWide("Tessaly主界面").c_str());
    ::AppendMenuW(menu.Get(), MF_STRING | (::IsWindowVisible(hwnd_) ? MF_CHECKED : 0), IdMenuNavigator,
                  GbkToWide("壁纸导航面板").c_str());
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuClearWallpaper, GbkToWide("清除壁纸\tCtrl+Alt+C").c_str());
    ::AppendMenuW(menu.Get(), MF_STRING, IdMenuExit, GbkToWide("退出").c_str());
    ::SetForegroundWindow(hwnd_);
    const UINT cmd = ::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pos.x, pos.y, 0, hwnd_, nullptr);
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
    switch (cmd) {
    case IdMenuNavigator: {
        const int show = ::IsWindowVisible(hwnd_) ? SW_HIDE : SW_SHOWNOACTIVATE;
        ::ShowWindow(background_->Handle(), show);
        ::ShowWindow(hwnd_, show);
        break;
    }
    case IdMenuClearWallpaper:
        ClearWallpaper();
        break;
    case IdMenuExit:
        MenuExitClick();
        break;
    default:
        break;
    }
}

void TFmNavigator::Paint(HDC dc)
{
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    ScopedBrush brush(::CreateSolidBrush(RGB(40, 60, 90)));
    ::FillRect(dc, &rc, brush.Get());
}

LRESULT TFmNavigator::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_HANDOFF:
        OnHandOff();
        return 0;
    case WM_RBUTTONUP: {
        POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ::ClientToScreen(hwnd_, &pt);
        ShowPopupMenu(pt);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = ::BeginPaint(hwnd_, &ps);
        Paint(dc);
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_CLOSE:
        MenuExitClick();
        return 0;
    case WM_DESTROY:
        FormClose();
        return 0;
    }
    return TWindow::HandleMessage(msg, wParam, lParam);
}
