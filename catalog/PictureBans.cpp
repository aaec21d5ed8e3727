/*
 * Keeps the hidden-picture bans twice in memory: in a vector, whose order Save writes out, and in
 * a set of lower-case keys that Has, Add and Remove look up. The constructor runs Load once. Add,
 * Remove and ForgetSubject change both copies and then rewrite the whole file through Save.
 */
#include "catalog/PictureBans.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

#include <algorithm>

namespace {

// The file: this header, then one ban a line, "A\t<album>\t<file name>" or
// "F\t<path>". GBK, LF.
constexpr const char* Header = "Tessaly hidden pictures 1";

// Lowers only A-Z, so GBK bytes of 0x80 and above pass unchanged and letter case is ignored only
// for ASCII letters.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool ParseId(const std::string& text, int& id)
{
    // At most 10 digits with no sign; the long long cannot overflow on 10 digits, and anything
    // above the int range is refused, e.g. "2147483648".
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 0x7FFFFFFF) return false;
    id = static_cast<int>(value);
    return true;
}

} // namespace

TPictureBans::TPictureBans(std::string file) : file_(std::move(file))
{
    Load();
}

bool TPictureBans::BanOf(const TWallFileInfo& entry, TPictureBan& ban)
{
    if (entry.FileName.empty()) return false;
    // Album pictures are known by album number and file name; the name is cut in UTF-16 because a
    // GBK trail byte may be 0x5C. A GroupId that is not a plain number, or an empty name, refuses
    // the entry, though ban may already be partly filled.
    if (entry.GroupType == '1' || entry.GroupType == '2') {
        const std::wstring path = GbkToWide(entry.FileName);
        const size_t slash = path.find_last_of(L"\\/");
        ban.Kind = 'A';
        ban.Name = WideToGbk(slash == std::wstring::npos ? path : path.substr(slash + 1));
        return ParseId(entry.GroupId, ban.SubjectId) && !ban.Name.empty();
    }
    // A local-folder picture is known by its whole path.
    if (entry.GroupType == '0') {
        ban.Kind = 'F';
        ban.SubjectId = 0;
        ban.Name = entry.FileName;
        return true;
    }
    return false;
}

std::string TPictureBans::KeyOf(const TPictureBan& ban)
{
    // E.g. album 12 with "Sea.JPG" gives "A:12:sea.jpg"; "D:\Pics\A.jpg" gives "F:d:\pics\a.jpg".
    if (ban.Kind == 'A') return "A:" + std::to_string(ban.SubjectId) + ":" + LowerAscii(ban.Name);
    return "F:" + LowerAscii(ban.Name);
}

bool TPictureBans::Has(const TWallFileInfo& entry) const
{
    // With no bans, no key needs to be built.
    if (keys_.empty()) return false;
    TPictureBan ban;
    return BanOf(entry, ban) && keys_.count(KeyOf(ban)) > 0;
}

bool TPictureBans::Add(const TWallFileInfo& entry)
{
    TPictureBan ban;
    if (!BanOf(entry, ban)) return false;
    // A picture already banned counts as success and the file is not rewritten.
    if (!keys_.insert(KeyOf(ban)).second) return true;
    bans_.push_back(ban);
    // The ban stays in memory even when writing fails; only the result reports it.
    return Save();
}

bool TPictureBans::Remove(const TPictureBan& ban)
{
    const std::string key = KeyOf(ban);
    // Matching by key lets a ban in any letter case remove the stored one.
    if (!keys_.erase(key)) return false;
    bans_.erase(std::remove_if(bans_.begin(), bans_.end(), [&key](const TPictureBan& b) { return KeyOf(b) == key; }),
                bans_.end());
    return Save();
}

void TPictureBans::ForgetSubject(int subjectId)
{
    const size_t before = bans_.size();
    bans_.erase(std::remove_if(bans_.begin(), bans_.end(),
                               [&](const TPictureBan& b) {
                                   // The key is dropped inside the predicate, so the set and the
                                   // vector lose the same bans.
                                   if (b.Kind != 'A' || b.SubjectId != subjectId) return false;
                                   keys_.erase(KeyOf(b));
                                   return true;
                               }),
                bans_.end());
    // Writes only when a ban went; a failed write is not reported.
    if (bans_.size() != before) Save();
}

void TPictureBans::Load()
{
    TextList lines;
    // A missing or empty file, or one with another first line, leaves no bans.
    if (!LoadLines(lines, file_) || lines.empty() || lines[0] != Header) return;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        TPictureBan ban;
        // An "F" line keeps the default Kind 'F'.
        if (line.size() > 2 && line[0] == 'F' && line[1] == '\t') {
            ban.Name = line.substr(2);
        } else if (line.size() > 2 && line[0] == 'A' && line[1] == '\t') {
            // The album number lies between the first and the second tab; the name is all that
            // follows and may hold further tabs.
            const size_t tab = line.find('\t', 2);
            if (tab == std::string::npos || !ParseId(line.substr(2, tab - 2), ban.SubjectId)) continue;
            ban.Kind = 'A';
            ban.Name = line.substr(tab + 1);
        } else {
            continue;   // a damaged line costs only itself
        }
        // A repeated key keeps only its first line.
        if (ban.Name.empty() || !keys_.insert(KeyOf(ban)).second) continue;
        bans_.push_back(std::move(ban));
    }
}

bool TPictureBans::Save() const
{
    std::string text = std::string(Header) + "\n";
    for (const TPictureBan& ban : bans_) {
        if (ban.Kind == 'A') text += "A\t" + std::to_string(ban.SubjectId) + "\t" + ban.Name + "\n";
        else text += "F\t" + ban.Name + "\n";
    }
    if (!EnsureFileFolder(file_)) return false;
    const std::wstring target = GbkToWide(file_);
    // Writing to a ".new" file, flushing it and then moving it over the target means a write cut
    // short leaves the old list whole.
    const std::wstring temp = target + L".new";
    bool ok = false;
    {
        ScopedFile file(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ok = file && ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
             written == text.size() && ::FlushFileBuffers(file.Get());
    }
    // On any failure the half-written file is removed and the old list stays.
    if (ok && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp.c_str());
    Trace("Hidden pictures: the list could not be written");
    return false;
}
