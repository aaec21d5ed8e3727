// Real processes under Wine: a running instance and second starts.
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/DownloadThread.h"
#include "shell/Desktop.h"
#include "shell/HandOff.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool IsInboxLine(const std::string& line) { return line.rfind("MainInbox <- ", 0) == 0; }

std::vector<std::string> InboxLines(const TracedProcess& p)
{
    std::vector<std::string> out;
    for (const std::string& line : p.Lines())
        if (IsInboxLine(line)) out.push_back(line.substr(13));
    return out;
}

class RunningInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitEnvironment();
        handOff_ = HandOffFile(DownloadDir);
        ::DeleteFileW(GbkToWide(handOff_).c_str());
        ASSERT_EQ(nullptr, FindRunningNavigator()) << "an instance is already running";
        ASSERT_TRUE(running_.Start(Program()));
        ASSERT_TRUE(WaitUntil([] { return FindRunningNavigator() != nullptr; })) << "no bar window";
    }

    void TearDown() override
    {
        // The updater's way to end the program: WM_CLOSE to its application window.
        if (const HWND app = ::FindWindowW(L"TApplication", L"Tessaly")) ::PostMessageW(app, WM_CLOSE, 0, 0);
        EXPECT_EQ(0, running_.WaitExit()) << "orderly end on WM_CLOSE";
        EXPECT_EQ(nullptr, FindRunningNavigator());
        ::DeleteFileW(GbkToWide(handOff_).c_str());
    }

    static std::wstring Program() { return GbkToWide(BinDir() + "tessaly.exe"); }

    // Starts a second instance and waits for it to end; its exit code.
    static long SecondStart(const std::wstring& arguments)
    {
        TracedProcess second;
        if (!second.Start(Program(), arguments)) return -1;
        const long code = second.WaitExit();
        const auto lines = second.Lines();
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Find Navigator"));
        return code;
    }

    TracedProcess running_;
    std::string handOff_;
};

TEST_F(RunningInstance, SecondStartWithoutArgumentChangesNothing)
{
    EXPECT_EQ(0, SecondStart(L""));
    // Give a stray message time to arrive before looking.
    WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(InboxLines(running_).empty());
    EXPECT_FALSE(FileExists(handOff_));
}

TEST_F(RunningInstance, SecondStartHandsEveryWaitingLineOverInOneCommand)
{
    // A line left by an earlier start that the running bar has not taken yet.
    ASSERT_TRUE(EnsureFileFolder(handOff_));
    ASSERT_TRUE(WriteWholeFile(handOff_, "C:\\guides\\earlier.tsl\r\n"));

    const std::string guide = "C:\\guides\\壁纸 下载.tsl";
    EXPECT_EQ(0, SecondStart(L"\"" + GbkToWide(guide) + L"\""));

    // The send is blocking: the command is queued by the time the second
    // instance has ended.
    const auto inbox = InboxLines(running_);
    ASSERT_EQ(1u, inbox.size());
    EXPECT_EQ("WebDownload:C:\\guides\\earlier.tsl\r\n" + guide + "\r\n", inbox[0]);
    EXPECT_FALSE(FileExists(handOff_)) << "consumed and deleted";

    // A later start queues only its own line.
    EXPECT_EQ(0, SecondStart(L"C:\\guides\\third.tsl"));
    const auto after = InboxLines(running_);
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ("WebDownload:C:\\guides\\third.tsl\r\n", after[1]);
}

TEST_F(RunningInstance, HiddenBarIsStillFound)
{
    const HWND bar = FindRunningNavigator();
    ASSERT_TRUE(bar);
    ::ShowWindow(bar, SW_HIDE);
    EXPECT_EQ(0, SecondStart(L"C:\\guides\\hidden.tsl"));
    const auto inbox = InboxLines(running_);
    ASSERT_EQ(1u, inbox.size());
    EXPECT_EQ("WebDownload:C:\\guides\\hidden.tsl\r\n", inbox[0]);
}

// ---- Taking the hand-off file, without a running instance -------------------

class TakingHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The windows read the store they were handed; the worker's
        // DownloadDir may be anything meanwhile.
        saved_ = DownloadDir;
        DownloadDir = other_.Path();
        savedModel_ = MainSetupFiles;
        model_.DownloadDir = dir_.Path();
        MainSetupFiles = &model_;
        path_ = HandOffFile(dir_.Path());
        ASSERT_TRUE(EnsureFileFolder(path_));
        ::DeleteFileW(GbkToWide(HandOffFile(StandardDownloadDir())).c_str());
    }
    void TearDown() override
    {
        DownloadDir = saved_;
        MainSetupFiles = savedModel_;
    }

    TempDir dir_, other_;
    std::string saved_;
    TMainSetupFiles model_;
    TMainSetupFiles* savedModel_ = nullptr;
    std::string path_;
};

TEST_F(TakingHandOff, WaitingLinesBecomeOneCommandAndTheFileGoes)
{
    ASSERT_TRUE(WriteWholeFile(path_, "C:\\a.tsl\r\nC:\\b.tsl\r\n"));
    EXPECT_EQ("WebDownload:C:\\a.tsl\r\nC:\\b.tsl\r\n", TakeHandOff());
    EXPECT_FALSE(FileExists(path_));
}

// Anyone may write into the download folder; a hand-off file no second start
// could have written is not read into the bar's memory and handed on.
TEST_F(TakingHandOff, AnOversizedFileIsDroppedUnread)
{
    std::string lines;
    while (lines.size() <= (2u << 20)) lines += "C:\\guides\\x.tsl\r\n";
    ASSERT_TRUE(WriteWholeFile(path_, lines));
    EXPECT_EQ("", TakeHandOff());
    EXPECT_FALSE(FileExists(path_));
}

} // namespace
