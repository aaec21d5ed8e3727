// Windows' per-monitor wallpaper object (Windows 8 and later) for the
// tests. On Windows it lives in the desktop's process, so every call to it
// is a COM call into another process: COM refuses one made by a thread
// that is handling a message another thread sent it
// (RPC_E_CANTCALLOUT_ININPUTSYNCCALL), and while a call waits for its
// answer, COM's modal loop serves the messages other threads send to the
// caller. Wine has no such object (its creation fails, so utils.dll
// composes one picture). This one is registered for the thread that makes
// it, in place of the real one, and behaves like it in both ways.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class FakeDesktopWallpaper {
public:
    // The monitors it knows, by rectangle; their device paths are
    // MonitorId(0), MonitorId(1), ...
    explicit FakeDesktopWallpaper(std::vector<RECT> monitors);
    // Withdraws it; the real one (none under Wine) is back.
    ~FakeDesktopWallpaper();
    FakeDesktopWallpaper(const FakeDesktopWallpaper&) = delete;
    FakeDesktopWallpaper& operator=(const FakeDesktopWallpaper&) = delete;

    bool Registered() const;
    static std::wstring MonitorId(size_t index);

    // A picture set on a monitor.
    struct Picture {
        std::wstring Monitor;
        std::wstring File;
        bool operator==(const Picture&) const = default;
        // Readable in a failed expectation.
        friend void PrintTo(const Picture& picture, std::ostream* os)
        {
            *os << ::testing::PrintToString(picture.Monitor) << " = " << ::testing::PrintToString(picture.File);
        }
    };
    std::vector<Picture> Pictures() const;
    // The calls refused because they came from inside a sent message.
    int Refused() const;
    // The last position set (DESKTOP_WALLPAPER_POSITION); -1 for none.
    int Position() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    DWORD cookie_ = 0;
    bool registered_ = false;
};
