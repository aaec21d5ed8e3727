#include "catalog/FileIndex.h"

#include "catalog/CatalogPaths.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* Section = L"WallParas";

std::wstring IniPath() { return GbkToWide(ReceiveFile(FileIndexName)); }

std::wstring ReadValue(const wchar_t* key)
{
    // The value is a folder path at most; the loop only guards a longer one.
    std::vector<wchar_t> buf(1024);
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(Section, key, L"", buf.data(), static_cast<DWORD>(buf.size()),
                                                   IniPath().c_str());
        if (n + 1 < buf.size() || buf.size() >= 32768) return std::wstring(buf.data(), n);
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
        if (!in || !::GetFileSizeEx(in.Get(), &size) || size.QuadPart > 1024 * 1024) return false;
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

void WriteValues(const TValues& values)
{
    EnsureUnicodeFile();
    const std::wstring ini = IniPath();
    const std::wstring folder = ini.substr(0, ini.find_last_of(L'\\') + 1);
    wchar_t temp[MAX_PATH];
    if (!::GetTempFileNameW(folder.c_str(), L"ini", 0, temp)) return;
    bool ok = ::CopyFileW(ini.c_str(), temp, FALSE) != FALSE;
    for (const auto& [key, value] : values)
        ok = ok && ::WritePrivateProfileStringW(Section, key.c_str(), value.c_str(), temp);
    for (const auto& [key, value] : values) ok = ok && WrittenWhole(temp, key.c_str(), value);
    if (ok && ::MoveFileExW(temp, ini.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    ::DeleteFileW(temp);
}

void WriteValue(const wchar_t* key, const std::wstring& value) { WriteValues({{key, value}}); }

void AddShuffle(TValues& values, const TShuffleRecord& record)
{
    values.emplace_back(L"ShuffleList", GbkToWide(record.List));
    values.emplace_back(L"ShuffleRound", GbkToWide(record.Round));
    values.emplace_back(L"ShufflePrevious", GbkToWide(record.Previous));
    values.emplace_back(L"ShufflePosition", GbkToWide(record.Position));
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
    record.List = WideToGbk(ReadValue(L"ShuffleList"));
    record.Round = WideToGbk(ReadValue(L"ShuffleRound"));
    record.Previous = WideToGbk(ReadValue(L"ShufflePrevious"));
    record.Position = WideToGbk(ReadValue(L"ShufflePosition"));
    return record;
}

void WriteShuffleRecord(const TShuffleRecord& record)
{
    TValues values;
    AddShuffle(values, record);
    WriteValues(values);
}

void WriteRotationStep(int index, const std::vector<int>& monitorIndexes, const TShuffleRecord* shuffle)
{
    TValues values{{L"FileIndex", std::to_wstring(index)}};
    for (size_t m = 0; m < monitorIndexes.size(); ++m)
        values.emplace_back(L"FileIndex" + std::to_wstring(m + 2), std::to_wstring(monitorIndexes[m]));
    if (shuffle) AddShuffle(values, *shuffle);
    WriteValues(values);
}
