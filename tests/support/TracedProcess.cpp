/*
 * Runs a program as a debuggee on a thread of its own and collects the strings it sends to the
 * debugger. Start launches DebugLoop on thread_, then pumps messages until the loop sets started_
 * or startFailed_. DebugLoop creates the process and keeps a duplicate of its handle in process_
 * for Kill. It appends each output string to lines_ under mutex_, then hands it to hook_ while the
 * program is still stopped, and records exitCode_ when the program ends. The waiting methods poll
 * that shared state through WaitUntil, and the destructor kills, joins and closes, in that order.
 */
#include "tests/support/TracedProcess.h"

#include "core/TextCodec.h"

namespace {

// nDebugStringLength counts units, wide characters when fUnicode is set. Zero, or more than 65536,
// gives an empty line instead of a read. Only the bytes actually read are kept, and wide text is
// turned into GBK, so every line ends up in GBK. Example: the units "ready\n\0" give "ready".
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    const size_t units = info.nDebugStringLength;
    if (units == 0 || units > 65536) return {};
    std::string text;
    SIZE_T got = 0;
    if (info.fUnicode) {
        std::wstring w(units, L'\0');
        if (!::ReadProcessMemory(process, info.lpDebugStringData, w.data(), units * sizeof(wchar_t), &got))
            return {};
        // got is in bytes; dividing by sizeof(wchar_t) keeps only the whole characters that were
        // read.
        w.resize(got / sizeof(wchar_t));
        text = WideToGbk(w);
    } else {
        text.assign(units, '\0');
        if (!::ReadProcessMemory(process, info.lpDebugStringData, text.data(), units, &got)) return {};
        text.resize(got);
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // Trace ends every line with one "\n"; what comes before it is the line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace

// Kill comes first so the loop sees the exit and returns; otherwise join would wait until the
// program ended on its own.
TracedProcess::~TracedProcess()
{
    Kill();
    if (thread_.joinable()) thread_.join();
    if (process_) ::CloseHandle(process_);
}

// The program path is quoted so that spaces in it stay part of the first word.
bool TracedProcess::Start(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    // hook_ is read by the loop without the lock, which is why OnLine must come before this line.
    thread_ = std::thread(&TracedProcess::DebugLoop, this, commandLine);
    // This uses WaitUntil's default 20 s; if neither flag is set by then, Start returns false.
    WaitUntil([this] {
        std::lock_guard lock(mutex_);
        return started_ || startFailed_;
    });
    std::lock_guard lock(mutex_);
    return started_;
}

void TracedProcess::DebugLoop(std::wstring commandLine)
{
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // Debug events go to the thread that created the process: this one.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                          nullptr, &si, &pi)) {
        std::lock_guard lock(mutex_);
        startFailed_ = true;
        return;
    }
    ::DebugSetProcessKillOnExit(TRUE);
    {
        // The duplicate is made under the lock so that Kill and the destructor have their own
        // handle, while pi.hProcess stays with this thread and is closed at its end.
        std::lock_guard lock(mutex_);
        ::DuplicateHandle(::GetCurrentProcess(), pi.hProcess, ::GetCurrentProcess(), &process_, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        started_ = true;
    }
    ::CloseHandle(pi.hThread);

    for (bool done = false; !done;) {
        DEBUG_EVENT ev{};
        // The 200 ms time-out lets the loop notice a process that has ended even when no further
        // debug event arrives.
        if (!::WaitForDebugEvent(&ev, 200)) {
            DWORD code = 0;
            if (::GetExitCodeProcess(pi.hProcess, &code) && code != STILL_ACTIVE) break;
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile) ::CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) ::CloseHandle(ev.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const std::string line = ReadDebugString(pi.hProcess, ev.u.DebugString);
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            // The hook runs outside mutex_ and before ContinueDebugEvent. The program therefore
            // stays stopped at its output call, and a hook that calls Kill can take the lock.
            if (hook_) hook_(line);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The loader's first breakpoint is ours to swallow; everything
            // else belongs to the program.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT: {
            std::lock_guard lock(mutex_);
            exitCode_ = static_cast<long>(ev.u.ExitProcess.dwExitCode);
            exited_ = true;
            done = true;
            break;
        }
        default:
            break;
        }
        ::ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
    // After the time-out path breaks the loop, no exit event was seen, so the code is read from
    // the process handle instead.
    std::lock_guard lock(mutex_);
    if (!exited_) {
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        exitCode_ = static_cast<long>(code);
        exited_ = true;
    }
    ::CloseHandle(pi.hProcess);
}

std::vector<std::string> TracedProcess::Lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool TracedProcess::WaitForLine(const std::function<bool(const std::string&)>& test,
                                std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            // Every stored line is tested on every poll, so a line that arrived before the call
            // still satisfies it.
            for (const std::string& line : lines_)
                if (test(line)) return true;
            return false;
        },
        timeout);
}

long TracedProcess::WaitExit(std::chrono::milliseconds timeout)
{
    // A failed start also ends the wait; exitCode_ is then still -1.
    if (!WaitUntil([this] { std::lock_guard lock(mutex_); return exited_ || startFailed_; }, timeout)) return -1;
    std::lock_guard lock(mutex_);
    return exitCode_;
}

bool TracedProcess::Running() const
{
    std::lock_guard lock(mutex_);
    return started_ && !exited_;
}

void TracedProcess::Kill()
{
    std::lock_guard lock(mutex_);
    // This only acts on a running program; exit code 99 is what WaitExit then reports.
    if (process_ && started_ && !exited_) ::TerminateProcess(process_, 99);
}

// The condition is checked before the deadline, so a zero time-out still checks once. Between
// checks this thread's queued messages are dispatched and it sleeps up to 20 ms or until new input
// arrives.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}
