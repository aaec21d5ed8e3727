// The wallpaper rotation: building the list from the wallpaper list, keeping
// the current file across a rebuild, and the steps, watched through a
// recording wallpaper setter and the position stored in "fileindex.ini".
#include "tests/catalog/CatalogTest.h"

#include "catalog/FileIndex.h"
#include "catalog/Rotation.h"
#include "core/Scoped.h"

#include <algorithm>
#include <set>

namespace {

// Stored before each step, so a step that stores nothing is seen.
constexpr int Untouched = -99;

// Fixture for the rotation tests: every file a step hands to the wallpaper setter lands in shown,
// and the tests build their lists either by hand through MakeList or from files.Papers() through
// BuildRotationList.
class Rotation : public CatalogTest {
protected:
    // The base SetUp runs first. The setter is then replaced, and the one it returns is kept in
    // previous_ so TearDown can put it back.
    void SetUp() override
    {
        CatalogTest::SetUp();
        previous_ = SetWallpaperSetter([this](const std::string& fileName) { shown.push_back(fileName); });
    }
    // Teardown runs in reverse order of SetUp. Shuffling is switched off first so that a shuffled
    // test cannot leave the mode on for the next one, and the base TearDown comes last.
    void TearDown() override
    {
        SetRotationShuffled(false);
        SetWallpaperSetter(std::move(previous_));
        CatalogTest::TearDown();
    }

    // Inside the class, an unqualified Put would find only this member and hide the global one, so
    // the call is qualified. The global Put receives the path as both of its arguments.
    static void Put(const std::string& path) { ::Put(path, path); }

    // A list from names like "A1": the letter is the group, the digit the
    // picture. A to C are folder entries; X and Y are a latest and a
    // downloaded subject with the same Id, so only the type tells them
    // apart. Every picture exists unless it is named in missing.
    TWallFiles& MakeList(const std::vector<std::string>& names, const std::vector<std::string>& missing,
                         const std::string& folder)
    {
        // Clearing first lets one fixture build several lists in a row, as the table walk does
        // with one list per row.
        list.Clear();
        for (const std::string& name : names) {
            auto entry = std::make_unique<TWallFileInfo>();
            // With folder "walk3" and name "B2", the entry becomes root + "walk3\B2.jpg". A
            // separate folder per call keeps files written for earlier lists from counting as
            // present.
            entry->FileName = root.Path() + folder + "\\" + name + ".jpg";
            // X and Y both get Id "7" but types '1' and '2', so their keys are "1:7" and "2:7".
            // They therefore form two groups even though the Id is the same.
            if (name[0] == 'X' || name[0] == 'Y') {
                entry->GroupType = name[0] == 'X' ? '1' : '2';
                entry->GroupId = "7";
            } else {
                // A folder entry takes its letter as Id, so "B2" gets the key "0:B" and shares its
                // group with "B1".
                entry->GroupType = '0';
                entry->GroupId = name.substr(0, 1);
            }
            // A name listed in missing is never written: the entry stays in the list, but its file
            // does not exist.
            if (std::find(missing.begin(), missing.end(), name) == missing.end()) Put(entry->FileName);
            list.Add(std::move(entry));
        }
        // The reference refers to the fixture's own list member, so callers may keep using list
        // directly.
        return list;
    }

    // The entries' file names in list order, for comparing against an expected build order.
    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : list) names.push_back(entry->FileName);
        return names;
    }
    // One RotationGroupKey per entry, in list order, such as "0:" + folder for a folder entry.
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        for (const auto& entry : list) keys.push_back(RotationGroupKey(*entry));
        return keys;
    }

    // Adds one entry to files.Papers(). hasSub is 'N' unless given; the build test passes 'Y' for
    // a folder whose subfolders are listed too.
    TWallPaper& AddPaper(char type, const std::string& id, char hasSub = 'N')
    {
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = type;
        paper->Id = id;
        paper->HasSub = hasSub;
        // The reference is taken before the move, because after std::move the unique_ptr no longer
        // holds the object; the object itself stays alive inside the papers list.
        TWallPaper& added = *paper;
        files.Papers().Add(std::move(paper));
        return added;
    }

    // The list every test steps through or rebuilds; MakeList, BuildRotationList and
    // RefreshRotationList all write into it.
    TWallFiles list;
    std::vector<std::string> shown;   // every file the setter was given, in order

private:
    // The setter that was in place before SetUp; TearDown restores it.
    TWallpaperSetter previous_;
};

// One value per rotation call, so a table row can say which call it makes.
enum class Step { Next, Previous, NextGroup, PreviousGroup, ShowGroup, ShowCurrent };

// pos is passed by reference, so whatever position the call leaves behind reaches the caller. key
// matters only to ShowGroup. The final return is reached only for a value outside the enum.
bool TakeStep(Step step, const TWallFiles& list, int& pos, const std::string& key)
{
    switch (step) {
    case Step::Next: return NextWallpaper(list, pos);
    case Step::Previous: return PreviousWallpaper(list, pos);
    case Step::NextGroup: return NextGroup(list, pos);
    case Step::PreviousGroup: return PreviousGroup(list, pos);
    case Step::ShowGroup: return ShowGroup(key, list, pos);
    case Step::ShowCurrent: return ShowCurrentWallpaper(list, pos);
    }
    return false;
}

// One row of the walk table: the entries and missing files of the list, the step taken, and the
// positions expected before and after.
struct WalkCase {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> missing;
    Step step;
    int start;
    int applied;   // index shown and stored; -1 for none
    int end;       // position afterwards
    // Empty unless the row is a ShowGroup step.
    std::string key = {};
};

// In TwoGroups, group A holds indexes 0–1 and group B indexes 2–3; ThreeGroups has group B at
// indexes 1–2.
const std::vector<std::string> TwoGroups = {"A1", "A2", "B1", "B2"};
const std::vector<std::string> ThreeGroups = {"A1", "B1", "B2", "C1"};
const std::vector<std::string> OneGroup = {"A1", "A2", "A3"};
// Two groups of five pictures each, so a stored position of 57 lies far past the end.
const std::vector<std::string> TenPictures = {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5"};

// Worked row: in OneGroup with A2 missing, Next from 0 finds index 1 unreadable and shows and
// stores index 2. When nothing is readable, Next from -1 tries every index once and leaves pos at
// 2 with nothing shown or stored, while Previous from 1 comes back to 1.
const WalkCase WalkCases[] = {
    // By picture.
    {"next from no position starts at the first", OneGroup, {}, Step::Next, -1, 0, 0},
    {"next passes over a missing picture", OneGroup, {"A2"}, Step::Next, 0, 2, 2},
    {"next from the last wraps to the first", OneGroup, {}, Step::Next, 2, 0, 0},
    {"next with nothing readable goes round once", OneGroup, {"A1", "A2", "A3"}, Step::Next, -1, -1, 2},
    {"previous from the first wraps to the last", OneGroup, {}, Step::Previous, 0, 2, 2},
    {"previous passes over a missing picture", OneGroup, {"A2"}, Step::Previous, 2, 0, 0},
    {"previous from past the end starts at the last", OneGroup, {}, Step::Previous, 7, 2, 2},
    {"previous with nothing readable goes round once", OneGroup, {"A1", "A2", "A3"}, Step::Previous, 1, -1, 1},
    // By group.
    {"previous group from the first picture is the last group", TwoGroups, {}, Step::PreviousGroup, 0, 2, 2},
    {"next group from inside the first group", TwoGroups, {}, Step::NextGroup, 1, 2, 2},
    {"next group from the last group wraps", TwoGroups, {}, Step::NextGroup, 3, 0, 0},
    {"previous group stops where the group before it begins", ThreeGroups, {}, Step::PreviousGroup, 3, 1, 1},
    {"previous group takes its readable picture nearest its beginning", {"A1", "B1", "B2", "B3", "C1"}, {"B1"},
     Step::PreviousGroup, 4, 2, 2},
    {"previous group goes past a group of missing files", {"A1", "B1", "C1"}, {"B1"}, Step::PreviousGroup, 2, 0, 0},
    {"previous group with no other readable group", {"A1", "B1"}, {"B1"}, Step::PreviousGroup, 0, -1, 0},
    {"previous group from past the end", TwoGroups, {}, Step::PreviousGroup, 9, 2, 2},
    {"next group skips a group of missing files", {"A1", "A2", "B1", "B2", "C1"}, {"B1", "B2"}, Step::NextGroup, 0,
     4, 4},
    {"next group from no position is the first picture", TwoGroups, {}, Step::NextGroup, -1, 0, 0},
    {"a single group: next group changes nothing", OneGroup, {}, Step::NextGroup, 1, -1, 1},
    {"a single group: previous group changes nothing", OneGroup, {}, Step::PreviousGroup, 1, -1, 1},
    {"the same Id in the other subject list is another group", {"X1", "X2", "Y1"}, {}, Step::NextGroup, 0, 2, 2},
    {"show group: its first readable picture", ThreeGroups, {"B1"}, Step::ShowGroup, 0, 2, 2, "0:B"},
    {"show group: a key in no entry", ThreeGroups, {}, Step::ShowGroup, 1, -1, 1, "0:Z"},
    {"show group: a group of missing files", ThreeGroups, {"B1", "B2"}, Step::ShowGroup, 3, -1, 3, "0:B"},
    {"show group: the no-group key", ThreeGroups, {}, Step::ShowGroup, 3, -1, 3, "-"},
    // The current picture.
    {"current: a stored 57 with ten pictures shows the first", TenPictures, {}, Step::ShowCurrent, 57, 0, 0},
    {"current: a stored 57 with the first two missing", TenPictures, {"A1", "A2"}, Step::ShowCurrent, 57, 2, 2},
    {"current: a stored 57 with only the last readable", TenPictures,
     {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4"}, Step::ShowCurrent, 57, 9, 9},
    {"current: the picture at the position", TenPictures, {}, Step::ShowCurrent, 6, 6, 6},
    {"current: a missing last picture wraps to the first", OneGroup, {"A3"}, Step::ShowCurrent, 2, 0, 0},
    {"current: no position shows the first", OneGroup, {}, Step::ShowCurrent, -1, 0, 0},
};

// Walks every row of WalkCases against a fresh list, checking the return value, what was shown,
// the final position and the stored index.
TEST_F(Rotation, StepsShowAndStoreTheRightPicture)
{
    int n = 0;
    for (const WalkCase& c : WalkCases) {
        SCOPED_TRACE(c.what);
        // Numbered gives each row its own folder, so the files written for one row cannot make
        // another row's missing names readable.
        MakeList(c.entries, c.missing, Numbered("walk", n++));
        // Only this row's step should count toward what was shown.
        shown.clear();
        WriteFileIndex(Untouched);
        int pos = c.start;

        // A step returns true exactly when it applied a picture.
        EXPECT_EQ(TakeStep(c.step, list, pos, c.key), c.applied >= 0);

        // What was shown should be the single file at the applied index, or nothing at all.
        const std::vector<std::string> expected =
            c.applied >= 0 ? std::vector<std::string>{list.Get(c.applied)->FileName} : std::vector<std::string>{};
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(pos, c.end);
        // The stored index equals the applied one; when nothing was applied, the Untouched marker
        // written before the step must still be there.
        EXPECT_EQ(ReadFileIndex(), c.applied >= 0 ? c.applied : Untouched);
    }
}

// The fixture never fills list here, so every step runs on an empty list: it must return false and
// keep any start position, including -1 and out-of-range values.
TEST_F(Rotation, AnEmptyListChangesNothing)
{
    for (const Step step : {Step::Next, Step::Previous, Step::NextGroup, Step::PreviousGroup, Step::ShowGroup,
                            Step::ShowCurrent}) {
        for (const int start : {-1, 0, 3}) {
            int pos = start;
            // "0:A" would match a folder group A, so ShowGroup also gets a well-formed key.
            EXPECT_FALSE(TakeStep(step, list, pos, "0:A"));
            EXPECT_EQ(pos, start);
        }
    }
    EXPECT_TRUE(shown.empty());
    // No step created the position file.
    EXPECT_FALSE(FileExists(Data(FileIndexName)));
}

// Opening with a share mode of 0 keeps other opens of the file out for as long as lock holds the
// handle. The file exists but cannot be read, so Next from 0 passes over index 1 and lands on 2.
TEST_F(Rotation, APictureLockedByAnotherProgramIsPassedOver)
{
    MakeList(OneGroup, {}, "locked");
    ScopedFile lock(::CreateFileW(GbkToWide(list.Get(1)->FileName).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    EXPECT_FALSE(IsReadablePicture(list.Get(1)->FileName));
    int pos = 0;
    EXPECT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(shown, std::vector<std::string>{list.Get(2)->FileName});
}

// BuildRotationList lists all five pictures of subject 5 before any file exists; only p2 (index 1)
// and p4 (index 3) are written afterwards.
TEST_F(Rotation, ALatestSubjectWithTwoOfFivePicturesPresent)
{
    files.Subjects().Add(MakeSubject(5, 5));
    AddPaper('1', "5");
    ASSERT_TRUE(BuildRotationList(list, files));
    ASSERT_EQ(list.Count(), 5);   // every picture is listed, present or not
    const std::string p2 = DownloadDir + "new\\wallpaper\\s5\\p2.jpg";
    const std::string p4 = DownloadDir + "new\\wallpaper\\s5\\p4.jpg";
    Put(p2);
    Put(p4);

    // Trace: Next from -1 shows p2 at 1, Next shows p4 at 3, Next passes p5 and wraps past p1 to
    // p2 at 1. Previous from 1 passes p1 at 0, wraps past p5 at 4, and shows p4 at 3.
    int pos = -1;
    EXPECT_TRUE(NextWallpaper(list, pos));
    EXPECT_TRUE(NextWallpaper(list, pos));
    EXPECT_TRUE(NextWallpaper(list, pos));
    EXPECT_TRUE(PreviousWallpaper(list, pos));
    EXPECT_EQ(shown, (std::vector<std::string>{p2, p4, p2, p4}));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(ReadFileIndex(), 3);
}

// Only the '2' paper for 7 and the '1' paper for 5 give subject pictures, two and three of them;
// the damaged, unknown-type and unlisted papers give nothing. The flat folder gives six pictures
// and the deep folder four, and the gone folder adds nothing, for 15 entries in all.
TEST_F(Rotation, BuildListsEachEntryInWallpaperListOrder)
{
    // The same Ids in both subject lists: each entry reads its own list.
    files.Subjects().Add(MakeSubject(5, 3));
    files.Subjects().Add(MakeSubject(7, 4));
    files.DSubjects().Add(MakeSubject(7, 2));
    files.DSubjects().Add(MakeSubject(5, 1));

    // A non-ASCII folder name is used only where GbkFileNamesWork reports that such names work.
    const std::string flat = root.Path() + (GbkFileNamesWork() ? "图片" : "flat");
    for (const char* name : {"a.jpg", "B.JPG", "c.bmp", "d.Gif", "e.jpeg", "f.png", "g.txt", "noext", "h.jpg.txt",
                             "jpg", "sub\\i.jpg"})
        Put(flat + "\\" + name);
    const std::string deep = root.Path() + "deep\\";
    for (const char* name : {"top.bmp", "sub\\deep.gif", "sub\\sub2\\deeper.JPG", "sub\\x.png"}) Put(deep + name);

    AddPaper('2', "7");
    AddPaper('1', "x5");   // damaged: not a number
    AddPaper('1', "5");
    AddPaper('1', "99");   // no longer in the list
    AddPaper('9', "5");    // unknown type
    AddPaper('0', flat, 'N');
    AddPaper('0', root.Path() + "gone", 'Y');
    AddPaper('0', deep, 'Y');

    // Whatever was there before goes.
    auto old = std::make_unique<TWallFileInfo>();
    old->FileName = "old.jpg";
    list.Add(std::move(old));

    // The build must drop "old.jpg" and produce only the entries from the papers.
    ASSERT_TRUE(BuildRotationList(list, files));

    // Folder pictures come in the order the folder is listed.
    auto listed = [](const std::string& folder, bool recurse, const std::set<std::string>& wanted) {
        TextList all;
        ListFiles(folder, all, recurse);
        std::vector<std::string> kept;
        for (const std::string& file : all)
            if (wanted.count(file)) kept.push_back(file);
        return kept;
    };
    std::vector<std::string> expected = {
        DownloadDir + "download\\wallpaper\\s7\\p1.jpg",
        DownloadDir + "download\\wallpaper\\s7\\p2.jpg",
        DownloadDir + "new\\wallpaper\\s5\\p1.jpg",
        DownloadDir + "new\\wallpaper\\s5\\p2.jpg",
        DownloadDir + "new\\wallpaper\\s5\\p3.jpg",
    };
    const auto flatPictures = listed(flat, false,
                                     {flat + "\\a.jpg", flat + "\\B.JPG", flat + "\\c.bmp", flat + "\\d.Gif",
                                      flat + "\\e.jpeg", flat + "\\f.png"});
    // These asserts stop the test before the order comparison if ListFiles missed a wanted file.
    ASSERT_EQ(flatPictures.size(), 6u);
    const auto deepPictures = listed(
        deep, true, {deep + "top.bmp", deep + "sub\\deep.gif", deep + "sub\\sub2\\deeper.JPG", deep + "sub\\x.png"});
    ASSERT_EQ(deepPictures.size(), 4u);
    expected.insert(expected.end(), flatPictures.begin(), flatPictures.end());
    expected.insert(expected.end(), deepPictures.begin(), deepPictures.end());
    EXPECT_EQ(FileNames(), expected);

    // Built up as 2 × "2:7", then up to index 5 with "1:5", up to 11 with the flat key, and up to
    // 15 with the deep key. The flat key has no trailing backslash, because a key keeps the
    // paper's path as written.
    std::vector<std::string> keys(2, "2:7");
    keys.resize(5, "1:5");
    keys.resize(11, "0:" + flat);
    keys.resize(15, "0:" + deep);
    EXPECT_EQ(Keys(), keys);
    // Building shows nothing and stores no position.
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(FileExists(Data(FileIndexName)));
}

// Subject 5 has three pictures, with p3 at index 2 and current before each refresh. With the
// folder's two files placed first, p3 moves to index 4. When p3 is gone, the position was -1 or
// past the end, or the list is empty, the position becomes 0.
TEST_F(Rotation, RefreshKeepsTheCurrentFileOrStartsOver)
{
    files.Subjects().Add(MakeSubject(5, 3));
    const std::string folder = root.Path() + "two\\";
    Put(folder + "1.jpg");
    Put(folder + "2.jpg");
    const std::string p3 = DownloadDir + "new\\wallpaper\\s5\\p3.jpg";

    struct Case {
        const char* what;
        int before;                  // position in the list of subject 5 alone
        std::vector<char> papers;    // after: 'F' the folder, 'S' subject 5
        int after;
    };
    const Case cases[] = {
        {"entries before it move it along", 2, {'F', 'S'}, 4},
        {"the current file left the list", 2, {'F'}, 0},
        {"no current file", -1, {'F', 'S'}, 0},
        {"a position past the end", 9, {'S', 'F'}, 0},
        {"the list is empty now", 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first rebuilds the list from subject 5 alone, so that every refresh starts
        // from the same list.
        files.Papers().Clear();
        AddPaper('1', "5");
        ASSERT_TRUE(BuildRotationList(list, files));
        ASSERT_EQ(list.Count(), 3);
        ASSERT_EQ(list.Get(2)->FileName, p3);
        files.Papers().Clear();
        for (const char p : c.papers) {
            if (p == 'F') AddPaper('0', folder, 'N');
            else AddPaper('1', "5");
        }
        int pos = c.before;

        EXPECT_TRUE(RefreshRotationList(list, files, pos));
        // Each folder paper adds two entries and each subject paper adds three.
        EXPECT_EQ(list.Count(), 2 * static_cast<int>(std::count(c.papers.begin(), c.papers.end(), 'F')) +
                                    3 * static_cast<int>(std::count(c.papers.begin(), c.papers.end(), 'S')));
        EXPECT_EQ(pos, c.after);
    }
    EXPECT_TRUE(shown.empty());   // the desktop keeps its picture
    EXPECT_FALSE(FileExists(Data(FileIndexName)));
}

// ---- The shuffled order ---------------------------------------------------------

// Shuffled, the steps show the list in a random order, each picture once a
// round; back goes through what was shown; a restart (the order read back
// from "fileindex.ini") goes on where it stood, and a list changed while
// the program was not running starts a new round with the current picture.
TEST_F(Rotation, ShuffledStepsEachPictureOnceBackThroughThemAndOnAfterARestart)
{
    // Starting at index 0, six Next calls in shuffled mode should show the other six pictures in
    // some order.
    const std::vector<std::string> seven = {"A1", "A2", "A3", "A4", "A5", "A6", "A7"};
    MakeList(seven, {}, "shuffle");
    const std::vector<std::string> names = FileNames();
    SetRotationShuffled(true);
    int pos = 0;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ(ReadFileIndex(), pos);
    EXPECT_EQ(shown.back(), names[static_cast<size_t>(pos)]);
    std::vector<std::string> round = shown;
    round.push_back(names[0]);   // where it stood when the order began
    EXPECT_EQ(std::set<std::string>(round.begin(), round.end()).size(), 7u) << "each picture once";
    EXPECT_NE(std::vector<std::string>(shown.begin(), shown.end()),
              std::vector<std::string>(names.begin() + 1, names.end()))
        << "the list's own order";

    const std::vector<std::string> forward = shown;
    shown.clear();
    // Two Previous calls go back through the last pictures shown, newest first, and each one
    // stores its position.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(PreviousWallpaper(list, pos));
    EXPECT_EQ(shown, (std::vector<std::string>{forward[4], forward[3]}));
    EXPECT_EQ(ReadFileIndex(), pos);

    // A restart: the order comes back from the file.
    SetRotationShuffled(false);
    SetRotationShuffled(true);
    shown.clear();
    ASSERT_TRUE(PreviousWallpaper(list, pos));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(NextWallpaper(list, pos));
    EXPECT_EQ(shown, (std::vector<std::string>{forward[2], forward[3], forward[4], forward[5]}));
    ASSERT_TRUE(NextWallpaper(list, pos));
    // The round was used up after forward[5], so this Next begins a new one.
    EXPECT_NE(shown.back(), forward[5]) << "a new round does not begin with the picture just shown";

    // A picture more in the folder since: a new round, which begins with
    // the current picture.
    const std::string current = names[static_cast<size_t>(pos)];
    SetRotationShuffled(false);
    std::vector<std::string> eight = seven;
    eight.push_back("A8");
    MakeList(eight, {}, "shuffle");
    SetRotationShuffled(true);
    shown.clear();
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(NextWallpaper(list, pos));
    std::set<std::string> rest(shown.begin(), shown.end());
    EXPECT_EQ(rest.size(), 7u);
    EXPECT_EQ(rest.count(current), 0u);
}

// A large list's order (some 100,000 characters) survives a restart like a
// small one's: the round goes on where it stood instead of starting anew.
TEST_F(Rotation, TwentyThousandPicturesKeepTheirShuffledRoundOverARestart)
{
    // Every entry stands for one of a few files: only the order is large.
    const std::string group(1, 'A');
    // Entries cycle through the same five names by i % 5. Only the first five entries write their
    // files, and every later entry points at one of those same files.
    list.Clear();
    for (int i = 0; i < 20000; ++i) {
        auto entry = std::make_unique<TWallFileInfo>();
        entry->FileName = root.Path() + "many\\" + Numbered("A", i % 5) + ".jpg";
        entry->GroupType = '0';
        entry->GroupId = group;
        if (i < 5) Put(entry->FileName);
        list.Add(std::move(entry));
    }
    SetRotationShuffled(true);
    int pos = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(NextWallpaper(list, pos));
    // After five steps, the stored Position and a Round text longer than 100,000 characters are
    // checked.
    const TShuffleRecord before = ReadShuffleRecord();
    ASSERT_EQ(before.Position, "6,0");
    ASSERT_GT(before.Round.size(), 100000u);

    SetRotationShuffled(false);
    SetRotationShuffled(true);
    ASSERT_TRUE(NextWallpaper(list, pos));
    const TShuffleRecord after = ReadShuffleRecord();
    EXPECT_EQ(after.Position, "7,0") << "a new round began";
    // Trace: each find starts one past the last comma found, so six passes reach the sixth comma.
    // The substring before it holds the first six comma-separated fields, or the whole text if
    // there are fewer commas.
    const auto shownPart = [](const std::string& round) {
        size_t at = 0;
        for (int i = 0; i < 6 && at != std::string::npos; ++i) at = round.find(',', at + 1);
        return round.substr(0, at);
    };
    // The fields already shown must match across the restart, so the order was read back rather
    // than made anew.
    EXPECT_EQ(shownPart(after.Round), shownPart(before.Round));
}

// Pictures added to the list in mid-round join the rest of the round;
// pictures that left do not come back; the carried order is stored.
TEST_F(Rotation, RefreshCarriesTheShuffledRoundOver)
{
    // Five folder pictures. ShowCurrent at 0 and two Next calls make round hold three shown files.
    const std::string folder = root.Path() + "carry\\";
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}) Put(folder + name);
    AddPaper('0', folder, 'N');
    ASSERT_TRUE(BuildRotationList(list, files));
    ASSERT_EQ(list.Count(), 5);
    SetRotationShuffled(true);
    int pos = 0;
    ASSERT_TRUE(ShowCurrentWallpaper(list, pos));
    ASSERT_TRUE(NextWallpaper(list, pos));
    ASSERT_TRUE(NextWallpaper(list, pos));
    std::vector<std::string> round = shown;

    // Two pictures arrive, one not shown yet leaves.
    Put(folder + "0.jpg");
    Put(folder + "9.jpg");
    // Of the two files not yet shown, the loop keeps the later one, and that file is deleted.
    std::string gone;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"})
        if (std::find(round.begin(), round.end(), folder + name) == round.end()) gone = folder + name;
    ASSERT_TRUE(::DeleteFileW(GbkToWide(gone).c_str()));
    // The list now has 5 + 2 − 1 = 6 entries, and pos must still name the last file shown.
    ASSERT_TRUE(RefreshRotationList(list, files, pos));
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Get(pos)->FileName, round.back());

    // A restart in between: the carried order was stored.
    SetRotationShuffled(false);
    SetRotationShuffled(true);
    shown.clear();
    // After the restart, three Next calls must show the three pictures left in the round: the two
    // new ones and the remaining unshown one. Together with round, that makes each of the six
    // entries once.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(NextWallpaper(list, pos));
    round.insert(round.end(), shown.begin(), shown.end());
    EXPECT_EQ(std::set<std::string>(round.begin(), round.end()),
              (std::set<std::string>{list.Get(0)->FileName, list.Get(1)->FileName, list.Get(2)->FileName,
                                     list.Get(3)->FileName, list.Get(4)->FileName, list.Get(5)->FileName}));
    EXPECT_EQ(round.size(), 6u) << "each picture once in the round";
}

TEST_F(Rotation, FindPositionGivesTheFirstMatchOrZero)
{
    MakeList({"A1", "B1", "C1"}, {}, "find");
    // The twin copies entry 1 with another GroupId and sits at index 3, so its file name matches
    // both 1 and 3; the first match is returned.
    auto twin = std::make_unique<TWallFileInfo>(*list.Get(1));
    twin->GroupId = "D";
    list.Add(std::move(twin));
    EXPECT_EQ(FindRotationPosition(list.Get(1)->FileName, list), 1);
    EXPECT_EQ(FindRotationPosition(list.Get(2)->FileName, list), 2);
    EXPECT_EQ(FindRotationPosition("", list), 0);
    EXPECT_EQ(FindRotationPosition(root.Path() + "elsewhere.jpg", list), 0);
    // Exact text: another letter case is another file name here.
    std::string upper = list.Get(2)->FileName;
    // Only the last three characters change from "jpg" to "JPG".
    upper.replace(upper.size() - 3, 3, "JPG");
    EXPECT_EQ(FindRotationPosition(upper, list), 0);
}

TEST(RotationNames, PicturesByExtensionAndGroupKeys)
{
    // The extension is judged on the last path part only: "C:\a.jpg\b" is not a picture, while
    // ".jpg" with an empty stem is. Letter case is ignored, and TIFF and JFIF count as pictures.
    const std::pair<const char*, bool> names[] = {
        {"C:\\a\\b.jpg", true},   {"C:\\a\\b.JPG", true},   {"x.Bmp", true},       {"x.gif", true},
        {"C:\\图\\壁纸.GIF", true}, {"C:\\a\\.jpg", true},    {"x.jpeg", true},      {"x.png", true},
        {"x.TIFF", true},         {"x.jfif", true},         {"x.jpg.txt", false},  {"x.jp", false},
        {"jpg", false},           {"", false},              {"C:\\a.jpg\\b", false}, {"x.jpgx", false},
    };
    for (const auto& [name, picture] : names) EXPECT_EQ(IsRotationPicture(name), picture) << name;

    TWallFileInfo entry;
    entry.GroupType = '1';
    entry.GroupId = "123";
    // The key is the type character, a colon, then the Id verbatim, including a trailing
    // backslash.
    EXPECT_EQ(RotationGroupKey(entry), "1:123");
    entry.GroupType = '0';
    entry.GroupId = "D:\\图片\\";
    EXPECT_EQ(RotationGroupKey(entry), "0:D:\\图片\\");
}

TEST(RotationNames, AFolderIsNotAReadablePicture)
{
    TempDir dir;
    EXPECT_FALSE(IsReadablePicture(dir.Path()));
    EXPECT_FALSE(IsReadablePicture(dir.Path() + "none.jpg"));
    EXPECT_FALSE(IsReadablePicture(""));
    // The one-byte content "x" is not a real picture, yet the file counts as readable.
    ASSERT_TRUE(WriteWholeFile(dir.Path() + "x.jpg", "x"));
    EXPECT_TRUE(IsReadablePicture(dir.Path() + "x.jpg"));
}

// The buffer starts empty and the call's result is ignored, so a failed read gives an empty
// string.
std::wstring DesktopWallpaper()
{
    wchar_t path[MAX_PATH] = L"";
    ::SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
    return path;
}

// Through the real utils.dll: it changes the desktop of the whole Wine
// prefix, so CTest runs it on its own (see tests/CMakeLists.txt).
using RotationDesktop = CatalogTest;

TEST_F(RotationDesktop, DISABLED_TheCurrentPictureReachesTheDesktop)
{
    // The desktop is first set to empty, so the read after the step shows only what the step
    // applied. The earlier value is kept in before and set back at the end.
    const std::wstring before = DesktopWallpaper();
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(L""), 0);
    ASSERT_EQ(DesktopWallpaper(), L"");

    const std::string picture = root.Path() + (GbkFileNamesWork() ? "壁纸 二.jpg" : "wall two.jpg");
    ASSERT_TRUE(WriteBadPicture(picture));
    TWallFiles list;
    for (const std::string& name : {root.Path() + "missing.jpg", picture}) {
        auto entry = std::make_unique<TWallFileInfo>();
        entry->FileName = name;
        entry->GroupType = '0';
        entry->GroupId = root.Path();
        list.Add(std::move(entry));
    }
    // Entry 0 is missing and 57 lies past the end, so the step must land on and store index 1.
    int pos = 57;   // stale
    EXPECT_TRUE(ShowCurrentWallpaper(list, pos));
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(ReadFileIndex(), 1);
    const std::wstring shown = DesktopWallpaper();
    ASSERT_GE(shown.size(), 4u);
    // The desktop ends up with a .bmp path even though the picture written was a .jpg.
    EXPECT_EQ(shown.substr(shown.size() - 4), L".bmp");

    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(before.c_str()), 0);
}

} // namespace
