/*
 * Checks three functions. FileDigest reads a file through views of a given size into a 16-byte
 * TDigest, DigestText writes that digest as lower-case hex, and SameDigest compares two digests. A
 * missing path, a folder or a file held exclusively by another handle all yield the digest of
 * empty input. Paths are GBK strings, converted before opening.
 */
#include "core/md5.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The digest of empty input, as the first vector shows.
constexpr const char* NoInputDigest = "d41d8cd98f00b204e9800998ecf8427e";

std::string DigestOfFile(const std::string& path) { return DigestText(FileDigest(path)); }

TEST(FileDigest, MatchesTheReferenceVectors)
{
    struct Case { std::string input; const char* digest; };
    const Case cases[] = {
        {"", NoInputDigest},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TempDir dir;
    // Every vector is written over the same file, so each case reads only its own bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_TRUE(WriteWholeFile(dir.Path() + "v.bin", c.input));
        EXPECT_EQ(c.digest, DigestOfFile(dir.Path() + "v.bin"));
    }
}

TEST(FileDigest, UnreadableFilesGiveTheDigestOfNoInput)
{
    TempDir dir;
    // A missing path and a folder both give the empty-input digest instead of failing.
    EXPECT_EQ(NoInputDigest, DigestOfFile(dir.Path() + "missing.bin"));
    EXPECT_EQ(NoInputDigest, DigestOfFile(dir.Path()));   // a folder

    ASSERT_TRUE(WriteWholeFile(dir.Path() + "locked.bin", "abc"));
    // Share mode 0 keeps other opens out, so FileDigest's open fails while this handle lives.
    ScopedFile lock(::CreateFileW(GbkToWide(dir.Path() + "locked.bin").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    EXPECT_EQ(NoInputDigest, DigestOfFile(dir.Path() + "locked.bin"));
}

TEST(FileDigest, ReadsAFileAnotherWriterHolds)
{
    TempDir dir;
    const std::string path = dir.Path() + "growing.bin";
    ASSERT_TRUE(WriteWholeFile(path, "abc"));
    // FILE_SHARE_READ lets a reader open the file while this writer still holds it.
    ScopedFile writer(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOfFile(path));
}

TEST(FileDigest, SmallViewsGiveTheWholeFileDigest)
{
    // Several views of 64 KiB and a short last one.
    std::string bytes(200007, '\0');
    // The pattern bytes change along the file. 200007 bytes is three full 65536-byte views (196608
    // bytes) plus a last view of 3399 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    TempDir dir;
    const std::string path = dir.Path() + "patterned.bin";
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    const char* expected = "af66a11bffa99535238e4ad570c4ed25";
    EXPECT_EQ(expected, DigestText(FileDigest(path, 65536)));
    EXPECT_EQ(expected, DigestText(FileDigest(path, 1)));   // rounded up to the allocation granularity
    EXPECT_EQ(expected, DigestText(FileDigest(path)));
}

TEST(FileDigest, GbkPath)
{
    TempDir dir;
    const std::string path = dir.Path() + "壁纸.jpg";
    if (!WriteWholeFile(path, "abc")) GTEST_SKIP() << "the file system here cannot hold GBK names";
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", DigestOfFile(path));
}

TEST(DigestText, IsLowerCaseSoAnUpperCaseCatalogDigestNeverMatches)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "a.bin", "abc"));
    const std::string text = DigestOfFile(dir.Path() + "a.bin");
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", text);
    // The text is compared as a string, so case matters.
    EXPECT_NE("900150983CD24FB0D6963F7D28E17F72", text);
}

TEST(SameDigest, ComparesAllSixteenBytes)
{
    TDigest a{};
    // The bytes are 0, 17, 34 and so on. Flipping the top bit of the first, a middle and the last
    // byte must each be detected.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 17);
    EXPECT_TRUE(SameDigest(a, a));
    for (size_t i : {size_t{0}, size_t{7}, size_t{15}}) {
        TDigest b = a;
        b[i] ^= 0x80;
        EXPECT_FALSE(SameDigest(a, b)) << "byte " << i;
    }
}

} // namespace
