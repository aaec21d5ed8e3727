#include "shell/HandOff.h"

#include "core/MeetingPlace.h"
#include "core/MyFunc.h"
#include "core/Protocol.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

#include <exception>

namespace {

// A second start appends one path a line; no honest hand-off file comes
// near this. A bigger one is dropped unread rather than held in memory by
// the bar's window procedure.
constexpr long long MaxHandOffBytes = 1 << 20;

bool LoadHandOff(TextList& lines, const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data)) return false;
    const long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > MaxHandOffBytes) {
        Trace("Hand-off file too large; dropped");
        return false;
    }
    try {
        return LoadLines(lines, path);
    } catch (const std::exception&) {   // out of memory: nothing handed off
        return false;
    }
}

} // namespace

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
    // moved the picture store, the store the windows were handed lies
    // elsewhere. Read both so no guide file is lost between the two. (The
    // worker's DownloadDir is not read here: a hand-off may come while the
    // worker is still settling it.)
    const std::string& store = ViewDownloadDir();
    std::string paths[2] = {HandOffFile(StandardDownloadDir()), store.empty() ? std::string() : HandOffFile(store)};
    const int count = paths[1].empty() || paths[0] == paths[1] ? 1 : 2;

    TextList lines;
    for (int i = 0; i < count; ++i) {
        TextList more;
        if (LoadHandOff(more, paths[i])) lines.insert(lines.end(), more.begin(), more.end());
        ::DeleteFileW(GbkToWide(paths[i]).c_str());
    }
    if (lines.empty()) return {};
    std::string command = msg::With(msg::WebDownload, "");
    for (const std::string& line : lines) command += line + "\r\n";
    return command;
}
