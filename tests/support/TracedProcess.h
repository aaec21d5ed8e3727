// Starts one of our programs with the test as its debugger, so the lines
// it sends to the debugger output (Trace) can be read back.
#pragma once

#include <windows.h>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TracedProcess {
public:
    TracedProcess() = default;
    ~TracedProcess();
    TracedProcess(const TracedProcess&) = delete;
    TracedProcess& operator=(const TracedProcess&) = delete;

    // Starts the program (full path) with the given argument text; false when
    // it could not be started.
    bool Start(const std::wstring& program, const std::wstring& arguments = L"");

    // Called on the debugging thread with each line while the program stands
    // still at it, so what the hook does (change a file, Kill) happens before
    // the program's next step. Set before Start.
    void OnLine(std::function<void(const std::string&)> hook) { hook_ = std::move(hook); }

    // Trace lines received so far (GBK, without the line end).
    std::vector<std::string> Lines() const;
    // Waits (bounded) until a line satisfies the test.
    bool WaitForLine(const std::function<bool(const std::string&)>& test,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits (bounded) for the end; the exit code, or -1 on time-out.
    long WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool Running() const;
    void Kill();

private:
    void DebugLoop(std::wstring commandLine);

    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> hook_;
    HANDLE process_ = nullptr;     // duplicated for the test's own use
    bool started_ = false;
    bool startFailed_ = false;
    bool exited_ = false;
    long exitCode_ = -1;
};

// Waits (bounded) for the condition, pumping this thread's messages.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
