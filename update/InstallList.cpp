#include "update/InstallList.h"

#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "core/comm.h"
#include "core/md5.h"

#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view ContainerExt = ".xyz";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Equal to an upper-case ASCII word without regard to case.
bool SameWord(std::wstring_view text, std::wstring_view upper)
{
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i] >= L'a' && text[i] <= L'z' ? static_cast<wchar_t>(text[i] - L'a' + L'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

bool IsDeviceName(std::wstring_view name)
{
    // "NUL.txt" and "NUL .dll" open the device as well.
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"})
        if (SameWord(base, device)) return true;
    if (base.size() == 4 && (SameWord(base.substr(0, 3), L"COM") || SameWord(base.substr(0, 3), L"LPT"))) {
        const wchar_t n = base[3];
        // Windows also takes the superscript digits as port numbers.
        return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
    }
    return false;
}

bool IsPlainComponent(std::wstring_view part)
{
    if (part.empty() || part.size() > 255 || part == L"." || part == L"..") return false;
    for (wchar_t c : part)
        if (c < 0x20 || std::wstring_view(L":*?\"<>|").find(c) != std::wstring_view::npos) return false;
    // Windows drops trailing dots and blanks: "a.exe." would write "a.exe".
    if (part.back() == L'.' || part.back() == L' ') return false;
    return !IsDeviceName(part);
}

// The folder of a file path with its trailing separator. Cut in UTF-16: a
// GBK trail byte can be 0x5C, the backslash.
std::string FolderOf(const std::string& path)
{
    const std::wstring w = GbkToWide(path);
    const size_t cut = w.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string() : WideToGbk(w.substr(0, cut + 1));
}

std::wstring WithoutTrailingSeparators(std::wstring folder)
{
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

} // namespace

std::string UnpackFolder() { return TempFolder() + "\\~wall~\\"; }

bool IsInstallableName(const std::string& plain)
{
    const std::optional<std::wstring> wide = StrictGbkToWide(plain);
    if (!wide || wide->empty()) return false;
    std::wstring_view rest = *wide;
    // The work folder holds the record and the kept files of an update: no
    // download may write there.
    const std::wstring work = GbkToWide(UpdateWorkName);
    const std::wstring_view first = rest.substr(0, std::min(rest.find(L'\\'), rest.find(L'/')));
    if (::CompareStringOrdinal(first.data(), static_cast<int>(first.size()), work.c_str(),
                               static_cast<int>(work.size()), TRUE) == CSTR_EQUAL)
        return false;
    for (;;) {
        const size_t cut = std::min(rest.find(L'\\'), rest.find(L'/'));
        if (!IsPlainComponent(rest.substr(0, cut))) return false;
        if (cut == std::wstring_view::npos) return true;
        rest.remove_prefix(cut + 1);
    }
}

std::string PlainNameOf(const std::string& sourceFolder, const std::string& containerPath)
{
    if (containerPath.size() < ContainerExt.size() ||
        std::string_view(containerPath).substr(containerPath.size() - ContainerExt.size()) != ContainerExt)
        return {};
    const std::wstring folder = WithoutTrailingSeparators(GbkToWide(sourceFolder));
    const std::wstring path = GbkToWide(containerPath);
    if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        !IsSeparator(path[folder.size()]))
        return {};
    // The remainder keeps its leading separator; with the odd length it
    // gives, decoding ignores it.
    const std::wstring remainder = path.substr(folder.size());
    if (remainder.find_first_of(L"\\/", 1) != std::wstring::npos) return {};
    const std::string encoded = WideToGbk(remainder);
    const std::string plain = DecodeName(encoded.substr(0, encoded.size() - ContainerExt.size()));
    if (!IsInstallableName(plain)) {
        Trace("Update: refused name of " + containerPath);
        return {};
    }
    return plain;
}

TInstallList BuildInstallList(const std::string& sourceFolder, const std::string& targetFolder,
                              const std::string& unpackFolder)
{
    TextList found;
    ListFiles(sourceFolder, found, true);
    const std::string previousFolder = UpdateWorkFolder(targetFolder) + "old\\";
    TInstallList list;
    for (const std::string& container : found) {
        const std::string plain = PlainNameOf(sourceFolder, container);
        if (plain.empty()) continue;
        TInstallItem item;
        item.Name = plain;
        item.Unpacked = unpackFolder + plain;
        item.Target = targetFolder + plain;
        item.Previous = previousFolder + plain;
        // A file left by an earlier run must not stand in for a container
        // that no longer unpacks.
        ::DeleteFileW(GbkToWide(item.Unpacked).c_str());
        EnsureFileFolder(item.Unpacked);
        const std::string written = TMyZip().Unpack(container, FolderOf(item.Unpacked));
        // The container records the name of the file it holds. One that
        // holds another file than its own name says would put its bytes in
        // place of that file's unpacked copy: it counts as broken.
        if (!written.empty() && ::CompareStringOrdinal(GbkToWide(written).c_str(), -1,
                                                       GbkToWide(item.Unpacked).c_str(), -1, TRUE) != CSTR_EQUAL) {
            Trace("Update: " + container + " holds another file; refused");
            ::DeleteFileW(GbkToWide(written).c_str());
        }
        if (SameDigest(FileDigest(item.Unpacked), FileDigest(item.Target))) {
            ::DeleteFileW(GbkToWide(item.Unpacked).c_str());
            continue;
        }
        Trace("Update: changed " + plain);
        list.push_back(std::move(item));
    }
    return list;
}
