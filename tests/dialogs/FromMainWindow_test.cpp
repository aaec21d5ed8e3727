// The dialogs as the main window opens them: its buttons, the dialog's
// owner, the main window disabled while a dialog is up, and what OK leaves
// for the worker.
#include "catalog/CatalogPaths.h"
#include "core/Language.h"
#include "core/MyFunc.h"
#include "shell/Application.h"
#include "shell/main.h"
#include "tests/dialogs/DialogTest.h"

#include <atomic>
#include <thread>

using namespace dialogtest;

namespace {

// What a helper thread saw of a dialog before it pressed a key in it.
struct Seen {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    // Starts true, so a test that expects a disabled main window fails if the helper never found
    // the dialog.
    bool mainEnabled = true;
    bool shown = false;   // IsFormShown of its class
    RECT bounds{};
};

// Waits for the visible window of the class, notes what it sees and posts
// the key to it.
std::thread PressWhenShown(const wchar_t* className, WPARAM key, Seen& seen)
{
    // seen is captured by reference, so the caller must join the thread before reading seen or
    // leaving its scope.
    return std::thread([className, key, &seen] {
        HWND wnd = nullptr;
        // Polls every 10 ms, about ten seconds at most, for a visible window of the class.
        for (int i = 0; i < 1000; ++i) {
            wnd = ::FindWindowW(className, nullptr);
            if (wnd && ::IsWindowVisible(wnd)) break;
            wnd = nullptr;
            ::Sleep(10);
        }
        // When no window appeared, seen keeps its defaults and no key is posted, so the dialog
        // stays open.
        if (!wnd) return;
        ::Sleep(200);
        // After a pause to let the dialog settle, records its state while it is modal. mainEnabled
        // reads false when FmMain is null.
        seen.dialog = wnd;
        seen.owner = ::GetWindow(wnd, GW_OWNER);
        seen.mainEnabled = FmMain && ::IsWindowEnabled(FmMain->Handle());
        // IsFormShown takes the class name in the narrow encoding.
        seen.shown = IsFormShown(WideToGbk(className));
        ::GetWindowRect(wnd, &seen.bounds);
        ::PostMessageW(wnd, WM_KEYDOWN, key, 0);
    });
}

class FromMainWindow : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // A main window left over from another test would spoil the owner and enabled checks.
        ASSERT_EQ(FmMain, nullptr);
        Language = &language_;
        // One category, one marked and listed subject with two downloaded images whose files
        // exist, and its wallpaper entry of type '1' keyed by the Id as text.
        MainSetupFiles->Paras.Interval = 3;
        auto category = std::make_unique<TWallCategory>();
        category->Id = 1;
        category->Desc = "风景";
        MainSetupFiles->Categorys.Add(std::move(category));

        auto subject = std::make_unique<TWallSubject>();
        subject->Id = 7;
        subject->Desc = "山水";
        subject->Category = 1;
        subject->Counts = 2;
        subject->SizeList = "1024x768";
        subject->Size = SizeIndex("1024x768");
        subject->LocalPath = "\\7\\";
        subject->Marked = true;
        subject->InWallList = true;
        for (int no = 1; no <= 2; ++no) {
            auto image = std::make_unique<TWallImage>();
            image->Subject = subject.get();
            image->No = no;
            image->FileName = no == 1 ? "p1.bmp" : "p2.bmp";
            image->Downloaded = true;
            subject->Images.Add(std::move(image));
        }
        // ImageFileNew gives each image's path under the scratch download folder; a failed write
        // stops SetUp.
        for (const auto& image : subject->Images) ASSERT_TRUE(WritePicture(ImageFileNew(*image), 640, 480));
        MainSetupFiles->Subjects.Add(std::move(subject));
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = '1';
        paper->Id = "7";
        paper->Name = "山水";
        MainSetupFiles->Papers.Add(std::move(paper));

        TFmMain::OpenOrRestore();
        ASSERT_NE(FmMain, nullptr);
        Pump();
        // Whatever the main window queued while opening is dropped, so each test sees only its
        // dialog's commands.
        MainInbox->clear();
    }

    void TearDown() override
    {
        // FmMain may be null when SetUp stopped early.
        if (FmMain) ::DestroyWindow(FmMain->Handle());
        Pump(10);
        Language = nullptr;
        DialogFixture::TearDown();
    }

    TLanguage language_{2052};
};

TEST_F(FromMainWindow, SettingsDialog)
{
    Seen seen;
    std::thread presser = PressWhenShown(L"TFmSetup", VK_ESCAPE, seen);
    // BM_CLICK is sent, so Click returns only after the modal dialog has closed; the helper thread
    // presses the key meanwhile.
    Click(FmMain->BtnSetup);
    presser.join();
    ASSERT_NE(seen.dialog, nullptr);
    EXPECT_EQ(seen.owner, FmMain->Handle());
    // The main window was disabled while the dialog was up and enabled again afterwards.
    EXPECT_FALSE(seen.mainEnabled);
    EXPECT_TRUE(::IsWindowEnabled(FmMain->Handle()));
    EXPECT_FALSE(::IsWindow(seen.dialog));
    // Escape leaves no command for the worker.
    EXPECT_TRUE(Commands().empty());
}

TEST_F(FromMainWindow, CategoryPresetsWithOk)
{
    Seen seen;
    std::thread presser = PressWhenShown(L"TFmCategorySetup", VK_RETURN, seen);
    Click(FmMain->BtnCategory);
    presser.join();
    EXPECT_EQ(seen.owner, FmMain->Handle());
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.mainEnabled);
    // OK on the presets queues exactly one command.
    EXPECT_EQ(Commands(), std::vector<std::string>{"CategorySetup"});
}

TEST_F(FromMainWindow, WallpaperListWithOk)
{
    Seen seen;
    std::thread presser = PressWhenShown(L"TFmPaperList", VK_RETURN, seen);
    Click(FmMain->BtnWallPaperList);
    presser.join();
    EXPECT_EQ(seen.owner, FmMain->Handle());
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(Commands(), std::vector<std::string>{"WallPaperSetup"});
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 1);
    // The paper list's OK keeps the one entry, and its subject stays listed.
    EXPECT_TRUE(MainSetupFiles->Subjects.FindById(7)->InWallList);
}

TEST_F(FromMainWindow, FullScreenPlay)
{
    // With SpecialStyle set, the slideshow must cover the whole primary screen.
    MainSetupFiles->Paras.SpecialStyle = true;
    Seen seen;
    std::thread presser = PressWhenShown(L"TFmShowImage", VK_ESCAPE, seen);
    Click(FmMain->BtnPreview);
    presser.join();
    ASSERT_NE(seen.dialog, nullptr);
    EXPECT_EQ(seen.owner, FmMain->Handle());
    EXPECT_EQ(seen.bounds.left, 0);
    EXPECT_EQ(seen.bounds.top, 0);
    EXPECT_EQ(seen.bounds.right, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(seen.bounds.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(::IsWindow(seen.dialog));
    EXPECT_TRUE(::IsWindowEnabled(FmMain->Handle()));
}

} // namespace
