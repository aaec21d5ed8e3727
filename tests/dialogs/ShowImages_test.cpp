// The full-screen slideshow driven in this process: the half-second ticks,
// the end of the list, the menu, fitting pictures to the screen, effects
// and music; and the viewer's transitions.
#include "dialogs/ShowImages.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/support/Keys.h"
#include "tests/support/PictureFiles.h"

#include <thread>

using namespace dialogtest;

namespace {

class Slideshow : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // Interval 3, and effects, looping and music all off, so each test turns on only what it
        // checks.
        TWallParas& p = MainSetupFiles->Paras;
        p.Interval = 3;
        p.SpecialStyle = false;
        p.PlayRecycle = false;
        p.PlayMusic = false;
        p.MusicType = '1';
        for (int i = 0; i < 3; ++i) {
            const std::string path = temp_.Path() + "pic" + std::to_string(i) + ".bmp";
            // The colours vary with i so the three pictures differ: i = 2 gives RGB(80, 90, 200)
            // and RGB(250, 80, 30).
            ASSERT_TRUE(WritePicture(path, 320, 240, RGB(40 * i, 90, 200), RGB(250, 40 * i, 30)));
            pictures_.push_back(path);
        }
    }

    void TearDown() override
    {
        // The slideshow window is destroyed before the base fixture is torn down.
        form_.reset();
        DialogFixture::TearDown();
    }

    // A slideshow on a screen of the given size, shown with the pictures.
    TFmShowImage& Start(SIZE screen = SIZE{1024, 768})
    {
        // The screen size is passed in, so fitting depends on the given size rather than on the
        // test machine's screen.
        form_ = std::make_unique<TFmShowImage>(screen);
        EXPECT_TRUE(form_->Create(nullptr));
        form_->Pictures = pictures_;
        // A counter stands in for the random choice: effects come as 1, 2, 3, and so on, and
        // effects_ counts how many were handed out.
        form_->RandomEffect = [this] { return ++effects_; };
        form_->FormShow();
        return *form_;
    }

    void Tick(int times)
    {
        // TimerTimer is called directly, so ticks advance without waiting for the real timer.
        for (int i = 0; i < times; ++i) form_->TimerTimer();
    }

    std::vector<std::string> pictures_;
    std::unique_ptr<TFmShowImage> form_;
    int effects_ = 0;   // effects handed out so far
};

TEST_F(Slideshow, EachPictureStaysSevenTicksWithIntervalThree)
{
    TFmShowImage& f = Start();
    EXPECT_EQ(f.Current, 0);
    // Interval 3 gives 2 * 3 = 6 ticks of half a second. Six ticks count down to zero, the seventh
    // steps to the next picture and resets the count to 6.
    EXPECT_EQ(f.Ticks, 6);
    EXPECT_TRUE(f.TimerRunning());
    Tick(6);
    EXPECT_EQ(f.Current, 0);
    Tick(1);
    EXPECT_EQ(f.Current, 1);
    EXPECT_EQ(f.Ticks, 6);
    Tick(6);
    EXPECT_EQ(f.Current, 1);
    Tick(1);
    EXPECT_EQ(f.Current, 2);
}

TEST_F(Slideshow, IntervalIsReadAgainAtEachReset)
{
    TFmShowImage& f = Start();
    // Changed after the first reset: the first picture still needs 7 ticks, then the count resets
    // to 2 * 2 = 4, and 5 more ticks step again.
    MainSetupFiles->Paras.Interval = 2;
    Tick(7);
    EXPECT_EQ(f.Current, 1);
    EXPECT_EQ(f.Ticks, 4);
    Tick(5);
    EXPECT_EQ(f.Current, 2);
}

TEST_F(Slideshow, EndOfListClosesWithoutLooping)
{
    TFmShowImage& f = Start();
    f.MenuLastClick();
    EXPECT_EQ(f.Current, 2);
    Tick(6);
    EXPECT_FALSE(f.Closed());
    Tick(1);
    // Seven ticks on the last picture close the show and stop the timer; Current stays on the last
    // index.
    EXPECT_TRUE(f.Closed());
    EXPECT_FALSE(f.TimerRunning());
    EXPECT_EQ(f.Current, 2);
}

TEST_F(Slideshow, EndOfListStartsAgainWhenLooping)
{
    // The loop item starts ticked from the parameters, and the step past the end goes to index 0
    // with the timer still running.
    MainSetupFiles->Paras.PlayRecycle = true;
    TFmShowImage& f = Start();
    EXPECT_TRUE(f.MenuChecked(TFmShowImage::MenuPlayReCycle));
    f.MenuLastClick();
    Tick(7);
    EXPECT_FALSE(f.Closed());
    EXPECT_EQ(f.Current, 0);
    EXPECT_TRUE(f.TimerRunning());
}

TEST_F(Slideshow, LoopingTickedFromTheMenuCounts)
{
    TFmShowImage& f = Start();
    EXPECT_FALSE(f.MenuChecked(TFmShowImage::MenuPlayReCycle));
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuPlayReCycle, 0);
    f.MenuLastClick();
    f.MenuNextClick();
    EXPECT_FALSE(f.Closed());
    EXPECT_EQ(f.Current, 0);
}

TEST_F(Slideshow, NextOnTheLastPictureClosesWithoutLooping)
{
    TFmShowImage& f = Start();
    f.MenuLastClick();
    const int shown = effects_;
    f.MenuNextClick();
    EXPECT_TRUE(f.Closed());
    // Closing through Next on the last picture requests no new effect.
    EXPECT_EQ(effects_, shown);   // nothing shown on the way out
}

TEST_F(Slideshow, PriorOnTheFirstPictureShowsItAgainWithANewEffect)
{
    // With effects on, the first picture takes effect 1. Prior on it is disabled in the menu, but
    // MenuPriorClick still shows picture 0 again with effect 2 and starts a transition.
    MainSetupFiles->Paras.SpecialStyle = true;
    TFmShowImage& f = Start();
    EXPECT_EQ(f.Image.Style(), 1);
    EXPECT_FALSE(f.MenuEnabled(TFmShowImage::MenuPrior));
    f.MenuPriorClick();
    EXPECT_EQ(f.Current, 0);
    EXPECT_EQ(f.Image.Style(), 2);
    EXPECT_TRUE(f.Image.Busy());
}

TEST_F(Slideshow, ManualStepsDoNotRestartTheCountdown)
{
    TFmShowImage& f = Start();
    // Four ticks leave 2. Next keeps that count, so two more ticks stay on picture 1 and the third
    // steps to picture 2.
    Tick(4);
    EXPECT_EQ(f.Ticks, 2);
    f.MenuNextClick();
    EXPECT_EQ(f.Current, 1);
    EXPECT_EQ(f.Ticks, 2);
    EXPECT_TRUE(f.TimerRunning());
    Tick(2);
    EXPECT_EQ(f.Current, 1);
    Tick(1);
    EXPECT_EQ(f.Current, 2);
}

TEST_F(Slideshow, MenuFollowsThePosition)
{
    TFmShowImage& f = Start();
    // Prior is disabled only on the first picture and Next only on the last; AutoPlay starts
    // ticked.
    EXPECT_FALSE(f.MenuEnabled(TFmShowImage::MenuPrior));
    EXPECT_TRUE(f.MenuEnabled(TFmShowImage::MenuNext));
    EXPECT_TRUE(f.MenuChecked(TFmShowImage::MenuAutoPlay));
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuNext, 0);
    EXPECT_TRUE(f.MenuEnabled(TFmShowImage::MenuPrior));
    EXPECT_TRUE(f.MenuEnabled(TFmShowImage::MenuNext));
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuLast, 0);
    EXPECT_EQ(f.Current, 2);
    EXPECT_FALSE(f.MenuEnabled(TFmShowImage::MenuNext));
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuFirst, 0);
    EXPECT_EQ(f.Current, 0);
}

TEST_F(Slideshow, AutoPlayRunsTheTimer)
{
    TFmShowImage& f = Start();
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuAutoPlay, 0);
    // Unticking AutoPlay stops the timer, and a manual step does not restart it. Ticking again
    // does.
    EXPECT_FALSE(f.MenuChecked(TFmShowImage::MenuAutoPlay));
    EXPECT_FALSE(f.TimerRunning());
    // A manual step leaves the timer off.
    f.MenuNextClick();
    EXPECT_FALSE(f.TimerRunning());
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuAutoPlay, 0);
    EXPECT_TRUE(f.TimerRunning());
}

TEST_F(Slideshow, EscapeAndCloseEndIt)
{
    for (bool byKey : {true, false}) {
        // Start replaces form_ on each round, once ending by Escape and once by the Close item.
        TFmShowImage& f = Start();
        if (byKey) ::SendMessageW(f.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
        else ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuClose, 0);
        EXPECT_TRUE(f.Closed());
        EXPECT_FALSE(f.TimerRunning());
    }
}

TEST_F(Slideshow, EmptyListClosesAtOnce)
{
    // With no pictures the show closes during FormShow and never starts its timer.
    pictures_.clear();
    TFmShowImage& f = Start();
    EXPECT_TRUE(f.Closed());
    EXPECT_FALSE(f.TimerRunning());
}

struct FitCase {
    const char* name;
    int width, height;   // the picture
    RECT shown;          // where it is drawn on a 1024 x 768 screen
    bool stretched;
};

class SlideshowFit : public Slideshow, public ::testing::WithParamInterface<FitCase> {};

TEST_P(SlideshowFit, PictureIsFittedAndCentred)
{
    const FitCase& c = GetParam();
    // Picture 0 is rewritten at the case's size before Start loads it.
    ASSERT_TRUE(WritePicture(pictures_[0], c.width, c.height));
    TFmShowImage& f = Start(SIZE{1024, 768});
    ASSERT_TRUE(f.Image.HasPicture());
    EXPECT_EQ(f.Image.Stretch(), c.stretched);
    const RECT shown = f.Image.PictureRect();
    EXPECT_EQ(shown.left, c.shown.left);
    EXPECT_EQ(shown.top, c.shown.top);
    EXPECT_EQ(shown.right - shown.left, c.shown.right - c.shown.left);
    EXPECT_EQ(shown.bottom - shown.top, c.shown.bottom - c.shown.top);
    // When the picture is stretched, the viewer's bounds are exactly the picture's rectangle.
    if (c.stretched) {
        const RECT bounds = f.Image.Bounds();
        EXPECT_TRUE(EqualRect(&bounds, &shown));
    }
}

// Larger pictures scale to fit and are centred. Wide 3000x1000 scales by 1024/3000 to 1024x341,
// with top (768 - 341) / 2 = 213. Tall scales to 256x768, with left 384. WiderOnly 1100x300
// becomes 1024x279, with top 244. Pictures no larger than the screen keep their size: Small is
// centred at (412, 334).
INSTANTIATE_TEST_SUITE_P(Sizes, SlideshowFit,
                         ::testing::Values(FitCase{"Wide", 3000, 1000, RECT{0, 213, 1024, 554}, true},
                                           FitCase{"Tall", 1000, 3000, RECT{384, 0, 640, 768}, true},
                                           FitCase{"Screen", 1024, 768, RECT{0, 0, 1024, 768}, false},
                                           FitCase{"Small", 200, 100, RECT{412, 334, 612, 434}, false},
                                           FitCase{"WiderOnly", 1100, 300, RECT{0, 244, 1024, 523}, true}),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST_F(Slideshow, WithoutEffectsEveryPictureComesAtOnce)
{
    TFmShowImage& f = Start();
    for (int i = 0; i < 3; ++i) {
        // Without SpecialStyle every picture has style 0 and no transition, and no effect is ever
        // requested.
        EXPECT_EQ(f.Image.Style(), 0);
        EXPECT_FALSE(f.Image.Busy());
        f.MenuNextClick();
    }
    EXPECT_EQ(effects_, 0);
}

TEST_F(Slideshow, UnreadablePictureLeavesTheViewerEmptyAndTheShowGoesOn)
{
    // Picture 1 is overwritten with text. The viewer shows nothing while it is current, and the
    // timer still steps to picture 2 seven ticks later.
    ASSERT_TRUE(WriteWholeFile(pictures_[1], "not a picture"));
    TFmShowImage& f = Start();
    Tick(7);
    EXPECT_EQ(f.Current, 1);
    EXPECT_FALSE(f.Image.HasPicture());
    Tick(7);
    EXPECT_EQ(f.Current, 2);
    EXPECT_TRUE(f.Image.HasPicture());
}

TEST_F(Slideshow, StandardMusicPlaysAndLoops)
{
    MainSetupFiles->Paras.PlayMusic = true;
    TFmShowImage& f = Start();
    const std::string open = "OPEN \"" + ProgramDir + "default.wma\" ALIAS bkfilename";
    EXPECT_EQ(f.MusicFile, ProgramDir + "default.wma");
    // Music on from the start: the standard file is opened and played from 0 during FormShow.
    EXPECT_EQ(music_, (std::vector<std::string>{open, "PLAY bkfilename FROM 0"}));
    EXPECT_TRUE(f.MusicOpen);

    music_.clear();
    Tick(1);
    // Each tick asks the device for its mode.
    EXPECT_EQ(music_, std::vector<std::string>{"STATUS bkfilename MODE"});
    // The device reports the end of the music: it starts again.
    MusicCommandHook = [this](const std::string& command) {
        music_.push_back(command);
        return command == "STATUS bkfilename MODE" ? std::string("stopped") : std::string();
    };
    music_.clear();
    Tick(1);
    EXPECT_EQ(music_, (std::vector<std::string>{"STATUS bkfilename MODE", "PLAY bkfilename FROM 0"}));

    music_.clear();
    f.MenuCloseClick();
    // Closing the show closes the device.
    EXPECT_EQ(music_, std::vector<std::string>{"CLOSE bkfilename"});
}

TEST_F(Slideshow, MusicTickedAgainResumesWithoutReopening)
{
    MainSetupFiles->Paras.PlayMusic = true;
    MainSetupFiles->Paras.MusicType = '2';
    MainSetupFiles->Paras.MusicFile = "D:\\Music\\mine.mp3";
    TFmShowImage& f = Start();
    // The user's file is opened when the type is '2'.
    EXPECT_EQ(music_.front(), "OPEN \"D:\\Music\\mine.mp3\" ALIAS bkfilename");
    music_.clear();
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuMusic, 0);
    EXPECT_FALSE(f.MenuChecked(TFmShowImage::MenuMusic));
    Tick(1);   // no status query while the music is off
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuMusic, 0);
    // Unticking sends STOP and ticking again sends PLAY without FROM 0 and without a new OPEN. The
    // tick in between queries nothing.
    EXPECT_EQ(music_, (std::vector<std::string>{"STOP bkfilename", "PLAY bkfilename"}));
}

TEST_F(Slideshow, MusicTickedLateOpensTheDevice)
{
    TFmShowImage& f = Start();
    EXPECT_FALSE(f.MenuChecked(TFmShowImage::MenuMusic));
    // Music off at start, so no command is sent until the menu ticks it. The standard file is then
    // opened and played.
    EXPECT_TRUE(music_.empty());
    ::SendMessageW(f.Handle(), WM_COMMAND, TFmShowImage::MenuMusic, 0);
    const std::string open = "OPEN \"" + ProgramDir + "default.wma\" ALIAS bkfilename";
    EXPECT_EQ(music_, (std::vector<std::string>{open, "PLAY bkfilename FROM 0"}));
    EXPECT_TRUE(f.MusicOpen);
    music_.clear();
    f.MenuCloseClick();
    EXPECT_EQ(music_, std::vector<std::string>{"CLOSE bkfilename"});
}

TEST_F(Slideshow, WithoutMusicNoDeviceIsTouched)
{
    TFmShowImage& f = Start();
    Tick(10);
    f.MenuCloseClick();
    // With music off throughout, neither the ticks nor closing touch the device.
    EXPECT_TRUE(music_.empty());
}

// The real modal run over the whole screen, ended by Esc.
TEST_F(Slideshow, ModalRunEndsWithEscape)
{
    // Effects and music are on, so Esc must end a run that has a device open; the last command
    // must be CLOSE.
    MainSetupFiles->Paras.SpecialStyle = true;
    MainSetupFiles->Paras.PlayMusic = true;
    std::thread presser([] {
        HWND wnd = nullptr;
        // Waits up to 5 s for the window, then 300 ms more before Esc is posted.
        for (int i = 0; i < 500 && !(wnd = ::FindWindowW(L"TFmShowImage", nullptr)); ++i) ::Sleep(10);
        if (!wnd) return;
        ::Sleep(300);
        ::PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // Blocks in the show's modal loop until Esc ends it.
    RunSlideshow(nullptr, pictures_);
    presser.join();
    EXPECT_EQ(::FindWindowW(L"TFmShowImage", nullptr), nullptr);
    ASSERT_FALSE(music_.empty());
    EXPECT_EQ(music_.back(), "CLOSE bkfilename");
}

// The keys of the show, in its real modal run: the arrows, Home and End
// step, Esc ends it.
TEST_F(Slideshow, TheKeysStepThroughThePicturesAndEscapeEndsTheShow)
{
    // Interval 30 gives 60 ticks of half a second, so the timer does not step during the key
    // sequence.
    MainSetupFiles->Paras.Interval = 30;   // no change of its own meanwhile
    form_ = std::make_unique<TFmShowImage>(SIZE{640, 480});
    ASSERT_TRUE(form_->Create(nullptr));
    form_->Pictures = pictures_;
    TFmShowImage& f = *form_;
    struct {
        WORD Key;
        int Current;
    } const table[] = {{VK_RIGHT, 1}, {VK_SPACE, 2}, {VK_HOME, 0}, {VK_END, 2}, {VK_LEFT, 1}, {VK_PRIOR, 0},
                       {VK_NEXT, 1}, {VK_BACK, 0}};
    std::vector<int> seen;
    bool ended = false;
    keys::DriveModal([&f] { f.ShowModal(nullptr); }, [&](keys::TDriver& k) {
        for (const auto& row : table) {
            // Press waits until Current reaches the row's index; seen records the index actually
            // reached either way.
            k.Press(row.Key, {}, [&f, &row] { return f.Current == row.Current; });
            seen.push_back(f.Current);
        }
        // The show counts as ended when its window is gone or hidden.
        ended = k.Press(VK_ESCAPE, {}, [] { return !::FindWindowW(L"TFmShowImage", nullptr) ||
                                                   !::IsWindowVisible(::FindWindowW(L"TFmShowImage", nullptr)); });
    });
    std::vector<int> expected;
    for (const auto& row : table) expected.push_back(row.Current);
    EXPECT_EQ(expected, seen);
    EXPECT_TRUE(ended);
}

// ---- The viewer --------------------------------------------------------------

class Viewer : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // A 400x300 popup hosts the viewer at the same size. The solid red and blue pictures fill
        // it exactly, so any pixel tells which picture is drawn.
        host_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(view_.Create(host_, 0, 0, 400, 300));
        ::ShowWindow(host_, SW_SHOWNA);
        red_ = temp_.Path() + "red.bmp";
        blue_ = temp_.Path() + "blue.bmp";
        ASSERT_TRUE(WritePicture(red_, 400, 300, RGB(255, 0, 0), RGB(255, 0, 0)));
        ASSERT_TRUE(WritePicture(blue_, 400, 300, RGB(0, 0, 255), RGB(0, 0, 255)));
    }

    void TearDown() override
    {
        view_.Stop();
        ::DestroyWindow(host_);
        DialogFixture::TearDown();
    }

    // The top byte is masked off, leaving 0xRRGGBB: red reads 0xFF0000 and blue 0x0000FF.
    uint32_t Pixel(int x, int y) const { return view_.Shown().Row(y)[x] & 0xFFFFFFu; }

    HWND host_ = nullptr;
    TTransitionView view_;
    std::string red_, blue_;
};

TEST_F(Viewer, TransitionRunsAHundredFramesToThePicture)
{
    ASSERT_TRUE(view_.LoadFile(red_));
    // Style 0 draws the picture at once, with no transition.
    view_.SetStyle(0);
    view_.Execute();
    EXPECT_FALSE(view_.Busy());
    EXPECT_EQ(Pixel(200, 150), 0xFF0000u);

    ASSERT_TRUE(view_.LoadFile(blue_));
    view_.SetStyle(1);   // wipe from the left
    // Style 1 takes 100 steps: Busy through step 99 and done at step 100. At step 50 the left edge
    // is new and the right edge is still old.
    view_.Execute();
    EXPECT_TRUE(view_.Busy());
    for (int i = 0; i < 50; ++i) view_.Step();
    EXPECT_EQ(view_.Percent(), 50);
    EXPECT_EQ(Pixel(5, 150), 0x0000FFu);     // the new picture has come in on the left
    EXPECT_EQ(Pixel(395, 150), 0xFF0000u);   // the old one is still on the right
    for (int i = 0; i < 49; ++i) view_.Step();
    EXPECT_TRUE(view_.Busy());
    view_.Step();
    EXPECT_FALSE(view_.Busy());
    EXPECT_EQ(Pixel(395, 150), 0x0000FFu);
}

TEST_F(Viewer, StopEndsAtTheLastFrame)
{
    ASSERT_TRUE(view_.LoadFile(red_));
    view_.SetStyle(121);   // cross-fade
    view_.Execute();
    view_.Step();
    // Stop after one step jumps to the finished frame.
    view_.Stop();
    EXPECT_FALSE(view_.Busy());
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
}

TEST_F(Viewer, TimerDrivesTheFrames)
{
    ASSERT_TRUE(view_.LoadFile(red_));
    view_.SetStyle(33);   // circle out
    view_.Execute();
    // Left to the viewer's own timer, which must finish within 30 s.
    EXPECT_TRUE(WaitUntil([this] { return !view_.Busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
}

TEST_F(Viewer, UnreadableFileGivesNoPictureAndABlackFrame)
{
    ASSERT_TRUE(view_.LoadFile(red_));
    view_.Execute();
    const std::string bad = temp_.Path() + "bad.jpg";
    ASSERT_TRUE(WriteWholeFile(bad, "\xFF\xD8 broken"));
    // A broken JPEG and a missing file both fail to load and drop the earlier picture, so Execute
    // then draws black.
    EXPECT_FALSE(view_.LoadFile(bad));
    EXPECT_FALSE(view_.LoadFile(temp_.Path() + "missing.jpg"));
    EXPECT_FALSE(view_.HasPicture());
    view_.Execute();
    EXPECT_EQ(Pixel(200, 150), 0u);
}

TEST_F(Viewer, APhonePhotoStandsUprightAndEveryFormatWithACodecShows)
{
    const TPicturePixels picture = CornerPicture(64, 32);
    const std::string phone = temp_.Path() + "phone.jpg";
    // Orientation 6 turns the stored 64x32 picture into 32x64, as the width and height below show.
    ASSERT_TRUE(WriteOrientedJpeg(phone, picture, 6));
    ASSERT_TRUE(view_.LoadFile(phone));
    EXPECT_EQ(32, view_.PictureWidth());
    EXPECT_EQ(64, view_.PictureHeight());
    view_.SetBounds(0, 0, 32, 64);
    view_.SetStyle(0);
    view_.Execute();
    // Stored with its red corner top left, turned a quarter: top right.
    const auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 170 && (p & 0xFF) < 90; };
    const auto blue = [](uint32_t p) { return (p & 0xFF) > 170 && ((p >> 16) & 0xFF) < 90; };
    EXPECT_TRUE(red(Pixel(24, 8))) << std::hex << Pixel(24, 8);
    EXPECT_TRUE(blue(Pixel(8, 8))) << std::hex << Pixel(8, 8);

    const struct {
        const char* name;
        TPictureFormat format;
    } formats[] = {{"a.png", TPictureFormat::Png}, {"a.tif", TPictureFormat::Tiff}, {"a.gif", TPictureFormat::Gif}};
    // PNG, TIFF and GIF must all load at the stored width of 64.
    for (const auto& f : formats) {
        ASSERT_TRUE(WritePicture(temp_.Path() + f.name, f.format, picture)) << f.name;
        EXPECT_TRUE(view_.LoadFile(temp_.Path() + f.name)) << f.name;
        EXPECT_EQ(64, view_.PictureWidth()) << f.name;
    }
    const std::string webp = temp_.Path() + "a.webp";
    ASSERT_TRUE(WriteWholeFile(webp, PictureFileBytes(TPictureFormat::WebP)));
    // WebP must load exactly when a decoder for it is present on the system.
    EXPECT_EQ(CanDecode(TPictureFormat::WebP), view_.LoadFile(webp));
}

TEST_F(Viewer, OldFrameStaysInPlaceWhenTheBoundsChange)
{
    ASSERT_TRUE(view_.LoadFile(red_));
    view_.Execute();
    // The old 400x300 frame stays in place. Under bounds 200x200 at (300, 200) only its 100x100
    // part from (300, 200) to (399, 299) remains red, at the new origin; the rest is black.
    // FillParent then puts that red back at (300, 200) in the full area, with black at (5, 5).
    view_.SetBounds(300, 200, 200, 200);
    // The part of the old frame under the new bounds, and black beyond it.
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(99, 99), 0xFF0000u);
    EXPECT_EQ(Pixel(100, 100), 0u);
    view_.FillParent();
    EXPECT_EQ(Pixel(300, 200), 0xFF0000u);
    EXPECT_EQ(Pixel(5, 5), 0u);
}

// For looking: frames of a few effects on the real screen.
TEST_F(Slideshow, FramesOnTheScreenForLooking)
{
    // Two screen-sized pictures with looping on, so Next keeps going past the second.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(WritePicture(pictures_[static_cast<size_t>(i)], 1024, 768, i ? RGB(20, 30, 90) : RGB(250, 170, 90),
                                 i ? RGB(60, 140, 200) : RGB(120, 40, 90)));
    MainSetupFiles->Paras.SpecialStyle = true;
    MainSetupFiles->Paras.PlayRecycle = true;
    // FormShow takes effects[0]; each Next i takes effects[i], and the screenshot names use that
    // number.
    const int effects[] = {0, 33, 63, 104, 127, 146};
    size_t next = 0;
    form_ = std::make_unique<TFmShowImage>(SIZE{640, 480});
    ASSERT_TRUE(form_->Create(nullptr));
    form_->Pictures = pictures_;
    form_->RandomEffect = [&] { return effects[next++ % 6]; };
    ::ShowWindow(form_->Handle(), SW_SHOWNA);
    form_->FormShow();
    for (size_t i = 1; i < 6; ++i) {
        form_->MenuNextClick();
        // Each transition is stepped by hand for its 100 frames, with shots at steps 30 and 60.
        for (int step = 1; step <= 100; ++step) {
            form_->Image.Step();
            if (step == 30 || step == 60)
                SaveShot(form_->Handle(), "slideshow-" + std::to_string(effects[i]) + "-" + std::to_string(step),
                         false);
        }
    }
}

} // namespace
