/*
 * Sends music command strings either to MusicCommandHook, when one is set, or to mciSendStringW,
 * converting between GBK and wide text on the way in and out; it also builds the open command and
 * the default music path.
 */
#include "dialogs/Music.h"

#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>
#include <mmsystem.h>

std::function<std::string(const std::string&)> MusicCommandHook;

std::string SendMusicCommand(const std::string& command)
{
    if (MusicCommandHook) return MusicCommandHook(command);
    // The answer of a status query is short; 255 characters is plenty.
    wchar_t answer[256] = L"";
    if (::mciSendStringW(GbkToWide(command).c_str(), answer, 255, nullptr) != 0) return {};
    return WideToGbk(answer);
}

std::string MusicOpenCommand(const std::string& file)
{
    std::string command = "OPEN \"";
    command += file;
    command += "\" ALIAS bkfilename";
    return command;
}

std::string DefaultMusicFile()
{
    return ProgramDir + "default.wma";
}
