/*
 * Returns argument 1 of the process's command line, converted from wide text to GBK, or empty.
 */
#include "shell/CommandLine.h"

#include "core/TextCodec.h"

#include <windows.h>
#include <shellapi.h>

std::string FirstArgument()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    // argv[0] is the program itself; a failed split or no argument gives empty.
    std::string arg = (argv && argc > 1) ? WideToGbk(argv[1]) : std::string();
    ::LocalFree(argv);
    return arg;
}
