#include "shell/HandOff.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

void AppendHandOff(const std::string& argument)
{
    // A second start knows only the standard download folder.
    const std::string path = HandOffFile(DownloadDir);
    EnsureFileFolder(path);
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string line = argument + "\r\n";
    DWORD written = 0;
    ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::FlushFileBuffers(file.Get());
}

std::string TakeHandOff()
{
    // The sender writes into the standard download folder; once the user has
    // moved the picture store, DownloadDir points elsewhere. Read both so no
    // guide file is lost between the two.
    std::string paths[2] = {HandOffFile(DownloadDir), HandOffFile(StandardDownloadDir())};
    const int count = paths[0] == paths[1] ? 1 : 2;

    TextList lines;
    for (int i = 0; i < count; ++i) {
        TextList more;
        if (LoadLines(more, paths[i])) lines.insert(lines.end(), more.begin(), more.end());
        ::DeleteFileW(GbkToWide(paths[i]).c_str());
    }
    if (lines.empty()) return {};
    std::string command = "WebDownload:";
    for (const std::string& line : lines) command += line + "\r\n";
    return command;
}
