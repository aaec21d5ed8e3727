/*
 * Settles the process-wide settings once at start-up and offers small services built on them.
 * InitEnvironment reads the deployment key under HKEY_LOCAL_MACHINE for the debug switch and a
 * server root, chooses the server address, derives the files address and the data folders from the
 * common application-data folder, creates the receive folder and reads this program's file
 * version. strServerURL, FilesURL, ReceiveDir, DownloadDir and strFileVersion stay empty until it
 * has run. Every text kept here is GBK, and each Windows call converts it to wide text and back.
 */
#include "core/comm.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <shlobj.h>
#include <wininet.h>
#include <cwctype>
#include <vector>

std::string ProgramDir;
bool DebugMode = false;
std::string strServerURL;
std::string FilesURL;
std::string ReceiveDir;
std::string DownloadDir;
std::string strFileVersion;
HWND NavigatorWindow = nullptr;
std::atomic<bool> AppClosing{false};

namespace {

// The vendor's web server, and the one on this machine used in debug mode.
constexpr const char* VendorRootURL = VendorSiteURL;
constexpr const char* LocalRootURL = "http://127.0.0.1";

bool ReadDebugSwitch(HKEY key)
{
    // Debug is on only for a REG_DWORD of exactly four bytes holding 1. A missing value, another
    // type or another number such as 2 leaves it off.
    DWORD type = 0, value = 0, size = sizeof(value);
    return ::RegQueryValueExW(key, L"Debug", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(value) && value == 1;
}

std::wstring ReadString(HKEY key, const wchar_t* name)
{
    // This first query learns only the type and byte size. A value that is not a string, is empty
    // or exceeds 4096 bytes gives empty text, which the caller treats as no setting.
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 4096)
        return {};
    // One wide character is added beyond size/2 and left zero, so the text ends even when the
    // stored string has no terminator. A 10-byte value gets 6 characters.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    return std::wstring(buf.data());
}

// A deployment may point the program at another server, but only at a plain
// http(s) root: scheme, a host, optionally a port and path, nothing that
// could smuggle other text into the addresses built from it.
std::string ValidServerRoot(std::wstring url)
{
    while (!url.empty() && url.back() == L'/') url.pop_back();
    size_t hostStart = 0;
    if (_wcsnicmp(url.c_str(), L"http://", 7) == 0) hostStart = 7;
    else if (_wcsnicmp(url.c_str(), L"https://", 8) == 0) hostStart = 8;
    else return {};
    // A scheme with nothing after it, or a host that begins with a slash or a colon, is refused.
    if (url.size() <= hostStart || url[hostStart] == L'/' || url[hostStart] == L':') return {};
    // Every character, the scheme included, must be printable ASCII other than space, backslash,
    // quote, ?, # and %, so no query, fragment or escape reaches the addresses built by appending
    // paths.
    for (wchar_t c : url) {
        if (c <= L' ' || c >= 0x7F || c == L'\\' || c == L'"' || c == L'?' || c == L'#' || c == L'%')
            return {};
    }
    return WideToGbk(url);
}

// The folder for application data shared by all users, no trailing separator.
std::string CommonDataDir()
{
    wchar_t common[MAX_PATH] = L"";
    std::string base;
    // If the shell call fails, base stays empty.
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        base = WideToGbk(common);
    while (GbkEndsWithSeparator(base)) base.pop_back();
    // Trailing separators were removed with the GBK-aware test, so the callers' leading backslash
    // never doubles.
    return base;
}

} // namespace

std::string StandardDownloadDir()
{
    // Worked out again from the common folder on each call, not read from DownloadDir.
    return CommonDataDir() + "\\Tessaly\\Download\\";
}

void InitEnvironment()
{
    // Reset first, so a failed registry open leaves debug off and the built-in root in use.
    DebugMode = false;
    std::string configured;
    {
        ScopedRegKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS) {
            DebugMode = ReadDebugSwitch(key.Get());
            configured = ValidServerRoot(ReadString(key.Get(), L"ServerURL"));
        }
    }

    // Debug mode ignores any configured root. Otherwise a ServerURL that is absent or invalid
    // reaches this line as empty text and falls back to the built-in root.
    if (DebugMode) strServerURL = LocalRootURL;
    else strServerURL = configured.empty() ? VendorRootURL : configured;
    FilesURL = strServerURL + "/wallfiles";
    Trace("Init strServerURL: " + strServerURL);

    ReceiveDir = CommonDataDir() + "\\Tessaly\\Receive\\";
    DownloadDir = StandardDownloadDir();
    EnsureFolder(ReceiveDir);

    wchar_t self[MAX_PATH] = L"";
    // n is the number of characters copied, so the wide string holds exactly the path.
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    strFileVersion = ProgramVersion(WideToGbk(std::wstring(self, n)));
    Trace("strFileVersion: " + strFileVersion);
}

void Trace(const std::string& line)
{
    ::OutputDebugStringW(GbkToWide(line + "\n").c_str());
}

bool IsOnline()
{
    // Debug mode talks to this machine's server, so it counts as online without asking WinINet.
    if (DebugMode) return true;
    DWORD flags = 0;
    return ::InternetGetConnectedState(&flags, 0) != FALSE;
}

int AskUser(HWND owner, const std::string& question)
{
    if (question.empty()) return IDNO;
    return ::MessageBoxW(owner, GbkToWide(question).c_str(), L"Tessaly", MB_YESNO | MB_ICONINFORMATION);
}

namespace {

struct FormSearch {
    std::wstring className;
    bool found = false;
};

BOOL CALLBACK FindShownForm(HWND wnd, LPARAM param)
{
    auto* search = reinterpret_cast<FormSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    // Windows of other processes and hidden windows are skipped. Returning TRUE continues the
    // enumeration, and FALSE stops it at the first match.
    if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(wnd)) return TRUE;
    wchar_t name[256];
    if (::GetClassNameW(wnd, name, 256) && search->className == name) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool IsFormShown(const std::string& className)
{
    FormSearch search{GbkToWide(className)};
    ::EnumWindows(FindShownForm, reinterpret_cast<LPARAM>(&search));
    // The bar lives inside the desktop's icon view when there is one.
    const HWND barParent = NavigatorWindow ? ::GetParent(NavigatorWindow) : nullptr;
    // EnumWindows lists only top-level windows. The children of the bar's parent are searched only
    // when no top-level window matched.
    if (!search.found && barParent)
        ::EnumChildWindows(barParent, FindShownForm, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ProgramVersion(const std::string& exePath)
{
    const std::wstring path = GbkToWide(exePath);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A zero size means the file has no version resource or could not be read, and both give empty
    // text.
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};

    DWORD* translation = nullptr;
    UINT len = 0;
    // Only the first language and code-page pair in the translation table is used to build the
    // string-table key.
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                          &len) ||
        len < sizeof(DWORD))
        return {};
    wchar_t key[64];
    // A translation with language 0x0409 and code page 0x04B0 would give the key
    // \StringFileInfo\040904B0\FileVersion.
    swprintf(key, 64, L"\\StringFileInfo\\%04X%04X\\FileVersion", LOWORD(*translation), HIWORD(*translation));
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &len) || !value) return {};
    return WideToGbk(value);
}
