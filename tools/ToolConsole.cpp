/*
 * Routes the tool's console output. Text lines go through WriteText, which writes UTF-16 with
 * WriteConsoleW when the standard handle is a console, and the GBK bytes through the C stream
 * otherwise. The C stream is flushed before a console write so that output it still buffers comes
 * first. ToolWriteRaw puts stdout into binary mode for exact bytes.
 */
#include "tools/ToolCommands.h"

#include "core/TextCodec.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <cstdio>

namespace {

// Console windows show UTF-16 whatever their code page; pipes and files
// take the program's GBK bytes.
void WriteText(FILE* stream, DWORD stdHandle, const std::string& text)
{
    const HANDLE handle = ::GetStdHandle(stdHandle);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring wide = GbkToWide(text);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

void ToolPrintLine(const std::string& text)
{
    WriteText(stdout, STD_OUTPUT_HANDLE, text + "\n");
}

void ToolWriteRaw(const std::string& bytes)
{
    std::fflush(stdout);
    // Binary mode stops the C runtime from turning each "\n" into "\r\n", so the bytes arrive
    // unchanged.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void ToolError(const std::string& message)
{
    WriteText(stderr, STD_ERROR_HANDLE, "tessaly-tool: " + message + "\n");
}

void ToolPrintError(const std::string& text)
{
    WriteText(stderr, STD_ERROR_HANDLE, text + "\n");
}
