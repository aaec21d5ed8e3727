// A user's first start, a preset category's new album, a download guide
// opened while the program runs, and the exit with the next start: the real
// program against a catalog published by tessaly-tool.
#include "tests/scenario/ScenarioTest.h"

#include "catalog/FileIndex.h"
#include "catalog/Rotation.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "core/md5.h"
#include "shell/Desktop.h"
#include "shell/navigator.h"
#include "tests/support/RunTool.h"

#include <algorithm>
#include <map>

namespace {

// Every document the program keeps in its data folder.
const char* const Documents[] = {FileTotalOldName, SetupFileName, DownloadFileName, FileTotalName,
                                 CategoryName,     FileListName,  LastVerName};

// The shell knows the bar's icon: a change that changes nothing succeeds
// only for an icon it holds. This asks the shell itself, so it holds on
// Windows, under Wine's stand-alone tray and in a virtual desktop's task bar.
bool TrayShown(HWND bar)
{
    if (!bar) return false;
    NOTIFYICONDATAW icon{};
    icon.cbSize = NOTIFYICONDATAW_V1_SIZE;
    icon.hWnd = bar;
    icon.uID = TFmNavigator::TrayIconId;
    return ::Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

// Window callbacks are __stdcall on 32-bit Windows, which a lambda is not.
BOOL CALLBACK AddVisibleWindow(HWND w, LPARAM p)
{
    wchar_t name[128] = L"";
    ::GetClassNameW(w, name, 128);
    RECT rc{};
    ::GetWindowRect(w, &rc);
    if (::IsWindowVisible(w))
        *reinterpret_cast<std::string*>(p) += WideToGbk(name) + "@" + std::to_string(rc.left) + "," +
                                               std::to_string(rc.top) + "," + std::to_string(rc.right) + " ";
    return TRUE;
}

std::string VisibleWindows()
{
    std::string text;
    ::EnumWindows(AddVisibleWindow, reinterpret_cast<LPARAM>(&text));
    return text;
}

bool HasInboxLine(const TracedProcess& p, const std::string& prefix)
{
    const auto lines = p.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind("MainInbox <- " + prefix, 0) == 0; });
}

BOOL CALLBACK FindUpdateQuestionBox(HWND w, LPARAM p)
{
    wchar_t cls[32] = L"";
    ::GetClassNameW(w, cls, 32);
    if (::lstrcmpW(cls, L"#32770") != 0 || !::IsWindowVisible(w)) return TRUE;
    for (HWND c = ::GetWindow(w, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[128] = L"";
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(c, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &ignored);
        if (WideToGbk(text) == "已经发现最新版本，是否更新？") {
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        }
    }
    return TRUE;
}

// The question of update.exe, a message box.
HWND FindUpdateQuestion()
{
    HWND found = nullptr;
    ::EnumWindows(FindUpdateQuestionBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Full path of the program that owns the window.
std::string ProgramOfWindow(HWND window)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    ScopedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    if (!::QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return {};
    return WideToGbk(path);
}

class Scenario : public ScenarioTest {
protected:
    void TearDown() override
    {
        // An updater left asking would outlive the test: it says No.
        if (const HWND question = FindUpdateQuestion())
            ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(question, IDNO)));
        ScenarioTest::TearDown();
    }

    // A first start that fetched the whole catalog and ended its downloads
    // (the kept summary is the published one), then the orderly exit.
    void FirstRun()
    {
        const auto published = PublishedList();
        StartProgram();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "previews";
        ASSERT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "downloads ended";
        ExitProgram();
    }

    // What the user sets in the category presets and settings dialogs,
    // written as the program keeps it: the category preset for automatic
    // download, and the automatic change on or off.
    void PresetCategory(int category, bool change)
    {
        auto state = LocalState();
        TWallCategory* c = state->Categorys().FindById(category);
        ASSERT_NE(c, nullptr) << category;
        c->AutoDownload = true;
        state->Paras().Change = change;
        state->Paras().Hour = 0;
        state->Paras().Minute = 0;
        state->Paras().Second = 2;
        ASSERT_TRUE(state->SaveSetup());
    }

    // The album "新专辑" in the category of the first published subject,
    // published; its subject in the new list.
    const TWallSubject* PublishNewAlbumOfPresetCategory(std::unique_ptr<TDownLoadFiles>& list, bool change)
    {
        auto before = PublishedList();
        const TWallSubject* first = before->Subjects().Get(before->Subjects().Count() - 1);   // oldest: album01
        EXPECT_NE(first, nullptr);
        if (!first) return nullptr;
        PresetCategory(first->Category, change);
        const std::string category = before->Categorys().FindById(first->Category)->Desc;
        AddAlbum("album99", "新专辑", category);
        Publish();
        if (HasFatalFailure()) return nullptr;
        list = PublishedList();
        const TWallSubject* fresh =
            list->Subjects().FindFirst([](const TWallSubject& s) { return s.Desc == "新专辑"; });
        EXPECT_NE(fresh, nullptr);
        if (fresh) {
            EXPECT_EQ(fresh->Category, first->Category);
        }
        return fresh;
    }
};

// ---- First start -------------------------------------------------------------------

TEST_F(Scenario, FirstStartFetchesTheCatalogAndEveryPreviewWithItsDigest)
{
    MakeAlbums(4, 2);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    ASSERT_EQ(published->Subjects().Count(), 4);

    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    const HWND bar = FindRunningNavigator();
    EXPECT_TRUE(Eventually([bar] { return ::IsWindowVisible(bar) != FALSE; }, 20)) << "the bar is shown";
    EXPECT_NE(::FindWindowW(L"TApplication", L"Tessaly"), nullptr);
    EXPECT_TRUE(Eventually([bar] { return TrayShown(bar); }, 20)) << "the tray icon; " << VisibleWindows();

    EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "every preview, as published";
    ASSERT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "the catalog was applied";
    Screenshot("first-start-bar");

    // The program's copy of the catalog is the published one; with no preset,
    // nothing is selected and no picture is fetched.
    const auto state = LocalState();
    ASSERT_EQ(state->Subjects().Count(), published->Subjects().Count());
    for (const auto& subject : state->Subjects()) {
        SCOPED_TRACE(subject->Id);
        EXPECT_FALSE(subject->Marked);
        const TWallSubject* theirs = published->Subjects().FindById(subject->Id);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(subject->Desc, theirs->Desc);
        EXPECT_EQ(subject->Total, theirs->Total);
        for (const auto& image : subject->Images) EXPECT_FALSE(FileExists(ImageFileNew(*image)));
    }
    EXPECT_EQ(state->Categorys().Count(), published->Categorys().Count());

    // The documents the program keeps load, while it runs.
    TDownLoadFiles reader;
    EXPECT_TRUE(reader.LoadDocument(ReceiveFile(SetupFileName))) << SetupFileName;
    EXPECT_TRUE(reader.ReadSetup(ReceiveFile(SetupFileName)));
    // No subject was downloaded yet: the list is written with the first one.
    if (FileExists(ReceiveFile(DownloadFileName))) {
        EXPECT_TRUE(reader.ReadDownloadList(ReceiveFile(DownloadFileName)));
    }
    EXPECT_EQ(reader.DSubjects().Count(), 0);

    // The program asked for every preview once.
    for (const auto& subject : published->Subjects()) {
        const std::string path = subject->WebPath.substr(1) + "160/" + subject->FileName;
        EXPECT_EQ(server->Requests("GET", path).size(), 1u) << path;
    }

    ExitProgram();
    EXPECT_TRUE(Eventually([bar] { return !TrayShown(bar); }, 20)) << "the tray icon is removed";
}

// ---- A preset category -------------------------------------------------------------

TEST_F(Scenario, ANewAlbumOfAPresetCategoryIsDownloadedAndBecomesTheWallpaper)
{
    MakeAlbums(3, 2);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    FirstRun();
    ASSERT_FALSE(HasFatalFailure());

    std::unique_ptr<TDownLoadFiles> list;
    const TWallSubject* fresh = PublishNewAlbumOfPresetCategory(list, true);
    ASSERT_NE(fresh, nullptr);
    const int size = fresh->Size;   // the best size of the offered ones for this screen
    ASSERT_GE(size, 0) << fresh->SizeList;
    ClearDesktopWallpaper();

    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return PicturesArrived(*fresh, size, ImageFileNew); }))
        << "the new album's pictures in size " << SizeText(size);
    EXPECT_TRUE(HasDigest(SubjectFileNew(*fresh), fresh->Total)) << "its preview";

    // The desktop shows one of the new album's pictures (through the bitmap
    // the wallpaper library makes of it), at the size chosen for the screen.
    std::string shown;
    int shownNo = 0;
    EXPECT_TRUE(Eventually([&] {
        const std::string wallpaper = DesktopWallpaper();
        if (wallpaper.empty()) return false;
        for (const auto& image : fresh->Images) {
            if (SamePicture(wallpaper, ImageFileNew(*image))) {
                shown = wallpaper;
                shownNo = image->No;
                return true;
            }
        }
        return false;
    })) << "desktop wallpaper: " << DesktopWallpaper();
    Screenshot("preset-album-wallpaper");
    if (!shown.empty()) {
        SIZE picture{};
        EXPECT_TRUE(SamePicture(shown, ImageFileNew(*fresh->Images.FindByNo(shownNo)), &picture));
        EXPECT_EQ(std::to_string(picture.cx) + "x" + std::to_string(picture.cy), SizeText(size));
    }
    ASSERT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "the new catalog was applied";
    ExitProgram();

    // The program marked it, chose that size and put it on the wallpaper list.
    const auto state = LocalState();
    const TWallSubject* mine = state->Subjects().FindById(fresh->Id);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->Marked);
    EXPECT_TRUE(mine->InWallList);
    EXPECT_EQ(mine->Size, size);
    EXPECT_NE(state->Papers().Find('1', std::to_string(fresh->Id)), nullptr);
    // Only the new one: the others of that category were there before.
    for (const auto& subject : state->Subjects()) {
        if (subject->Id != fresh->Id) {
            EXPECT_FALSE(subject->Marked) << subject->Id;
        }
    }
}

// ---- A download guide passed to a second start -------------------------------------

TEST_F(Scenario, AGuideFileOfASecondStartIsDownloadedIntoMyDownloadsAndShown)
{
    MakeAlbums(3, 2);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    const auto published = PublishedList();
    const TWallSubject* chosen = published->Subjects().Get(1);
    ASSERT_NE(chosen, nullptr);
    const int size = chosen->Size;
    ASSERT_GE(size, 0);
    const std::string guide = root.Path() + "guide.tsl";
    ASSERT_EQ(RunTool({"guide", tree, std::to_string(chosen->Id), guide}), 0);

    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return PreviewsArrived(*published); })) << "previews";
    EXPECT_EQ(MainWindow(), nullptr) << "the main window opens on demand only";

    // What a browser does with the file: a second start with its path.
    TracedProcess second;
    ASSERT_TRUE(second.Start(ProgramPath(), L"\"" + GbkToWide(guide) + L"\""));
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(30)), 0);
    const auto secondLines = second.Lines();
    EXPECT_NE(std::find(secondLines.begin(), secondLines.end(), "Find Navigator"), secondLines.end());
    EXPECT_TRUE(Eventually([&] { return HasInboxLine(*program, "WebDownload:"); }, 20)) << "the running program got it";

    EXPECT_TRUE(Eventually([&] { return PicturesArrived(*chosen, size, ImageFileDownload); }))
        << "every picture in size " << SizeText(size);
    EXPECT_TRUE(HasDigest(SubjectFileDownload(*chosen), chosen->Total)) << "its preview";

    // The main window opens by itself on "我的下载" with the subject.
    ASSERT_TRUE(Eventually([] { return MainWindow() != nullptr; }, 30)) << "the main window";
    {
        TDownLoadFiles reader;
        EXPECT_TRUE(Eventually([&] {
            return reader.ReadDownloadList(ReceiveFile(DownloadFileName)) &&
                   reader.DSubjects().FindById(chosen->Id) != nullptr;
        })) << "in the downloaded subjects' list";
    }
    ::Sleep(1000);   // let the page paint its preview for the picture
    Screenshot("main-window-downloads");

    // The other page, through the tab a user clicks.
    const HWND tabs = ::FindWindowExW(MainWindow(), nullptr, L"SysTabControl32", nullptr);
    if (tabs) {
        ::PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
        ::PostMessageW(tabs, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
        ::Sleep(1000);
        Screenshot("main-window-latest");
    }

    ExitProgram();
    const auto state = LocalState();
    const TWallSubject* mine = state->DSubjects().FindById(chosen->Id);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->Size, size);
    EXPECT_EQ(mine->Images.Count(), chosen->Images.Count());
    EXPECT_NE(state->Subjects().FindById(chosen->Id), nullptr) << "still among the latest too";
    EXPECT_FALSE(FileExists(HandOffFile())) << "the hand-off file is consumed";
}

// ---- Exit and the next start -------------------------------------------------------

TEST_F(Scenario, ExitKeepsEveryDocumentAndTheNextStartResumesTheWallpaper)
{
    MakeAlbums(2, 2);
    Publish();
    ASSERT_FALSE(HasFatalFailure());
    FirstRun();
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<TDownLoadFiles> list;
    const TWallSubject* fresh = PublishNewAlbumOfPresetCategory(list, false);
    ASSERT_NE(fresh, nullptr);
    const TWallSubject* guided = list->Subjects().FindById(list->Subjects().Get(0)->Id == fresh->Id
                                                               ? list->Subjects().Get(1)->Id
                                                               : list->Subjects().Get(0)->Id);
    ASSERT_NE(guided, nullptr);
    const std::string guide = root.Path() + "guide.tsl";
    ASSERT_EQ(RunTool({"guide", tree, std::to_string(guided->Id), guide}), 0);

    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Eventually([&] { return PicturesArrived(*fresh, fresh->Size, ImageFileNew); })) << "pictures";
    ASSERT_TRUE(Eventually([&] { return KeptTokens() == PublishedTokens(); })) << "downloads ended";
    // A downloaded subject too, so every kind of document is written.
    {
        TracedProcess second;
        ASSERT_TRUE(second.Start(ProgramPath(), L"\"" + GbkToWide(guide) + L"\""));
        EXPECT_EQ(second.WaitExit(std::chrono::seconds(30)), 0);
    }
    ASSERT_TRUE(Eventually([&] { return PicturesArrived(*guided, guided->Size, ImageFileDownload); }))
        << "the guide's pictures";

    // One step forward with the hot key Ctrl+Alt+N, away from the start.
    const HWND bar = FindRunningNavigator();
    ASSERT_NE(bar, nullptr);
    ::PostMessageW(bar, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'N'));
    std::string before;
    EXPECT_TRUE(Eventually([&] { return !(before = DesktopWallpaper()).empty(); }, 20)) << "a wallpaper is set";
    ::Sleep(500);   // the stored position follows the change at once
    ExitProgram();

    // Every document loads, and the position is stored: the picture on the
    // desktop is the one at that position of the rotation.
    for (const char* name : Documents) {
        TDownLoadFiles reader;
        EXPECT_TRUE(reader.LoadDocument(ReceiveFile(name))) << name;
    }
    EXPECT_EQ(KeptTokens(), PublishedTokens());
    const auto state = LocalState();
    EXPECT_NE(state->Papers().Find('1', std::to_string(fresh->Id)), nullptr);
    EXPECT_NE(state->DSubjects().FindById(guided->Id), nullptr);
    TWallFiles rotation;
    ASSERT_TRUE(BuildRotationList(rotation, *state));
    const int index = ReadFileIndex();
    ASSERT_GE(index, 1) << "one step from the start";
    ASSERT_LT(index, rotation.Count());
    const std::string atIndex = rotation.Get(index)->FileName;
    EXPECT_TRUE(SamePicture(DesktopWallpaper(), atIndex)) << atIndex;
    const std::string atStart = rotation.Get(0)->FileName;
    ASSERT_FALSE(SamePicture(atStart, atIndex)) << "two different pictures";

    // The next start shows the picture where the rotation stood.
    ClearDesktopWallpaper();
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Eventually([&] { return SamePicture(DesktopWallpaper(), atIndex); }, 30))
        << "desktop wallpaper: " << DesktopWallpaper();
    Screenshot("next-start-resumed");
    ExitProgram();
    EXPECT_EQ(ReadFileIndex(), index);
}

// ---- A new program version --------------------------------------------------------

TEST_F(Scenario, ANewProgramVersionIsDownloadedAndInstalledAfterYesAndTheProgramStartsAgain)
{
    // The program installed in a folder of its own, which the update may
    // change; the built one stays as it is.
    const std::string installed = root.Path() + "install\\";
    ASSERT_TRUE(EnsureFolder(installed));
    for (const char* name : {"tessaly.exe", "update.exe", "utils.dll"})
        ASSERT_TRUE(::CopyFileW(GbkToWide(BinDir() + name).c_str(), GbkToWide(installed + name).c_str(), FALSE))
            << name;
    // The new version's program: the same program signed once more by the
    // same publisher, so it differs and still runs.
    const std::string fresh = SignedVariant("next", "tessaly.exe");
    const std::string freshDigest = DigestText(FileDigest(fresh));
    ASSERT_NE(freshDigest, DigestText(FileDigest(installed + "tessaly.exe")));

    MakeAlbums(1, 1);
    ASSERT_EQ(RunTool({"publish", albums, tree, "--version", "9.9.9.9", "--program", fresh}), 0);
    version = "9.9.9.9";
    Publish();
    ASSERT_FALSE(HasFatalFailure());

    program = std::make_unique<TracedProcess>();
    ASSERT_TRUE(program->Start(GbkToWide(installed + "tessaly.exe")));
    ASSERT_TRUE(Eventually([] { return FindRunningNavigator() != nullptr; }, 30)) << "no bar window";

    // The container arrives, the updater asks.
    HWND question = nullptr;
    ASSERT_TRUE(Eventually([&] { return (question = FindUpdateQuestion()) != nullptr; })) << "the question";
    EXPECT_NE(ProgramOfWindow(question).find("update.exe"), std::string::npos) << ProgramOfWindow(question);
    Screenshot("update-question");
    ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(question, IDYES)));

    // Yes closes the program in order, installs the file and starts it again.
    EXPECT_EQ(program->WaitExit(std::chrono::seconds(30)), 0) << "closed by the updater";
    program.reset();
    // Only the restart tells that the copying is over: a look at the file
    // while the updater writes it would make its copy fail.
    HWND bar = nullptr;
    ASSERT_TRUE(Eventually([&] { return (bar = FindRunningNavigator()) != nullptr; }, 30)) << "started again";
    EXPECT_TRUE(HasDigest(installed + "tessaly.exe", freshDigest)) << "the new program installed";
    EXPECT_EQ(ProgramOfWindow(bar), installed + "tessaly.exe");
    EXPECT_EQ(DigestText(FileDigest(installed + "update.exe")), DigestText(FileDigest(BinDir() + "update.exe")));

    // The restarted program has nothing left to install: no second question.
    ::Sleep(2000);
    EXPECT_EQ(FindUpdateQuestion(), nullptr);
    CloseUntracedProgram();
}

// A published program file altered after signing, and an updater that is
// not signed: the program keeps its updater, the updater refuses the
// program file, nobody asks, and nothing installed changes.
TEST_F(Scenario, ATamperedProgramFileAndAnUnsignedUpdaterAreRefusedAndNothingIsReplaced)
{
    const std::string installed = root.Path() + "install\\";
    ASSERT_TRUE(EnsureFolder(installed));
    std::map<std::string, std::string> digests;
    for (const char* name : {"tessaly.exe", "update.exe", "utils.dll"}) {
        ASSERT_TRUE(::CopyFileW(GbkToWide(BinDir() + name).c_str(), GbkToWide(installed + name).c_str(), FALSE))
            << name;
        digests[name] = DigestText(FileDigest(installed + name));
    }

    MakeAlbums(1, 1);
    ASSERT_EQ(RunTool({"publish", albums, tree, "--version", "9.9.9.9", "--program",
                       SignedVariant("tampered", "tessaly.exe"), "--program", SignedVariant("unsigned", "update.exe")}),
              0);
    version = "9.9.9.9";
    Publish();
    ASSERT_FALSE(HasFatalFailure());

    program = std::make_unique<TracedProcess>();
    ASSERT_TRUE(program->Start(GbkToWide(installed + "tessaly.exe")));
    ASSERT_TRUE(Eventually([] { return FindRunningNavigator() != nullptr; }, 30)) << "no bar window";
    const auto traced = [this](const std::string& part) {
        const auto lines = program->Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(Eventually([&] { return traced("the downloaded updater is not signed"); })) << "updater refused";
    ASSERT_TRUE(Eventually([&] { return traced("self-update: started"); })) << "the installed updater started";
    // The installed updater looks at the tampered program and says nothing.
    ::Sleep(5000);
    EXPECT_EQ(FindUpdateQuestion(), nullptr);
    EXPECT_TRUE(program->Running()) << "not closed by the updater";
    for (const auto& [name, digest] : digests)
        EXPECT_EQ(DigestText(FileDigest(installed + name)), digest) << name << " replaced";
    ExitProgram();
}

} // namespace
