/*
 * Helpers for the tests: temporary directories, whole-file reads and writes, the signed test files
 * and their root certificate, and the user's desktop registry values. Paths arrive as GBK strings
 * and are turned into UTF-16 before each wide Windows call, so names outside ASCII reach the file
 * system. GbkFileNamesWork checks once whether such a name really round-trips on this machine.
 */
#include "tests/support/TestSupport.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <shellapi.h>
#include <wincrypt.h>
#include <atomic>

namespace {

void RemoveTree(const std::wstring& dir)
{
    WIN32_FIND_DATAW fd;
    ScopedFind find(::FindFirstFileW((dir + L"\\*").c_str(), &fd));
    if (find) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = dir + L"\\" + name;
            // Depth first: each subdirectory is emptied and removed before its parent. Attributes
            // are reset to normal before each delete so read-only entries do not stop the removal.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(full.c_str());
            }
        } while (::FindNextFileW(find.Get(), &fd));
    }
    // The search handle is closed before the directory itself is removed, so this function holds
    // no handle on it.
    find.Reset();
    ::SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(dir.c_str());
}

} // namespace

TempDir::TempDir()
{
    // Shared by every TempDir in the process, and atomic so that threads get different numbers.
    static std::atomic<unsigned> counter{0};
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    for (;;) {
        // Example: process 4120 with counter 0 gives <temp>tessaly-test-4120-0. A name that
        // already exists makes CreateDirectoryW fail, and the loop tries the next number.
        std::wstring dir = std::wstring(tmp) + L"tessaly-test-" + std::to_wstring(::GetCurrentProcessId()) +
                           L"-" + std::to_wstring(counter++);
        if (::CreateDirectoryW(dir.c_str(), nullptr)) {
            // The path keeps a trailing backslash so callers can append file names directly.
            path_ = WideToGbk(dir) + "\\";
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::wstring dir = WPath();
    if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    RemoveTree(dir);
}

std::wstring TempDir::WPath() const { return GbkToWide(path_); }

std::string BinDir()
{
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return WideToGbk(path.substr(0, path.find_last_of(L"\\/") + 1));
}

std::string SignedVariant(const std::string& variant, const std::string& file)
{
    // An empty variant means the file beside the tests. Otherwise variant a with file x.dll gives
    // <bin>signing\a\x.dll.
    return variant.empty() ? BinDir() + file : BinDir() + "signing\\" + variant + "\\" + file;
}

std::string SignedVariantBytes(const std::string& variant, const std::string& file)
{
    std::string bytes;
    // A missing file and an empty file both give an empty string.
    return ReadWholeFile(SignedVariant(variant, file), bytes) ? bytes : std::string();
}

bool TrustTestRoot()
{
    std::string der;
    if (!ReadWholeFile(BinDir() + "signing\\root.cer", der) || der.empty()) return false;
    const HCERTSTORE roots =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!roots) return false;
    // CERT_STORE_ADD_USE_EXISTING makes an already trusted root count as added, so repeated calls
    // succeed.
    const BOOL added = ::CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING,
                                                          reinterpret_cast<const BYTE*>(der.data()),
                                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                                          nullptr);
    ::CertCloseStore(roots, 0);
    return added != FALSE;
}

bool TestRootTrusted()
{
    std::string der;
    if (!ReadWholeFile(BinDir() + "signing\\root.cer", der) || der.empty()) return false;
    const HCERTSTORE roots =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG,
                        L"Root");
    if (!roots) return false;
    const PCCERT_CONTEXT cert = ::CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    const PCCERT_CONTEXT found =
        cert ? ::CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr) : nullptr;
    if (found) ::CertFreeCertificateContext(found);
    if (cert) ::CertFreeCertificateContext(cert);
    ::CertCloseStore(roots, 0);
    return found != nullptr;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    ScopedFile f(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    DWORD written = 0;
    // CREATE_ALWAYS truncates any existing file; with no bytes, the result is just the new empty
    // file.
    return bytes.empty() ||
           (::WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size());
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    // Sharing for writing lets the file be read while another handle still has it open for
    // writing.
    ScopedFile f(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(f.Get(), &size)) return false;
    // The whole file is read in one ReadFile sized from GetFileSizeEx; a short read gives false.
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    return bytes.empty() ||
           (::ReadFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
            got == bytes.size());
}

bool FileExists(const std::string& path)
{
    const DWORD a = ::GetFileAttributesW(GbkToWide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool GbkFileNamesWork()
{
    static const bool works = [] {
        TempDir dir;
        // The static's initialiser runs this once per process, in a throwaway directory that is
        // removed afterwards.
        return WriteWholeFile(dir.Path() + "中文名", "x") && FileExists(dir.Path() + "中文名");
    }();
    return works;
}

namespace {
const wchar_t* const DesktopKey = L"Control Panel\\Desktop";
}

std::string DesktopValue(const wchar_t* name)
{
    wchar_t text[64] = L"";
    DWORD size = sizeof(text);
    // The size is in bytes. A missing value, a non-string value or one longer than 63 characters
    // fails and reads as "(none)".
    if (::RegGetValueW(HKEY_CURRENT_USER, DesktopKey, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return "(none)";
    return WideToGbk(text);
}

void SetDesktopValue(const wchar_t* name, const std::string& value)
{
    const std::wstring text = GbkToWide(value);
    ::RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, name, REG_SZ, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}
