// A catalog made by tessaly-tool (sample, publish, guide) read back by the
// program's own readers: every subject, image and digest as published, and
// the addresses the program builds lead to the published files.
#include "tests/catalog/CatalogTest.h"

#include "core/NameCode.h"
#include "core/md5.h"
#include "tests/support/RunTool.h"

#include <set>

namespace {

// The file of the server tree at a published address path ("/a/b.jpg").
std::string ServerFile(const std::string& server, const std::string& path)
{
    // Turns every forward slash of the address path into a backslash and appends it to the server
    // folder. Because the path starts with a slash, that slash becomes the separator:
    // "C:\t\server" with "/w/1/160/T1.jpg" gives "C:\t\server\w\1\160\T1.jpg".
    std::string local = path;
    for (char& c : local)
        if (c == '/') c = '\\';
    return server + local;
}

// An absent file yields "(missing <path>)" instead of a digest. Such text can never equal a
// 32-character hex digest, so the failed expectation names the file that was not published.
std::string Digest(const std::string& path)
{
    return FileExists(path) ? DigestText(FileDigest(path)) : "(missing " + path + ")";
}

// Splits a comma-separated list into its items, keeping empty ones. For "1024x768,1280x1024", the
// first pass finds the comma at 8 and takes "1024x768", then start is 9. The second pass finds no
// comma, so min() clamps to 18; it takes "1280x1024" and start becomes 19, which ends the loop.
std::vector<std::string> SplitSizes(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    // The loop uses <= so that an empty list still yields one empty item and a trailing comma
    // yields an empty last item. SizeIndex then turns an empty item into an index the test can
    // reject.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// A sample album and one of our own with a GBK description, published
// with one program file.
class Published : public CatalogTest {
protected:
    // Builds the albums folder, adds a second album, and runs the publish tool into the server
    // folder. Each step is an ASSERT inside a void helper, so a failure returns only from here.
    // That is why every caller checks HasFatalFailure() right after calling it.
    void Publish()
    {
        albums = root.Path() + "albums";
        server = root.Path() + "server";
        program = root.Path() + "update.exe";
        // The sample tool makes album01 with two pictures; its first picture is reused below as
        // the own album's only picture.
        ASSERT_EQ(RunTool({"sample", albums, "--albums", "1", "--pictures", "2"}), 0);
        const std::string own = albums + "\\own";
        std::string picture;
        ASSERT_TRUE(ReadWholeFile(albums + "\\album01\\01.jpg", picture));
        ASSERT_TRUE(EnsureFolder(own));
        ASSERT_TRUE(WriteWholeFile(own + "\\p.jpg", picture));
        // The Remark holds a double quote and an ampersand. Both must survive the published lists
        // and read back unchanged.
        ASSERT_TRUE(WriteWholeFile(own + "\\album.ini", "[Album]\r\nTitle=测试专辑\r\nCategory=测试\r\n"
                                                        "Remark=引号\"与&符号\r\nAuthor=作者\r\n"));
        // The bytes are arbitrary. Only their digest matters, and it is compared with the
        // last-version entry's Total at the end of the first test.
        ASSERT_TRUE(WriteWholeFile(program, "MZ program bytes"));
        ASSERT_EQ(RunTool({"publish", albums, server, "--version", "9.8.7.6", "--program", program}), 0);
        // Ends with a backslash, so the list file names are appended directly.
        wallfiles = server + "\\wallfiles\\";
    }

    std::string albums, server, program, wallfiles;
};

TEST_F(Published, EverySubjectImageAndDigestReadsBackAsPublished)
{
    Publish();
    ASSERT_FALSE(HasFatalFailure());

    // Each token of the summary is 32 lowercase hex characters, the text form of an MD5 digest.
    ASSERT_TRUE(files.ReadFileTotal(wallfiles + FileTotalName));
    for (const std::string* token : {&files.CategoryTotal, &files.FileTotal, &files.LastVerTotal}) {
        EXPECT_EQ(token->size(), 32u) << *token;
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    }

    ASSERT_TRUE(files.ReadCategories(wallfiles + CategoryName));
    std::set<std::string> names;
    // Subject ids are assigned by the tool, so categories and subjects are found by their
    // descriptions instead.
    for (const auto& category : files.Categorys()) names.insert(category->Desc);
    EXPECT_EQ(names, (std::set<std::string>{"花卉", "测试"}));

    ASSERT_TRUE(files.ReadFileList(wallfiles + FileListName));
    EXPECT_EQ(files.Ads().Interval, 15);
    EXPECT_EQ(files.Ads().Count(), 2);
    ASSERT_EQ(files.Subjects().Count(), 2);
    const TWallSubject* own = files.Subjects().FindFirst([](const TWallSubject& s) { return s.Desc == "测试专辑"; });
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Remark, "引号\"与&符号");
    EXPECT_EQ(own->Author, "作者");
    // An image's description is its file name without the extension, so "p.jpg" reads back as "p".
    EXPECT_EQ(own->Images.Get(0)->Desc, "p");

    for (const auto& subject : files.Subjects()) {
        SCOPED_TRACE(subject->Desc);
        EXPECT_NE(files.Categorys().FindById(subject->Category), nullptr);
        EXPECT_EQ(subject->Counts, subject->Images.Count());
        EXPECT_GE(subject->Size, 0) << "BestSize finds a size of the list on any screen";
        // The preview sits under the subject's WebPath in the "160/" folder, and its published
        // file must hash to the subject's Total.
        EXPECT_EQ(SubjectFileUrl(*subject), strServerURL + subject->WebPath + "160/" + subject->FileName);
        EXPECT_EQ(Digest(ServerFile(server, subject->WebPath + "160/" + subject->FileName)), subject->Total);

        const std::vector<std::string> sizes = SplitSizes(subject->SizeList);
        EXPECT_GE(sizes.size(), 3u);
        std::set<int> offered;
        for (const std::string& size : sizes) offered.insert(SizeIndex(size));
        // Every size named in SizeList must be one the program knows, since SizeIndex gives -1 for
        // an unknown size.
        EXPECT_EQ(offered.count(-1), 0u) << subject->SizeList;
        for (const auto& image : subject->Images) {
            SCOPED_TRACE(image->FileName);
            for (int i = 0; i < SizeCount; ++i) {
                if (!offered.count(i)) {
                    // A size the subject does not offer has no published file, so its digest slot
                    // stays empty.
                    EXPECT_EQ(image->Total[size_t(i)], "") << "size " << i << " is not offered";
                    continue;
                }
                // The address the program fetches the picture from, in this
                // size, names the published file with this digest.
                subject->Size = i;
                const std::string url = ImageFileUrl(*image);
                // The URL must start with the server address; the rest is the path that ServerFile
                // maps into the server tree.
                ASSERT_EQ(url.compare(0, strServerURL.size(), strServerURL), 0) << url;
                EXPECT_EQ(Digest(ServerFile(server, url.substr(strServerURL.size()))), image->Total[size_t(i)]);
            }
        }
    }

    ASSERT_TRUE(files.ReadLastVersions(wallfiles + LastVerName));
    EXPECT_EQ(files.LastVers.LastVer, "9.8.7.6");
    ASSERT_EQ(files.LastVers.Count(), 1);
    const TWallLastVer& entry = *files.LastVers.Get(0);
    EXPECT_EQ(entry.FileName, "update.exe");
    // The program file is published under lastver/ by its encoded name with ".xyz". Total is the
    // digest of the original bytes and Totalxyz the digest of the published container.
    EXPECT_EQ(entry.URL, FilesURL + "/lastver/" + EncodeName("update.exe") + ".xyz");
    EXPECT_EQ(entry.Total, Digest(program));
    EXPECT_EQ(entry.Totalxyz, Digest(wallfiles + "lastver\\" + EncodeName("update.exe") + ".xyz"));
}

TEST_F(Published, AGuideReadsBackAsTheSubjectOfTheCatalog)
{
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(files.ReadFileList(wallfiles + FileListName));
    const TWallSubject* published =
        files.Subjects().FindFirst([](const TWallSubject& s) { return s.Desc == "测试专辑"; });
    ASSERT_NE(published, nullptr);

    const std::string guide = root.Path() + "guide.tsl";
    // The guide tool takes the subject id as decimal text and writes a download list.
    // ReadDownloadList reads that list into DSubjects, and each field must match the published
    // subject.
    ASSERT_EQ(RunTool({"guide", server, std::to_string(published->Id), guide}), 0);
    ASSERT_TRUE(files.ReadDownloadList(guide));
    ASSERT_EQ(files.DSubjects().Count(), 1);
    const TWallSubject& read = *files.DSubjects().Get(0);
    EXPECT_EQ(read.Id, published->Id);
    EXPECT_EQ(read.Desc, published->Desc);
    EXPECT_EQ(read.Remark, published->Remark);
    EXPECT_EQ(read.Total, published->Total);
    EXPECT_EQ(read.WebPath, published->WebPath);
    EXPECT_EQ(read.LocalPath, published->LocalPath);
    EXPECT_EQ(read.FileName, published->FileName);
    EXPECT_EQ(read.SizeList, published->SizeList);
    ASSERT_EQ(read.Images.Count(), published->Images.Count());
    for (int i = 0; i < read.Images.Count(); ++i) {
        EXPECT_EQ(read.Images.Get(i)->FileName, published->Images.Get(i)->FileName);
        EXPECT_EQ(read.Images.Get(i)->Total, published->Images.Get(i)->Total);
    }
}

} // namespace
