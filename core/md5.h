// MD5 digests of whole files: whether a downloaded or installed file is the
// expected one. The catalog prints them as 32 lower-case hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <string>

using TDigest = std::array<unsigned char, 16>;

// Files are hashed through read-only views of this size, so a file larger
// than the free address space of a 32-bit process still fits.
constexpr size_t DigestViewBytes = size_t{64} * 1024 * 1024;

// MD5 of the file's whole content. The file is opened with read and write
// sharing (another writer may hold it) and mapped read-only in views of
// viewBytes (rounded up to the system's allocation granularity). A file
// that cannot be opened or mapped (missing, locked, empty) gives the digest
// of no input, never an error.
TDigest FileDigest(const std::string& path, size_t viewBytes = DigestViewBytes);
// The digest as 32 lower-case hex digits, high nibble first. A catalog
// digest is compared with this text exactly, so an upper-case one never
// matches.
std::string DigestText(const TDigest& digest);
// True when all 16 bytes are equal.
bool SameDigest(const TDigest& a, const TDigest& b);
