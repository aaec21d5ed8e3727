/*
 * Computes MD5 digests of files through the Windows CryptoAPI and formats them. FileDigest maps
 * the file read-only and feeds it to an Md5Hash one view at a time. On any failure it returns the
 * digest of empty input. DigestText renders a digest as hex, and SameDigest compares two digests.
 */
#include "core/md5.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>

namespace {

// MD5 of no input (RFC 1321): the answer for files that cannot be read.
constexpr TDigest EmptyDigest = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};

// One MD5 computation on the system's crypto provider.
class Md5Hash {
public:
    Md5Hash()
    {
        // A verify-only context needs no key container. If the context or the hash cannot be made,
        // hash_ stays 0 and Ok reports false, and the destructor releases whatever was acquired.
        if (::CryptAcquireContextW(&prov_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
            !::CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash_))
            hash_ = 0;
    }
    ~Md5Hash()
    {
        if (hash_) ::CryptDestroyHash(hash_);
        if (prov_) ::CryptReleaseContext(prov_, 0);
    }
    Md5Hash(const Md5Hash&) = delete;
    Md5Hash& operator=(const Md5Hash&) = delete;

    bool Ok() const { return hash_ != 0; }
    bool Update(const unsigned char* data, size_t size)
    {
        while (size > 0) {
            // CryptHashData takes a DWORD length, so a buffer is fed in parts of at most 2^30
            // bytes. A 3 GiB view goes in as three parts.
            const DWORD part = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
            if (!::CryptHashData(hash_, data, part, 0)) return false;
            data += part;
            size -= part;
        }
        return true;
    }
    bool Final(TDigest& digest)
    {
        DWORD length = static_cast<DWORD>(digest.size());
        // Succeeds only when the provider writes exactly 16 bytes.
        return ::CryptGetHashParam(hash_, HP_HASHVAL, digest.data(), &length, 0) && length == digest.size();
    }

private:
    HCRYPTPROV prov_ = 0;
    HCRYPTHASH hash_ = 0;
};

} // namespace

TDigest FileDigest(const std::string& path, size_t viewBytes)
{
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    // An empty file cannot be mapped; its digest is that of no input anyway.
    if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return EmptyDigest;
    ScopedHandle mapping(::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return EmptyDigest;

    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    // A zero granularity is replaced by 64 KiB. View offsets must be multiples of the granularity.
    const uint64_t granularity = info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536;
    // viewBytes is rounded up to whole granules, with at least one. With 64 KiB granules, 100000
    // becomes 131072 and 0 becomes 65536.
    const uint64_t view = std::max<uint64_t>((viewBytes + granularity - 1) / granularity, 1) * granularity;
    const auto total = static_cast<uint64_t>(size.QuadPart);

    Md5Hash md5;
    if (!md5.Ok()) return EmptyDigest;
    for (uint64_t offset = 0; offset < total; offset += view) {
        // The last view is cut to what remains. A 150000000-byte file with 67108864-byte views is
        // read as two full views and a final view of 15782272 bytes.
        const auto length = static_cast<size_t>(std::min(view, total - offset));
        // The 64-bit offset is split into high and low DWORDs. Each view is unmapped when window
        // leaves scope at the end of its pass, so only one view is mapped at a time.
        ScopedMapView window(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                             static_cast<DWORD>(offset & 0xFFFFFFFF), length));
        if (!window || !md5.Update(static_cast<const unsigned char*>(window.Get()), length)) return EmptyDigest;
    }
    TDigest digest;
    return md5.Final(digest) ? digest : EmptyDigest;
}

std::string DigestText(const TDigest& digest)
{
    // High nibble first: the byte 0x3A becomes "3a".
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 0x0F];
    }
    return text;
}

bool SameDigest(const TDigest& a, const TDigest& b)
{
    return a == b;
}
