/*
 * Sends keyboard input with SendInput and pumps or waits on message loops until the keys take
 * effect. The free functions work on the calling thread: Press sends, PumpUntil and Settle pump
 * its queue, and TabCycle combines them. With DriveModal, the test thread runs the modal loop in
 * show while a TDriver on another thread presses keys and polls that thread's focus, and finally
 * closes the window.
 */
#include "tests/support/Keys.h"

#include "core/TextCodec.h"

#include <thread>

namespace keys {

namespace {

INPUT KeyInput(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // The scan code comes from the current keyboard layout, as a real key press carries one.
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // The arrows, Home, End and the like are extended keys on a real keyboard.
    switch (key) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE: case VK_APPS:
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    return input;
}

} // namespace

bool Press(WORD key, std::initializer_list<WORD> modifiers)
{
    std::vector<INPUT> inputs;
    for (WORD modifier : modifiers) inputs.push_back(KeyInput(modifier, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    // Modifiers are released in reverse order. Example: Press(VK_TAB, {VK_SHIFT}) sends Shift
    // down, Tab down, Tab up, Shift up, and is true only when SendInput inserted all four.
    for (auto it = modifiers.end(); it != modifiers.begin();) inputs.push_back(KeyInput(*--it, true));
    return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool PumpUntil(const std::function<bool()>& done, const TTranslate& translate, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG msg;
        // The queue is emptied before done is asked, so a condition that depends on the key's
        // messages sees them handled. A message that translate takes is not dispatched.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (translate && translate(msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (done && done()) return true;
        // done is asked before the limit, so a condition met at the deadline still counts. Each
        // wait then lasts at most 10 ms or until input arrives.
        if (std::chrono::steady_clock::now() >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void Settle(const TTranslate& translate, std::chrono::milliseconds moment)
{
    // With no condition, PumpUntil runs for the whole moment and returns false, which Settle
    // ignores.
    PumpUntil({}, translate, moment);
}

HWND Focus(DWORD thread)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    // Thread 0 means the calling thread; a failed query or no focus gives null.
    if (!::GetGUIThreadInfo(thread ? thread : ::GetCurrentThreadId(), &info)) return nullptr;
    return info.hwndFocus;
}

std::string Text(HWND wnd)
{
    const int length = ::GetWindowTextLengthW(wnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The length only bounds the buffer; the string is cut to what GetWindowTextW actually copied.
    text.resize(static_cast<size_t>(::GetWindowTextW(wnd, text.data(), length + 1)));
    return WideToGbk(text);
}

std::string Describe(HWND wnd)
{
    if (!wnd) return "(nothing)";
    wchar_t name[64] = L"";
    ::GetClassNameW(wnd, name, 64);
    return WideToGbk(name) + " \"" + Text(wnd) + "\"";
}

std::vector<HWND> TabCycle(bool backwards, const TTranslate& translate, int limit)
{
    // Example: focus moving A, B, C and back to A gives {A, B, C}. A press that moves nothing
    // within 1500 ms adds the same control again.
    std::vector<HWND> visited{Focus()};
    for (int i = 0; i < limit; ++i) {
        const HWND before = Focus();
        if (backwards) Press(VK_TAB, {VK_SHIFT});
        else Press(VK_TAB);
        PumpUntil([before] { return Focus() != before; }, translate, std::chrono::milliseconds(1500));
        const HWND now = Focus();
        if (now == visited.front()) break;
        visited.push_back(now);
    }
    return visited;
}

bool TDriver::Press(WORD key, std::initializer_list<WORD> modifiers, const std::function<bool()>& done,
                    std::chrono::milliseconds limit)
{
    if (!keys::Press(key, modifiers)) return false;
    if (!done) {
        // Nothing to wait for: a moment for the key to be handled.
        ::Sleep(150);
        return true;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        ::Sleep(10);
    }
}

std::vector<HWND> TDriver::TabCycle(bool backwards, int limit)
{
    std::vector<HWND> visited{Focus()};
    for (int i = 0; i < limit; ++i) {
        const HWND before = Focus();
        // Unlike the free TabCycle, a press that moves nothing within 1500 ms ends the cycle here.
        if (!Press(VK_TAB, backwards ? std::initializer_list<WORD>{VK_SHIFT} : std::initializer_list<WORD>{},
                   [this, before] { return Focus() != before; }, std::chrono::milliseconds(1500)))
            break;
        const HWND now = Focus();
        if (now == visited.front()) break;
        visited.push_back(now);
    }
    return visited;
}

void DriveModal(const std::function<void()>& show, const std::function<void(TDriver&)>& script)
{
    const DWORD ui = ::GetCurrentThreadId();
    // script is captured by reference; the join below keeps it alive until the thread ends.
    std::thread driver([ui, &script] {
        TDriver keys(ui);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!keys.Focus() && std::chrono::steady_clock::now() < end) ::Sleep(20);
        // The window is shown and activated before its first control gets
        // the keyboard.
        ::Sleep(300);
        // The script runs only when a focused control's top-level window appears within the 10 s
        // wait. Up to 50 closes, 100 ms apart, follow.
        const HWND modal = keys.Focus() ? ::GetAncestor(keys.Focus(), GA_ROOT) : nullptr;
        if (modal) script(keys);
        // Still open: it goes, so the modal loop ends.
        for (int i = 0; i < 50 && modal && ::IsWindow(modal) && ::IsWindowVisible(modal); ++i) {
            ::PostMessageW(modal, WM_CLOSE, 0, 0);
            ::Sleep(100);
        }
    });
    show();
    driver.join();
}

} // namespace keys
