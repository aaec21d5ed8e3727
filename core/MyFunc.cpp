#include "core/MyFunc.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <shlobj.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

// Path work happens in UTF-16: in GBK the byte 0x5C ('\') can be the second
// half of a character, so a GBK path cannot be split or joined bytewise.

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring JoinPath(const std::wstring& dir, const std::wstring& name)
{
    if (dir.empty() || IsSeparator(dir.back())) return dir + name;
    return dir + L'\\' + name;
}

std::wstring FullPath(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (got == 0 || got >= n) return path;
    out.resize(got);
    return out;
}

// Full path without trailing separators ("C:\" becomes "C:"), for comparing.
std::wstring ComparablePath(const std::wstring& path)
{
    std::wstring full = FullPath(path);
    while (!full.empty() && IsSeparator(full.back())) full.pop_back();
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    return full;
}

bool SamePathText(const wchar_t* a, const wchar_t* b, size_t n)
{
    return ::CompareStringOrdinal(a, static_cast<int>(n), b, static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// True when inner is outer itself or a folder below it.
bool IsSameOrInside(const std::wstring& inner, const std::wstring& outer)
{
    const std::wstring in = ComparablePath(inner);
    const std::wstring out = ComparablePath(outer);
    if (in.size() < out.size() || !SamePathText(in.c_str(), out.c_str(), out.size())) return false;
    return in.size() == out.size() || in[out.size()] == L'\\';
}

bool IsFolder(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDots(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool EnsureFolderW(std::wstring w)
{
    while (w.size() > 3 && IsSeparator(w.back())) w.pop_back();
    if (w.empty()) return false;
    const DWORD attr = ::GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The shell creates the missing parents but wants a full path.
    const int rc = ::SHCreateDirectoryExW(nullptr, FullPath(w).c_str(), nullptr);
    if (rc == ERROR_SUCCESS) return true;
    return (rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS) && IsFolder(w);
}

void ListFilesW(const std::wstring& dir, TextList& list, bool recurse)
{
    WIN32_FIND_DATAW fd;
    ScopedFind find(::FindFirstFileW(JoinPath(dir, L"*.*").c_str(), &fd));
    if (!find) return;
    do {
        if (IsDots(fd.cFileName)) continue;
        const std::wstring full = JoinPath(dir, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (recurse) ListFilesW(full, list, true);
        } else if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM)) {
            list.push_back(WideToGbk(full));
        }
    } while (::FindNextFileW(find.Get(), &fd));
}

// Copies what is missing; true when every source file has its counterpart.
// Copies through a temporary name beside the target, so a copy that a full
// disk or a killed process cuts short never leaves a truncated file under
// the real name, where the next copy would keep it as copied. A file
// already at the target is kept and counts as copied.
bool CopyOneFile(const std::wstring& from, const std::wstring& to)
{
    if (IsFile(to)) return true;
    const std::wstring temp = to + L".copying";
    if (::CopyFileW(from.c_str(), temp.c_str(), FALSE) &&
        ::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp.c_str());
    return IsFile(to);
}

bool CopyTree(const std::wstring& source, const std::wstring& target)
{
    if (!EnsureFolderW(target)) return false;
    WIN32_FIND_DATAW fd;
    ScopedFind find(::FindFirstFileW(JoinPath(source, L"*.*").c_str(), &fd));
    if (!find) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        if (IsDots(fd.cFileName)) continue;
        const std::wstring from = JoinPath(source, fd.cFileName);
        const std::wstring to = JoinPath(target, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CopyTree(from, to)) ok = false;
        } else if (!CopyOneFile(from, to)) {
            ok = false;
        }
    } while (::FindNextFileW(find.Get(), &fd));
    // Stopping early on a read error would leave files uncounted.
    return ok && ::GetLastError() == ERROR_NO_MORE_FILES;
}

void RemoveTree(const std::wstring& dir)
{
    WIN32_FIND_DATAW fd;
    ScopedFind find(::FindFirstFileW(JoinPath(dir, L"*.*").c_str(), &fd));
    if (find) {
        do {
            if (IsDots(fd.cFileName)) continue;
            const std::wstring full = JoinPath(dir, fd.cFileName);
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW(full.c_str());
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                ::RemoveDirectoryW(full.c_str());   // a linked folder: drop the link, keep what it points to
            else
                RemoveTree(full);
        } while (::FindNextFileW(find.Get(), &fd));
    }
    find.Reset();
    ::RemoveDirectoryW(dir.c_str());
}

} // namespace

bool ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    ScopedFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(f.Get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > bytes.max_size() / 2)
        return false;
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < data.size()) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 24));
        DWORD got = 0;
        if (!::ReadFile(f.Get(), data.data() + done, want, &got, nullptr)) return false;
        if (got == 0) break;   // the file shrank meanwhile
        done += got;
    }
    data.resize(done);
    bytes.swap(data);
    return true;
}

void ListFiles(const std::string& folder, TextList& list, bool recurse)
{
    if (folder.empty()) return;
    ListFilesW(GbkToWide(folder), list, recurse);
}

bool LoadLines(TextList& list, const std::string& path)
{
    std::string bytes;
    if (path.empty() || !ReadFileBytes(GbkToWide(path), bytes)) return false;
    // Neither CR nor LF can be the second byte of a GBK character.
    TextList lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
        start = end + 1;
    }
    list.swap(lines);
    return true;
}

bool EnsureFolder(const std::string& folder)
{
    return EnsureFolderW(GbkToWide(folder));
}

bool EnsureFileFolder(const std::string& filePath)
{
    const std::wstring w = GbkToWide(filePath);
    const size_t cut = w.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return true;   // no folder part: nothing to create
    return EnsureFolderW(w.substr(0, cut + 1));
}

std::wstring OwnModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string TempFolder()
{
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    std::wstring w(buf, n);
    while (!w.empty() && w.back() == L'\\') w.pop_back();
    return WideToGbk(w);
}

std::string TempFileName(const std::string& prefix)
{
    wchar_t dir[MAX_PATH + 1];
    if (!::GetTempPathW(MAX_PATH + 1, dir)) return {};
    wchar_t name[MAX_PATH];
    if (!::GetTempFileNameW(dir, GbkToWide(prefix).c_str(), 0, name)) return {};
    return WideToGbk(name);
}

bool CopyFolder(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty()) return false;
    const std::wstring from = GbkToWide(source);
    const std::wstring to = GbkToWide(target);
    if (!IsFolder(from)) return false;
    // Copying a folder into itself would never end, and a move would then
    // delete the very files it just "copied".
    if (IsSameOrInside(to, from)) return false;
    return CopyTree(from, to);
}

bool RemoveFolder(const std::string& folder)
{
    if (folder.empty()) return false;
    std::wstring w = GbkToWide(folder);
    while (w.size() > 3 && IsSeparator(w.back())) w.pop_back();
    if (!IsFolder(w)) return false;
    RemoveTree(w);
    return ::GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool MoveFolder(const std::string& source, const std::string& target)
{
    return CopyFolder(source, target) && RemoveFolder(source);
}

std::string ShortenText(const std::string& text, int limit, const std::string& suffix)
{
    const size_t cap = limit > 0 ? static_cast<size_t>(limit) : 0;
    if (text.size() <= cap) return text;
    // A suffix longer than the limit cannot follow anything: cut the suffix.
    const bool suffixFits = suffix.size() <= cap;
    const std::string& source = suffixFits ? text : suffix;
    const size_t room = suffixFits ? cap - suffix.size() : cap;
    size_t pos = 0;
    while (pos < room && pos < source.size()) {
        if (::IsDBCSLeadByteEx(GbkCodePage, static_cast<BYTE>(source[pos]))) {
            if (pos + 1 >= room) break;   // its second byte would not fit
            pos += 2;
        } else {
            ++pos;
        }
    }
    std::string out = source.substr(0, pos);
    if (suffixFits) out += suffix;
    return out;
}

std::string URLEscape(const std::string& address)
{
    // The path starts at the first '/' after "scheme://host"; without a
    // scheme the whole address is a path. The query stays as it is.
    size_t start = 0;
    const size_t scheme = address.find("://");
    if (scheme != std::string::npos && scheme > 0 &&
        address.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == scheme) {
        start = address.find('/', scheme + 3);
        if (start == std::string::npos) return address;
    }
    // '?' is never the second byte of a GBK character.
    size_t end = address.find('?', start);
    if (end == std::string::npos) end = address.size();

    static const char hex[] = "0123456789ABCDEF";
    std::string out = address.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c <= ' ' || c > 127 || c == '#' || c == '%' || c == '*' || c == '+' || c == '<' || c == '>') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out.append(address, end, std::string::npos);
    return out;
}

bool IsWebAddress(const std::string& address)
{
    auto startsNoCase = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (address.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
        return true;
    };
    const size_t rest = startsNoCase("http://") ? 7 : startsNoCase("https://") ? 8 : 0;
    if (rest == 0 || address.size() == rest || address[rest] == '/' || address[rest] == '\\') return false;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

std::string WebLinkToOpen(const std::string& address)
{
    if (IsWebAddress(address)) return address;
    // The host: labels of ASCII letters, digits and '-', at least two of
    // them, up to the path, query, fragment or port. Anything before a
    // ':' that is not such a host followed by digits is a scheme, a drive
    // or garbage, and is refused.
    const size_t end = address.find_first_of("/?#:");
    const std::string host = address.substr(0, end);
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.' || host.back() == '-' ||
        host.find('.') == std::string::npos || host.find("..") != std::string::npos)
        return {};
    for (char c : host) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && c != '.' && c != '-') return {};
    }
    if (end != std::string::npos && address[end] == ':') {
        const size_t portEnd = address.find_first_of("/?#", end + 1);
        const std::string port = address.substr(end + 1, portEnd == std::string::npos ? portEnd : portEnd - end - 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return {};
    }
    const std::string web = "http://" + address;
    return IsWebAddress(web) ? web : std::string();
}

int DownloadTimeout(long long contentLength)
{
    // 20000 + len/2 with banker's rounding: an odd length lands on .5. An
    // unknown (negative) length gets the base; the sum must fit an int.
    if (contentLength <= 0) return 20000;
    long long half = contentLength / 2;
    if ((contentLength & 1) && (half & 1)) ++half;
    return static_cast<int>(std::min<long long>(20000 + half, INT_MAX));
}

bool IsJpegFile(const std::string& path)
{
    ScopedFile f(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    unsigned char head[2] = {};
    DWORD got = 0;
    return ::ReadFile(f.Get(), head, 2, &got, nullptr) && got == 2 && head[0] == 0xFF && head[1] == 0xD8;
}

SIZE FitSize(int width, int height, int boxWidth, int boxHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return SIZE{0, 0};
    const long long w = width, h = height, bw = boxWidth, bh = boxHeight;
    if (static_cast<double>(h) / bh >= static_cast<double>(w) / bw)
        return SIZE{static_cast<LONG>(bh * w / h), static_cast<LONG>(bh)};
    return SIZE{static_cast<LONG>(bw), static_cast<LONG>(bw * h / w)};
}
