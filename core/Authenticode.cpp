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
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr DWORD Encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// The content type of an RFC 3161 timestamp token (id-ct-TSTInfo).
constexpr char TstInfoType[] = "1.2.840.113549.1.9.16.1.4";

struct CertTraits {
    using Handle = PCCERT_CONTEXT;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CertFreeCertificateContext(h); }
};
struct StoreTraits {
    using Handle = HCERTSTORE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CertCloseStore(h, 0); }
};
struct ChainTraits {
    using Handle = PCCERT_CHAIN_CONTEXT;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CertFreeCertificateChain(h); }
};
struct MessageTraits {
    using Handle = HCRYPTMSG;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CryptMsgClose(h); }
};
struct ProviderTraits {
    using Handle = HCRYPTPROV;
    static Handle Invalid() { return 0; }
    static void Close(Handle h) { ::CryptReleaseContext(h, 0); }
};
struct LocalTraits {
    using Handle = HLOCAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::LocalFree(h); }
};
using ScopedCert = Scoped<CertTraits>;
using ScopedStore = Scoped<StoreTraits>;

// Results that still say the signature matches the file's contents. Whether
// its certificate is trusted and was valid is the rule's to judge, as
// WinVerifyTrust does not judge it everywhere (Wine answers S_OK whatever
// the root and the dates) and an expired program still names its publisher.
bool IntactSignature(LONG result)
{
    switch (static_cast<HRESULT>(result)) {
    case S_OK:
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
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
        // worker; a signature carries its chain.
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
    CRYPT_PROVIDER_DATA* Provider() const { return ::WTHelperProvDataFromStateData(data_.hWVTStateData); }

private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG result_ = 0;
};

FILETIME Now()
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return now;
}

std::vector<BYTE> MessageParam(HCRYPTMSG message, DWORD param)
{
    DWORD size = 0;
    if (!::CryptMsgGetParam(message, param, 0, nullptr, &size) || size == 0) return {};
    std::vector<BYTE> bytes(size);
    if (!::CryptMsgGetParam(message, param, 0, bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

const CRYPT_ATTRIBUTE* FindAttribute(const CRYPT_ATTRIBUTES& attributes, const char* oid)
{
    for (DWORD i = 0; i < attributes.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& a = attributes.rgAttr[i];
        if (a.pszObjId && std::strcmp(a.pszObjId, oid) == 0 && a.cValue > 0) return &a;
    }
    return nullptr;
}

std::vector<BYTE> Digest(ALG_ID algorithm, const BYTE* data, DWORD size)
{
    if (algorithm != CALG_SHA1 && algorithm != CALG_SHA_256 && algorithm != CALG_SHA_384 &&
        algorithm != CALG_SHA_512)
        return {};
    Scoped<ProviderTraits> provider;
    if (!::CryptAcquireContextW(provider.Put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return {};
    std::vector<BYTE> digest(64);
    DWORD length = static_cast<DWORD>(digest.size());
    if (!::CryptHashCertificate(provider.Get(), algorithm, 0, data, size, digest.data(), &length)) return {};
    digest.resize(length);
    return digest;
}

// One DER element read from [pos, end); pos moves past it.
struct DerElement {
    BYTE tag = 0;
    const BYTE* body = nullptr;
    size_t size = 0;
};
bool ReadDer(const BYTE*& pos, const BYTE* end, DerElement& out)
{
    if (end - pos < 2) return false;
    out.tag = pos[0];
    size_t length = pos[1];
    pos += 2;
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        if (count == 0 || count > 4 || static_cast<size_t>(end - pos) < count) return false;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | *pos++;
    }
    if (static_cast<size_t>(end - pos) < length) return false;
    out.body = pos;
    out.size = length;
    pos += length;
    return true;
}

// The hash algorithm of a DER-encoded object identifier (its body).
ALG_ID HashOfOid(const DerElement& oid)
{
    static const struct {
        std::array<BYTE, 9> body;
        size_t size;
        ALG_ID algorithm;
    } Known[] = {
        {{0x2B, 0x0E, 0x03, 0x02, 0x1A}, 5, CALG_SHA1},
        {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, 9, CALG_SHA_256},
        {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}, 9, CALG_SHA_384},
        {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}, 9, CALG_SHA_512},
    };
    if (oid.tag != 0x06) return 0;
    for (const auto& k : Known)
        if (oid.size == k.size && std::memcmp(oid.body, k.body.data(), k.size) == 0) return k.algorithm;
    return 0;
}

// "YYYYMMDDHHMMSS[.fff]Z", as a timestamp token gives its time.
std::optional<FILETIME> GeneralizedTime(const DerElement& e)
{
    if (e.tag != 0x18 || e.size < 15 || e.body[e.size - 1] != 'Z') return std::nullopt;
    const auto number = [&](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (e.body[i] < '0' || e.body[i] > '9') return -1;
            n = n * 10 + (e.body[i] - '0');
        }
        return n;
    };
    SYSTEMTIME t{};
    const int parts[] = {number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2), number(12, 2)};
    for (int p : parts)
        if (p < 0) return std::nullopt;
    if (e.size > 15 && e.body[14] != '.') return std::nullopt;
    t.wYear = static_cast<WORD>(parts[0]);
    t.wMonth = static_cast<WORD>(parts[1]);
    t.wDay = static_cast<WORD>(parts[2]);
    t.wHour = static_cast<WORD>(parts[3]);
    t.wMinute = static_cast<WORD>(parts[4]);
    t.wSecond = static_cast<WORD>(parts[5]);
    FILETIME f;
    if (!::SystemTimeToFileTime(&t, &f)) return std::nullopt;
    return f;
}

// What a timestamp token's TSTInfo says: which hash of what, and when.
struct StampInfo {
    ALG_ID algorithm = 0;
    std::vector<BYTE> imprint;
    FILETIME time{};
};
std::optional<StampInfo> ReadTstInfo(const std::vector<BYTE>& der)
{
    const BYTE* pos = der.data();
    DerElement whole, version, policy, imprint, serial, time;
    if (!ReadDer(pos, der.data() + der.size(), whole) || whole.tag != 0x30) return std::nullopt;
    pos = whole.body;
    const BYTE* end = whole.body + whole.size;
    if (!ReadDer(pos, end, version) || version.tag != 0x02 || !ReadDer(pos, end, policy) || policy.tag != 0x06 ||
        !ReadDer(pos, end, imprint) || imprint.tag != 0x30 || !ReadDer(pos, end, serial) || serial.tag != 0x02 ||
        !ReadDer(pos, end, time))
        return std::nullopt;
    StampInfo info;
    const std::optional<FILETIME> when = GeneralizedTime(time);
    if (!when) return std::nullopt;
    info.time = *when;
    // messageImprint: SEQUENCE { AlgorithmIdentifier { OID, ... }, OCTET STRING }
    const BYTE* in = imprint.body;
    const BYTE* inEnd = imprint.body + imprint.size;
    DerElement algorithm, hashed, oid;
    if (!ReadDer(in, inEnd, algorithm) || algorithm.tag != 0x30 || !ReadDer(in, inEnd, hashed) || hashed.tag != 0x04)
        return std::nullopt;
    const BYTE* a = algorithm.body;
    if (!ReadDer(a, algorithm.body + algorithm.size, oid)) return std::nullopt;
    info.algorithm = HashOfOid(oid);
    info.imprint.assign(hashed.body, hashed.body + hashed.size);
    return info;
}

// The content of a signed message whose type is not plain data: CryptoAPI
// hands it out still wrapped in its OCTET STRING (Wine does; Windows does
// for PKCS #7 messages), while a TSTInfo itself is a SEQUENCE.
std::vector<BYTE> InnerContent(std::vector<BYTE> content)
{
    const BYTE* pos = content.data();
    const BYTE* end = content.data() + content.size();
    DerElement wrapped;
    if (!content.empty() && content[0] == 0x04 && ReadDer(pos, end, wrapped) && pos == end)
        return std::vector<BYTE>(wrapped.body, wrapped.body + wrapped.size);
    return content;
}

bool HasUsage(PCCERT_CONTEXT cert, const char* usage)
{
    DWORD size = 0;
    if (!::CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size) || size == 0)
        return false;
    std::vector<BYTE> bytes(size);
    auto* usages = reinterpret_cast<CERT_ENHKEY_USAGE*>(bytes.data());
    if (!::CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usages, &size)) return false;
    for (DWORD i = 0; i < usages->cUsageIdentifier; ++i)
        if (std::strcmp(usages->rgpszUsageIdentifier[i], usage) == 0) return true;
    return false;
}

// Whether the certificate names the usage itself and chains, with the
// certificates in store, to a root this system trusts, all valid at time.
bool TrustedFor(PCCERT_CONTEXT cert, HCERTSTORE store, FILETIME time, const char* usage)
{
    if (!HasUsage(cert, usage)) return false;
    LPSTR usages[] = {const_cast<LPSTR>(usage)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    Scoped<ChainTraits> chain;
    if (!::CertGetCertificateChain(nullptr, cert, &time, store, &para, CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr,
                                   chain.Put()))
        return false;
    return chain.Get()->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
}

// The time an RFC 3161 timestamp token proves for the signature whose
// encrypted digest is signature: the token must stamp exactly that digest,
// be intact, come from a timestamp authority a trusted root vouches for at
// that time, and lie in the past.
std::optional<FILETIME> TokenTime(const CRYPT_ATTR_BLOB& token, const CRYPT_DATA_BLOB& signature)
{
    Scoped<MessageTraits> message(::CryptMsgOpenToDecode(Encoding, 0, 0, 0, nullptr, nullptr));
    if (!message || !::CryptMsgUpdate(message.Get(), token.pbData, token.cbData, TRUE)) return std::nullopt;
    const std::vector<BYTE> type = MessageParam(message.Get(), CMSG_INNER_CONTENT_TYPE_PARAM);
    if (std::string(reinterpret_cast<const char*>(type.data()), ::strnlen(reinterpret_cast<const char*>(type.data()),
                                                                       type.size())) != TstInfoType)
        return std::nullopt;
    const std::vector<BYTE> content = InnerContent(MessageParam(message.Get(), CMSG_CONTENT_PARAM));
    const std::optional<StampInfo> info = ReadTstInfo(content);
    if (!info || info->imprint.empty() || Digest(info->algorithm, signature.pbData, signature.cbData) != info->imprint)
        return std::nullopt;

    // The token's own signature: its signed attributes carry the digest of
    // the TSTInfo, and the authority's key signs those attributes.
    const std::vector<BYTE> signerBytes = MessageParam(message.Get(), CMSG_SIGNER_INFO_PARAM);
    if (signerBytes.empty()) return std::nullopt;
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signerBytes.data());
    const CRYPT_ATTRIBUTE* digest = FindAttribute(signer->AuthAttrs, szOID_RSA_messageDigest);
    if (!digest) return std::nullopt;
    const BYTE* pos = digest->rgValue[0].pbData;
    DerElement expected;
    if (!ReadDer(pos, pos + digest->rgValue[0].cbData, expected) || expected.tag != 0x04) return std::nullopt;
    const std::vector<BYTE> actual = Digest(::CertOIDToAlgId(signer->HashAlgorithm.pszObjId), content.data(),
                                            static_cast<DWORD>(content.size()));
    if (actual.empty() || actual != std::vector<BYTE>(expected.body, expected.body + expected.size))
        return std::nullopt;
    const ScopedStore carried(::CertOpenStore(CERT_STORE_PROV_MSG, Encoding, 0, 0, message.Get()));
    if (!carried) return std::nullopt;
    CERT_INFO id{};
    id.Issuer = signer->Issuer;
    id.SerialNumber = signer->SerialNumber;
    const ScopedCert authority(::CertGetSubjectCertificateFromStore(carried.Get(), Encoding, &id));
    if (!authority ||
        !::CryptMsgControl(message.Get(), 0, CMSG_CTRL_VERIFY_SIGNATURE, authority.Get()->pCertInfo) ||
        !TrustedFor(authority.Get(), carried.Get(), info->time, szOID_PKIX_KP_TIMESTAMP_SIGNING))
        return std::nullopt;
    const FILETIME now = Now();
    if (::CompareFileTime(&info->time, &now) > 0) return std::nullopt;
    return info->time;
}

// The time of the RFC 3161 timestamp the first signer of message carries.
std::optional<FILETIME> StampedAt(HCRYPTMSG message)
{
    const std::vector<BYTE> bytes = MessageParam(message, CMSG_SIGNER_INFO_PARAM);
    if (bytes.empty()) return std::nullopt;
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(bytes.data());
    const CRYPT_ATTRIBUTE* token = FindAttribute(signer->UnauthAttrs, szOID_RFC3161_counterSign);
    if (!token) return std::nullopt;
    return TokenTime(token->rgValue[0], signer->EncryptedHash);
}

// What a file's signature shows, read while its WinVerifyTrust state is open.
struct Signature {
    ScopedCert signer;       // null: unsigned, altered or unreadable
    ScopedStore carried;     // the certificates the signature carries
    bool verified = false;   // WinVerifyTrust found no fault at all
    FILETIME signedAt{};     // when the signature counts as made
};

Signature ReadSignature(const std::wstring& path)
{
    Signature s;
    if (path.empty()) return s;
    const TrustState state(path);
    if (!IntactSignature(state.Result())) return s;
    CRYPT_PROVIDER_DATA* provider = state.Provider();
    if (!provider || !provider->hMsg) return s;
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer) return s;
    CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, 0);
    if (!cert || !cert->pCert || !cert->pCert->pbCertEncoded || cert->pCert->cbCertEncoded == 0) return s;
    s.carried.Reset(::CertOpenStore(CERT_STORE_PROV_MSG, Encoding, 0, 0, provider->hMsg));
    if (!s.carried) return s;
    s.signer.Reset(::CertDuplicateCertificateContext(cert->pCert));
    s.verified = state.Result() == S_OK;
    // Only a token verified here proves when the file was signed; without
    // one the signature must hold now. WinVerifyTrust's own time is not
    // taken: Windows may fill it from a counter-signature this rule refused,
    // and Wine fills it with the file's last-write time, which the container
    // of a download sets and anyone can change.
    s.signedAt = StampedAt(provider->hMsg).value_or(Now());
    return s;
}

std::string Encoded(PCCERT_CONTEXT cert)
{
    return std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
}

// The organisation and common name entries of a certificate's subject, in
// order; empty unless it has both.
std::vector<std::wstring> PublisherName(PCCERT_CONTEXT cert)
{
    Scoped<LocalTraits> decoded;
    DWORD size = 0;
    const CERT_NAME_BLOB& subject = cert->pCertInfo->Subject;
    if (!::CryptDecodeObjectEx(Encoding, X509_NAME, subject.pbData, subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                               decoded.Put(), &size))
        return {};
    const auto* name = static_cast<const CERT_NAME_INFO*>(decoded.Get());
    std::vector<std::wstring> entries;
    bool organisation = false, common = false;
    for (DWORD r = 0; r < name->cRDN; ++r) {
        for (DWORD a = 0; a < name->rgRDN[r].cRDNAttr; ++a) {
            CERT_RDN_ATTR& attr = name->rgRDN[r].rgRDNAttr[a];
            const bool isO = attr.pszObjId && std::strcmp(attr.pszObjId, szOID_ORGANIZATION_NAME) == 0;
            const bool isCN = attr.pszObjId && std::strcmp(attr.pszObjId, szOID_COMMON_NAME) == 0;
            if (!isO && !isCN) continue;
            const DWORD length = ::CertRDNValueToStrW(attr.dwValueType, &attr.Value, nullptr, 0);
            std::wstring value(length, L'\0');
            ::CertRDNValueToStrW(attr.dwValueType, &attr.Value, value.data(), length);
            while (!value.empty() && value.back() == L'\0') value.pop_back();
            if (value.empty()) continue;
            organisation = organisation || isO;
            common = common || isCN;
            entries.push_back((isO ? L"O=" : L"CN=") + value);
        }
    }
    if (!organisation || !common) return {};
    return entries;
}

bool Accepts(const Signature& file, const Signature& reference)
{
    if (!file.signer || !reference.signer) return false;
    PCCERT_CONTEXT cert = file.signer.Get();
    FILETIME at = file.signedAt;
    if (::CertVerifyTimeValidity(&at, cert->pCertInfo) != 0) return false;
    if (Encoded(cert) == Encoded(reference.signer.Get())) return true;
    if (!file.verified || !TrustedFor(cert, file.carried.Get(), at, szOID_PKIX_KP_CODE_SIGNING)) return false;
    const std::vector<std::wstring> name = PublisherName(cert);
    return !name.empty() && name == PublisherName(reference.signer.Get());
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

std::string SignerCertificate(const std::string& file)
{
    const Signature s = ReadSignature(Wide(file));
    return s.signer ? Encoded(s.signer.Get()) : std::string();
}

bool SignedBySamePublisher(const std::string& file, const std::string& reference)
{
    const bool same = Accepts(ReadSignature(Wide(file)), ReadSignature(Wide(reference)));
    if (!same) Trace("signature: " + file + " is not signed by the publisher of " + reference);
    return same;
}

bool SignedLikeThisProgram(const std::string& file)
{
    const bool same = Accepts(ReadSignature(Wide(file)), ReadSignature(OwnModulePath()));
    if (!same) Trace("signature: " + file + " is not signed by this program's publisher");
    return same;
}

bool IsProgramCode(const std::string& file)
{
    // A file that cannot be looked at counts as code: it is then only
    // installed when it proves to be signed.
    const std::wstring path = Wide(file);
    if (path.empty()) return true;
    static constexpr std::array<const wchar_t*, 44> CodeNames = {
        // programs, libraries and what the system loads like them
        L".exe", L".dll", L".com", L".scr", L".cpl", L".ocx", L".sys", L".drv", L".efi", L".ax", L".acm",
        L".mui", L".msi", L".msp", L".mst",
        // scripts and what runs them
        L".bat", L".cmd", L".ps1", L".psm1", L".psd1", L".vbs", L".vbe", L".js", L".jse", L".wsf", L".wsh",
        L".wsc", L".sct", L".hta", L".msc", L".chm", L".jar", L".inf", L".reg",
        // shortcuts
        L".lnk", L".url", L".pif", L".scf", L".appref-ms", L".application",
        // what steers loading: side-by-side manifests, DLL redirection, .NET settings
        L".manifest", L".local", L".config", L".settingcontent-ms"};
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

unsigned ImageMachine(const std::string& file)
{
    const std::wstring path = Wide(file);
    if (path.empty()) return 0;
    const Scoped<FileTraits> h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return 0;
    const auto readAt = [&h](LONG offset, void* into, DWORD size) {
        DWORD got = 0;
        return ::SetFilePointer(h.Get(), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               ::ReadFile(h.Get(), into, size, &got, nullptr) && got == size;
    };
    IMAGE_DOS_HEADER dos{};
    if (!readAt(0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return 0;
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    if (!readAt(dos.e_lfanew, &signature, sizeof(signature)) || signature != IMAGE_NT_SIGNATURE ||
        !readAt(dos.e_lfanew + static_cast<LONG>(sizeof(signature)), &header, sizeof(header)))
        return 0;
    return header.Machine;
}

unsigned OwnImageMachine()
{
    const auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->FileHeader.Machine;
}
