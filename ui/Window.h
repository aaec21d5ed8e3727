// Base for our windows: the object pointer travels through CreateWindowEx,
// is stored on WM_NCCREATE and cleared on WM_NCDESTROY, and messages go to
// the object's HandleMessage. An exception out of HandleMessage stops at
// the window procedure: it is traced and the message answered as unhandled.
// A window moved to a monitor of another DPI is laid out again by rule
// (OnDpiChanged) and takes the rectangle the system suggests. Like a
// dialog, a window moves the keyboard when IsDialogMessage asks it to
// (WM_NEXTDLGCTL): the arrow keys in a group and the access keys.
#pragma once

#include <windows.h>

class TWindow {
public:
    TWindow() = default;
    virtual ~TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    // The DPI the window is laid out for.
    int Dpi() const { return dpi_; }

protected:
    // Registers the class once per process (same procedure for all our windows).
    static bool RegisterClassOnce(const wchar_t* className, UINT style = 0, HICON icon = nullptr,
                                  HBRUSH background = nullptr);
    HWND Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y, int w,
                int h, HWND parent);
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called after WM_NCDESTROY, when the handle is gone.
    virtual void OnFinalDestroy() {}
    // The window's monitor changed DPI: by default every control moves,
    // grows and gets its font by the ratio. Dpi() still answers fromDpi.
    virtual void OnDpiChanged(int fromDpi, int toDpi);

    HWND hwnd_ = nullptr;
    int dpi_ = 96;

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
