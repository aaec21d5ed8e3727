/*
 * Keeps the folder index as a tab-separated text file and defines the two orders that make it
 * checkable: folders by FolderOrderLess and, within each folder, pictures by PictureOrderLess,
 * packed by TPictureNames into one newline-joined string. Loading reads the whole file under a
 * size cap and parses it strictly. Any unknown line, out-of-order entry or mismatch with the
 * closing count line makes the load give no roots rather than some. Saving builds the whole text
 * in memory, writes it to a ".new" file beside the target and then moves that file over the
 * target.
 */
#include "catalog/FolderIndex.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

// The file: a header line, then for each root "R\t<Y|N>\t<root>", for each
// of its folders "F\t<time in hex>\t<path>" and for each picture
// "\t<name>", and last "E\t<roots>\t<folders>\t<pictures>", which a file
// cut short lacks. GBK, LF.
constexpr const char* Header = "Tessaly folder index 1";

// The largest index read: some hundred thousand pictures take a few MB.
constexpr unsigned long long LargestFile = 512ULL * 1024 * 1024;

// Folds A-Z to lower case and the backslash to 1, below every printable byte, so a separator sorts
// before any other character: "a\b" comes before "a b" because 1 is less than a space's 32.
unsigned char Folded(char c)
{
    if (c == '\\') return 1;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    return static_cast<unsigned char>(c);
}

bool ReadAll(const std::string& path, std::string& bytes)
{
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // Files over LargestFile are refused before anything is allocated. The read then goes in
    // chunks of at most 16 MiB, since ReadFile takes a DWORD count, and a zero-byte read before
    // the end fails the whole load.
    if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > LargestFile)
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 16u << 20));
        if (!::ReadFile(file.Get(), bytes.data() + done, want, &read, nullptr) || read == 0) return false;
        done += read;
    }
    return true;
}

bool ParseHex(std::string_view text, unsigned long long& value)
{
    // Takes only lower-case hex digits, as %llx writes them, and at most 16 of them, so the value
    // fits in 64 bits.
    if (text.empty() || text.size() > 16) return false;
    value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return false;
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

bool ParseCount(std::string_view text, size_t& value)
{
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return true;
}

// The fields of a line split at tabs.
std::vector<std::string_view> Fields(std::string_view line, size_t most)
{
    // Splits at no more than most-1 tabs, so the last field keeps any further tabs:
    // "a\tb\tc\td\te" with most 4 gives "a", "b", "c", "d\te". An R or F line whose path holds a
    // tab thus has four fields and is rejected.
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < most) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

bool Parse(const std::string& bytes, std::vector<TIndexedRoot>& roots)
{
    std::string_view rest(bytes);
    // Only lines that end in '\n' are taken, so bytes after the last LF stay in rest, and the end
    // line requires rest to be empty.
    const auto nextLine = [&rest](std::string_view& line) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) return false;
        line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != Header) return false;
    size_t folders = 0, pictures = 0;
    std::vector<std::string> names;
    // Picture lines gather in names until the next R, F or E line, and this hands them to the last
    // folder read once they are checked to be in PictureOrderLess order.
    const auto closeFolder = [&]() {
        if (roots.empty() || roots.back().Folders.empty()) return true;
        if (!std::is_sorted(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return PictureOrderLess(a, b); }))
            return false;
        roots.back().Folders.back().Pictures = TPictureNames(names);
        names.clear();
        return true;
    };
    while (nextLine(line)) {
        if (!line.empty() && line[0] == '\t') {
            if (roots.empty() || roots.back().Folders.empty() || line.size() < 2) return false;
            names.emplace_back(line.substr(1));
            ++pictures;
            continue;
        }
        if (!closeFolder()) return false;
        const std::vector<std::string_view> f = Fields(line, 4);
        if (f[0] == "R" && f.size() == 3 && (f[1] == "Y" || f[1] == "N") && !f[2].empty()) {
            roots.push_back(TIndexedRoot{std::string(f[2]), f[1] == "Y", {}});
        } else if (f[0] == "F" && f.size() == 3 && !roots.empty()) {
            TIndexedFolder folder;
            if (!ParseHex(f[1], folder.Time)) return false;
            folder.Path = std::string(f[2]);
            std::vector<TIndexedFolder>& list = roots.back().Folders;
            // Folder paths must rise strictly within a root, so a repeated or misplaced folder
            // makes the whole file count as damaged.
            if (!list.empty() && !FolderOrderLess(list.back().Path, folder.Path)) return false;
            list.push_back(std::move(folder));
            ++folders;
        } else if (f[0] == "E" && f.size() == 4) {
            size_t r = 0, d = 0, p = 0;
            // Every count on the end line must match what was read, and nothing may follow it;
            // this is the only way Parse returns true.
            return ParseCount(f[1], r) && ParseCount(f[2], d) && ParseCount(f[3], p) && r == roots.size() &&
                   d == folders && p == pictures && rest.empty();
        } else {
            return false;
        }
    }
    return false;   // no end line: cut short
}

} // namespace

TPictureNames::TPictureNames(const std::vector<std::string>& sortedNames)
{
    size_t length = 0;
    for (const std::string& name : sortedNames) length += name.size() + 1;
    packed_.reserve(length);
    for (const std::string& name : sortedNames) {
        packed_ += name;
        packed_ += '\n';
    }
    count_ = static_cast<int>(sortedNames.size());
}

std::vector<std::string> TPictureNames::Names() const
{
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count_));
    ForEach([&names](std::string_view name) { names.emplace_back(name); });
    return names;
}

namespace {

int FoldedCompare(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Folded(a[i]), y = Folded(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

} // namespace

size_t LastSeparator(std::string_view path)
{
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A byte from 0x81 to 0xFE opens a two-byte GBK character, so the byte after it is skipped
        // even when it equals the backslash.
        if (c >= 0x81 && c <= 0xFE) ++i;
        else if (c == '\\') last = i;
    }
    return last;
}

bool FolderOrderLess(std::string_view a, std::string_view b)
{
    const int order = FoldedCompare(a, b);
    // Case-folded order comes first, and only paths equal but for letter case fall back to raw
    // bytes, so two distinct paths never compare equal.
    return order != 0 ? order < 0 : a < b;
}

bool PictureOrderLess(std::string_view a, std::string_view b)
{
    const size_t sa = LastSeparator(a), sb = LastSeparator(b);
    const std::string_view folderA = sa == std::string_view::npos ? std::string_view() : a.substr(0, sa);
    const std::string_view folderB = sb == std::string_view::npos ? std::string_view() : b.substr(0, sb);
    // A path with no separator has an empty folder part, which sorts first: "x.jpg" at the root
    // comes before "a\b.jpg".
    if (const int order = FoldedCompare(folderA, folderB)) return order < 0;
    const std::string_view nameA = sa == std::string_view::npos ? a : a.substr(sa + 1);
    const std::string_view nameB = sb == std::string_view::npos ? b : b.substr(sb + 1);
    if (const int order = FoldedCompare(nameA, nameB)) return order < 0;
    return a < b;   // the same but for letter case
}

std::string JoinBelow(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder + "\\" + name;
}

bool LoadFolderIndex(const std::string& path, std::vector<TIndexedRoot>& roots)
{
    // roots is cleared before and after the read, so a parse that fails or throws partway, as on a
    // failed allocation, leaves nothing behind.
    roots.clear();
    try {
        std::string bytes;
        if (ReadAll(path, bytes) && Parse(bytes, roots)) return true;
    } catch (const std::exception&) {
    }
    roots.clear();
    return false;
}

bool SaveFolderIndex(const std::string& path, const std::vector<TIndexedRoot>& roots)
{
    std::string text;
    try {
        // The whole text is built before anything is written, so a failure here leaves the disk
        // untouched.
        size_t folders = 0, pictures = 0;
        text = std::string(Header) + "\n";
        char time[24];
        for (const TIndexedRoot& root : roots) {
            text += "R\t";
            text += root.Sub ? "Y" : "N";
            text += "\t" + root.Root + "\n";
            for (const TIndexedFolder& folder : root.Folders) {
                // Lower-case hex with no leading zeros, the form ParseHex reads back; 24 bytes
                // hold the most digits a 64-bit value can need.
                std::snprintf(time, sizeof(time), "%llx", folder.Time);
                text += "F\t";
                text += time;
                text += "\t" + folder.Path + "\n";
                folder.Pictures.ForEach([&text](std::string_view name) {
                    text += '\t';
                    text += name;
                    text += '\n';
                });
                ++folders;
                pictures += static_cast<size_t>(folder.Pictures.Count());
            }
        }
        text += "E\t" + std::to_string(roots.size()) + "\t" + std::to_string(folders) + "\t" +
                std::to_string(pictures) + "\n";
    } catch (const std::exception&) {
        return false;
    }
    if (!EnsureFileFolder(path)) return false;
    const std::wstring target = GbkToWide(path);
    const std::wstring temp = target + L".new";
    bool ok = false;
    {
        // CREATE_ALWAYS overwrites any ".new" left by an earlier save that failed; the enclosing
        // block closes the file before it is moved.
        ScopedFile file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (file) {
            ok = true;
            size_t done = 0;
            while (ok && done < text.size()) {
                DWORD written = 0;
                const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, 16u << 20));
                // Writes in chunks of at most 16 MiB; a failed or short write ends the loop and
                // the save fails.
                ok = ::WriteFile(file.Get(), text.data() + done, want, &written, nullptr) && written == want;
                done += written;
            }
        }
    }
    // With MOVEFILE_WRITE_THROUGH the move returns only once it is done on disk; on any failure
    // the temporary file is deleted and the target keeps its old content.
    if (ok && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp.c_str());
    return false;
}
