#include "tests/support/RunTool.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <windows.h>

long RunTool(const std::vector<std::string>& args)
{
    // TESSALY_TOOL names another tessaly-tool to run: scripts/run-tests.sh
    // gives the 64-bit build's where the i386 emulation runs this build, as
    // drawing and scaling the pictures of a catalog is floating-point work
    // the emulation runs about 15 times slower (the catalog is the same).
    wchar_t other[MAX_PATH] = L"";
    const DWORD length = ::GetEnvironmentVariableW(L"TESSALY_TOOL", other, MAX_PATH);
    const std::wstring tool = length > 0 && length < MAX_PATH && ::GetFileAttributesW(other) != INVALID_FILE_ATTRIBUTES
                                  ? std::wstring(other)
                                  : GbkToWide(BinDir() + "tessaly-tool.exe");
    std::wstring line = L"\"" + tool + L"\"";
    for (const std::string& arg : args) line += L" \"" + GbkToWide(arg) + L"\"";
    // The tool lives in a job that ends with this process: a test killed at
    // its time limit leaves no tool running on (under the i386 emulation
    // drawing pictures takes minutes and would slow every later test).
    ScopedHandle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.Get() || !::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                          &info))
        return -1;
    ScopedHandle process(info.hProcess), thread(info.hThread);
    if (!::AssignProcessToJobObject(job.Get(), process.Get())) {
        ::TerminateProcess(process.Get(), 1);
        return -1;
    }
    ::ResumeThread(thread.Get());
    if (::WaitForSingleObject(process.Get(), 240000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 1);
        return -1;
    }
    DWORD code = 0;
    return ::GetExitCodeProcess(process.Get(), &code) ? static_cast<long>(code) : -1;
}
