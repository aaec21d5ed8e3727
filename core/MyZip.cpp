#include "core/MyZip.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr size_t IoChunk = 64 * 1024;
constexpr const char* HeaderSection = "file1";

// ---- paths ---------------------------------------------------------------
// Split in UTF-16: a GBK trail byte can be 0x5C, the backslash.

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folder part with its trailing separator (may be empty) and the name.
void SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name)
{
    const size_t cut = path.find_last_of(L"\\/:");
    folder = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    name = cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool IsDeviceName(std::wstring base)
{
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* d : devices)
        if (base == d) return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t n = base[3];
        // Windows also takes the superscript digits as port numbers.
        return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
    }
    return false;
}

// A name that opens a file in the folder it is put in and nowhere else: no
// folders, no drive, no stream, no device, no "." or "..".
bool IsPlainFileName(const std::wstring& name)
{
    if (name.empty() || name.size() > 255) return false;
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) return false;
    // Windows drops trailing dots and blanks: "a.txt." would write "a.txt".
    if (name.back() == L'.' || name.back() == L' ') return false;
    // "NUL.txt" is the device as well.
    return !IsDeviceName(name.substr(0, name.find(L'.')));
}

// ---- files ---------------------------------------------------------------

// Deletes a temporary file on scope exit unless it was moved into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::wstring path) : path_(std::move(path)) {}
    ~TempFileGuard() { if (!path_.empty()) ::DeleteFileW(path_.c_str()); }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    const std::wstring& Path() const { return path_; }
    void Keep() { path_.clear(); }
private:
    std::wstring path_;
};

// A new uniquely named file in the folder (empty: the current folder), on
// the same volume as the final file so moving it into place is a rename.
std::wstring CreateTempBeside(const std::wstring& folder)
{
    wchar_t name[MAX_PATH];
    if (!::GetTempFileNameW(folder.empty() ? L"." : folder.c_str(), L"xmz", 0, name)) return {};
    return name;
}

bool WriteAll(HANDLE file, const char* data, size_t size)
{
    while (size > 0) {
        const DWORD part = static_cast<DWORD>(std::min(size, IoChunk * 16));
        DWORD written = 0;
        if (!::WriteFile(file, data, part, &written, nullptr) || written != part) return false;
        data += part;
        size -= part;
    }
    return true;
}

bool ReadAll(HANDLE file, char* data, size_t size)
{
    while (size > 0) {
        const DWORD part = static_cast<DWORD>(std::min(size, IoChunk * 16));
        DWORD got = 0;
        if (!::ReadFile(file, data, part, &got, nullptr) || got == 0) return false;
        data += got;
        size -= got;
    }
    return true;
}

// The last-write time as a packed DOS date (high word) and time (low word)
// in local time; -1 when the time has no DOS form (before 1980).
int32_t DosDateOf(HANDLE file)
{
    FILETIME utc, local;
    WORD date = 0, time = 0;
    if (!::GetFileTime(file, nullptr, nullptr, &utc) || !::FileTimeToLocalFileTime(&utc, &local) ||
        !::FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

// Sets the last-write time from a packed DOS date; an impossible date
// (0 when the header had none) leaves the file's own time.
void SetDosDate(HANDLE file, int32_t dosDate)
{
    const auto value = static_cast<uint32_t>(dosDate);
    const WORD date = static_cast<WORD>(value >> 16), time = static_cast<WORD>(value & 0xFFFF);
    const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
    const unsigned hour = time >> 11, minute = (time >> 5) & 0x3F, halfSeconds = time & 0x1F;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || halfSeconds > 29) return;
    FILETIME local, utc;
    if (::DosDateTimeToFileTime(date, time, &local) && ::LocalFileTimeToFileTime(&local, &utc))
        ::SetFileTime(file, nullptr, nullptr, &utc);
}

// ---- zlib ----------------------------------------------------------------

bool DeflateTo(HANDLE out, const std::string& data)
{
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    struct End { z_stream* z; ~End() { deflateEnd(z); } } end{&zs};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    // Large output blocks: fewer writes for a large container.
    std::vector<char> buf(IoChunk * 16);
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        rc = deflate(&zs, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END) return false;
        if (!WriteAll(out, buf.data(), buf.size() - zs.avail_out)) return false;
    } while (rc != Z_STREAM_END);
    return true;
}

// Inflates one whole zlib stream; false for a broken or cut stream, a wrong
// checksum, or a payload larger than the limit.
bool InflateFrom(HANDLE in, size_t sizeHint, size_t limit, std::string& payload)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    struct End { z_stream* z; ~End() { inflateEnd(z); } } end{&zs};
    std::vector<char> chunk(IoChunk);
    payload.assign(std::clamp(sizeHint, IoChunk, std::max(IoChunk, std::min(limit, size_t{16} * 1024 * 1024))),
                   '\0');
    size_t used = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            DWORD got = 0;
            if (!::ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0)
                return false;
            zs.next_in = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_in = got;
        }
        if (used == payload.size()) {
            // One byte beyond the limit is enough to know it is too much.
            if (payload.size() > limit) return false;
            payload.resize(std::min(payload.size() * 2, limit + 1));
        }
        zs.next_out = reinterpret_cast<Bytef*>(payload.data() + used);
        zs.avail_out = static_cast<uInt>(payload.size() - used);
        rc = inflate(&zs, Z_NO_FLUSH);
        used = payload.size() - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END) return false;
    }
    if (used > limit) return false;
    payload.resize(used);
    return true;
}

// ---- header --------------------------------------------------------------

std::string_view Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Looks an entry up as the Windows profile reader does: section and key
// without regard to case, in any order, the value after the first "=" with
// blanks and enclosing quotes removed; other sections and entries ignored.
std::optional<std::string> ProfileValue(std::string_view text, std::string_view section, std::string_view key)
{
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            inSection = SameNoCase(Trim(line.substr(1, close == std::string_view::npos ? close : close - 1)),
                                   section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos || !SameNoCase(Trim(line.substr(0, eq)), key)) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// A missing entry or one that is not a whole decimal number reads 0. A
// number too large for 32 bits comes back as it is (up to about 2^40), so a
// size beyond the payload is refused instead of being taken as 0.
int64_t ProfileNumber(std::string_view text, std::string_view section, std::string_view key)
{
    const std::optional<std::string> value = ProfileValue(text, section, key);
    if (!value || value->empty()) return 0;
    std::string_view digits = *value;
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = std::min<int64_t>(n * 10 + (c - '0'), int64_t{1} << 40);
    }
    return negative ? -n : n;
}

// The profile text exactly as the Windows profile writer lays out a new file.
std::string BuildHeader(const std::string& fileName, int32_t fileSize, int32_t fileDate)
{
    std::string header;
    header += "[file1]\r\n";
    header += "FileName=" + fileName + "\r\n";
    header += "Password=kivorpet\r\n";   // never checked; kept for the readers already deployed
    header += "FileSize=" + std::to_string(fileSize) + "\r\n";
    header += "FileDate=" + std::to_string(fileDate) + "\r\n";
    return header;
}

void AppendLength(std::string& payload, uint32_t length)
{
    for (int i = 0; i < 4; ++i) payload += static_cast<char>((length >> (8 * i)) & 0xFF);
}

uint32_t ReadLength(const std::string& payload, size_t at)
{
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(payload[at + i]);
    return length;
}

// ---- the two operations --------------------------------------------------

bool PackFile(const std::string& source, const std::string& container)
{
    const std::wstring sourceW = GbkToWide(source), containerW = GbkToWide(container);
    std::wstring sourceFolder, sourceName, folder, containerName;
    SplitPath(sourceW, sourceFolder, sourceName);
    SplitPath(containerW, folder, containerName);
    if (sourceName.empty() || containerName.empty()) return false;
    if (!folder.empty() && !EnsureFolder(WideToGbk(folder))) return false;

    std::string payload;
    int32_t fileDate = 0;
    {
        // Nobody may write (or read) the source while its bytes are taken.
        ScopedFile in(::CreateFileW(sourceW.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        LARGE_INTEGER size;
        if (!in || !::GetFileSizeEx(in.Get(), &size)) return false;
        // A payload the reading side refuses is not written at all.
        if (static_cast<unsigned long long>(size.QuadPart) > TMyZip::MaxPayload - 4096) return false;
        const auto fileSize = static_cast<size_t>(size.QuadPart);
        // Room for the header too, so appending it copies nothing.
        payload.reserve(fileSize + 4096);
        payload.resize(fileSize);
        if (!ReadAll(in.Get(), payload.data(), fileSize)) return false;
        fileDate = DosDateOf(in.Get());
    }
    const std::string header = BuildHeader(WideToGbk(sourceName), static_cast<int32_t>(payload.size()), fileDate);
    payload += header;
    AppendLength(payload, static_cast<uint32_t>(header.size()));

    TempFileGuard temp(CreateTempBeside(folder));
    if (temp.Path().empty()) return false;
    {
        ScopedFile out(::CreateFileW(temp.Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out || !DeflateTo(out.Get(), payload) || !::FlushFileBuffers(out.Get())) return false;
    }
    if (!::MoveFileExW(temp.Path().c_str(), containerW.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    temp.Keep();
    return true;
}

// A container's file as recorded: its bytes are the payload's first Size.
struct TContained {
    std::string Payload;
    size_t Size = 0;
    int32_t Date = 0;
    std::string Name;
    std::wstring WideName;
};

// Reads and checks a container. Containers come from the server, so the
// recorded name must be a plain file name (no folders, drives, streams or
// device names) and every length must fit the payload.
bool ReadContainer(const std::string& container, size_t maxPayload, TContained& file)
{
    std::string& payload = file.Payload;
    {
        ScopedFile in(::CreateFileW(GbkToWide(container).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        LARGE_INTEGER size;
        // A guide file's path comes from outside: a device or a pipe would
        // be read for as long as it keeps sending, or wait for ever.
        if (!in || ::GetFileType(in.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(in.Get(), &size)) return false;
        const auto hint = static_cast<size_t>(std::min<long long>(size.QuadPart, 4 * 1024 * 1024)) * 4;
        if (!InflateFrom(in.Get(), hint, std::min(maxPayload, TMyZip::MaxPayload), payload)) return false;
    }

    // payload = bytes (S) + header (H) + H as 4 bytes; every length must fit.
    if (payload.size() < 4) return false;
    const size_t beforeLength = payload.size() - 4;
    const uint32_t headerLength = ReadLength(payload, beforeLength);
    if (headerLength > beforeLength) return false;
    const size_t dataEnd = beforeLength - headerLength;
    const std::string_view header(payload.data() + dataEnd, headerLength);
    const int64_t fileSize = ProfileNumber(header, HeaderSection, "filesize");
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) > dataEnd) return false;
    const int64_t dateNumber = ProfileNumber(header, HeaderSection, "filedate");
    file.Date = dateNumber >= INT32_MIN && dateNumber <= INT32_MAX ? static_cast<int32_t>(dateNumber) : 0;
    file.Name = ProfileValue(header, HeaderSection, "filename").value_or(std::string());
    const std::optional<std::wstring> nameW = StrictGbkToWide(file.Name);
    if (!nameW || !IsPlainFileName(*nameW)) return false;
    file.WideName = *nameW;
    file.Size = static_cast<size_t>(fileSize);
    return true;
}

std::string UnpackFile(const std::string& container, const std::string& targetFolder, size_t maxPayload)
{
    TContained file;
    if (!ReadContainer(container, maxPayload, file)) return {};

    std::wstring folderW = GbkToWide(targetFolder);
    if (folderW.empty()) return {};
    std::string result = targetFolder;
    if (!IsSeparator(folderW.back())) {
        folderW += L'\\';
        result += '\\';
    }
    result += file.Name;
    const std::wstring outW = folderW + file.WideName;
    if (!EnsureFolder(targetFolder)) return {};

    TempFileGuard temp(CreateTempBeside(folderW));
    if (temp.Path().empty()) return {};
    {
        ScopedFile out(::CreateFileW(temp.Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out || !WriteAll(out.Get(), file.Payload.data(), file.Size) || !::FlushFileBuffers(out.Get()))
            return {};
        SetDosDate(out.Get(), file.Date);
    }
    if (::lstrcmpiW(temp.Path().c_str(), outW.c_str()) != 0 &&
        !::MoveFileExW(temp.Path().c_str(), outW.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    temp.Keep();
    return result;
}

} // namespace

bool TMyZip::Pack(const std::string& source, const std::string& container)
{
    try {
        return PackFile(source, container);
    } catch (const std::exception&) {   // out of memory: a failed pack like any other
        return false;
    }
}

bool TMyZip::Read(const std::string& container, std::string& bytes, size_t maxPayload)
{
    try {
        TContained file;
        if (!ReadContainer(container, maxPayload, file)) return false;
        file.Payload.resize(file.Size);
        bytes.swap(file.Payload);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string TMyZip::Unpack(const std::string& container, const std::string& targetFolder, size_t maxPayload)
{
    try {
        return UnpackFile(container, targetFolder, maxPayload);
    } catch (const std::exception&) {
        return {};
    }
}
