// Signature checks of program files against the test build's certificate:
// the programs and this test program are signed with it, and the build
// keeps variants beside them: altered, foreign, unsigned, renewed, from an
// untrusted root, expired with and without a timestamp. The test root is
// trusted in the prefix as a real CA's root is on a user's system.
#include "core/Authenticode.h"

#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    };
    for (const Row& row : rows) {
        const std::string path = dir.Path() + row.name;
        if (row.bytes) {
            ASSERT_TRUE(WriteWholeFile(path, row.bytes)) << row.name;
        }
        EXPECT_EQ(IsProgramCode(path), row.code) << row.name;
    }
}

} // namespace
