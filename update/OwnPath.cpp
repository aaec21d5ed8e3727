/*
 * Finds this updater's own folder and file from its running module path, and compares other paths
 * with them. Both sides of a comparison are first brought to one full, long form with backslashes,
 * then matched by ordinal comparison without regard to case.
 */
#include "update/OwnPath.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"

#include <windows.h>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The full, long form of a path without trailing separators: "a\b\..\c",
// 8.3 names and "/" name the same file as its plain form.
std::wstring Normalized(const std::wstring& path)
{
    if (path.empty()) return {};
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs, terminator
    // included, so one retry with that size suffices.
    if (n >= full.size()) {
        full.resize(n + 1);
        n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    std::wstring longer(full.size() + MAX_PATH, L'\0');
    const DWORD m = ::GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    // GetLongPathNameW fails for a path that does not exist; the full form is then kept as it is.
    if (m > 0 && m < longer.size()) full.assign(longer.c_str(), m);
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    while (full.size() > 3 && IsSeparator(full.back())) full.pop_back();
    return full;
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    const std::wstring x = Normalized(a), y = Normalized(b);
    // A path that cannot be normalized matches nothing, not even another that failed.
    return !x.empty() && ::CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

std::wstring OwnFolderWide()
{
    const std::wstring self = OwnModulePath();
    const size_t cut = self.find_last_of(L"\\/");
    // Cut after the separator, so the folder keeps its trailing separator.
    return cut == std::wstring::npos ? std::wstring() : self.substr(0, cut + 1);
}

} // namespace

std::string OwnFolder() { return WideToGbk(OwnFolderWide()); }

bool IsOwnFolder(const std::string& folder) { return SamePath(GbkToWide(folder), OwnFolderWide()); }

bool IsOwnImage(const std::string& path) { return SamePath(GbkToWide(path), OwnModulePath()); }
