// The task pool: scheduling, recording of attempts, withdrawal of running
// transfers and many files through the pool.
#include "tests/download/DownloadTest.h"

#include "core/PartialDownload.h"
#include "download/WallTaskThread.h"

#include <cstdio>

#include <map>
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
        {"four pictures start three threads", {"I", "I", "I", "I"}, 1, "0123", "ccc.", 3},
        {"running pictures hold the others back", {"I", "T", "DI", "DS"}, 3, "0123", "ccc.", 3},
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

// Pictures take the third thread while no program file waits or runs; a
// program file that comes then takes it back from the picture started
// last, which waits again as if never started. Each round adds tasks
// ("+" in front: added at the front of the list) and runs one step.
TEST_F(ScheduleTest, ProgramFilesTakeTheThirdThreadBackFromPictures)
{
    struct Round {
        std::vector<std::string> add;
        const char* order;    // keys: the order in which the tasks were added
        const char* states;
        int files, pictures;  // running after the step
    };
    struct Case {
        const char* name;
        std::vector<Round> rounds;
        int withdrawn;        // key of the picture taken back, -1: none
        int file;             // key of the program file that got its thread
    } const cases[] = {
        {"no program file: three pictures", {{{"I", "T", "DI", "DS"}, "0123", "ccc.", 0, 3}}, -1, -1},
        {"a program file running: two pictures", {{{"I", "I", "F", "I"}, "2013", "ccc.", 1, 2}}, -1, -1},
        {"a program file waits for a free thread, takes it, and pictures wait for it",
         {{{"I", "I"}, "01", "cc", 0, 2}, {{"F", "I"}, "2013", "ccc.", 1, 2}, {{}, "2013", "ccc.", 1, 2}},
         -1, -1},
        {"the newest of three pictures gives its thread to a program file",
         {{{"I", "I", "I"}, "012", "ccc", 0, 3},
          {{"F"}, "0123", "cc..", 0, 2},   // withdrawn; the program file goes next step
          {{}, "3012", "ccc.", 1, 2},
          {{"I"}, "30124", "ccc..", 1, 2}},
         2, 3},
        {"the newest is the one started last, not the last in the list",
         {{{"I", "I"}, "01", "cc", 0, 2},
          {{"+I"}, "201", "ccc", 0, 3},
          {{"F"}, "2013", ".cc.", 0, 2},
          {{}, "3201", "c.cc", 1, 2}},
         2, 3},
        {"two program files: one at a time, one picture withdrawn",
         {{{"I", "I", "I"}, "012", "ccc", 0, 3},
          {{"F", "F"}, "01234", "cc...", 0, 2},
          {{}, "43012", "c.cc.", 1, 2},   // program files run in the order they are moved ahead
          {{}, "43012", "c.cc.", 1, 2}},
         2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWallTaskThread pool;
        int added = 0;
        std::map<std::string, TWallHttpThread*> firstWorker;   // the thread each task got first
        for (size_t r = 0; r < c.rounds.size(); ++r) {
            SCOPED_TRACE("round " + std::to_string(r));
            const Round& round = c.rounds[r];
            for (std::string kind : round.add) {
                const bool first = kind.front() == '+';
                if (first) kind.erase(0, 1);
                const std::string key = std::to_string(added++);
                const std::string url = "http://127.0.0.1:9/" + key, file = "C:\\unused\\" + key;
                if (first)
                    pool.Taskes().AddFirst(kind, key, url, file);
                else
                    pool.Taskes().Add(kind, key, url, file);
            }
            // A withdrawn picture's thread lets go within moments (no
            // fetch runs without the network); the step after has it.
            ASSERT_TRUE(WaitUntil([&] {
                for (int t = 0; t < pool.ThreadCount(); ++t)
                    if (!pool.Thread(t)->Task() && !pool.Thread(t)->IsIdle()) return false;
                return true;
            }));
            pool.Schedule();
            EXPECT_EQ(Keys(pool.Taskes()), round.order);
            EXPECT_EQ(States(pool.Taskes()), round.states);
            EXPECT_EQ(pool.RunningFiles(), round.files);
            EXPECT_EQ(pool.RunningPictures(), round.pictures);
            EXPECT_LE(pool.ThreadCount(), TWallTaskThread::MaxThreads);
            std::set<TWallHttpThread*> workers;
            for (int i = 0; i < pool.Taskes().Count(); ++i) {
                const TWallHttpTask* task = pool.Taskes().Get(i);
                EXPECT_EQ(task->TryCounts, 0);   // a withdrawal is no attempt
                EXPECT_FALSE(task->Succeeded);
                if (task->State.empty()) {
                    EXPECT_EQ(task->Worker, nullptr);
                    continue;
                }
                ASSERT_NE(task->Worker, nullptr);
                EXPECT_EQ(task->Worker->Task(), task);
                EXPECT_TRUE(workers.insert(task->Worker).second);   // one task per thread
                firstWorker.emplace(task->Key, task->Worker);
            }
        }
        if (c.withdrawn >= 0) {
            ASSERT_TRUE(firstWorker.count(std::to_string(c.file)));
            EXPECT_EQ(firstWorker[std::to_string(c.file)], firstWorker[std::to_string(c.withdrawn)]);
        }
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

long long SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// A picture withdrawn for a program file keeps what arrived; once the
// program file is done it continues from there with a ranged request and
// ends byte for byte as on the server. The withdrawal wrote no file and
// counted no attempt; the other two pictures went on meanwhile.
TEST_F(PoolTest, APictureTakenBackForAProgramFileContinuesFromItsPiece)
{
    HttpSettings().MaxTransferTimeoutMs = 60000;
    constexpr size_t size = 600000;
    std::vector<std::string> pictures;
    for (unsigned i = 0; i < 3; ++i) pictures.push_back(Serve("pic/p" + std::to_string(i) + ".bin", size, 20 + i));
    // Each picture's first answer stops at a third of the file and hangs.
    ASSERT_TRUE(server.Fault("pic/", "cut=0.34&chunk=65536"));
    const std::string program = Serve("prog.bin", 5000, 30);
    auto target = [&](int i) { return dir.Path() + "p" + std::to_string(i) + ".bin"; };

    TWallTaskThread pool;
    TWallHttpTaskes& tasks = pool.Taskes();
    for (int i = 0; i < 3; ++i)
        tasks.Add("I", std::to_string(i), server.Url("pic/p" + std::to_string(i) + ".bin"), target(i));
    TWallHttpTask* const third = tasks.Get(2);
    pool.Schedule();
    ASSERT_EQ(States(tasks), "ccc");
    TWallHttpThread* const thirdThread = third->Worker;
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(PartialBodyPath(target(2))) > 0; }));
    ASSERT_TRUE(WaitUntil([&] {
        int hung = 0;
        for (const VendorRequest& r : server.Log()) hung += r.Method == "GET" && r.Sent >= 200000;
        return hung == 3;
    }));

    TWallHttpTask* const file = tasks.Add("F", "f", server.Url("prog.bin"), dir.Path() + "prog.bin");
    pool.Schedule();
    EXPECT_EQ(third->State, "");
    EXPECT_EQ(third->Worker, nullptr);
    EXPECT_EQ(thirdThread->Task(), nullptr);
    // Its next request runs to the end.
    ASSERT_TRUE(server.Fault("pic/p2.bin", "chunk=65536"));

    ASSERT_TRUE(WaitUntil([&] {
        pool.Schedule();
        return file->State == "end";
    }));
    EXPECT_EQ(file->Worker, thirdThread);
    EXPECT_TRUE(file->Succeeded);
    EXPECT_EQ(ReadFile(dir.Path() + "prog.bin"), program);
    EXPECT_EQ(server.Requests("GET", "pic/p2.bin").size(), 1u);   // not started again beside it
    EXPECT_FALSE(FileExists(target(2)));
    EXPECT_GT(SizeOf(PartialBodyPath(target(2))), 0);
    tasks.DeleteAt(0);   // what the result pass does with a program file that arrived

    ASSERT_TRUE(WaitUntil([&] {
        pool.Schedule();
        return third->State == "end";
    }));
    EXPECT_TRUE(third->Succeeded);
    EXPECT_EQ(third->TryCounts, 1);
    EXPECT_EQ(ReadFile(target(2)), pictures[2]);
    EXPECT_FALSE(FileExists(PartialBodyPath(target(2))));
    const std::vector<VendorRequest> gets = server.Requests("GET", "pic/p2.bin");
    ASSERT_EQ(gets.size(), 2u);
    long long from = 0;
    ASSERT_EQ(std::sscanf(gets[1].Range.c_str(), "bytes=%lld-", &from), 1) << gets[1].Range;
    EXPECT_GT(from, 0);
    EXPECT_LE(from, static_cast<long long>(size) * 34 / 100);
    EXPECT_EQ(gets[1].Sent, static_cast<long long>(size) - from);

    // The first two still hang at their cut, never withdrawn.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tasks.Get(i)->State, "create");
        EXPECT_EQ(tasks.Get(i)->TryCounts, 0);
        EXPECT_EQ(server.Requests("GET", "pic/p" + std::to_string(i) + ".bin").size(), 1u);
    }
}

// Held pictures (a metered connection): the running ones let go at once,
// each keeping its piece and counting no attempt, none starts, and a
// program file still does. Once let go they continue from their pieces.
TEST_F(PoolTest, HeldPicturesLetGoKeepTheirPiecesAndContinueWhenReleased)
{
    HttpSettings().MaxTransferTimeoutMs = 60000;
    constexpr size_t size = 300000;
    std::vector<std::string> pictures;
    for (unsigned i = 0; i < 2; ++i) pictures.push_back(Serve("held/p" + std::to_string(i) + ".bin", size, 40 + i));
    ASSERT_TRUE(server.Fault("held/", "cut=0.4&chunk=65536"));
    const std::string program = Serve("prog.bin", 5000, 30);
    auto target = [&](int i) { return dir.Path() + "h" + std::to_string(i) + ".bin"; };

    TWallTaskThread pool;
    TWallHttpTaskes& tasks = pool.Taskes();
    for (int i = 0; i < 2; ++i)
        tasks.Add("I", std::to_string(i), server.Url("held/p" + std::to_string(i) + ".bin"), target(i));
    pool.Schedule();
    ASSERT_EQ(States(tasks), "cc");
    ASSERT_TRUE(WaitUntil([&] {
        return SizeOf(PartialBodyPath(target(0))) > 0 && SizeOf(PartialBodyPath(target(1))) > 0;
    }));

    pool.HoldPictures(true);
    TWallHttpTask* const file = tasks.Add("F", "f", server.Url("prog.bin"), dir.Path() + "prog.bin");
    pool.Schedule();
    EXPECT_EQ(States(tasks), "c..");   // the program file first, the pictures let go
    ASSERT_TRUE(WaitUntil([&] {
        pool.Schedule();
        return file->State == "end";
    }));
    EXPECT_TRUE(file->Succeeded);
    EXPECT_EQ(ReadFile(dir.Path() + "prog.bin"), program);
    tasks.DeleteAt(0);
    EXPECT_FALSE(pool.HasWork());
    for (int step = 0; step < 20; ++step) {
        pool.Schedule();
        ::Sleep(25);
    }
    EXPECT_EQ(States(tasks), "..");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tasks.Get(i)->TryCounts, 0);
        EXPECT_EQ(server.Requests("GET", "held/p" + std::to_string(i) + ".bin").size(), 1u);
        EXPECT_GT(SizeOf(PartialBodyPath(target(i))), 0);
    }

    ASSERT_TRUE(server.Fault("held/", "chunk=65536"));
    pool.HoldPictures(false);
    EXPECT_TRUE(pool.HasWork());
    ASSERT_TRUE(WaitUntil([&] {
        pool.Schedule();
        return tasks.Get(0)->State == "end" && tasks.Get(1)->State == "end";
    }, 20000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(tasks.Get(i)->Succeeded);
        EXPECT_EQ(ReadFile(target(i)), pictures[static_cast<size_t>(i)]);
        const auto gets = server.Requests("GET", "held/p" + std::to_string(i) + ".bin");
        ASSERT_EQ(gets.size(), 2u);
        long long from = 0;
        ASSERT_EQ(std::sscanf(gets[1].Range.c_str(), "bytes=%lld-", &from), 1) << gets[1].Range;
        EXPECT_GT(from, 0);
    }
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
        ASSERT_LE(pool.RunningFiles() + pool.RunningPictures(), TWallTaskThread::MaxThreads);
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
