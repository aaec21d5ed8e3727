// A download thread of the pool: hand-off, states, abort, withdrawal and
// the closing flag.
#include "tests/download/DownloadTest.h"

#include "core/PartialDownload.h"
#include "download/WallHttpTaskes.h"

#include <algorithm>
#include <atomic>

namespace {

using HttpThreadTest = DownloadTest;

std::vector<std::string> SortedFilesIn(const std::string& folder)
{
    std::vector<std::string> names = FilesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

TWallHttpTask MakeTask(const std::string& url, const std::string& localFile)
{
    TWallHttpTask task;
    task.Kind = "I";
    task.Key = "1.1";
    task.URL = url;
    task.LocalFile = localFile;
    return task;
}

TEST_F(HttpThreadTest, RunsAnAssignedTaskToItsEnd)
{
    const std::string good = Serve("good.bin", 30000);
    struct Case {
        std::string name;
        std::string finalState;
    } const cases[] = {{"good.bin", "endsuccess"}, {"missing.bin", "end"}};

    TWallHttpThread thread;
    EXPECT_TRUE(thread.IsIdle());
    EXPECT_FALSE(thread.HasClient());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWallHttpTask task = MakeTask(server.Url(c.name), dir.Path() + c.name);
        thread.AssignTask(&task);
        EXPECT_EQ(task.State, "create");
        EXPECT_EQ(task.Worker, &thread);
        EXPECT_EQ(thread.Task(), &task);
        EXPECT_EQ(thread.URL(), task.URL);
        EXPECT_EQ(thread.LocalFile(), task.LocalFile);
        EXPECT_FALSE(thread.IsIdle());

        thread.Start();
        ASSERT_TRUE(WaitUntil([&] { return thread.IsIdle(); }));
        EXPECT_EQ(thread.State(), c.finalState);
        EXPECT_FALSE(thread.Busy());
        EXPECT_TRUE(thread.HasClient());
        // The thread reports in its own State; the task record is the pool's.
        EXPECT_EQ(task.State, "create");
    }
    EXPECT_EQ(ReadFile(dir.Path() + "good.bin"), good);
    EXPECT_FALSE(FileExists(dir.Path() + "missing.bin"));

    thread.AssignTask(nullptr);
    EXPECT_EQ(thread.Task(), nullptr);
    EXPECT_EQ(thread.State(), "");
    EXPECT_EQ(thread.URL(), "");
    EXPECT_EQ(thread.LocalFile(), "");
    EXPECT_TRUE(thread.IsIdle());
}

// Abort and withdrawal from another thread end a stalled transfer at once;
// the file is not written, and only a withdrawal clears the assignment.
TEST_F(HttpThreadTest, AbortAndWithdrawalEndAStalledTransfer)
{
    HttpSettings().MaxTransferTimeoutMs = 60000;
    const std::string name = "stall.bin";
    Serve(name, 50000);
    ASSERT_TRUE(server.Fault(name, "stall=20000"));

    TWallHttpThread thread;
    thread.Start();
    for (const bool withdraw : {false, true}) {
        SCOPED_TRACE(withdraw ? "withdraw" : "abort");
        const size_t getsBefore = server.Requests("GET", name).size();
        TWallHttpTask task = MakeTask(server.Url(name), dir.Path() + name);
        thread.AssignTask(&task);
        ASSERT_TRUE(WaitUntil([&] {
            const auto gets = server.Requests("GET", name);
            return gets.size() > getsBefore && gets.back().Sent >= 20000;
        }));
        EXPECT_EQ(thread.State(), "begin");

        const ULONGLONG start = ::GetTickCount64();
        if (withdraw)
            EXPECT_TRUE(thread.Withdraw(&task));
        else
            thread.Abort();
        EXPECT_TRUE(thread.Aborted());
        ASSERT_TRUE(WaitUntil([&] { return thread.IsIdle(); }, 10000));
        EXPECT_LT(::GetTickCount64() - start, 5000u);   // the read time-out alone is 60 s

        EXPECT_EQ(thread.State(), withdraw ? "" : "end");
        EXPECT_EQ(thread.Task(), withdraw ? nullptr : &task);
        EXPECT_EQ(server.Requests("GET", name).size(), getsBefore + 1);   // no resumption
        EXPECT_FALSE(FileExists(dir.Path() + name));
    }
    EXPECT_FALSE(thread.Withdraw(nullptr));
    // What arrived stays for a later attempt, beside the target, and nothing else.
    EXPECT_EQ(SortedFilesIn(dir.Path()), (std::vector<std::string>{"stall.bin.partial", "stall.bin.partial.ini"}));
}

// A withdrawal while the body is still arriving: the thread finishes its
// fetch in its own time, but the file never appears.
TEST_F(HttpThreadTest, AWithdrawnTaskIsNeverWritten)
{
    const std::string name = "slow.bin";
    Serve(name, 40000);
    ASSERT_TRUE(server.Fault(name, "slow=30&chunk=2000"));   // about 0.6 s for the body

    TWallHttpThread thread;
    TWallHttpTask task = MakeTask(server.Url(name), dir.Path() + name);
    thread.AssignTask(&task);
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] {
        const auto gets = server.Requests("GET", name);
        return !gets.empty() && gets.back().Sent > 0;
    }));
    ASSERT_TRUE(thread.Withdraw(&task));
    EXPECT_FALSE(thread.Withdraw(&task));   // already withdrawn
    ASSERT_TRUE(WaitUntil([&] { return thread.IsIdle(); }));
    ::Sleep(1000);   // longer than the rest of the body would take
    EXPECT_EQ(SortedFilesIn(dir.Path()), (std::vector<std::string>{"slow.bin.partial", "slow.bin.partial.ini"}));
    EXPECT_EQ(thread.State(), "");
}

// A picture taken back for a program file in the moment between its last
// byte and the thread's note of success keeps its whole body as its piece,
// and its next attempt puts that in place without another transfer.
TEST_F(HttpThreadTest, APictureTakenBackAfterItsLastByteKeepsItAndEndsWithoutAnotherTransfer)
{
    const std::string name = "whole.bin";
    const std::string bytes = Serve(name, 30000);
    const std::string target = dir.Path() + name;

    TWallHttpThread thread;
    TWallHttpTask task = MakeTask(server.Url(name), target);
    std::atomic<int> fetches{0};
    std::atomic<bool> taken{false};
    thread.FetchEnded = [&] {
        if (++fetches == 1) taken = thread.Preempt(&task);
    };
    thread.AssignTask(&task);
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return fetches == 1 && thread.IsIdle(); }));
    ASSERT_TRUE(taken);
    EXPECT_EQ(thread.Task(), nullptr);
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(SortedFilesIn(dir.Path()), (std::vector<std::string>{"whole.bin.partial", "whole.bin.partial.ini"}));
    EXPECT_TRUE(ReadFile(PartialBodyPath(target)) == bytes);

    thread.AssignTask(&task);
    ASSERT_TRUE(WaitUntil([&] { return fetches == 2 && thread.IsIdle(); }));
    EXPECT_EQ(thread.State(), "endsuccess");
    EXPECT_TRUE(ReadFile(target) == bytes);
    EXPECT_EQ(SortedFilesIn(dir.Path()), std::vector<std::string>{"whole.bin"});
    // The second attempt asks for the last byte under the kept version.
    const auto gets = server.Requests("GET", name);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].Status, 206);
    EXPECT_EQ(gets[1].Sent, 1);
    EXPECT_FALSE(gets[1].IfRange.empty());
}

// While the closing flag is set, or the network is away, a handed-over task
// waits in "create" without a request; it runs once that is over.
TEST_F(HttpThreadTest, TaskWaitsWhileClosingOrOffline)
{
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "closing" : "offline");
        const VendorServer round;   // a log of its own
        const std::string bytes = RandomBytes(5000, 3);
        ASSERT_TRUE(round.Put("wait.bin", bytes));
        const std::string target = dir.Path() + (closing ? "closing.bin" : "offline.bin");
        if (closing)
            AppClosing = true;
        else
            TestOnline = false;
        TWallHttpThread thread;
        TWallHttpTask task = MakeTask(round.Url("wait.bin"), target);
        thread.AssignTask(&task);
        thread.Start();
        ::Sleep(300);
        EXPECT_EQ(thread.State(), "create");
        EXPECT_FALSE(thread.IsIdle());
        EXPECT_TRUE(round.Log().empty());

        AppClosing = false;
        TestOnline = true;
        ASSERT_TRUE(WaitUntil([&] { return thread.IsIdle(); }));
        EXPECT_EQ(thread.State(), "endsuccess");
        EXPECT_EQ(ReadFile(target), bytes);
    }
}

TEST_F(HttpThreadTest, DestroyingAThreadEndsItsTransfer)
{
    HttpSettings().MaxTransferTimeoutMs = 60000;
    Serve("stall.bin", 50000);
    ASSERT_TRUE(server.Fault("stall.bin", "stall=10000"));
    TWallHttpTask task = MakeTask(server.Url("stall.bin"), dir.Path() + "stall.bin");
    auto thread = std::make_unique<TWallHttpThread>();
    thread->AssignTask(&task);
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] {
        const auto gets = server.Requests("GET", "stall.bin");
        return !gets.empty() && gets.back().Sent >= 10000;
    }));
    const ULONGLONG start = ::GetTickCount64();
    thread.reset();
    EXPECT_LT(::GetTickCount64() - start, 5000u);
    EXPECT_FALSE(FileExists(dir.Path() + "stall.bin"));
}

// A thread created and never started still ends cleanly.
TEST(HttpThread, NeverStartedThreadIsDestroyed)
{
    TWallHttpTask task;
    task.URL = "http://127.0.0.1:9/x";
    auto thread = std::make_unique<TWallHttpThread>();
    thread->AssignTask(&task);
    EXPECT_EQ(thread->State(), "create");
    thread.reset();
}

} // namespace
