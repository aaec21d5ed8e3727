// The task pool: scheduling, recording of attempts, withdrawal of running
// transfers and many files through the pool.
#include "tests/download/DownloadTest.h"

#include "download/WallTaskThread.h"

#include <set>

namespace {

// Scheduling with the network away: a handed-over task stays "create" and
// its thread busy, so every step sees the same running transfers. No
// request is ever sent.
class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = HttpSettings();
        HttpSettings().OnlineCheck = [] { return false; };
    }
    void TearDown() override { HttpSettings() = saved_; }

private:
    THttpSettings saved_;
};

std::string Keys(const TWallHttpTaskes& list)
{
    std::string keys;
    for (int i = 0; i < list.Count(); ++i) keys += list.Get(i)->Key;
    return keys;
}

// '.' waiting, 'c' handed to a thread, 'e' finished; in list order.
std::string States(const TWallHttpTaskes& list)
{
    std::string states;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& s = list.Get(i)->State;
        states += s.empty() ? '.' : s == "create" ? 'c' : s == "end" ? 'e' : '?';
    }
    return states;
}

TEST_F(ScheduleTest, HandsTasksToThreadsWithinTheLimits)
{
    struct Case {
        const char* name;
        std::vector<std::string> kinds;   // "*" after a kind: attempt finished ("end")
        int steps;
        const char* order;                // keys are the original positions
        const char* states;
        int threads;
    } const cases[] = {
        {"four pictures start two threads", {"I", "I", "I", "I"}, 1, "0123", "cc..", 2},
        {"running pictures hold the others back", {"I", "T", "DI", "DS"}, 3, "0123", "cc..", 2},
        {"a program file goes first, beside two pictures", {"I", "I", "I", "F"}, 1, "3012", "ccc.", 3},
        {"one program file at a time", {"F", "F"}, 2, "01", "c.", 1},
        {"every program file moves ahead", {"T", "DS", "F", "DI", "F"}, 1, "42013", "c.cc.", 3},
        {"finished and handed-over tasks are passed over", {"I*", "I", "F*", "I"}, 1, "2013", "eecc", 2},
        {"program files alone", {"F", "I*", "I*"}, 1, "012", "cee", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWallTaskThread pool;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            std::string kind = c.kinds[i];
            const bool ended = kind.back() == '*';
            if (ended) kind.pop_back();
            TWallHttpTask* task = pool.Taskes().Add(kind, std::to_string(i), "http://127.0.0.1:9/" + std::to_string(i),
                                                    "C:\\unused\\" + std::to_string(i));
            if (ended) task->State = "end";
        }
        for (int step = 0; step < c.steps; ++step) pool.Schedule();

        EXPECT_EQ(Keys(pool.Taskes()), c.order);
        EXPECT_EQ(States(pool.Taskes()), c.states);
        EXPECT_EQ(pool.ThreadCount(), c.threads);
        std::set<TWallHttpThread*> workers;
        for (int i = 0; i < pool.Taskes().Count(); ++i) {
            const TWallHttpTask* task = pool.Taskes().Get(i);
            if (task->State != "create") continue;
            ASSERT_NE(task->Worker, nullptr);
            EXPECT_EQ(task->Worker->Task(), task);
            EXPECT_EQ(task->Worker->State(), "create");
            workers.insert(task->Worker);
        }
        EXPECT_EQ(static_cast<int>(workers.size()), c.threads);   // one task per thread
        EXPECT_LE(pool.RunningFiles(), TWallTaskThread::MaxRunningFiles);
        EXPECT_LE(pool.RunningPictures(), TWallTaskThread::MaxRunningPictures);
    }
}

using PoolTest = DownloadTest;

// Each finished attempt is recorded once, in the task the thread had,
// and a waiting task goes to the idle thread instead of a new one.
TEST_F(PoolTest, RecordsEachFinishedAttemptOnce)
{
    TWallTaskThread pool;
    TWallHttpTask* task = pool.Taskes().Add("I", "1.1", server.Url("late.bin"), dir.Path() + "late.bin");
    auto attempt = [&] {
        pool.Schedule();
        EXPECT_EQ(task->State, "create");
        return WaitUntil([&] {
            pool.Schedule();
            return task->State == "end";
        });
    };

    ASSERT_TRUE(attempt());   // not on the server yet: 404
    for (int i = 0; i < 5; ++i) {
        ::Sleep(5);
        pool.Schedule();
    }
    EXPECT_EQ(task->TryCounts, 1);
    EXPECT_FALSE(task->Succeeded);
    EXPECT_EQ(pool.IdleThreadCount(), 1);

    task->State.clear();   // what the result pass does with a failed picture
    const std::string bytes = Serve("late.bin", 9000);
    ASSERT_TRUE(attempt());
    EXPECT_EQ(task->TryCounts, 2);
    EXPECT_TRUE(task->Succeeded);
    EXPECT_EQ(pool.ThreadCount(), 1);
    EXPECT_EQ(ReadFile(dir.Path() + "late.bin"), bytes);
}

// Deleting the running kinds withdraws their transfers at once; their files
// never appear, their threads serve the next tasks, and no attempt is
// recorded for them.
TEST_F(PoolTest, DeleteKindsStopsRunningTransfers)
{
    HttpSettings().MaxTransferTimeoutMs = 60000;
    Serve("stall.bin", 50000);
    ASSERT_TRUE(server.Fault("stall.bin", "stall=10000"));
    const std::string ds = Serve("ds.bin", 3000, 1);
    const std::string di = Serve("di.bin", 3000, 2);

    auto pool = std::make_unique<TWallTaskThread>();
    TWallHttpTaskes& tasks = pool->Taskes();
    tasks.Add("T", "t", server.Url("stall.bin"), dir.Path() + "t.bin");
    tasks.Add("I", "i", server.Url("stall.bin"), dir.Path() + "i.bin");
    tasks.Add("DS", "s", server.Url("ds.bin"), dir.Path() + "ds.bin");
    tasks.Add("DI", "d", server.Url("di.bin"), dir.Path() + "di.bin");
    tasks.Add("F", "f", server.Url("stall.bin"), dir.Path() + "f.bin");
    pool->Schedule();
    ASSERT_EQ(Keys(tasks), "ftisd");
    ASSERT_EQ(States(tasks), "ccc..");
    ASSERT_TRUE(WaitUntil([&] {
        int stalled = 0;
        for (const VendorRequest& r : server.Requests("GET", "stall.bin")) stalled += r.Sent >= 10000;
        return stalled == 3;
    }));

    TWallHttpThread* const pictureThreads[] = {tasks.Get(1)->Worker, tasks.Get(2)->Worker};
    tasks.DeleteKinds("T,I");
    EXPECT_EQ(Keys(tasks), "fsd");
    for (TWallHttpThread* thread : pictureThreads) {
        EXPECT_TRUE(WaitUntil([&] { return thread->IsIdle(); }, 5000));
        EXPECT_EQ(thread->Task(), nullptr);
        EXPECT_EQ(thread->State(), "");
    }

    ASSERT_TRUE(WaitUntil([&] {
        pool->Schedule();
        return tasks.Get(1)->State == "end" && tasks.Get(2)->State == "end";
    }));
    EXPECT_EQ(pool->ThreadCount(), 3);
    EXPECT_EQ(tasks.Get(0)->State, "create");   // the program file still stalls
    EXPECT_EQ(tasks.Get(0)->TryCounts, 0);
    EXPECT_EQ(tasks.Get(1)->TryCounts, 1);
    EXPECT_EQ(tasks.Get(2)->TryCounts, 1);
    EXPECT_EQ(ReadFile(dir.Path() + "ds.bin"), ds);
    EXPECT_EQ(ReadFile(dir.Path() + "di.bin"), di);
    EXPECT_FALSE(FileExists(dir.Path() + "t.bin"));
    EXPECT_FALSE(FileExists(dir.Path() + "i.bin"));

    // Destroying the pool ends the stalled program file at once.
    const ULONGLONG start = ::GetTickCount64();
    pool.reset();
    EXPECT_LT(::GetTickCount64() - start, 5000u);   // the read time-out alone is 60 s
    EXPECT_FALSE(FileExists(dir.Path() + "f.bin"));
}

// What the worker does with finished attempts, as far as the pool is
// concerned: a picture goes after success or its sixth attempt, else waits
// again at the end; a program file goes after success, else waits where it
// is. Failed deletions land in failed.
void ResultPass(TWallHttpTaskes& tasks, std::vector<std::string>& failed)
{
    for (int i = tasks.Count() - 1; i >= 0; --i) {
        TWallHttpTask* task = tasks.Get(i);
        if (task->State != "end") continue;
        if (task->Kind == "F") {
            if (task->Succeeded)
                tasks.DeleteAt(i);
            else
                task->State.clear();
            continue;
        }
        if (!task->Succeeded) task->State.clear();
        if (task->TryCounts > 5 || task->Succeeded) {
            if (!task->Succeeded) failed.push_back(task->Key);
            tasks.DeleteAt(i);
        } else {
            tasks.MoveToEnd(i);
        }
    }
}

// Hundreds of files through the pool while the server drops connections
// at random points (and for some files answers ranges with the whole
// file): every file ends up byte for byte as on the server, and the limits
// hold at every step.
TEST_F(PoolTest, ManyFilesWithRandomDropsArriveWhole)
{
    constexpr int count = 300;
    ASSERT_TRUE(server.Fault("pool/", "droprate=0.5&dropmax=2&seed=11"));
    std::vector<std::string> contents;
    TWallTaskThread pool;
    for (int i = 0; i < count; ++i) {
        const std::string name = "pool/f" + std::to_string(i) + ".bin";
        const size_t size = 500 + static_cast<size_t>(i) * 7919 % 20000;
        contents.push_back(Serve(name, size, static_cast<unsigned>(i)));
        if (i % 25 == 0) {
            ASSERT_TRUE(server.Fault(name, "drop=" + std::to_string(size / 3) + "&times=1&range=ignore"));
        }
        const char* kind = i % 10 == 0 ? "F" : i % 3 == 0 ? "T" : "I";
        pool.Taskes().Add(kind, std::to_string(i), server.Url(name),
                          dir.Path() + "pool\\f" + std::to_string(i) + ".bin");
    }

    std::vector<std::string> failed;
    const ULONGLONG deadline = ::GetTickCount64() + 100000;
    while (pool.Taskes().Count() > 0 && ::GetTickCount64() < deadline) {
        pool.Schedule();
        ASSERT_LE(pool.ThreadCount(), TWallTaskThread::MaxThreads);
        ASSERT_LE(pool.RunningFiles(), TWallTaskThread::MaxRunningFiles);
        ASSERT_LE(pool.RunningPictures(), TWallTaskThread::MaxRunningPictures);
        ResultPass(pool.Taskes(), failed);
        ::Sleep(1);
    }
    EXPECT_EQ(pool.Taskes().Count(), 0);
    EXPECT_TRUE(failed.empty());
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ReadFile(dir.Path() + "pool\\f" + std::to_string(i) + ".bin"), contents[static_cast<size_t>(i)])
            << i;
    }
    EXPECT_EQ(FilesIn(dir.Path() + "pool\\").size(), static_cast<size_t>(count));   // no temporary files

    size_t gets = 0;
    for (const VendorRequest& r : server.Log()) gets += r.Method == "GET";
    EXPECT_GT(gets, static_cast<size_t>(count) * 5 / 4);   // the drops did happen
}

} // namespace
