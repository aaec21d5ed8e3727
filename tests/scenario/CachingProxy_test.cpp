// A user behind a cache that keeps the vendor's files for a day (a CDN
// edge, a company's web cache): a real nginx with proxy_cache between the
// program and the test vendor server, started by
// tests/scenario/caching-proxy.sh, which names it in TESSALY_CACHE_URL. A
// new catalog published while the cache still holds the old lists reaches
// the program whole; the test counts what reached the server behind it.
#include "tests/scenario/ScenarioTest.h"

#include <cstdlib>
#include <iostream>

namespace {

class CachingProxy : public ScenarioTest {
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const char* cache = std::getenv("TESSALY_CACHE_URL");
        if (!cache || !*cache) GTEST_SKIP() << "no caching proxy (TESSALY_CACHE_URL)";
        const std::string prefix = server->Path("");
        throughCache = cache + prefix.substr(0, prefix.size() - 1);
    }

    // One start until the published catalog is applied and every preview
    // is there, then the orderly end.
    void RunUntilApplied()
    {
        StartProgram();
        ASSERT_FALSE(HasFatalFailure());
        const auto published = PublishedList();
        EXPECT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "the catalog was applied";
        EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "every preview";
        ExitProgram();
    }

    // The requests that reached the server for one of the catalog's
    // documents, as "status query" each.
    std::vector<std::string> AtOrigin(const char* document) const
    {
        std::vector<std::string> seen;
        for (const VendorRequest& r : server->Requests("GET", std::string("wallfiles/") + document))
            seen.push_back(std::to_string(r.Status) + " " + r.Query);
        return seen;
    }

    std::string throughCache;
};

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

TEST_F(CachingProxy, DISABLED_ANewCatalogReachesTheProgramWhileTheCacheHoldsTheOldLists)
{
    MakeAlbums(3, 2);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    TDownLoadFiles first;
    ASSERT_TRUE(first.ReadFileTotal(tree + "\\wallfiles\\" + FileTotalName));
    PointProgramAt(throughCache);
    RunUntilApplied();
    ASSERT_FALSE(HasFatalFailure());
    const size_t afterFirst = server->Log().size();

    // A new album: a new subject list under a new token, its summary
    // published last. The cache still holds the first list, for a day.
    AddAlbum("album99", "新的专辑", "风景");
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    TDownLoadFiles second;
    ASSERT_TRUE(second.ReadFileTotal(tree + "\\wallfiles\\" + FileTotalName));
    ASSERT_NE(first.FileTotal, second.FileTotal);
    RunUntilApplied();
    ASSERT_FALSE(HasFatalFailure());

    // The program holds the new list, the new album among its subjects.
    const auto mine = LocalState();
    const auto published = PublishedList();
    ASSERT_EQ(mine->Subjects().Count(), published->Subjects().Count());
    for (const auto& subject : published->Subjects())
        EXPECT_NE(mine->Subjects().FindById(subject->Id), nullptr) << subject->Id;

    // What reached the server behind the cache: the summary at every start
    // (the cache is asked to revalidate it), each version of the subject
    // list once, under its own token.
    const auto files = AtOrigin(FileListName);
    EXPECT_EQ(files, (std::vector<std::string>{"200 v=" + first.FileTotal, "200 v=" + second.FileTotal}));
    EXPECT_EQ(AtOrigin(FileTotalName).size(), 2u);
    std::cout << "at the origin after two starts: " << server->Log().size() << " requests (" << afterFirst
              << " for the first); summary: " << Joined(AtOrigin(FileTotalName)) << "; subject list: "
              << Joined(files) << "; category list: " << Joined(AtOrigin(CategoryName)) << std::endl;

    // A start with nothing new costs the server one 304 for the summary,
    // nothing else.
    // The catalog in hand is already the published one, so wait for the
    // summary's answer itself before the orderly end.
    const size_t before = server->Log().size();
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return server->Log().size() > before; })) << "the summary was asked";
    ExitProgram();
    const std::vector<VendorRequest> log = server->Log();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().Path, server->Path("wallfiles/filetotal.xmz"));
    EXPECT_EQ(log.back().Status, 304);
    EXPECT_EQ(log.back().Sent, 0);
}

} // namespace
