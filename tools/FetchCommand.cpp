// tessaly-tool fetch URL FILE: one fetch exactly as the program fetches its
// catalog documents (HEAD for the length, ranged GET, resumption), for
// people who publish a catalog and want to see what a client gets.
#include "tools/ToolCommands.h"

#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/WallHttpThread.h"

#include <windows.h>

namespace {

std::string OwnFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self(path, n);
    return WideToGbk(self.substr(0, self.find_last_of(L"\\/") + 1));
}

int Fetch(const ToolArgs& args)
{
    // The user agent carries the version of the program beside the tool,
    // which is what a client of this build would send.
    if (strFileVersion.empty()) strFileVersion = ProgramVersion(OwnFolder() + "tessaly.exe");
    if (!IsOnline()) {
        ToolError("no network connection");
        return ExitFailed;
    }
    const bool fetched = FetchFile(args[0], args[1]);
    ReleaseFetchClient();
    if (!fetched) {
        ToolError("could not fetch " + args[0]);
        return ExitFailed;
    }
    return ExitDone;
}

const TToolCommand Commands[] = {
    {"fetch", "URL FILE", "fetch one file as the program does; FILE is replaced only by a complete body", 2, 2,
     Fetch},
};

} // namespace

std::span<const TToolCommand> FetchCommands() { return Commands; }
