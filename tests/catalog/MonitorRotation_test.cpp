// The rotation on several monitors, through made-up monitor lists: which
// file each monitor gets, how each monitor's own position steps and is
// stored, and that one monitor goes on exactly as before.
#include "tests/catalog/CatalogTest.h"
#include "tests/catalog/MonitorScreens.h"

#include "catalog/FileIndex.h"
#include "catalog/MonitorPictures.h"
#include "catalog/Rotation.h"

namespace {

// The four sizes a subject offers in these tests. MakeList writes files only for 1280x1024 and
// 1200x1920, so a 1920x1200 monitor has no file of its own size.
const char* const Sizes = "1024x768,1280x1024,1200x1920,1920x1200";

// The fixture swaps the one-monitor setter, the per-monitor setter and the monitor lister for
// lambdas. The setters record into single and shown, and the lister returns monitors.
class MonitorRotation : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        // Each Set call returns the hook it replaces. That hook is kept so TearDown can put it
        // back.
        single_ = SetWallpaperSetter([this](const std::string& file) { single.push_back(file); });
        several_ = SetMonitorWallpaperSetter([this](const std::vector<TMonitorPicture>& p) { shown.push_back(p); });
        lister_ = SetMonitorLister([this] { return monitors; });
    }
    void TearDown() override
    {
        SetWallpaperSetter(std::move(single_));
        SetMonitorWallpaperSetter(std::move(several_));
        SetMonitorLister(std::move(lister_));
        // The three hooks are restored in SetUp's order before the base fixture tears down, so no
        // later test calls into this fixture's lambdas.
        CatalogTest::TearDown();
    }

    // Entries named like "A1" (group A, picture 1), each present unless
    // missing; with sizes they are a subject's pictures stored in 1024x768,
    // and every other size of the list is present beside them.
    void MakeList(const std::vector<std::string>& names, bool sizes = false,
                  const std::vector<std::string>& missing = {})
    {
        list.Clear();
        for (const std::string& name : names) {
            auto entry = std::make_unique<TWallFileInfo>();
            // The path is the group letter's folder under wallpaper. For example, "B2" becomes
            // root\wallpaper\B\B2.jpg, the same path File builds.
            entry->FileName = root.Path() + "wallpaper\\" + name.substr(0, 1) + "\\" + name + ".jpg";
            entry->GroupType = '0';
            entry->GroupId = name.substr(0, 1);
            if (sizes) {
                entry->SizeList = Sizes;
                entry->Size = SizeIndex("1024x768");
            }
            // A missing name still gets an entry in the list but no file on disk, so the rotation
            // has to step over it.
            if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
                Put(entry->FileName, name);
                // Only the 1280x1024 and 1200x1920 copies are written beside the stored picture.
                if (sizes)
                    for (const char* size : {"1280x1024", "1200x1920"})
                        Put(SizedPictureFile(entry->FileName, SizeIndex(size)), name);
            }
            list.Add(std::move(entry));
        }
    }

    // With a size, File returns the copy in that size's folder beside the picture. For example,
    // File("A2", "1280x1024") gives ...\A\1280x1024\A2.jpg.
    std::string File(const std::string& name, const char* size = nullptr) const
    {
        const std::string file = root.Path() + "wallpaper\\" + name.substr(0, 1) + "\\" + name + ".jpg";
        return size ? SizedPictureFile(file, SizeIndex(size)) : file;
    }

    // The files of the last change, monitor by monitor.
    std::vector<std::string> LastFiles() const
    {
        std::vector<std::string> files;
        // The result stays empty while only the one-monitor setter has run.
        if (!shown.empty())
            for (const TMonitorPicture& p : shown.back()) files.push_back(p.FileName);
        return files;
    }

    // The lister reads this member on every call, so tests that assign it change the monitors for
    // the next step.
    TMonitorList monitors{Primary};
    TWallFiles list;
    // single holds each file handed to the one-monitor setter, and shown holds each per-monitor
    // call's full list.
    std::vector<std::string> single;
    std::vector<std::vector<TMonitorPicture>> shown;

private:
    TWallpaperSetter single_;
    TMonitorWallpaperSetter several_;
    TMonitorLister lister_;
};

struct LayoutCase {
    const char* what;
    TMonitorList monitors;
    // A null entry means the monitor gets the plain file in the stored 1024x768 size.
    std::vector<const char*> sizes;   // the size each monitor's file has; nullptr for the stored one
};

TEST_F(MonitorRotation, EachMonitorGetsItsOwnPictureInTheSizeThatFitsIt)
{
    // Each case lists the expected sizes in program order. 1920x1200 has no file on disk, so the
    // third monitor of the last case falls back to the stored picture.
    const LayoutCase cases[] = {
        {"two side by side, different sizes", {Screen(1024, 0, 1280, 1024), Primary}, {nullptr, "1280x1024"}},
        {"one above the other, same size", {Primary, Screen(0, -768, 1024, 768)}, {nullptr, nullptr}},
        {"left of the primary, negative origin", {Screen(-1280, 0, 1280, 1024), Primary}, {nullptr, "1280x1024"}},
        {"rotated portrait", {Primary, Screen(1024, -600, 1200, 1920)}, {nullptr, "1200x1920"}},
        {"three, the third's size not downloaded",
         {Primary, Screen(1024, 0, 1280, 1024), Screen(2304, 0, 1920, 1200)},
         {nullptr, "1280x1024", nullptr}},
    };
    MakeList({"A1", "A2", "A3", "A4"}, true);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        monitors = c.monitors;
        // Clearing the recorded calls and deleting the stored index file makes every case start
        // from position 0 with nothing saved.
        shown.clear();
        ::DeleteFileW(GbkToWide(ReceiveFile(FileIndexName)).c_str());
        int pos = 0;
        // From position 0, one step moves the primary to index 1 (A2). The other monitors take the
        // next indexes, A3 and A4.
        ASSERT_TRUE(NextWallpaper(list, pos));
        EXPECT_TRUE(single.empty());
        ASSERT_EQ(1u, shown.size());
        ASSERT_EQ(c.sizes.size(), shown[0].size());
        // Program order: primary first, then left to right.
        TMonitorList ordered = c.monitors;
        // Sorting puts the primary first and the rest left to right. In the left-of-primary case,
        // the screen at -1280 therefore comes second.
        SortMonitors(ordered);
        for (size_t m = 0; m < c.sizes.size(); ++m) {
            EXPECT_TRUE(::EqualRect(&shown[0][m].Rect, &ordered[m].Rect)) << "monitor " << m + 1;
            // The screens start on consecutive pictures after the primary's.
            const char* const next[] = {"A2", "A3", "A4"};
            // Monitor m shows next[m]. The primary shows A2 in the stored size, and each other
            // monitor shows its file in its own size when that size exists.
            EXPECT_EQ(File(next[m], c.sizes[m]), shown[0][m].FileName) << "monitor " << m + 1;
        }
        EXPECT_EQ(1, pos);
        // The primary's position is stored as 1. Monitor m+1 is stored at index m+1, so monitor 2
        // is at 2 (A3) and monitor 3 is at 3 (A4).
        EXPECT_EQ(1, ReadFileIndex());
        for (size_t m = 1; m < c.sizes.size(); ++m)
            EXPECT_EQ(static_cast<int>(m) + 1, ReadMonitorFileIndex(static_cast<int>(m) + 1));
    }
}

TEST_F(MonitorRotation, EveryStepMovesEveryMonitorFromItsOwnPosition)
{
    monitors = {Primary, Screen(1024, 0, 1024, 768)};
    // The indexes are A1=0, A2=1, A3=2 (no file), B1=3, B2=4 and C1=5.
    MakeList({"A1", "A2", "A3", "B1", "B2", "C1"}, false, {"A3"});
    int pos = 0;
    // Monitor 2 would start at index 2, but A3 has no file, so it moves on to B1.
    ASSERT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ((std::vector<std::string>{File("A2"), File("B1")}), LastFiles()) << "A3 cannot be read";
    // The primary also steps over A3, going from A2 to B1, while monitor 2 goes from B1 to B2.
    ASSERT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ((std::vector<std::string>{File("B1"), File("B2")}), LastFiles());
    ASSERT_TRUE(PreviousWallpaper(list, pos));
    EXPECT_EQ((std::vector<std::string>{File("A2"), File("B1")}), LastFiles());
    // After going back, monitor 2 stores index 3, which is B1's place in the list.
    EXPECT_EQ(3, ReadMonitorFileIndex(2));

    // An album: every monitor on its pictures, in order, wrapping past the end.
    ASSERT_TRUE(NextGroup(list, pos));
    EXPECT_EQ((std::vector<std::string>{File("B1"), File("B2")}), LastFiles());
    // C has only C1, the last entry, so the second monitor wraps to A1.
    ASSERT_TRUE(ShowGroup("0:C", list, pos));
    EXPECT_EQ((std::vector<std::string>{File("C1"), File("A1")}), LastFiles());

    // A restart resumes every monitor where it was.
    ASSERT_TRUE(NextWallpaper(list, pos));
    const std::vector<std::string> before = LastFiles();
    int resumed = ReadFileIndex();
    // Starting from the stored index, ShowCurrentWallpaper shows the same files again without
    // taking a step.
    ASSERT_TRUE(ShowCurrentWallpaper(list, resumed));
    EXPECT_EQ(before, LastFiles());
}

TEST_F(MonitorRotation, MonitorsAddedOrRemovedTakePartFromTheNextChange)
{
    MakeList({"A1", "A2", "A3", "A4"});
    int pos = 0;
    ASSERT_TRUE(NextWallpaper(list, pos));
    // With one monitor, only the one-monitor setter runs.
    EXPECT_TRUE(shown.empty());
    monitors.push_back(Screen(-1024, 0, 1024, 768));
    monitors.push_back(Screen(1024, 0, 1024, 768));
    // With three monitors, the primary goes from A2 to A3, the left screen gets A4 and the right
    // screen wraps to A1.
    ASSERT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ((std::vector<std::string>{File("A3"), File("A4"), File("A1")}), LastFiles());
    EXPECT_EQ(Primary.Rect.left, shown.back()[0].Rect.left);
    // The screen at -1024 comes right after the primary, ahead of the one at 1024.
    EXPECT_EQ(-1024, shown.back()[1].Rect.left);
    monitors.resize(1);
    // Back on one monitor, the one-monitor setter runs again and shown keeps its single call. The
    // primary goes from A3 to A4.
    ASSERT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ(1u, shown.size());
    EXPECT_EQ((std::vector<std::string>{File("A2"), File("A4")}), single);
}

TEST_F(MonitorRotation, OneMonitorKeepsTodaysCallsAndFile)
{
    MakeList({"A1", "A2", "A3"}, true);
    int pos = 0;
    ASSERT_TRUE(NextWallpaper(list, pos));
    ASSERT_TRUE(PreviousWallpaper(list, pos));
    EXPECT_TRUE(shown.empty());
    // Going forward and then back records A2 and then A1, both through the one-monitor setter.
    EXPECT_EQ((std::vector<std::string>{File("A2"), File("A1")}), single);
    std::string ini;
    ASSERT_TRUE(ReadWholeFile(ReceiveFile(FileIndexName), ini));
    // The index file's bytes are read as wide characters and converted. With one monitor, no
    // FileIndex2 key appears in it.
    EXPECT_EQ(std::string::npos, WideToGbk(std::wstring(reinterpret_cast<const wchar_t*>(ini.data()),
                                                        ini.size() / sizeof(wchar_t)))
                                     .find("FileIndex2"));
}

// Windows' per-monitor wallpapers are calls into the desktop's process,
// and while one waits the worker's delivery may run and rebuild the list
// (here: a folder put ahead of the others on the wallpaper list). The step
// then stores where its pictures are in the new list.
TEST_F(MonitorRotation, AListRebuiltWhileTheMonitorsAreSetKeepsThePositionsOnTheirPictures)
{
    monitors = {Primary, Screen(1024, 0, 1024, 768)};
    const std::string ahead = root.Path() + "ahead\\", folder = root.Path() + "rebuilt\\";
    Put(ahead + "A0.jpg", "A0");
    for (const char* name : {"B1.jpg", "B2.jpg", "B3.jpg", "B4.jpg"}) Put(folder + name, name);
    TDownLoadFiles manager;
    // The list starts as the rebuilt folder's four files. The rebuild adds the ahead folder first,
    // which brings A0 in ahead of them and shifts every position.
    for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "shuffled" : "in order");
        manager.Papers().Clear();
        AddPaper(manager.Papers(), '0', folder, "rebuilt");
        ASSERT_TRUE(BuildRotationList(list, manager));
        ASSERT_EQ(list.Count(), 4);
        SetRotationShuffled(shuffled);
        int pos = 0;
        bool rebuilt = false;
        // This setter replaces the fixture's for the rest of the test, and TearDown restores the
        // original. The rebuilt flag makes the list rebuild happen only during the first
        // per-monitor call.
        SetMonitorWallpaperSetter([&](const std::vector<TMonitorPicture>& pictures) {
            shown.push_back(pictures);
            if (rebuilt) return;
            rebuilt = true;
            manager.Papers().Clear();
            AddPaper(manager.Papers(), '0', ahead, "ahead");
            AddPaper(manager.Papers(), '0', folder, "rebuilt");
            // RefreshRotationList takes pos, so the rebuild can move the primary's position while
            // the step is still in progress.
            ASSERT_TRUE(RefreshRotationList(list, manager, pos));
        });
        ASSERT_TRUE(NextWallpaper(list, pos));
        ASSERT_TRUE(rebuilt);
        ASSERT_EQ(list.Count(), 5);
        const std::vector<std::string> files = LastFiles();
        ASSERT_EQ(files.size(), 2u);
        // After the step, pos and the stored index both point at the primary's picture in the
        // five-entry list.
        EXPECT_EQ(list.Get(pos)->FileName, files[0]);
        EXPECT_EQ(ReadFileIndex(), pos);
        // Monitor 2's stored index must also resolve in the new list to the file it was given.
        const int second = ReadMonitorFileIndex(2);
        ASSERT_NE(list.Get(second), nullptr);
        EXPECT_EQ(list.Get(second)->FileName, files[1]);

        // The next step goes on from there.
        const int before = pos;
        ASSERT_TRUE(NextWallpaper(list, pos));
        if (!shuffled) {
            // In order, the primary moves one step with wrapping, so 4 becomes 0. Monitor 2 moves
            // one step on from its own stored index.
            EXPECT_EQ(pos, (before + 1) % 5);
            EXPECT_EQ(LastFiles(), (std::vector<std::string>{list.Get(pos)->FileName,
                                                             list.Get((second + 1) % 5)->FileName}));
        } else {
            // Back to the picture of the rebuilt step: the order knows it.
            ASSERT_TRUE(PreviousWallpaper(list, pos));
            EXPECT_EQ(LastFiles()[0], files[0]);
        }
    }
    // The shuffled setting is set outside the list, so the test turns it off after both passes.
    SetRotationShuffled(false);
}

struct ExtraCase {
    const char* what;
    TMonitorList monitors;
    // These are the sizes expected on top of the primary's, in the order they should come back.
    std::vector<const char*> extra;
};

TEST(SizedPictureFile, TheSizeFolderGoesBesideThePictureWhateverItsName)
{
    const struct {
        const char* primary;
        const char* sized;
    } cases[] = {
        {"D:\\p\\1001_01.jpg", "D:\\p\\1280x1024\\1001_01.jpg"},
        {"D:\\淺\\1001_01.jpg", "D:\\淺\\1280x1024\\1001_01.jpg"},
        // The second byte of 乗 and 俓 is the backslash's.
        {"D:\\p\\乗俓.jpg", "D:\\p\\1280x1024\\乗俓.jpg"},
        {"乗.jpg", "1280x1024\\乗.jpg"},
    };
    // The size folder always goes before the last name. A trailing byte that equals a backslash is
    // not taken as a separator, and a bare name gets a relative size folder.
    for (const auto& c : cases) EXPECT_EQ(SizedPictureFile(c.primary, SizeIndex("1280x1024")), c.sized) << c.primary;
}

TEST(ExtraMonitorSizes, OnlyTheSizesOtherMonitorsNeedOnTopOfThePrimarys)
{
    const ExtraCase cases[] = {
        {"one monitor", {Primary}, {}},
        {"a second of the same size", {Primary, Screen(1024, 0, 1024, 768)}, {}},
        {"a larger second", {Primary, Screen(1024, 0, 1280, 1024)}, {"1280x1024"}},
        {"portrait and larger, each once",
         {Primary, Screen(-1200, 0, 1200, 1920), Screen(1024, 0, 1280, 1024), Screen(0, 768, 1200, 1920)},
         {"1200x1920", "1280x1024"}},
    };
    for (const ExtraCase& c : cases) {
        std::vector<int> want;
        for (const char* size : c.extra) want.push_back(SizeIndex(size));
        // Each needed size appears once, and a size equal to the primary's is left out. In the
        // last case, the two portrait monitors give 1200x1920 once, ahead of 1280x1024.
        EXPECT_EQ(want, ExtraMonitorSizes(Sizes, SizeIndex("1024x768"), c.monitors)) << c.what;
    }
    // A subject offering one size has nothing more to bring.
    EXPECT_TRUE(ExtraMonitorSizes("1024x768", 0, {Primary, Screen(1024, 0, 1280, 1024)}).empty());
}

} // namespace
