/*
 * Keeps the install record as a CRLF text file, journal.txt, in the work folder. It holds a header
 * line, the state, the write time, one File line per file, then End. SaveJournal stamps Written
 * and passes the whole text to ReplaceWithBytes in one call. LoadJournal reads the file back
 * strictly and rejects the whole record if any line is out of place. InstallUnfinished relies on
 * LoadJournal, so an unreadable record never counts as an unfinished install.
 */
#include "core/UpdateJournal.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/WholeFile.h"

#include <windows.h>

namespace {

constexpr const char* FirstLine = "Tessaly update record 1";

std::string JournalPath(const std::string& programFolder) { return UpdateWorkFolder(programFolder) + "journal.txt"; }

// The empty text is accepted because a file with no previous version has no old digest.
bool IsDigestText(const std::string& text)
{
    if (text.empty()) return true;
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool ReadNumber(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// "File=H<tab>old<tab>new<tab>name", H being 0 or 1.
bool ReadFileLine(const std::string& value, TJournalFile& file)
{
    const size_t a = value.find('\t');
    const size_t b = a == std::string::npos ? a : value.find('\t', a + 1);
    const size_t c = b == std::string::npos ? b : value.find('\t', b + 1);
    // a == 1 makes the flag exactly one character. Everything after the third tab becomes the
    // name, so a name may itself contain tabs.
    if (c == std::string::npos || a != 1 || (value[0] != '0' && value[0] != '1')) return false;
    file.HadPrevious = value[0] == '1';
    file.OldDigest = value.substr(a + 1, b - a - 1);
    file.NewDigest = value.substr(b + 1, c - b - 1);
    file.Name = value.substr(c + 1);
    // The flag and the old digest must agree: "1" needs a digest and "0" needs none.
    return !file.Name.empty() && IsDigestText(file.OldDigest) && IsDigestText(file.NewDigest) &&
           file.HadPrevious == !file.OldDigest.empty();
}

} // namespace

std::string UpdateWorkFolder(const std::string& programFolder)
{
    std::string folder = programFolder;
    const std::wstring wide = GbkToWide(folder);
    // The last character is tested after conversion so that a GBK trail byte equal to a backslash
    // is not taken for a separator. An empty folder gets no separator added and yields
    // "~update\\".
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') folder += '\\';
    return folder + UpdateWorkName + "\\";
}

bool SaveJournal(const std::string& programFolder, TUpdateJournal& journal)
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // The two 32-bit halves join into one count of 100-ns intervals since 1601 UTC.
    journal.Written = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    std::string text = std::string(FirstLine) + "\r\n";
    text += journal.State == TJournalState::Installed ? "State=installed\r\n" : "State=installing\r\n";
    text += "Written=" + std::to_string(journal.Written) + "\r\n";
    for (const TJournalFile& f : journal.Files)
        text += std::string("File=") + (f.HadPrevious ? "1" : "0") + "\t" + f.OldDigest + "\t" + f.NewDigest + "\t" +
                f.Name + "\r\n";
    text += "End\r\n";
    return ReplaceWithBytes(JournalPath(programFolder), text);
}

std::optional<TUpdateJournal> LoadJournal(const std::string& programFolder)
{
    TextList lines;
    // Four lines is the minimum: header, state, Written and End, with no File lines between them.
    if (!LoadLines(lines, JournalPath(programFolder)) || lines.size() < 4 || lines[0] != FirstLine ||
        lines.back() != "End")
        return std::nullopt;
    TUpdateJournal journal;
    if (lines[1] == "State=installed") journal.State = TJournalState::Installed;
    else if (lines[1] != "State=installing") return std::nullopt;
    if (lines[2].rfind("Written=", 0) != 0 || !ReadNumber(lines[2].substr(8), journal.Written)) return std::nullopt;
    // Every line between Written and End must be a valid File line, or nothing is returned.
    for (size_t i = 3; i + 1 < lines.size(); ++i) {
        TJournalFile file;
        if (lines[i].rfind("File=", 0) != 0 || !ReadFileLine(lines[i].substr(5), file)) return std::nullopt;
        journal.Files.push_back(std::move(file));
    }
    return journal;
}

bool RemoveJournal(const std::string& programFolder)
{
    const std::wstring path = GbkToWide(JournalPath(programFolder));
    // A failed delete still counts as success when no file is left, so removing a record that was
    // never written returns true.
    return ::DeleteFileW(path.c_str()) || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool InstallUnfinished(const std::string& programFolder)
{
    const std::optional<TUpdateJournal> journal = LoadJournal(programFolder);
    return journal && journal->State == TJournalState::Installing;
}
