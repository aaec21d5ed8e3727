#include "catalog/FileIndex.h"

#include "catalog/CatalogPaths.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* Section = L"WallParas";

std::wstring IniPath() { return GbkToWide(ReceiveFile(FileIndexName)); }

// Bounds what is read of the values file and of a shuffled order, so a
// damaged or hostile file costs memory within reason; a list of a million
// pictures stays well inside.
constexpr size_t MostChars = 16u << 20;

std::wstring ReadValue(const wchar_t* key)
{
    // The values are small; an order an older version kept here is not.
    std::vector<wchar_t> buf(1024);
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(Section, key, L"", buf.data(), static_cast<DWORD>(buf.size()),
                                                   IniPath().c_str());
        if (n + 1 < buf.size() || buf.size() >= MostChars) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
}

// GetPrivateProfileInt cannot read negative numbers, and -1 is the usual
// value of every integer here.
int ReadInt(const wchar_t* key, int def)
{
    const std::wstring text = ReadValue(key);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    if (i >= text.size()) return def;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return def;
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1) return def;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return def;
    return static_cast<int>(value);
}

// A new file starts with the UTF-16 byte-order mark, so the profile
// functions keep every value in UTF-16: a Chinese folder name survives
// whatever the system's ANSI code page is. A file an older version wrote
// stays as it is.
void EnsureUnicodeFile()
{
    const std::string path = ReceiveFile(FileIndexName);
    EnsureFileFolder(path);
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;   // it exists already (or cannot be made; the write then fails too)
    const unsigned char bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    ::WriteFile(file.Get(), bom, sizeof(bom), &written, nullptr);
}

// True when the written file holds the line "key=value" and ends with a
// whole line: the profile writer does not report every failed write, and a
// file cut short by a full disk must not replace a good one.
bool WrittenWhole(const wchar_t* file, const wchar_t* key, const std::wstring& value)
{
    std::string bytes;
    {
        ScopedFile in(::CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size;
        if (!in || !::GetFileSizeEx(in.Get(), &size) || size.QuadPart > static_cast<LONGLONG>(MostChars * 2))
            return false;
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (!bytes.empty() && (!::ReadFile(in.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                               got != bytes.size()))
            return false;
    }
    const bool wide =
        bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE;
    // A file an older version wrote keeps the ANSI code page.
    const std::wstring text = wide ? std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                                                  (bytes.size() - 2) / sizeof(wchar_t))
                                   : GbkToWide(bytes);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, L"\r\n") != 0) return false;
    // Profile writers and readers differ on the blanks around a value.
    const auto trim = [](const std::wstring& v) {
        const size_t first = v.find_first_not_of(L" \t");
        return first == std::wstring::npos ? std::wstring() : v.substr(first, v.find_last_not_of(L" \t") - first + 1);
    };
    const std::wstring prefix = std::wstring(key) + L"=";
    for (size_t at = 0; at < text.size();) {
        const size_t next = text.find(L"\r\n", at);
        const std::wstring line = text.substr(at, next - at);
        if (line.compare(0, prefix.size(), prefix) == 0 && trim(line.substr(prefix.size())) == trim(value)) return true;
        at = next + 2;
    }
    return false;
}

// The profile writer rewrites the whole file in place: a full disk or a
// process killed half-way would leave it truncated, with every value in it
// lost. So the change goes into a copy beside it (a new name each time, so
// no profile cache ever holds it), which then replaces the file in one step;
// on any failure the file stays as it was.
// Several values go in with one replacement, so they never disagree.
using TValues = std::vector<std::pair<std::wstring, std::wstring>>;

// The keys under which versions before the order had a file of its own
// kept it; the next write that stores an order drops them.
const wchar_t* const OldShuffleKeys[] = {L"ShuffleList", L"ShuffleRound", L"ShufflePrevious", L"ShufflePosition"};

bool WriteValues(const TValues& values, bool dropOldShuffle = false)
{
    EnsureUnicodeFile();
    const std::wstring ini = IniPath();
    const std::wstring folder = ini.substr(0, ini.find_last_of(L'\\') + 1);
    wchar_t temp[MAX_PATH];
    if (!::GetTempFileNameW(folder.c_str(), L"ini", 0, temp)) return false;
    bool ok = ::CopyFileW(ini.c_str(), temp, FALSE) != FALSE;
    // A key that stays behind is harmless: the stamp wins over it.
    if (ok && dropOldShuffle)
        for (const wchar_t* key : OldShuffleKeys) ::WritePrivateProfileStringW(Section, key, nullptr, temp);
    for (const auto& [key, value] : values)
        ok = ok && ::WritePrivateProfileStringW(Section, key.c_str(), value.c_str(), temp);
    for (const auto& [key, value] : values) ok = ok && WrittenWhole(temp, key.c_str(), value);
    if (ok && ::MoveFileExW(temp, ini.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    ::DeleteFileW(temp);
    return false;
}

void WriteValue(const wchar_t* key, const std::wstring& value) { WriteValues({{key, value}}); }

// ---- The shuffled order ------------------------------------------------------
//
// The order grows with the list (about six characters a picture), so it
// lives in a file of its own and the values file stays small. Two such
// files take turns: an order is written whole into the one not in use, and
// the values file then names it ("ShuffleStamp", a counter whose parity
// picks the file) in the same replacement that stores the step's
// positions. A crash before that replacement leaves the previous step's
// positions and order, both intact. The order is not flushed on its own (a
// step stays one flushed write): after a power cut that lost it, the file
// named reads as damaged (its stamp and lines are checked) and the next
// round begins, which is all such an order is worth.

constexpr const wchar_t* StampKey = L"ShuffleStamp";

std::string OrderPath(unsigned long long stamp)
{
    return ReceiveFile(stamp % 2 == 0 ? ShuffleOrderNames[0] : ShuffleOrderNames[1]);
}

// The stamp the values file names; false when it names none.
bool ReadStamp(unsigned long long& stamp)
{
    const std::wstring text = ReadValue(StampKey);
    if (text.empty() || text.size() > 19) return false;
    stamp = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        stamp = stamp * 10 + static_cast<unsigned>(c - L'0');
    }
    return true;
}

std::string OrderText(const TShuffleRecord& record, unsigned long long stamp)
{
    const std::string stampText = std::to_string(stamp);
    const std::pair<const char*, const std::string*> lines[] = {{"Stamp=", &stampText},
                                                                {"List=", &record.List},
                                                                {"Round=", &record.Round},
                                                                {"Previous=", &record.Previous},
                                                                {"Position=", &record.Position}};
    std::string text;
    for (const auto& [name, value] : lines) {
        text += name;
        text += *value;
        text += "\r\n";
    }
    return text;
}

// The record of an order file written for stamp; false for a file that is
// missing, cut short, too large or written for another stamp.
bool ReadOrder(unsigned long long stamp, TShuffleRecord& record)
{
    std::string bytes;
    {
        ScopedFile in(::CreateFileW(GbkToWide(OrderPath(stamp)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size;
        if (!in || !::GetFileSizeEx(in.Get(), &size) || size.QuadPart > static_cast<LONGLONG>(MostChars)) return false;
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (!bytes.empty() && (!::ReadFile(in.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                               got != bytes.size()))
            return false;
    }
    TShuffleRecord read;
    std::string stampText;
    const std::pair<const char*, std::string*> fields[] = {{"Stamp=", &stampText},      {"List=", &read.List},
                                                           {"Round=", &read.Round},     {"Previous=", &read.Previous},
                                                           {"Position=", &read.Position}};
    size_t at = 0;
    for (const auto& [name, value] : fields) {
        const size_t end = bytes.find("\r\n", at);
        const size_t length = std::strlen(name);
        if (end == std::string::npos || bytes.compare(at, length, name) != 0) return false;
        value->assign(bytes, at + length, end - at - length);
        at = end + 2;
    }
    if (at != bytes.size() || stampText != std::to_string(stamp)) return false;
    record = std::move(read);
    return true;
}

// Writes the order for the next stamp into the file not in use; the stamp
// to name it by, or false.
bool WriteOrder(const TShuffleRecord& record, unsigned long long& stamp)
{
    unsigned long long current = 0;
    stamp = ReadStamp(current) ? current + 1 : 1;
    const std::string path = OrderPath(stamp);
    EnsureFileFolder(path);
    const std::string text = OrderText(record, stamp);
    const std::wstring wide = GbkToWide(path);
    bool ok = false;
    {
        ScopedFile out(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
        DWORD written = 0;
        ok = out && ::WriteFile(out.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
             written == text.size();
    }
    if (!ok) ::DeleteFileW(wide.c_str());
    return ok;
}

// The step's values with the order they go with, in one replacement.
void WriteWithOrder(TValues values, const TShuffleRecord& record)
{
    unsigned long long stamp = 0;
    if (!WriteOrder(record, stamp)) {
        // The order is lost for this step only; the positions still count.
        WriteValues(values);
        return;
    }
    values.emplace_back(StampKey, std::to_wstring(stamp));
    WriteValues(values, true);
}

} // namespace

int ReadFileIndex() { return ReadInt(L"FileIndex", -1); }

void WriteFileIndex(int index) { WriteValue(L"FileIndex", std::to_wstring(index)); }

int ReadMonitorFileIndex(int monitor)
{
    return ReadInt((L"FileIndex" + std::to_wstring(monitor)).c_str(), -1);
}


std::string ReadDownloadDir() { return WideToGbk(ReadValue(L"DownloadDir")); }

void WriteDownloadDir(const std::string& folder) { WriteValue(L"DownloadDir", GbkToWide(folder)); }

TBarPosition ReadBarPosition()
{
    TBarPosition position;
    position.X = ReadInt(L"X", -1);
    position.Y = ReadInt(L"Y", -1);
    return position;
}

void WriteBarPosition(int x, int y) { WriteValues({{L"X", std::to_wstring(x)}, {L"Y", std::to_wstring(y)}}); }

TShuffleRecord ReadShuffleRecord()
{
    TShuffleRecord record;
    unsigned long long stamp = 0;
    if (ReadStamp(stamp)) {
        ReadOrder(stamp, record);
        return record;
    }
    // Kept by an older version in the values file itself.
    record.List = WideToGbk(ReadValue(OldShuffleKeys[0]));
    record.Round = WideToGbk(ReadValue(OldShuffleKeys[1]));
    record.Previous = WideToGbk(ReadValue(OldShuffleKeys[2]));
    record.Position = WideToGbk(ReadValue(OldShuffleKeys[3]));
    return record;
}

void WriteShuffleRecord(const TShuffleRecord& record) { WriteWithOrder({}, record); }

void WriteRotationStep(int index, const std::vector<int>& monitorIndexes, const TShuffleRecord* shuffle)
{
    TValues values{{L"FileIndex", std::to_wstring(index)}};
    for (size_t m = 0; m < monitorIndexes.size(); ++m)
        values.emplace_back(L"FileIndex" + std::to_wstring(m + 2), std::to_wstring(monitorIndexes[m]));
    if (shuffle) WriteWithOrder(std::move(values), *shuffle);
    else WriteValues(values);
}
