// Signature checks of program files against the test build's certificate:
// the programs and this test program are signed with it, and the build
// keeps variants beside them: altered, foreign, unsigned, renewed, from an
// untrusted root, expired with and without a timestamp. The test root is
// trusted in the prefix as a real CA's root is on a user's system.
#include "core/Authenticode.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A copy of a signing variant in the folder, its last-write time set to the
// day: a downloaded container gives the file it holds a date of its own.
std::string DatedCopy(const TempDir& dir, const char* variant, const char* name, WORD year, WORD month)
{
    const std::string copy = dir.Path() + (*variant ? variant : "build") + "-" + std::to_string(year) + "-" + name;
    if (!WriteWholeFile(copy, SignedVariantBytes(variant, name))) return {};
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = 1;
    FILETIME when{};
    ::SystemTimeToFileTime(&t, &when);
    const ScopedFile f(::CreateFileW(GbkToWide(copy).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    return f && ::SetFileTime(f.Get(), nullptr, nullptr, &when) ? copy : std::string();
}

struct DatedRow {
    const char* file;        // variant of the checked file
    const char* name;
    const char* reference;   // variant of tessaly.exe that is the reference
    WORD year, month;        // the file's date
    bool same;
};

void CheckDated(const DatedRow* rows, size_t count)
{
    const TempDir dir;
    for (size_t i = 0; i < count; ++i) {
        const DatedRow& row = rows[i];
        const std::string file = DatedCopy(dir, row.file, row.name, row.year, row.month);
        ASSERT_FALSE(file.empty()) << row.file << "/" << row.name;
        EXPECT_EQ(SignedBySamePublisher(file, SignedVariant(row.reference, "tessaly.exe")), row.same)
            << row.file << "/" << row.name << " dated " << row.year << "-" << row.month << " against "
            << row.reference;
    }
}

TEST(Authenticode, OnlyAnIntactFileOfTheReferencesPublisherPasses)
{
    ASSERT_TRUE(TrustTestRoot());
    ASSERT_FALSE(SignerCertificate(BinDir() + "tessaly.exe").empty()) << "the test build is not signed";
    struct Row {
        const char* file;        // variant of the checked file
        const char* name;
        const char* reference;   // variant of tessaly.exe that is the reference
        bool same;
    } const rows[] = {
        {"", "tessaly.exe", "", true},
        {"next", "tessaly.exe", "", true},
        {"next", "update.exe", "", true},
        {"other", "tessaly.exe", "", false},
        {"tampered", "tessaly.exe", "", false},
        {"tampered", "update.exe", "", false},
        {"unsigned", "tessaly.exe", "", false},
        // An unsigned reference (a development build) accepts nothing.
        {"next", "tessaly.exe", "unsigned", false},
        {"unsigned", "update.exe", "unsigned", false},
        // The reference's certificate decides, not some fixed one.
        {"other", "update.exe", "other", true},
        {"next", "update.exe", "other", false},
        // A renewed certificate of the same publisher from a trusted root.
        {"renewed", "tessaly.exe", "", true},
        {"renewed", "update.exe", "", true},
        // The publisher's name proves nothing under an untrusted root, on a
        // certificate not meant for code, or after it expired.
        {"impostor", "tessaly.exe", "", false},
        {"server", "update.exe", "", false},
        {"expired", "tessaly.exe", "", false},
        // A timestamp from the certificate's valid time keeps the signature
        // good; one from after its expiry does not.
        {"expired-stamped", "tessaly.exe", "", true},
        {"late-stamped", "update.exe", "", false},
        {"forged-stamp", "tessaly.exe", "", false},
        // The very certificate of the reference needs no trusted root, but
        // it needs its dates as much as a renewed one.
        {"impostor", "update.exe", "impostor", true},
        {"expired", "update.exe", "expired", false},
        {"expired-stamped", "update.exe", "expired", true},
        {"late-stamped", "tessaly.exe", "expired", false},
        {"forged-stamp", "update.exe", "expired", false},
        // A program whose certificate has expired since takes the renewed one.
        {"renewed", "update.exe", "expired", true},
        {"other", "update.exe", "expired", false},
    };
    for (const Row& row : rows) {
        const std::string file = SignedVariant(row.file, row.name);
        ASSERT_TRUE(FileExists(file)) << file;
        EXPECT_EQ(SignedBySamePublisher(file, SignedVariant(row.reference, "tessaly.exe")), row.same)
            << row.file << "/" << row.name << " against " << row.reference;
    }
}

// When a file was signed is what a timestamp verified here says, else now:
// neither the file's own date (which Wine's WinVerifyTrust takes) nor any
// other time the signature claims. The publisher's certificate is valid
// from 2024 to 2044, the expired one from 2020 to 2021.
TEST(Authenticode, TheSigningTimeIsAVerifiedTimestampOrNow)
{
    ASSERT_TRUE(TrustTestRoot());
    const DatedRow rows[] = {
        {"expired", "tessaly.exe", "", 2020, 6, false},
        {"expired", "update.exe", "expired", 2020, 6, false},
        {"", "tessaly.exe", "", 2023, 6, true},
        {"", "update.exe", "", 2050, 1, true},
        {"next", "update.exe", "", 2023, 6, true},
        {"renewed", "update.exe", "", 2023, 6, true},
        {"expired-stamped", "tessaly.exe", "", 2023, 6, true},
        {"late-stamped", "update.exe", "", 2020, 6, false},
    };
    CheckDated(rows, std::size(rows));
}

// In a prefix that does not trust the test root, as on a user's machine:
// the program's own certificate needs no trusted root, and a timestamp
// from an authority the machine does not trust proves no time, so such
// signatures count as made now. Run by tests/update/untrusted-root.sh.
TEST(AuthenticodeUntrustedRoot, DISABLED_OwnCertificateCountsAsSignedNow)
{
    ASSERT_FALSE(TestRootTrusted()) << "run through tests/update/untrusted-root.sh";
    const DatedRow rows[] = {
        {"", "tessaly.exe", "", 2023, 6, true},
        {"next", "tessaly.exe", "", 2023, 6, true},
        {"next", "update.exe", "", 2050, 1, true},
        // What needs a trusted root proves nothing here.
        {"renewed", "tessaly.exe", "", 2026, 1, false},
        {"expired-stamped", "update.exe", "", 2020, 6, false},
        {"expired-stamped", "update.exe", "expired", 2020, 6, false},
        {"other", "tessaly.exe", "", 2026, 1, false},
    };
    CheckDated(rows, std::size(rows));
}

TEST(Authenticode, BrokenOrMissingFilesCarryNoSigner)
{
    TempDir dir;
    const std::string text = dir.Path() + "notes.exe";
    ASSERT_TRUE(WriteWholeFile(text, "MZ but nothing more"));
    const std::string empty = dir.Path() + "empty.dll";
    ASSERT_TRUE(WriteWholeFile(empty, ""));
    // The signed program cut short: its signature is gone with its end.
    const std::string program = SignedVariantBytes("next", "tessaly.exe");
    ASSERT_FALSE(program.empty());
    const std::string cut = dir.Path() + "cut.exe";
    ASSERT_TRUE(WriteWholeFile(cut, program.substr(0, program.size() - 100)));

    for (const std::string& file : {text, empty, cut, dir.Path() + "missing.exe", std::string(),
                                    SignedVariant("tampered", "tessaly.exe"), SignedVariant("unsigned", "update.exe")}) {
        EXPECT_TRUE(SignerCertificate(file).empty()) << file;
        EXPECT_FALSE(SignedBySamePublisher(file, BinDir() + "tessaly.exe")) << file;
    }
    EXPECT_EQ(SignerCertificate(SignedVariant("next", "update.exe")), SignerCertificate(BinDir() + "tessaly.exe"));
    EXPECT_NE(SignerCertificate(SignedVariant("other", "update.exe")), SignerCertificate(BinDir() + "tessaly.exe"));
}

TEST(Authenticode, ThisProgramIsTheReference)
{
    ASSERT_TRUE(TrustTestRoot());
    EXPECT_TRUE(SignedLikeThisProgram(SignedVariant("next", "update.exe")));
    EXPECT_FALSE(SignedLikeThisProgram(SignedVariant("other", "update.exe")));
    EXPECT_FALSE(SignedLikeThisProgram(SignedVariant("unsigned", "update.exe")));
    EXPECT_TRUE(SignedLikeThisProgram(SignedVariant("renewed", "update.exe")));
    EXPECT_FALSE(SignedLikeThisProgram(SignedVariant("impostor", "update.exe")));
}

TEST(Authenticode, ProgramCodeByNameOrByItsFirstBytes)
{
    TempDir dir;
    struct Row {
        const char* name;
        const char* bytes;   // nullptr: the file is not there
        bool code;
    } const rows[] = {
        {"a.exe", "text", true},       {"B.DLL", "text", true},       {"c.Scr", "", true},
        {"d.ocx", "x", true},          {"picture.dat", "MZ\x90", true}, {"readme.txt", "hello", false},
        {"music.wma", "", false},      {"gone.txt", nullptr, true},     {"壁纸.dat", "MZ", true},
        {"说明.txt", "Mz", false},
        // Scripts, shortcuts and what steers loading are code too.
        {"setup.bat", "echo", true},   {"run.CMD", "echo", true},       {"x.ps1", "", true},
        {"x.vbs", "", true},           {"x.js", "", true},              {"x.hta", "", true},
        {"x.wsf", "", true},           {"Tessaly.lnk", "L", true},      {"site.url", "", true},
        {"settings.reg", "", true},    {"tessaly.exe.manifest", "<", true},
        {"tessaly.exe.local", "", true}, {"tessaly.exe.config", "<", true},
        {"notes.txt.bak", "x", false},  {"default.wma", "x", false},
    };
    for (const Row& row : rows) {
        const std::string path = dir.Path() + row.name;
        if (row.bytes) {
            ASSERT_TRUE(WriteWholeFile(path, row.bytes)) << row.name;
        }
        EXPECT_EQ(IsProgramCode(path), row.code) << row.name;
    }
}

// The machine a program file is made for, from its PE header.
TEST(Authenticode, ImageMachineReadsThePeHeader)
{
    const unsigned own = OwnImageMachine();
    EXPECT_TRUE(own == IMAGE_FILE_MACHINE_I386 || own == IMAGE_FILE_MACHINE_AMD64) << own;
    EXPECT_EQ(own, ImageMachine(BinDir() + "update.exe"));
    const unsigned other = ImageMachine(SignedVariant("other-machine", "utils.dll"));
    EXPECT_TRUE(other == IMAGE_FILE_MACHINE_I386 || other == IMAGE_FILE_MACHINE_AMD64) << other;
    EXPECT_NE(own, other);
    TempDir dir;
    const std::string text = dir.Path() + "notes.exe";
    ASSERT_TRUE(WriteWholeFile(text, "MZ but nothing more"));
    EXPECT_EQ(0u, ImageMachine(text));
    EXPECT_EQ(0u, ImageMachine(dir.Path() + "missing.dll"));
}

} // namespace
