/*
 * Tests TMyZip's Pack and Unpack against files on disk and against containers built by hand with
 * zlib. A container is a zlib stream whose payload is the file bytes, then an INI-style [file1]
 * header, then the header length as 4 little-endian bytes. The zlib helpers compress and inflate
 * payloads directly, so a test can check a layout or break it byte by byte. The Win32 helpers list
 * folders, set and read write times, and probe whether GBK names can be stored. Failure tests
 * expect Unpack to return an empty path and leave the target folder as it was.
 */
#include "core/MyZip.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- containers built by hand --------------------------------------------

std::string LengthBytes(uint32_t n)
{
    // Emits the lowest byte first: 0x0000010A becomes the bytes 0x0A, 0x01, 0x00, 0x00, the order
    // of the length field at the payload's end.
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xFF);
    return s;
}

// File bytes, header text, header length as 4 little-endian bytes.
std::string Payload(const std::string& bytes, const std::string& header)
{
    return bytes + header + LengthBytes(static_cast<uint32_t>(header.size()));
}

// Lines use CRLF and the order that PackedPayloadIsBytesHeaderAndLength compares exactly. Size and
// date are strings so that tests can pass malformed values such as "3x" or "-1".
std::string Header(const std::string& name, const std::string& size, const std::string& date = "0")
{
    return "[file1]\r\nFileName=" + name + "\r\nPassword=kivorpet\r\nFileSize=" + size + "\r\nFileDate=" + date +
           "\r\n";
}

std::string Compress(const std::string& payload)
{
    // compressBound gives the worst-case output size, so one compress2 call always fits; compress2
    // then stores the real length in size, and the string is trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::string out(size, '\0');
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()),
                              Z_DEFAULT_COMPRESSION));
    out.resize(size);
    return out;
}

// Feeds one piece to a deflate stream; with Z_FINISH, ends the stream.
void DeflateInto(z_stream& zs, std::string_view piece, int flush, std::string& zipped)
{
    // zlib declares next_in non-const, hence the const_cast; deflate only reads the input.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    zs.avail_in = static_cast<uInt>(piece.size());
    std::vector<char> out(1 << 16);
    int rc = Z_OK;
    // Repeats while the 64 KiB output buffer comes back full, since more output may be pending.
    // With Z_FINISH it also repeats until deflate reports Z_STREAM_END, so the trailer is written.
    do {
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&zs, flush);
        // Z_STREAM_ERROR means a broken stream state. Z_BUF_ERROR only means no progress could be
        // made and is tolerated.
        ASSERT_NE(Z_STREAM_ERROR, rc);
        zipped.append(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

std::string Inflate(const std::string& zipped)
{
    // Value-initialisation leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator.
    z_stream zs{};
    EXPECT_EQ(Z_OK, inflateInit(&zs));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.data()));
    zs.avail_in = static_cast<uInt>(zipped.size());
    std::string out;
    char buf[4096];
    int rc = Z_OK;
    // Stops on anything other than Z_OK. That is Z_STREAM_END for a whole stream, or an error code
    // such as Z_DATA_ERROR or Z_BUF_ERROR for damaged or truncated input, which the check below
    // reports.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    EXPECT_EQ(Z_STREAM_END, rc);
    inflateEnd(&zs);
    return out;
}

// ---- files ---------------------------------------------------------------

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAW fd;
    // The folder must end in a backslash, since the pattern is the folder plus "*". When the
    // search fails, for example on a missing folder, the set stays empty, which tests use to show
    // nothing was created.
    ScopedFind find(::FindFirstFileW((GbkToWide(folder) + L"*").c_str(), &fd));
    if (!find) return names;
    do {
        const std::wstring name = fd.cFileName;
        // Names are returned as GBK so they compare with the narrow strings the tests use.
        if (name != L"." && name != L"..") names.insert(WideToGbk(name));
    } while (::FindNextFileW(find.Get(), &fd));
    return names;
}

std::string Read(const std::string& path)
{
    std::string bytes;
    // On failure the test is marked failed and the path printed, and the empty result makes the
    // caller's comparison fail too.
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
}

// 2019-03-15 10:20:30 local time: even seconds, so DOS time holds it exactly.
constexpr int32_t SampleDosDate = (39 << 25) | (3 << 21) | (15 << 16) | (10 << 11) | (20 << 5) | 15;

// Converts the local moment to UTC because file times are stored in UTC. SampleDosDate packs the
// same moment: 39 years after 1980 gives 2019, and seconds field 15 means 30, since DOS counts
// seconds in steps of two. Only write access to attributes is requested, which SetFileTime needs;
// the null arguments leave creation and access times unchanged.
bool SetSampleTime(const std::string& path)
{
    SYSTEMTIME st{};
    st.wYear = 2019; st.wMonth = 3; st.wDay = 15; st.wHour = 10; st.wMinute = 20; st.wSecond = 30;
    FILETIME local, utc;
    if (!::SystemTimeToFileTime(&st, &local) || !::LocalFileTimeToFileTime(&local, &utc)) return false;
    ScopedFile f(::CreateFileW(GbkToWide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    return f && ::SetFileTime(f.Get(), nullptr, nullptr, &utc);
}

uint64_t WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    // Joins the two halves into one 100-nanosecond count. 0 signals that the attributes could not
    // be read, which RoundTrip rejects.
    return (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

std::string RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed makes the content repeatable; uniform bytes from 0 to 255 barely compress.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Whether the file system under the test can hold this name at all (Wine
// needs a UTF-8 Unix locale for names outside ASCII).
bool CanHoldName(const std::string& folder, const std::string& name)
{
    const std::wstring path = GbkToWide(folder + name);
    // CREATE_NEW fails if the name already exists, so the probe never overwrites a file. The
    // handle is released before DeleteFileW because the file was opened without sharing.
    ScopedFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    f.Reset();
    ::DeleteFileW(path.c_str());
    return true;
}

// Each test gets a fresh temporary folder and TMyZip. extracted grows across RoundTrip calls
// within one test, so a second call still expects the earlier files in out.
class MyZipTest : public ::testing::Test {
protected:
    TempDir dir;
    TMyZip zip;
    std::set<std::string> extracted;   // names RoundTrip put into the out folder

    // Packs bytes under name (dated SampleDosDate) and unpacks into out\;
    // the extracted path.
    std::string RoundTrip(const std::string& name, const std::string& bytes)
    {
        const std::string source = dir.Path() + "src\\" + name;
        // A second RoundTrip in the same test finds src already there, which is accepted.
        EXPECT_TRUE(::CreateDirectoryW(GbkToWide(dir.Path() + "src").c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
        EXPECT_TRUE(WriteWholeFile(source, bytes));
        EXPECT_TRUE(SetSampleTime(source));
        // The container's folders do not exist yet.
        EXPECT_TRUE(zip.Pack(source, dir.Path() + "pack\\deep\\c.xmz"));
        // Only c.xmz in pack\deep shows that Pack created both missing folders and left no
        // temporary file beside the container.
        EXPECT_EQ((std::set<std::string>{"c.xmz"}), Names(dir.Path() + "pack\\deep\\"));
        const std::string out = zip.Unpack(dir.Path() + "pack\\deep\\c.xmz", dir.Path() + "out\\");
        EXPECT_EQ(dir.Path() + "out\\" + name, out);
        // Returns early so that Read is never called on an empty path.
        if (out.empty()) return out;
        EXPECT_EQ(bytes, Read(out));
        // Unpack must restore the write time from the header's FileDate; equality holds only if
        // the date survived the UTC-to-local-to-DOS conversion and back.
        EXPECT_EQ(WriteTime(source), WriteTime(out)) << name;
        EXPECT_NE(0u, WriteTime(out));
        extracted.insert(name);
        EXPECT_EQ(extracted, Names(dir.Path() + "out\\"));   // no temporary file left
        return out;
    }

    std::string WriteContainer(const std::string& zipped)
    {
        // Every call writes the same c.xmz, replacing the previous case's container.
        const std::string path = dir.Path() + "c.xmz";
        EXPECT_TRUE(WriteWholeFile(path, zipped));
        return path;
    }
};

// ---- round trips and layout ----------------------------------------------

TEST_F(MyZipTest, RoundTripKeepsBytesNameAndDate)
{
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"empty.txt", ""},
        {"setupfile.xml", "<?xml version=\"1.0\" encoding=\"GB2312\"?><Setup B=\"4626\"/>"},
        // Larger than every read and write block on both sides.
        {"update.exe", RandomBytes(700 * 1024 + 13, 7)},
        {"no-extension", "\0\1\2\xFF"},
    };
    // SCOPED_TRACE tags every failure inside RoundTrip with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoundTrip(c.name, c.bytes);
    }
}

TEST_F(MyZipTest, RoundTripKeepsGbkNames)
{
    // 乗 is 0x81 0x5C: its second byte is a backslash to a byte-wise reader.
    if (!CanHoldName(dir.Path(), "乗")) GTEST_SKIP() << "the file system here cannot hold GBK names";
    // The three names put the 0x5C trail byte mid-name, before an extension, and as the last byte,
    // where a byte-wise separator search would split.
    for (const std::string name : {"壁纸说明.txt", "乗算.txt", "乗"}) {
        SCOPED_TRACE(name);
        RoundTrip(name, "内容 " + name);
    }
}

TEST_F(MyZipTest, PackedPayloadIsBytesHeaderAndLength)
{
    const std::string source = dir.Path() + "a.txt";
    ASSERT_TRUE(WriteWholeFile(source, "hello"));
    ASSERT_TRUE(SetSampleTime(source));
    ASSERT_TRUE(zip.Pack(source, dir.Path() + "a.xmz"));

    const std::string zipped = Read(dir.Path() + "a.xmz");
    ASSERT_GE(zipped.size(), 2u);
    // 0x78 0x9C is the zlib header for deflate with a 32 KiB window at the default level, so Pack
    // must write a plain zlib stream rather than gzip or raw deflate.
    EXPECT_EQ("\x78\x9C", zipped.substr(0, 2));   // zlib stream, default level
    // Expected: "hello", then the header with FileSize=5 and FileDate as SampleDosDate in decimal,
    // then the header length in 4 bytes.
    EXPECT_EQ(Payload("hello", Header("a.txt", "5", std::to_string(SampleDosDate))), Inflate(zipped));
}

TEST_F(MyZipTest, HeaderNamesOnlyTheFileAndSplitsGbkPathsByCharacter)
{
    // A folder ending in 乗 (0x81 0x5C) and a name ending in it too.
    if (!CanHoldName(dir.Path(), "乗")) GTEST_SKIP() << "the file system here cannot hold GBK names";
    ASSERT_TRUE(::CreateDirectoryW(GbkToWide(dir.Path() + "乗").c_str(), nullptr));
    // The 0x5C trail byte ends both the folder and the file name, so a byte-wise search for the
    // last backslash would cut inside a character.
    const std::string source = dir.Path() + "乗\\表乗";
    ASSERT_TRUE(WriteWholeFile(source, "x"));
    ASSERT_TRUE(zip.Pack(source, dir.Path() + "乗\\c.xmz"));
    const std::string payload = Inflate(Read(dir.Path() + "乗\\c.xmz"));
    // FileName must hold only 表乗, with no part of the folder.
    EXPECT_NE(std::string::npos, payload.find("\r\nFileName=表乗\r\n")) << payload;
}

TEST_F(MyZipTest, HeaderIsReadLikeAProfile)
{
    struct Case { const char* what; std::string header; std::string name; std::string bytes; };
    // Each case wraps "abc" in the given header, and c.bytes is what Unpack must write. FileSize
    // decides it: "2" gives "ab", while a missing or non-numeric size gives an empty file.
    const Case cases[] = {
        {"as written", Header("a.txt", "3"), "a.txt", "abc"},
        {"any case, any order",
         "[FILE1]\r\nFILEDATE=0\r\nfilesize=3\r\npassword=x\r\nfileNAME=a.txt\r\n", "a.txt", "abc"},
        {"other sections ignored",
         "[other]\r\nFileName=wrong.txt\r\nFileSize=1\r\n[file1]\r\nFileName=a.txt\r\nFileSize=3\r\n"
         "[file2]\r\nFileName=wrong2.txt\r\n",
         "a.txt", "abc"},
        {"extra entries ignored", "[file1]\r\nComment=x\r\nFileName=a.txt\r\nVersion=2\r\nFileSize=3\r\n", "a.txt",
         "abc"},
        {"blanks around names and values", "  [ file1 ]  \r\n  FileName \t=  a.txt \r\n\tFileSize = 3\r\n", "a.txt",
         "abc"},
        {"bare LF lines", "[file1]\nFileName=a.txt\nFileSize=3\n", "a.txt", "abc"},
        {"value after the first =", Header("a=b.txt", "3"), "a=b.txt", "abc"},
        {"fewer bytes than stored", Header("a.txt", "2"), "a.txt", "ab"},
        {"missing size reads 0", "[file1]\r\nFileName=a.txt\r\n", "a.txt", ""},
        {"size not a number reads 0", Header("a.txt", "3x"), "a.txt", ""},
        {"date not a number", Header("a.txt", "3", "yesterday"), "a.txt", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh output folder per case keeps an earlier case's file from hiding a failure.
        TempDir out;
        const std::string path = zip.Unpack(WriteContainer(Compress(Payload("abc", c.header))), out.Path());
        EXPECT_EQ(out.Path() + c.name, path);
        if (!path.empty()) {
            EXPECT_EQ(c.bytes, Read(path));
        }
    }
}

TEST_F(MyZipTest, TargetFolderIsCreatedAndGetsItsSeparator)
{
    const std::string container = WriteContainer(Compress(Payload("abc", Header("a.txt", "3"))));
    // The target has no trailing backslash and neither x nor y exists; Unpack must create both and
    // add the separator to the returned path.
    EXPECT_EQ(dir.Path() + "x\\y\\a.txt", zip.Unpack(container, dir.Path() + "x\\y"));
    EXPECT_EQ("abc", Read(dir.Path() + "x\\y\\a.txt"));
}

TEST_F(MyZipTest, UnpackingTwiceOverwrites)
{
    // The first content is longer, so a second write that kept the old length would leave trailing
    // bytes and fail the comparison.
    const std::string first = RoundTrip("x.txt", "a rather long first content");
    ASSERT_FALSE(first.empty());
    const std::string second = RoundTrip("x.txt", "short");
    EXPECT_EQ(first, second);
    EXPECT_EQ("short", Read(second));
}

// ---- hostile and broken containers ---------------------------------------

TEST_F(MyZipTest, NamesThatLeaveTheFolderExtractNothing)
{
    // Covers parent and absolute paths, both separators, drive-relative and device-prefixed forms,
    // NTFS streams, and reserved device names, bare or with an extension or trailing space. Also
    // covers trailing dots, wildcard and control characters, a 256-character name, and bytes that
    // are not valid GBK.
    const std::string names[] = {
        "", "..", ".", "..\\tessaly_evil.txt", "..\\..\\tessaly_evil.txt", "sub\\tessaly_evil.txt",
        "sub/tessaly_evil.txt", "\\tessaly_evil.txt", "/tessaly_evil.txt", "C:tessaly_evil.txt",
        "C:\\tessaly_evil.txt", "\\\\?\\C:\\tessaly_evil.txt", "tessaly_evil.txt:stream",
        "tessaly_evil.txt::$DATA", "NUL", "nul.txt", "CON", "con .log", "AUX", "PRN", "COM1", "lpt9.log",
        "CONIN$", "tessaly_evil.txt.", "what?.txt", "a*.txt", "a<b", "a|b", "a\"b",
        "\x01.txt", "tab\there", std::string(256, 'n'),
        "\x81", "\xFF\xFE.txt",   // not GBK
    };
    const std::string target = dir.Path() + "work\\out\\";
    for (const std::string& name : names) {
        SCOPED_TRACE("name \"" + name + "\"");
        const std::string container = WriteContainer(Compress(Payload("evil", Header(name, "4"))));
        EXPECT_EQ("", zip.Unpack(container, target));
        // The work and out folders may be created before a name is refused, but nothing may appear
        // in out or elsewhere in the test folder.
        const std::set<std::string> top = Names(dir.Path()), work = Names(dir.Path() + "work\\");
        EXPECT_TRUE(top == std::set<std::string>{"c.xmz"} || top == (std::set<std::string>{"c.xmz", "work"}));
        EXPECT_TRUE(work.empty() || work == std::set<std::string>{"out"});
        EXPECT_TRUE(Names(target).empty());
    }
    // These two paths lie outside the listed folders, so they are checked directly.
    EXPECT_FALSE(FileExists("C:\\tessaly_evil.txt"));
    EXPECT_FALSE(FileExists(dir.Path() + "..\\tessaly_evil.txt"));
}

TEST_F(MyZipTest, BrokenContainersExtractNothingAndKeepTheExistingFile)
{
    const std::string good = Compress(Payload("new", Header("a.txt", "3")));
    std::string flipped = good;
    // XOR with 0x55 in the middle damages the compressed data. Flipping the low bit of the last
    // byte breaks only the Adler-32 trailer, leaving the deflate data valid.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    std::string badChecksum = good;
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
    const std::string header = Header("a.txt", "3");
    // withoutLength lets a case append its own length field: one byte more than the payload holds,
    // or 0xFFFFFFFF.
    const std::string withoutLength = "new" + header;

    struct Case { const char* what; std::string bytes; };
    // Each case fails at a different stage: reading, inflating, checking the checksum, splitting
    // the payload, or taking FileSize. "4294967299" is 2^32 + 3, which reads as 3 if cut to 32
    // bits and would then extract.
    const Case cases[] = {
        {"empty file", ""},
        {"not zlib", "this is not a container"},
        {"cut inside the checksum", good.substr(0, good.size() - 2)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"wrong checksum", badChecksum},
        {"damaged data", flipped},
        {"payload shorter than a length", Compress("ab")},
        {"header length past the payload", Compress(withoutLength + LengthBytes(static_cast<uint32_t>(withoutLength.size() + 1)))},
        {"header length 0xFFFFFFFF", Compress(withoutLength + LengthBytes(0xFFFFFFFFu))},
        {"size past the bytes", Compress(Payload("new", Header("a.txt", "4")))},
        {"huge size", Compress(Payload("new", Header("a.txt", "2147483647")))},
        {"size too large for 32 bits", Compress(Payload("new", Header("a.txt", "4294967299")))},
        {"negative size", Compress(Payload("new", Header("a.txt", "-1")))},
    };
    const std::string target = dir.Path() + "out\\";
    ASSERT_TRUE(::CreateDirectoryW(GbkToWide(target).c_str(), nullptr));
    // The existing a.txt must survive every failed case unchanged, so Unpack may not touch the
    // target file before the whole container has been accepted.
    ASSERT_TRUE(WriteWholeFile(target + "a.txt", "old contents"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("", zip.Unpack(WriteContainer(c.bytes), target));
        EXPECT_EQ("old contents", Read(target + "a.txt"));
        EXPECT_EQ(std::set<std::string>{"a.txt"}, Names(target));
    }
    // A container path that does not exist must also yield an empty result.
    EXPECT_EQ("", zip.Unpack(dir.Path() + "missing.xmz", target));
    // The same bytes whole do extract: the cases fail for their fault.
    EXPECT_EQ(target + "a.txt", zip.Unpack(WriteContainer(good), target));
    EXPECT_EQ("new", Read(target + "a.txt"));
}

TEST_F(MyZipTest, PayloadPastTheLimitIsRefused)
{
    // A well-formed payload one byte over the limit, made of zeros.
    const size_t headerSize = Header("big.bin", std::to_string(TMyZip::MaxPayload - 100)).size();
    // The payload is zeros + header + 4 length bytes, which totals MaxPayload + 1.
    const size_t zeros = TMyZip::MaxPayload + 1 - headerSize - 4;
    const std::string header = Header("big.bin", std::to_string(zeros));
    ASSERT_EQ(headerSize, header.size());
    z_stream zs{};
    ASSERT_EQ(Z_OK, deflateInit(&zs, Z_DEFAULT_COMPRESSION));
    std::string zipped;
    const std::string block(1 << 20, '\0');
    // Zeros are fed 1 MiB at a time so the whole payload never sits in memory; the last block is
    // cut to the remainder.
    for (size_t fed = 0; fed < zeros; fed += block.size())
        DeflateInto(zs, std::string_view(block).substr(0, std::min(block.size(), zeros - fed)), Z_NO_FLUSH, zipped);
    DeflateInto(zs, header + LengthBytes(static_cast<uint32_t>(header.size())), Z_FINISH, zipped);
    deflateEnd(&zs);
    EXPECT_EQ("", zip.Unpack(WriteContainer(zipped), dir.Path() + "out\\"));
    EXPECT_TRUE(Names(dir.Path() + "out\\").empty());
}

TEST_F(MyZipTest, DevicesAreNoContainers)
{
    // Device names must be refused rather than opened and read; CON and CONIN$ are console input.
    for (const char* device : {"NUL", "CON", "CONIN$", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ("", zip.Unpack(device, dir.Path() + "out\\"));
    }
    EXPECT_TRUE(Names(dir.Path() + "out\\").empty());
}

TEST_F(MyZipTest, CallersLimitIsHeldToTheByte)
{
    // Documents are unpacked with a lower limit than program files.
    const std::string bytes(100000, 'd');
    const std::string header = Header("doc.xml", std::to_string(bytes.size()));
    const std::string payload = bytes + header + LengthBytes(static_cast<uint32_t>(header.size()));
    const std::string container = WriteContainer(Compress(payload));
    // The limit applies to the inflated payload: one byte under its size is refused, and exactly
    // its size extracts.
    EXPECT_EQ("", zip.Unpack(container, dir.Path() + "out\\", payload.size() - 1));
    EXPECT_TRUE(Names(dir.Path() + "out\\").empty());
    EXPECT_EQ(dir.Path() + "out\\doc.xml", zip.Unpack(container, dir.Path() + "out\\", payload.size()));
}

// ---- packing failures ----------------------------------------------------

TEST_F(MyZipTest, FailedPackKeepsTheEarlierContainer)
{
    const std::string source = dir.Path() + "a.txt";
    const std::string container = dir.Path() + "box\\a.xmz";
    ASSERT_TRUE(WriteWholeFile(source, "first"));
    ASSERT_TRUE(zip.Pack(source, container));
    const std::string before = Read(container);

    // A missing source must fail before the existing container is touched.
    EXPECT_FALSE(zip.Pack(dir.Path() + "missing.txt", container));
    EXPECT_EQ(before, Read(container));
    {
        // Another process holds the source open for writing.
        ScopedFile writer(::CreateFileW(GbkToWide(source).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer);
        // While another handle holds write access, Pack must fail and keep the earlier container.
        EXPECT_FALSE(zip.Pack(source, container));
        EXPECT_EQ(before, Read(container));
    }
    // The container's folder is a file.
    EXPECT_FALSE(zip.Pack(source, source + "\\a.xmz"));
    EXPECT_EQ((std::set<std::string>{"a.xmz"}), Names(dir.Path() + "box\\"));   // no temporary file left
    EXPECT_EQ("first", Read(source));
}

TEST_F(MyZipTest, PackOntoItselfReplacesTheFile)
{
    const std::string path = dir.Path() + "doc.xml";
    ASSERT_TRUE(WriteWholeFile(path, "<a/>"));
    // Pack must read the whole source before replacing it, since the container lands on the same
    // path.
    ASSERT_TRUE(zip.Pack(path, path));
    // 31 is "<a/>" (4) plus "[file1]\r\n" (9) plus "FileName=doc.xml\r\n" (18).
    EXPECT_EQ("<a/>[file1]\r\nFileName=doc.xml\r\n", Inflate(Read(path)).substr(0, 31));
    // Only doc.xml remains, so no temporary file is left behind.
    EXPECT_EQ((std::set<std::string>{"doc.xml"}), Names(dir.Path()));
}

} // namespace
