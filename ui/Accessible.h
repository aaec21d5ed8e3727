// What a screen reader learns about a window that draws its own parts (the
// bar's glyph buttons and caption, a list's progress cell, a preview):
// an MSAA IAccessible for the window's client area, answered through
// WM_GETOBJECT, whose simple children are the parts. UI Automation reads
// the same object through its MSAA bridge. Standard controls keep the
// system's own support; only what the program draws goes through here.
#pragma once

#include <windows.h>
#include <oleacc.h>
#include <string>

namespace ui {

// One part as a screen reader sees it. Texts are GBK.
struct TAccessiblePart {
    std::string Name;
    std::string Value;
    std::string Description;
    std::string DefaultAction;   // what Enter or a click does; empty for nothing
    std::string Shortcut;        // e.g. "Alt+P"
    long Role = ROLE_SYSTEM_CLIENT;
    long State = 0;              // STATE_SYSTEM_* flags
    RECT Place{};                // in the window's client coordinates
};

// The window's side: the window itself is part 0, its parts 1 .. PartCount().
class TAccessibleSource {
public:
    virtual ~TAccessibleSource() = default;
    virtual int PartCount() const = 0;
    virtual TAccessiblePart Part(int part) const = 0;
    // The part that has the keyboard: 0 for the window itself, -1 when the
    // window does not have the focus. By default the window as a whole.
    virtual int FocusedPart() const;
    // The selected part, -1 for none.
    virtual int SelectedPart() const { return -1; }
    virtual bool DoDefaultAction(int /*part*/) { return false; }
    // MSAA's accSelect: SELFLAG_TAKEFOCUS and SELFLAG_TAKESELECTION.
    virtual bool SelectPart(int /*part*/, long /*flags*/) { return false; }

protected:
    HWND window_ = nullptr;
    friend class TAccessibleHost;
};

// Owned by the window. Answers WM_GETOBJECT for the client area; the object
// handed out may be held by a reader after the window has gone, and then
// answers that it is no longer connected.
class TAccessibleHost {
public:
    TAccessibleHost() = default;
    ~TAccessibleHost();
    TAccessibleHost(const TAccessibleHost&) = delete;
    TAccessibleHost& operator=(const TAccessibleHost&) = delete;

    void Bind(HWND wnd, TAccessibleSource* source);
    // WM_GETOBJECT: the result for the client area; 0 for every other
    // object, which the caller passes on to its default procedure.
    LRESULT Answer(WPARAM wParam, LPARAM lParam);
    // The window goes: the object stops answering.
    void Disconnect();
    // Tells readers that a part changed (EVENT_OBJECT_NAMECHANGE,
    // EVENT_OBJECT_FOCUS, ...); part 0 is the window itself.
    void Notify(DWORD event, int part) const;

private:
    class TObject;
    HWND wnd_ = nullptr;
    TAccessibleSource* source_ = nullptr;
    TObject* object_ = nullptr;
};

} // namespace ui
