// What a screen reader reads from a window: its client area's MSAA object
// (AccessibleObjectFromWindow), the object's children, and the events the
// window raises.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace screenreader {

struct TNode {
    bool Found = false;        // the object answered
    std::string Name;          // GBK
    std::string Value;
    long Role = 0;
    long State = 0;
    RECT Place{};              // screen coordinates
};

// The client area's object of the window itself (child 0).
TNode Self(HWND wnd);
// Its children, in order; simple children and child objects alike.
std::vector<TNode> Children(HWND wnd);
// One simple child's default action, done through the object.
bool DoDefaultAction(HWND wnd, long child);

// Records the accessibility events of this process while it lives (they
// arrive through this thread's message loop).
class TEventLog {
public:
    struct TEvent {
        DWORD Event;
        HWND Window;
        LONG Object;
        LONG Child;
    };
    TEventLog();
    ~TEventLog();
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    const std::vector<TEvent>& Events() const;
    void Clear();
    // The number of events of that kind for the window's client area and
    // child.
    int Count(DWORD event, HWND wnd, LONG child) const;

private:
    HWINEVENTHOOK hook_ = nullptr;
};

} // namespace screenreader
