// The four fetch operations against the test vendor server: only a
// document its reader accepts replaces the data-folder copy.
#include "tests/catalog/CatalogTest.h"

#include "catalog/CatalogFetch.h"
#include "tests/support/VendorServer.h"

namespace {

class CatalogFetch : public CatalogServerTest<> {
protected:
    void ServeBytes(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(server.Put("wallfiles/" + name, bytes));
    }
    static std::string Bytes(const std::string& path)
    {
        std::string bytes;
        return ReadWholeFile(path, bytes) ? bytes : std::string("<missing>");
    }
};

TEST_F(CatalogFetch, AnAcceptedSummaryReplacesTheCopyAndAnIdenticalOneDoesNot)
{
    Serve(FileTotalName, "<Root><Total Category=\"c\" File=\"f\" LastVer=\"l\"/></Root>");
    ASSERT_TRUE(WriteWholeFile(Data(FileTotalName), "old"));
    ASSERT_TRUE(FetchFileTotal(files));
    EXPECT_EQ(files.FileTotal, "f");
    const std::string served = Bytes(Data(FileTotalName));
    EXPECT_NE(served, "old");
    EXPECT_TRUE(files.ReadOldFileTotal(Data(FileTotalName)));   // the copy is the served document
    EXPECT_EQ(files.OldFileTotal, "f");

    ASSERT_TRUE(WriteWholeFile(Data(FileTotalName), "local"));
    EXPECT_FALSE(FetchFileTotal(files));   // processed already (unchanged: a 304)
    EXPECT_EQ(files.FileTotal, "f");
    EXPECT_EQ(Bytes(Data(FileTotalName)), "local");
    EXPECT_EQ(server.Requests("GET", "wallfiles/filetotal.xmz").size(), 2u);
}

// The summary through caches: every request asks caches to revalidate,
// and names the copy held (its validators kept beside it, so a restart
// keeps them); an unchanged summary costs a 304 without a body, and
// nothing is read or applied again. The first check of a run still goes
// through the held copy once.
TEST_F(CatalogFetch, AnUnchangedSummaryCostsA304AndIsNotReadAgain)
{
    const std::string path = "wallfiles/filetotal.xmz";
    Serve(FileTotalName, "<Root><Total Category=\"c\" File=\"f\" LastVer=\"l\"/></Root>");
    ASSERT_TRUE(FetchFileTotal(files));
    const std::string xml = files.FileTotalXml;
    files.FileTotal = "applied";   // what the next fetch must not read again
    EXPECT_FALSE(FetchFileTotal(files));
    EXPECT_EQ(files.FileTotal, "applied");
    EXPECT_EQ(files.FileTotalXml, xml);

    // A restart: the held copy is the current summary, read once.
    TDownLoadFiles next;
    EXPECT_TRUE(FetchFileTotal(next));
    EXPECT_EQ(next.FileTotal, "f");
    EXPECT_FALSE(FetchFileTotal(next));

    // A new summary comes whole, and the next check names it.
    Serve(FileTotalName, "<Root><Total Category=\"c\" File=\"f2\" LastVer=\"l\"/></Root>");
    EXPECT_TRUE(FetchFileTotal(files));
    EXPECT_EQ(files.FileTotal, "f2");
    EXPECT_FALSE(FetchFileTotal(files));

    // A held copy that no longer reads is asked for whole at once.
    ASSERT_TRUE(WriteWholeFile(Data(FileTotalName), "damaged"));
    TDownLoadFiles damaged;
    EXPECT_TRUE(FetchFileTotal(damaged));
    EXPECT_EQ(damaged.FileTotal, "f2");

    const std::vector<VendorRequest> gets = server.Requests("GET", path);
    struct Expected {
        int status;
        bool conditional;
    } const expected[] = {{200, false}, {304, true}, {304, true}, {304, true}, {200, true},
                          {304, true},  {304, true}, {200, false}};
    ASSERT_EQ(gets.size(), std::size(expected));
    for (size_t i = 0; i < gets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gets[i].CacheControl, "no-cache");
        EXPECT_EQ(gets[i].Status, expected[i].status);
        EXPECT_EQ(!gets[i].IfNoneMatch.empty(), expected[i].conditional);
        EXPECT_EQ(!gets[i].IfModifiedSince.empty(), expected[i].conditional);
        if (expected[i].status == 304) {
            EXPECT_EQ(gets[i].Sent, 0);
        }
    }
}

// Each list is asked at an address of its version, so no cache can hand
// out an old list under a new token; the server ignores the query.
TEST_F(CatalogFetch, EachListIsAskedWithItsVersionTokenInTheQuery)
{
    using TFetch = bool (*)(TDownLoadFiles&);
    struct Case {
        const char* name;
        TFetch fetch;
        std::string TDownLoadFiles::*token;
        std::string xml;
    } const cases[] = {
        {CategoryName, FetchCategories, &TDownLoadFiles::CategoryTotal,
         "<Root><Category><C Id=\"5\"/></Category></Root>"},
        {FileListName, FetchFileList, &TDownLoadFiles::FileTotal,
         "<Root><Subject><S Id=\"6\" Category=\"1\"/></Subject></Root>"},
        {LastVerName, FetchLastVersions, &TDownLoadFiles::LastVerTotal, "<Root><File LastVer=\"3\"/></Root>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.name, c.xml);
        files.*c.token = "9f3a b/+&";
        EXPECT_TRUE(c.fetch(files));
        const auto gets = server.Requests("GET", std::string("wallfiles/") + c.name);
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_EQ(gets[0].Query, "v=9f3a%20b%2F%2B%26");
        EXPECT_EQ(gets[0].Status, 200);
    }
    EXPECT_EQ(VersionQuery(""), "");
    EXPECT_EQ(VersionQuery("0123abcdef"), "?v=0123abcdef");
}

// A list its reader refuses leaves the data-folder copy as it was; the
// category and subject lists then count as not fetched (their cycle asks
// again), the program-file list as fetched.
TEST_F(CatalogFetch, AListItsReaderRefusesKeepsTheCopyAndOnlyTheProgramFileListCountsAsFetched)
{
    using TFetch = bool (*)(TDownLoadFiles&);
    struct Case {
        const char* name;
        TFetch fetch;
        std::string good;
        std::string rejected;   // fetched, but the reader says no
        bool countsAsFetched;
    } const cases[] = {
        {CategoryName, FetchCategories, "<Root><Category><C Id=\"5\"/></Category></Root>", "<Root>", false},
        {FileListName, FetchFileList, "<Root><Subject><S Id=\"6\" Category=\"1\"/></Subject></Root>", "<Root",
         false},
        {LastVerName, FetchLastVersions, "<Root><File LastVer=\"3\"/></Root>", "<Root><File/></Root>", true},
    };
    for (const Case& c : cases) {
        Serve(c.name, c.good);
        ASSERT_TRUE(c.fetch(files)) << c.name;
        const std::string accepted = Bytes(Data(c.name));
        ASSERT_NE(accepted, "<missing>") << c.name;

        if (std::string(c.name) == LastVerName) Serve(c.name, c.rejected);
        else ServeBytes(c.name, c.rejected);   // not even a container
        EXPECT_EQ(c.fetch(files), c.countsAsFetched) << c.name;
        EXPECT_EQ(Bytes(Data(c.name)), accepted) << c.name;
    }
    EXPECT_EQ(files.Categorys().Count(), 1);
    ASSERT_EQ(files.Subjects().Count(), 1);
    EXPECT_EQ(files.Subjects().Get(0)->Id, 6);
    EXPECT_EQ(files.LastVers.LastVer, "");   // the rejected list emptied it, as the reader does
}

// A document that was read but whose data-folder copy could not be
// replaced (another program holds it open) counts as not fetched, so its
// tokens are not kept as applied and the next cycle asks again.
TEST_F(CatalogFetch, ADocumentThatCannotBeKeptCountsAsNotFetched)
{
    using TFetch = bool (*)(TDownLoadFiles&);
    const std::pair<const char*, TFetch> cases[] = {
        {FileTotalName, FetchFileTotal},
        {CategoryName, FetchCategories},
        {FileListName, FetchFileList},
    };
    Serve(FileTotalName, "<Root><Total Category=\"c\" File=\"f\" LastVer=\"l\"/></Root>");
    Serve(CategoryName, "<Root><Category><C Id=\"5\"/></Category></Root>");
    Serve(FileListName, "<Root><Subject><S Id=\"6\" Category=\"5\"/></Subject></Root>");
    for (const auto& [name, fetch] : cases) {
        ASSERT_TRUE(WriteWholeFile(Data(name), "kept"));
        {
            ScopedFile holder(::CreateFileW(GbkToWide(Data(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder);
            EXPECT_FALSE(fetch(files)) << name;
        }
        EXPECT_EQ(Bytes(Data(name)), "kept") << name;
        EXPECT_TRUE(fetch(files)) << name << ": asked again once the copy can be replaced";
        EXPECT_NE(Bytes(Data(name)), "kept") << name;
    }
}

TEST_F(CatalogFetch, AFailedFetchChangesNothing)
{
    using TFetch = bool (*)(TDownLoadFiles&);
    const std::pair<const char*, TFetch> cases[] = {
        {FileTotalName, FetchFileTotal},
        {CategoryName, FetchCategories},
        {FileListName, FetchFileList},
        {LastVerName, FetchLastVersions},
    };
    files.Subjects().Add(MakeSubject(1, 1));
    for (const auto& [name, fetch] : cases) {
        ASSERT_TRUE(WriteWholeFile(Data(name), "kept"));
        EXPECT_FALSE(fetch(files)) << name;   // nothing served under that name
        EXPECT_EQ(Bytes(Data(name)), "kept") << name;
    }
    EXPECT_EQ(files.Subjects().Count(), 1);
    // The fetches leave no temporary file behind.
    EXPECT_EQ(FilesBelow(temp), std::vector<std::string>{});
}

} // namespace
