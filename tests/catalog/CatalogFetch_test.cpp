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
    EXPECT_FALSE(FetchFileTotal(files));   // processed already
    EXPECT_EQ(files.FileTotal, "!");
    EXPECT_EQ(Bytes(Data(FileTotalName)), "local");
    EXPECT_EQ(server.Requests("GET", "wallfiles/filetotal.xmz").size(), 2u);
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
