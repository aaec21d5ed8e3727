// LoadDocument and SaveDocument: a save that is interrupted or fails at any
// point leaves a loadable document, and reading leaves nothing behind.
#include "tests/catalog/CatalogTest.h"

#include <atomic>
#include <thread>

namespace {

class Documents : public CatalogTest {
protected:
    // Saves the setup with one category whose Id is id.
    bool SaveWithCategory(int id, const std::string& path)
    {
        files.Categorys().Clear();
        auto c = std::make_unique<TWallCategory>();
        c->Id = id;
        files.Categorys().Add(std::move(c));
        return files.WriteSetup(path);
    }

    // The Id of the first category the container at path holds; -1 when
    // it does not load.
    int CategoryIn(const std::string& path)
    {
        TDownLoadFiles reader;
        if (!reader.LoadDocument(path)) return -1;
        ComPtr<IXMLDOMNode> c;
        reader.Document()->selectSingleNode(Bstr(L"/Root/Category/C").Get(), c.Put());
        return XmlInt(c.Get(), "Id");
    }
};

TEST_F(Documents, ASaveStoppedAfterAnyStepLeavesALoadableDocument)
{
    struct Case {
        TSaveStep stop;
        int expected;   // the category the container holds afterwards
    } const cases[] = {
        {TSaveStep::TextWritten, 1},
        {TSaveStep::Packed, 1},
        {TSaveStep::Replaced, 2},
    };
    for (const Case& c : cases) {
        const std::string path = Data("setup-" + std::to_string(static_cast<int>(c.stop)) + ".xmz");
        ASSERT_TRUE(SaveWithCategory(1, path));
        files.SaveStepHook = [&](TSaveStep step) { return step != c.stop; };
        const bool saved = SaveWithCategory(2, path);
        files.SaveStepHook = nullptr;
        EXPECT_EQ(saved, c.stop == TSaveStep::Replaced) << static_cast<int>(c.stop);
        EXPECT_EQ(CategoryIn(path), c.expected) << static_cast<int>(c.stop);

        // What the interrupted save left behind does not get in the way.
        ASSERT_TRUE(SaveWithCategory(3, path));
        EXPECT_EQ(CategoryIn(path), 3);
    }
}

TEST_F(Documents, AFailedSaveKeepsThePreviousFile)
{
    const std::string path = Data(SetupFileName);
    ASSERT_TRUE(SaveWithCategory(1, path));
    std::string before;
    ASSERT_TRUE(ReadWholeFile(path, before));

    {
        // Another program holds the file open without letting it be replaced.
        ScopedFile lock(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(lock);
        EXPECT_FALSE(SaveWithCategory(2, path));
    }
    {
        // No temporary folder to write the text into.
        ::SetEnvironmentVariableW(L"TMP", GbkToWide(root.Path() + "gone").c_str());
        ::SetEnvironmentVariableW(L"TEMP", GbkToWide(root.Path() + "gone").c_str());
        EXPECT_FALSE(SaveWithCategory(2, path));
        ::SetEnvironmentVariableW(L"TMP", GbkToWide(temp).c_str());
        ::SetEnvironmentVariableW(L"TEMP", GbkToWide(temp).c_str());
    }
    std::string after;
    ASSERT_TRUE(ReadWholeFile(path, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(CategoryIn(path), 1);
    // Nothing is left beside it.
    EXPECT_EQ(FilesBelow(ReceiveDir), std::vector<std::string>{path});
}

TEST_F(Documents, ATextThatWouldNotLoadAgainIsNotSaved)
{
    const std::string path = Data(SetupFileName);
    ASSERT_TRUE(SaveWithCategory(1, path));
    // A control character cannot be written into an XML 1.0 document that
    // reads back.
    files.Paras().MusicFile = std::string("a\x01", 2);
    EXPECT_FALSE(files.SaveSetup());
    EXPECT_EQ(CategoryIn(path), 1);
}

TEST_F(Documents, SavingCreatesMissingFolders)
{
    const std::string path = root.Path() + "a\\b\\c\\doc.xmz";
    ASSERT_TRUE(SaveWithCategory(5, path));
    EXPECT_EQ(CategoryIn(path), 5);
}

TEST_F(Documents, LoadingLeavesNoUnpackedFile)
{
    ASSERT_TRUE(SaveWithCategory(1, Data(SetupFileName)));
    ASSERT_TRUE(WriteRawContainer(Data("bad.xmz"), "<Root>"));
    EXPECT_TRUE(files.LoadDocument(Data(SetupFileName)));
    EXPECT_FALSE(files.LoadDocument(Data("bad.xmz")));
    EXPECT_FALSE(files.LoadDocument(Data("none.xmz")));
    EXPECT_FALSE(files.LoadDocument(""));
    // Nothing is unpacked to be read, and the saves' temporary texts are
    // gone as well.
    EXPECT_EQ(FilesBelow(temp), std::vector<std::string>{});
}

// Two readers at once (the worker and the windows, or the program and
// another process of the user) of documents recorded under one name, as
// every summary is: each reads its own, every time.
TEST_F(Documents, ReadersAtOnceOfDocumentsOfOneRecordedNameEachReadTheirOwn)
{
    const auto packNamed = [&](int id, const std::string& folder) {
        const std::string text = root.Path() + folder + "\\filetotal.xml";
        return EnsureFolder(root.Path() + folder) &&
               WriteWholeFile(text, "<Root><Category><C Id=\"" + std::to_string(id) + "\"/></Category></Root>") &&
               TMyZip().Pack(text, Data(folder + ".xmz"));
    };
    ASSERT_TRUE(packNamed(1, "one"));
    ASSERT_TRUE(packNamed(2, "two"));

    std::atomic<int> wrong{0};
    const auto readMany = [&](int id, const std::string& folder) {
        const ComApartment com;
        for (int i = 0; i < 150; ++i)
            if (CategoryIn(Data(folder + ".xmz")) != id) ++wrong;
    };
    std::thread other(readMany, 2, "two");
    readMany(1, "one");
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Documents come from the network and from anyone who hands the user a
// guide file; ours never carry a document type, so none is read: its
// entities could expand a small file beyond any memory or reach outside.
TEST_F(Documents, ADocumentTypeIsRefused)
{
    const std::string root = "<Root><Category><C Id=\"&e;\"/></Category></Root>";
    const std::string cases[] = {
        "<!DOCTYPE Root [<!ENTITY e \"7\">]>" + root,
        "<!DOCTYPE Root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY e \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" + root,
        "<!DOCTYPE Root SYSTEM \"http://127.0.0.1:1/x.dtd\"><Root/>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(WriteRawContainer(Data("dtd.xmz"), text));
        EXPECT_FALSE(files.LoadDocument(Data("dtd.xmz")));
    }
    ASSERT_TRUE(WriteRawContainer(Data("plain.xmz"), "<Root><Category><C Id=\"7\"/></Category></Root>"));
    EXPECT_TRUE(files.LoadDocument(Data("plain.xmz")));
}

TEST_F(Documents, TheDocumentObjectIsMadeOnceAndCanBeLetGo)
{
    IXMLDOMDocument* first = files.Document();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(files.Document(), first);
    files.ReleaseDocument();
    ASSERT_TRUE(SaveWithCategory(4, Data(SetupFileName)));   // made again on use
    EXPECT_EQ(CategoryIn(Data(SetupFileName)), 4);
}

} // namespace
