// FetchFile against the test vendor server: probe, transfer, resumption,
// time-outs, shutdown and what reaches the disk.
#include "tests/download/DownloadTest.h"

#include <thread>

namespace {

using FetchFileTest = DownloadTest;

std::vector<std::string> Ranges(const std::vector<VendorRequest>& requests)
{
    std::vector<std::string> ranges;
    for (const VendorRequest& r : requests) ranges.push_back(r.Range);
    return ranges;
}

TEST(TransferPlan, TimeoutAndTriesFollowTheLength)
{
    struct Case {
        long long length;
        int timeoutMs;
        int tries;
    } const cases[] = {
        {1, 20000, 10},            // 20000.5 rounds to the even 20000
        {3, 20002, 10},            // 20001.5 rounds to the even 20002
        {10000, 25000, 10},
        {60000, 50000, 10},        // exactly at the limit
        {60002, 50000, 10},        // 50001 ms: capped, 500010 / 50000 = 10
        {100000, 50000, 14},
        {2000000, 50000, 204},
    };
    for (const Case& c : cases) {
        const TTransferPlan plan = PlanTransfer(c.length);
        EXPECT_EQ(plan.ReadTimeoutMs, c.timeoutMs) << c.length;
        EXPECT_EQ(plan.TryCount, c.tries) << c.length;
    }
}

TEST_F(FetchFileTest, WritesTheWholeBodyIntoAMissingFolderAfterOneGet)
{
    const std::string bytes = Serve("a.bin", 50000);
    const long before = HttpRequestsInFlight();
    const std::string folder = dir.Path() + "sub\\deeper\\";
    ASSERT_TRUE(FetchFile(server.Url("a.bin"), folder + "a.bin"));

    EXPECT_EQ(ReadFile(folder + "a.bin"), bytes);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"a.bin"});   // no temporary file left
    const std::vector<VendorRequest> log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Method, "GET");
    EXPECT_EQ(log[0].Range, "");
    EXPECT_EQ(log[0].UserAgent, "Tessaly9.8.7.6");
    // Every request handle finished closing; nothing stays behind.
    EXPECT_TRUE(WaitUntil([&] { return HttpRequestsInFlight() <= before; }, 5000));
}

// The files after the first on the same host go over one kept-alive
// connection; a body arrives in large reads, not in WinHTTP's small
// buffer-sized pieces.
TEST_F(FetchFileTest, KeepsOneConnectionAliveAndReadsBodiesInLargeBlocks)
{
    const std::string first = Serve("k1.bin", 3 * 1024 * 1024, 1);
    const std::string second = Serve("k2.bin", 100000, 2);
    const long long reads = HttpBodyReads();
    ASSERT_TRUE(FetchFile(server.Url("k1.bin"), dir.Path() + "k1.bin"));
    EXPECT_LE(HttpBodyReads() - reads, 48);   // 64 KiB or more a read; 8 KiB pieces would take 384
    ASSERT_TRUE(FetchFile(server.Url("k2.bin"), dir.Path() + "k2.bin"));

    EXPECT_EQ(ReadFile(dir.Path() + "k1.bin"), first);
    EXPECT_EQ(ReadFile(dir.Path() + "k2.bin"), second);
    EXPECT_EQ(server.Log().size(), 2u);
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(FetchFileTest, ReplacesAnExistingFile)
{
    const std::string bytes = Serve("b.bin", 3000);
    const std::string target = dir.Path() + "b.bin";
    ASSERT_TRUE(WriteWholeFile(target, std::string(10000, 'x')));
    ASSERT_TRUE(FetchFile(server.Url("b.bin"), target));
    EXPECT_EQ(ReadFile(target), bytes);
}

// One GET per file decides what a HEAD before it used to: each answer the
// length probe met ends as it did then, with one request fewer (a HEAD
// and a GET were two; eleven HEADs to a failing server are now a few
// GETs with a growing pause between them). A failure leaves the local
// file as it was.
TEST_F(FetchFileTest, OneGetPerFileEndsEveryAnswerAsTheHeadDid)
{
    HttpSettings().ProbeTimeoutMs = 300;
    HttpSettings().RetryPauseMs = 100;
    const long before = HttpRequestsInFlight();
    struct Case {
        const char* fault;
        bool fetched;
        size_t gets;
        size_t before;   // requests when a HEAD came first
    } const cases[] = {
        {"", true, 1, 2},                   // 200 with its length
        {"length=none", false, 1, 1},       // no length: refused at the headers
        {"length=zero", false, 1, 1},
        {"get=404", false, 1, 1},           // 404 ends the fetch
        {"drop=900&times=1", true, 2, 3},   // a cut body: the rest with a range
        {"get=503", false, 3, 11},          // a server error: a few tries, paced
        {"get=timeout", false, 3, 11},      // no answer: the same
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.fault ? c.fault : "plain");
        const std::string name = "get" + std::to_string(n++) + ".bin";
        const std::string bytes = Serve(name, 2000, n);
        if (*c.fault) {
            ASSERT_TRUE(server.Fault(name, c.fault));
        }
        const std::string target = dir.Path() + name;
        ASSERT_TRUE(WriteWholeFile(target, "old contents"));

        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(FetchFile(server.Url(name), target), c.fetched);
        const ULONGLONG took = ::GetTickCount64() - start;
        EXPECT_TRUE(server.Requests("HEAD", name).empty());
        EXPECT_EQ(server.Requests("GET", name).size(), c.gets);
        EXPECT_LE(c.gets, c.before);
        EXPECT_EQ(ReadFile(target), c.fetched ? bytes : std::string("old contents"));
        // The tries of a failing server wait 100 ms, then 200 ms.
        if (c.gets == 3) {
            EXPECT_GE(took, 300u);
        }
    }
    // Requests given up on still finish closing, within their time-out.
    EXPECT_TRUE(WaitUntil([&] { return HttpRequestsInFlight() <= before; }, 5000));
}

// A server that is back by the next try of the same fetch: the fetch
// succeeds.
TEST_F(FetchFileTest, AServerErrorIsAskedAgainAfterAPause)
{
    HttpSettings().RetryPauseMs = 1500;
    const std::string bytes = Serve("back.bin", 4000);
    ASSERT_TRUE(server.Fault("back.bin", "get=500"));
    std::thread mend([&] {
        WaitUntil([&] { return server.Requests("GET", "back.bin").size() >= 1; });
        server.Fault("back.bin", "seed=1");
    });
    const std::string target = dir.Path() + "back.bin";
    EXPECT_TRUE(FetchFile(server.Url("back.bin"), target));
    mend.join();
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(server.Requests("GET", "back.bin").size(), 2u);
}

// A transfer that breaks at 40 %: resumed from the received size, and the
// file is the server's file whatever the server does with the range.
TEST_F(FetchFileTest, ResumesABrokenTransferFromTheReceivedSize)
{
    constexpr size_t size = 20000;
    constexpr size_t cut = size * 40 / 100;
    const std::string full;   // the first GET asks for the whole file
    const std::string resume = "bytes=" + std::to_string(cut) + "-" + std::to_string(size);
    struct Case {
        std::string fault;
        std::vector<std::string> ranges;
        std::vector<int> statuses;
    } const cases[] = {
        // The server resumes with 206.
        {"drop=" + std::to_string(cut) + "&times=1", {full, resume}, {200, 206}},
        // The server ignores the range and sends the whole file again with
        // 200: that answer starts the body anew instead of being appended.
        {"drop=" + std::to_string(cut) + "&times=1&range=ignore", {full, resume}, {200, 200}},
        // Two breaks: the second resumption starts where the first stopped.
        {"drop=" + std::to_string(cut) + "&times=2",
         {full, resume, "bytes=" + std::to_string(2 * cut) + "-" + std::to_string(size)},
         {200, 206, 206}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string name = "drop" + std::to_string(n++) + ".bin";
        const std::string bytes = Serve(name, size, n);
        ASSERT_TRUE(server.Fault(name, c.fault));
        const std::string target = dir.Path() + name;

        ASSERT_TRUE(FetchFile(server.Url(name), target));
        EXPECT_EQ(ReadFile(target), bytes);
        const std::vector<VendorRequest> gets = server.Requests("GET", name);
        EXPECT_EQ(Ranges(gets), c.ranges);
        for (size_t i = 0; i < gets.size() && i < c.statuses.size(); ++i) EXPECT_EQ(gets[i].Status, c.statuses[i]);
    }
}

TEST_F(FetchFileTest, BreakingEveryTimeFailsAfterTheTriesAndKeepsTheOldFile)
{
    const std::string name = "always.bin";
    Serve(name, 10000);   // 25000 ms: 10 tries
    ASSERT_TRUE(server.Fault(name, "drop=0&times=0"));   // headers, then the connection drops
    const std::string target = dir.Path() + name;
    ASSERT_TRUE(WriteWholeFile(target, "old contents"));

    EXPECT_FALSE(FetchFile(server.Url(name), target));
    EXPECT_EQ(server.Requests("GET", name).size(), 11u);   // the first transfer and ten resumptions
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{name});
}

TEST_F(FetchFileTest, NotFoundOnGetIsNotRetried)
{
    const std::string name = "gone.bin";
    Serve(name, 1000);
    ASSERT_TRUE(server.Fault(name, "get=404"));
    EXPECT_FALSE(FetchFile(server.Url(name), dir.Path() + name));
    EXPECT_EQ(server.Requests("GET", name).size(), 1u);
    EXPECT_FALSE(FileExists(dir.Path() + name));
}

TEST_F(FetchFileTest, FollowsRedirects)
{
    const std::string bytes = Serve("real.bin", 4000);
    ASSERT_TRUE(server.Fault("moved.bin", "redirect=" + QueryEscape(server.Path("real.bin"))));
    ASSERT_TRUE(FetchFile(server.Url("moved.bin"), dir.Path() + "x.bin"));
    EXPECT_EQ(ReadFile(dir.Path() + "x.bin"), bytes);
}

TEST_F(FetchFileTest, RefusesABodyAboveTheLimit)
{
    HttpSettings().MaxBodyBytes = 4096;
    Serve("big.bin", 5000);
    EXPECT_FALSE(FetchFile(server.Url("big.bin"), dir.Path() + "big.bin"));
    // Refused at the headers: the body is not read, nothing asked again.
    EXPECT_EQ(server.Requests("GET", "big.bin").size(), 1u);
    EXPECT_FALSE(FileExists(dir.Path() + "big.bin"));
}

TEST_F(FetchFileTest, SendsNothingWhileOfflineOrClosing)
{
    Serve("c.bin", 1000);
    TestOnline = false;
    EXPECT_FALSE(FetchFile(server.Url("c.bin"), dir.Path() + "c.bin"));
    TestOnline = true;
    AppClosing = true;
    EXPECT_FALSE(FetchFile(server.Url("c.bin"), dir.Path() + "c.bin"));
    EXPECT_TRUE(server.Log().empty());
    EXPECT_FALSE(FileExists(dir.Path() + "c.bin"));
}

// A transfer stalls (the server keeps the connection open and sends
// nothing) with a read time-out far longer than the test; stopping it from
// another thread ends the fetch at once, without resumptions, and leaves
// the old file.
TEST_F(FetchFileTest, ClosingFlagOrDisconnectEndsAStalledTransferAtOnce)
{
    HttpSettings().MaxTransferTimeoutMs = 60000;
    const std::string name = "stall.bin";
    const std::string bytes = Serve(name, 100000);
    ASSERT_TRUE(server.Fault(name, "stall=30000"));

    for (const bool byFlag : {true, false}) {
        SCOPED_TRACE(byFlag ? "closing flag" : "disconnect");
        const std::string target = dir.Path() + (byFlag ? "flag.bin" : "disc.bin");
        ASSERT_TRUE(WriteWholeFile(target, "old contents"));
        const size_t getsBefore = server.Requests("GET", name).size();

        std::thread stopper([&] {
            WaitUntil([&] {
                const auto gets = server.Requests("GET", name);
                return gets.size() > getsBefore && gets.back().Sent >= 30000;
            });
            if (byFlag)
                AppClosing = true;
            else
                DisconnectFetchClient();
        });
        const ULONGLONG start = ::GetTickCount64();
        const bool fetched = FetchFile(server.Url(name), target);
        const ULONGLONG took = ::GetTickCount64() - start;
        stopper.join();
        AppClosing = false;

        EXPECT_FALSE(fetched);
        EXPECT_LT(took, 10000u);   // the read time-out alone is 60 s
        EXPECT_EQ(server.Requests("GET", name).size(), getsBefore + 1);   // no resumption
        EXPECT_EQ(ReadFile(target), "old contents");
    }
    // A disconnect ends the fetch in progress, not the next one.
    ASSERT_TRUE(server.Fault(name, "stall=-1"));
    EXPECT_TRUE(FetchFile(server.Url(name), dir.Path() + "after.bin"));
    EXPECT_EQ(ReadFile(dir.Path() + "after.bin"), bytes);
}

} // namespace
