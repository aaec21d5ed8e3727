// The window procedure of every window of the program is a boundary no
// exception crosses: a handler that throws leaves its message answered as
// unhandled, and the window goes on working.
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

constexpr UINT WM_THROW_BAD_ALLOC = WM_APP + 5;
constexpr UINT WM_THROW_OTHER = WM_APP + 6;
constexpr UINT WM_ANSWER = WM_APP + 7;

class TThrowing : public TWindow {
public:
    bool Make()
    {
        return RegisterClassOnce(L"TessalyThrowingTest") &&
               Create(0, L"TessalyThrowingTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr) != nullptr;
    }
    ~TThrowing() override
    {
        if (hwnd_) ::DestroyWindow(hwnd_);
    }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_THROW_BAD_ALLOC) throw std::bad_alloc();
        if (msg == WM_THROW_OTHER) throw 7;
        if (msg == WM_ANSWER) return 42;
        return TWindow::HandleMessage(msg, wParam, lParam);
    }
};

TEST(WindowBoundary, AThrowingHandlerIsAnsweredAsUnhandledAndTheWindowGoesOn)
{
    TThrowing window;
    ASSERT_TRUE(window.Make());
    EXPECT_EQ(::SendMessageW(window.Handle(), WM_THROW_BAD_ALLOC, 0, 0), 0);
    EXPECT_EQ(::SendMessageW(window.Handle(), WM_THROW_OTHER, 0, 0), 0);
    EXPECT_EQ(::SendMessageW(window.Handle(), WM_ANSWER, 0, 0), 42);
    // Posted messages reach it through the message loop the same way.
    ::PostMessageW(window.Handle(), WM_THROW_BAD_ALLOC, 0, 0);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    EXPECT_TRUE(::IsWindow(window.Handle()));
}

} // namespace
