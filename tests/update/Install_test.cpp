// Installing a version as one step and taking it back, in this process:
// the record, the kept files and what a restore may touch.
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "core/md5.h"
#include "tests/support/TestSupport.h"
#include "update/Install.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TrustTestRoot()); }

    void AddContainer(const std::string& plain, const std::string& bytes)
    {
        const std::string staged = dir_.Path() + "stage" + std::to_string(staged_++) + "\\" +
                                   plain.substr(plain.find_last_of('\\') + 1);
        ASSERT_TRUE(EnsureFileFolder(staged));
        ASSERT_TRUE(WriteWholeFile(staged, bytes));
        ASSERT_TRUE(TMyZip().Pack(staged, source_ + "\\" + EncodeName(plain) + ".xyz"));
    }
    void Install(const std::string& plain, const std::string& bytes)
    {
        ASSERT_TRUE(EnsureFileFolder(program_ + plain));
        ASSERT_TRUE(WriteWholeFile(program_ + plain, bytes));
    }
    std::string Installed(const std::string& plain) const { return Read(program_ + plain); }
    static std::string Read(const std::string& path)
    {
        std::string bytes;
        return ReadWholeFile(path, bytes) ? bytes : "<missing>";
    }
    std::map<std::string, std::string> Snapshot() const
    {
        TextList files;
        ListFiles(program_, files, true);
        std::map<std::string, std::string> out;
        for (const std::string& f : files) out[f] = Read(f);
        return out;
    }

    TempDir dir_;
    const std::string source_ = dir_.Path() + "update";
    const std::string program_ = dir_.Path() + "program\\";
    const std::string work_ = UpdateWorkFolder(program_);
    int staged_ = 0;
};

// The digest of bytes, as the record writes it.
std::string Digest(const std::string& bytes)
{
    const TempDir dir;
    const std::string file = dir.Path() + "bytes";
    return WriteWholeFile(file, bytes) ? DigestText(FileDigest(file)) : "";
}

// The current time as the record writes it.
uint64_t Now()
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

TEST_F(InstallTest, TheWholeVersionGoesInWithItsRecordAndComesBackOut)
{
    AddContainer("changed.dat", "new data");
    Install("changed.dat", "old data");
    AddContainer("plugins\\added.dat", "added");
    AddContainer("same.dat", "same");
    Install("same.dat", "same");

    ASSERT_EQ(TInstallResult::Installed, InstallVersion(source_, program_));
    EXPECT_EQ("new data", Installed("changed.dat"));
    EXPECT_EQ("added", Installed("plugins\\added.dat"));
    EXPECT_EQ("old data", Read(work_ + "old\\changed.dat")) << "kept to take the version back";
    EXPECT_FALSE(FileExists(work_ + "new\\changed.dat")) << "moved, not copied";

    const std::optional<TUpdateJournal> journal = LoadJournal(program_);
    ASSERT_TRUE(journal);
    EXPECT_EQ(TJournalState::Installed, journal->State);
    std::map<std::string, TJournalFile> files;
    for (const TJournalFile& f : journal->Files) files[f.Name] = f;
    ASSERT_EQ(2u, files.size()) << "the file already current is not part of the install";
    EXPECT_TRUE(files["changed.dat"].HadPrevious);
    EXPECT_EQ(Digest("old data"), files["changed.dat"].OldDigest);
    EXPECT_EQ(Digest("new data"), files["changed.dat"].NewDigest);
    EXPECT_FALSE(files["plugins\\added.dat"].HadPrevious);
    EXPECT_EQ("", files["plugins\\added.dat"].OldDigest);

    ASSERT_EQ(TRestoreResult::Restored, RestoreVersion(program_, TRestoreScope::Recent));
    EXPECT_EQ("old data", Installed("changed.dat"));
    EXPECT_FALSE(FileExists(program_ + "plugins\\added.dat"));
    EXPECT_EQ("same", Installed("same.dat"));
    EXPECT_FALSE(LoadJournal(program_));
    EXPECT_EQ(TRestoreResult::Nothing, RestoreVersion(program_, TRestoreScope::Recent));
}

// A file another program holds refuses the whole version, whether it holds
// it without sharing (it cannot even be kept) or lets it be read (the
// files before it are already in place and go back out).
TEST_F(InstallTest, AFileInUseLeavesEveryFileAsItWas)
{
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
        SCOPED_TRACE(share);
        RemoveFolder(source_);
        AddContainer("a.dat", "new a");
        AddContainer("b.dat", "new b");
        // Programs go in last: the held one is the last to be replaced.
        AddContainer("held.exe", SignedVariantBytes("next", "tessaly.exe"));
        Install("a.dat", "old a");
        Install("b.dat", "old b");
        Install("held.exe", "old program");
        const auto before = Snapshot();
        {
            const ScopedFile hold(::CreateFileW(GbkToWide(program_ + "held.exe").c_str(), GENERIC_READ, share,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(hold);
            EXPECT_EQ(TInstallResult::InUse, InstallVersion(source_, program_));
        }
        EXPECT_EQ(before, Snapshot()) << "nothing replaced, nothing left behind";
    }
}

// A restore puts back only files of its own folder, from copies whose
// digests it recorded itself, and a finished install only for a short
// while after it. The record is written here as text, as an earlier
// version of the updater leaves it for a later one.
TEST_F(InstallTest, ARestoreActsOnlyOnARecordItCanTrust)
{
    const uint64_t hour = uint64_t{3600} * 10'000'000;
    const std::string file = "File=1\t" + Digest("old program") + "\t" + Digest("new program") + "\ttessaly.dat\r\n";
    const struct {
        const char* name;
        const char* state;
        uint64_t age;
        std::string more;          // further lines
        bool plant;                // the kept copy changed after it was recorded
        TRestoreScope scope;
        TRestoreResult result;
    } cases[] = {
        {"unfinished", "installing", 0, "", false, TRestoreScope::Unfinished, TRestoreResult::Restored},
        {"unfinished a day ago", "installing", 24 * hour, "", false, TRestoreScope::Unfinished,
         TRestoreResult::Restored},
        {"finished just now", "installed", 0, "", false, TRestoreScope::Recent, TRestoreResult::Restored},
        {"finished, at the start of a later run", "installed", 0, "", false, TRestoreScope::Unfinished,
         TRestoreResult::Nothing},
        {"finished an hour ago", "installed", hour, "", false, TRestoreScope::Recent, TRestoreResult::Nothing},
        {"a kept copy changed since", "installing", 0, "", true, TRestoreScope::Recent, TRestoreResult::Failed},
        {"a name outside the folder", "installing", 0,
         "File=1\t" + Digest("x") + "\t" + Digest("mine") + "\t..\\outside.dat\r\n", false, TRestoreScope::Recent,
         TRestoreResult::Failed},
        {"a record that does not read", "installing", 0, "File=1\tnot a digest\t\tx.dat\r\n", false,
         TRestoreScope::Recent, TRestoreResult::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFolder(program_);
        Install("tessaly.dat", "new program");
        ASSERT_TRUE(WriteWholeFile(dir_.Path() + "outside.dat", "mine"));
        ASSERT_TRUE(EnsureFileFolder(work_ + "old\\tessaly.dat"));
        ASSERT_TRUE(WriteWholeFile(work_ + "old\\tessaly.dat", c.plant ? "planted" : "old program"));
        // Where a restore that took the name as it is would find its copy.
        ASSERT_TRUE(WriteWholeFile(work_ + "outside.dat", "x"));
        ASSERT_TRUE(WriteWholeFile(work_ + "journal.txt", std::string("Tessaly update record 1\r\nState=") + c.state +
                                                              "\r\nWritten=" + std::to_string(Now() - c.age) +
                                                              "\r\n" + file + c.more + "End\r\n"));

        EXPECT_EQ(c.result, RestoreVersion(program_, c.scope));
        EXPECT_EQ(c.result == TRestoreResult::Restored ? "old program" : "new program", Installed("tessaly.dat"));
        EXPECT_EQ("mine", Read(dir_.Path() + "outside.dat"));
        EXPECT_EQ(c.result != TRestoreResult::Restored, FileExists(work_ + "journal.txt")) << "kept unless done";
    }
}

} // namespace
