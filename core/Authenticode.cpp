#include "core/Authenticode.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <array>

namespace {

// Verification results that say the signature and the file's digest are
// intact but the certificate does not chain to a root the system trusts.
// The certificate is pinned instead, so those are no reason to refuse.
bool IntactSignature(LONG result)
{
    switch (static_cast<HRESULT>(result)) {
    case S_OK:
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
        return true;
    default:
        return false;
    }
}

// One WinVerifyTrust state, closed when it goes out of scope.
class TrustState {
public:
    explicit TrustState(const std::wstring& path)
    {
        file_.cbStruct = sizeof(file_);
        file_.pcwszFilePath = path.c_str();
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        // No network: revocation lists and chain downloads could stall the
        // worker, and the pinned certificate decides anyway.
        data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
        result_ = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    ~TrustState()
    {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

    LONG Result() const { return result_; }

    // The leaf certificate of the first signer, as WinVerifyTrust built it.
    PCCERT_CONTEXT Signer() const
    {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data_.hWVTStateData);
        if (!provider) return nullptr;
        CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (!signer) return nullptr;
        CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, 0);
        return cert ? cert->pCert : nullptr;
    }

private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG result_ = 0;
};

std::string SignerOf(const std::wstring& path)
{
    if (path.empty()) return {};
    const TrustState state(path);
    if (!IntactSignature(state.Result())) return {};
    const PCCERT_CONTEXT cert = state.Signer();
    if (!cert || !cert->pbCertEncoded || cert->cbCertEncoded == 0) return {};
    return std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
}

bool SamePublisher(const std::wstring& file, const std::wstring& reference)
{
    const std::string expected = SignerOf(reference);
    if (expected.empty()) return false;
    const std::string actual = SignerOf(file);
    return actual == expected;
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail)
{
    const std::wstring suffix(tail);
    if (text.size() < suffix.size()) return false;
    return ::CompareStringOrdinal(text.c_str() + text.size() - suffix.size(), static_cast<int>(suffix.size()),
                                  suffix.c_str(), static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

// A path that does not convert names no file.
std::wstring Wide(const std::string& path) { return StrictGbkToWide(path).value_or(std::wstring()); }

} // namespace

std::string SignerCertificate(const std::string& file) { return SignerOf(Wide(file)); }

bool SignedBySamePublisher(const std::string& file, const std::string& reference)
{
    const bool same = SamePublisher(Wide(file), Wide(reference));
    if (!same) Trace("signature: " + file + " is not signed by the publisher of " + reference);
    return same;
}

bool SignedLikeThisProgram(const std::string& file)
{
    const std::wstring self = OwnModulePath();
    const bool same = SamePublisher(Wide(file), self);
    if (!same) Trace("signature: " + file + " is not signed by this program's publisher");
    return same;
}

bool IsProgramCode(const std::string& file)
{
    // A file that cannot be looked at counts as code: it is then only
    // installed when it proves to be signed.
    const std::wstring path = Wide(file);
    if (path.empty()) return true;
    static constexpr std::array<const wchar_t*, 10> CodeNames = {
        L".exe", L".dll", L".com", L".scr", L".cpl", L".ocx", L".sys", L".drv", L".msi", L".efi"};
    for (const wchar_t* ext : CodeNames)
        if (EndsWithNoCase(path, ext)) return true;
    char head[2] = {};
    DWORD read = 0;
    const Scoped<FileTraits> h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return true;
    const BOOL ok = ::ReadFile(h.Get(), head, sizeof(head), &read, nullptr);
    return ok && read == 2 && head[0] == 'M' && head[1] == 'Z';
}
