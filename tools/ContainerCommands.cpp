// Subcommands on containers, digests and encoded names.
#include "tools/ToolCommands.h"

#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/md5.h"

#include <windows.h>

namespace {

// Wraps a path or name in double quotes so an error message shows exactly where a name with blanks
// begins and ends.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// In each entry of the table below, the two numbers are the least and most arguments; the handlers
// index args within that range without checking its size.
int Pack(const ToolArgs& args)
{
    if (!TMyZip().Pack(args[0], args[1])) {
        ToolError("cannot pack " + Quoted(args[0]) + " into " + Quoted(args[1]));
        return ExitFailed;
    }
    return ExitDone;
}

int Unpack(const ToolArgs& args)
{
    // An empty path is the only sign of failure here; on success the extracted file's path is
    // printed so a script can pick it up.
    const std::string path = TMyZip().Unpack(args[0], args[1]);
    if (path.empty()) {
        ToolError("nothing extracted from " + Quoted(args[0]));
        return ExitFailed;
    }
    ToolPrintLine(path);
    return ExitDone;
}

int Digest(const ToolArgs& args)
{
    // FileDigest answers the digest of no input for a file it cannot read;
    // here that would pass for the digest of an empty file.
    ScopedFile probe(::CreateFileW(GbkToWide(args[0]).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) {
        ToolError("cannot read " + Quoted(args[0]));
        return ExitFailed;
    }
    // The probe handle is closed before FileDigest opens the file again, so the file is not held
    // open twice while the digest is taken.
    probe.Reset();
    ToolPrintLine(DigestText(FileDigest(args[0])));
    return ExitDone;
}

int Encode(const ToolArgs& args)
{
    ToolPrintLine(EncodeName(args[0]));
    return ExitDone;
}

int Decode(const ToolArgs& args)
{
    // Raw output without a newline, because the decoded bytes need not be text and an added line
    // end would become part of them.
    ToolWriteRaw(DecodeName(args[0]));
    return ExitDone;
}

// Fields: name, usage, help text, least and most argument counts, handler.
const TToolCommand Commands[] = {
    {"pack", "FILE CONTAINER", "pack FILE into the xmz container CONTAINER", 2, 2, Pack},
    {"unpack", "CONTAINER FOLDER", "extract the container's file into FOLDER and print its path", 2, 2, Unpack},
    {"digest", "FILE", "print the MD5 digest of FILE as 32 lower-case hex digits", 1, 1, Digest},
    {"encode", "TEXT", "print the encoded name of TEXT", 1, 1, Encode},
    {"decode", "TEXT", "write the plain bytes of the encoded name TEXT, without a newline", 1, 1, Decode},
};

} // namespace

std::span<const TToolCommand> ContainerCommands()
{
    return Commands;
}
