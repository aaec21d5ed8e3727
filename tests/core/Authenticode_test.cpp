// Signature checks of program files against the test build's certificate:
// the programs and this test program are signed with it, and the build
// keeps altered, foreign and unsigned variants beside them.
#include "core/Authenticode.h"

#include "core/TextCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Authenticode, OnlyAnIntactFileOfTheReferencesPublisherPasses)
{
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
    EXPECT_TRUE(SignedLikeThisProgram(SignedVariant("next", "update.exe")));
    EXPECT_FALSE(SignedLikeThisProgram(SignedVariant("other", "update.exe")));
    EXPECT_FALSE(SignedLikeThisProgram(SignedVariant("unsigned", "update.exe")));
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
