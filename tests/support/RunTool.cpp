#include "tests/support/RunTool.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <windows.h>

long RunTool(const std::vector<std::string>& args)
{
    std::wstring line = L"\"" + GbkToWide(BinDir() + "tessaly-tool.exe") + L"\"";
    for (const std::string& arg : args) line += L" \"" + GbkToWide(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return -1;
    ScopedHandle process(info.hProcess), thread(info.hThread);
    if (::WaitForSingleObject(process.Get(), 240000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 1);
        return -1;
    }
    DWORD code = 0;
    return ::GetExitCodeProcess(process.Get(), &code) ? static_cast<long>(code) : -1;
}
