// The settings dialog driven in this process: what it shows from the
// settings, the registry and "fileindex.ini", and what OK and Cancel store.
#include "catalog/FileIndex.h"
#include "catalog/Rotation.h"
#include "core/Monitors.h"
#include "core/Scoped.h"
#include "core/WallComposer.h"
#include "dialogs/Setup.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/support/Accessibility.h"
#include "tests/support/Keys.h"

#include <oleacc.h>
#include <thread>

using namespace dialogtest;

namespace {

const wchar_t* const DesktopKey = L"Control Panel\\Desktop";

// A string value, or "<none>" when it is missing.
std::string RegValue(HKEY root, const wchar_t* key, const wchar_t* name)
{
    ScopedRegKey handle;
    if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, handle.Put()) != ERROR_SUCCESS) return "<none>";
    wchar_t text[1024] = L"";
    DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(handle.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        return "<none>";
    // Returned in the narrow GBK form used by every expectation in this file, so Chinese captions
    // and paths compare byte for byte.
    return WideToGbk(text);
}

// Writes a string value; "<none>" deletes it.
void SetRegValue(HKEY root, const wchar_t* key, const wchar_t* name, const std::string& value)
{
    ScopedRegKey handle;
    // RegCreateKeyExW opens the key or creates it, so a value can be restored even into a key that
    // no longer exists. ASSERT_EQ in this void function returns on failure.
    ASSERT_EQ(::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, handle.Put(), nullptr),
              ERROR_SUCCESS);
    // The marker round-trips with RegValue: a value saved as missing is deleted again, not written
    // as that text. The delete result is ignored, so deleting an absent value is not an error.
    if (value == "<none>") {
        ::RegDeleteValueW(handle.Get(), name);
        return;
    }
    // The byte count includes the terminating null, as REG_SZ data does: a 3-character string is
    // stored as (3 + 1) * 2 = 8 bytes.
    const std::wstring wide = GbkToWide(value);
    ::RegSetValueExW(handle.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                     static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// Path of the running test executable, the value the auto-run tests expect the dialog to register.
std::string ThisProgram()
{
    wchar_t path[MAX_PATH] = L"";
    // n counts the copied characters without the null, so the string holds exactly the path and no
    // trailing zeros.
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return WideToGbk(std::wstring(path, n));
}

// Each test starts from the fixed parameters below with both auto-run values removed. TearDown
// puts back the style pair and the auto-run values saved in SetUp, so tests may overwrite them
// freely.
class SetupDialog : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // Saved in this order: TearDown reads index 0 as TileWallpaper and index 1 as
        // WallpaperStyle.
        for (const wchar_t* name : {L"TileWallpaper", L"WallpaperStyle"})
            savedStyle_.push_back(RegValue(HKEY_CURRENT_USER, DesktopKey, name));
        savedRunMachine_ = RegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue);
        savedRunUser_ = RegValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue);
        // Removed from both hives so the auto-run box opens unticked and the tests see only what
        // the dialog itself writes.
        SetRegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue, "<none>");
        SetRegValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue, "<none>");

        // The dialog reads these when it is created. ShowsTheSettings checks each one on its
        // control, and the OK and Cancel tests compare against them.
        TWallParas& p = MainSetupFiles->Paras;
        p.Change = true;
        p.Hour = 1;
        p.Minute = 30;
        p.Second = 15;
        p.DownloadPath = "C:\\Pictures\\Tessaly\\";
        p.PlayMusic = true;
        // '1' selects the standard-music radio and '2' the user's own file, as ShowsTheSettings
        // and MusicControlsFollowTheBox check.
        p.MusicType = '1';
        p.MusicFile = "C:\\Music\\song.mp3";
        p.SpecialStyle = true;
        p.PlayRecycle = false;
        p.Interval = 5;
        // Option, WallTypes and ServerIP have no control on this dialog; the OK test checks that
        // they come through unchanged.
        p.Option = "opt";
        p.WallTypes = "1*";
        p.ServerIP = "10.0.0.1";
        p.PauseOnBattery = true;
        p.Shuffle = false;
        p.PauseOnMetered = true;
        p.Fade = true;
    }

    void TearDown() override
    {
        // The dialog is destroyed first, before the registry values are restored and the base
        // fixture is torn down.
        form_.reset();
        SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", savedStyle_[0]);
        SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", savedStyle_[1]);
        SetRegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue, savedRunMachine_);
        SetRegValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue, savedRunUser_);
        DialogFixture::TearDown();
    }

    TFmSetup& Open()
    {
        // Each call replaces form_ and destroys any earlier dialog, so the returned reference is
        // valid only until the next Open or TearDown.
        form_ = std::make_unique<TFmSetup>();
        EXPECT_TRUE(form_->Create(nullptr));
        ::ShowWindow(form_->Handle(), SW_SHOWNA);
        return *form_;
    }

    std::unique_ptr<TFmSetup> form_;
    std::vector<std::string> savedStyle_;
    std::string savedRunMachine_, savedRunUser_;
};

TEST_F(SetupDialog, ShowsTheSettings)
{
    TFmSetup& f = Open();
    EXPECT_EQ(ui::GetText(f.Handle()), "Tessaly设置");
    EXPECT_TRUE(ui::IsChecked(f.ChbChangeWall));
    EXPECT_EQ(f.EdtChangeHour.Value(), 1);
    EXPECT_EQ(f.EdtChangeMinute.Value(), 30);
    EXPECT_EQ(f.EdtChangeSecond.Value(), 15);
    EXPECT_EQ(ui::GetText(f.EdtDownloadPath), "C:\\Pictures\\Tessaly\\");
    EXPECT_TRUE(ui::IsChecked(f.ChbPlayMusic));
    EXPECT_TRUE(ui::IsChecked(f.RbMusicSys));
    EXPECT_FALSE(ui::IsChecked(f.RbMusicDefine));
    EXPECT_EQ(ui::GetText(f.EdtMusicDefine), "C:\\Music\\song.mp3");
    EXPECT_EQ(f.EdtInterval.Value(), 5);
    // The spin edit's value and the text in its edit box agree.
    EXPECT_EQ(ui::GetText(f.EdtInterval.Edit), "5");
    EXPECT_TRUE(ui::IsChecked(f.ChbSpecialStyle));
    EXPECT_FALSE(ui::IsChecked(f.ChbRecycle));
    EXPECT_FALSE(ui::IsChecked(f.ChbAutoRun));
    EXPECT_EQ(ui::GetText(f.ChbPauseOnBattery), "使用电池时暂停自动更换(&E)");
    EXPECT_TRUE(ui::IsChecked(f.ChbPauseOnBattery));
    EXPECT_EQ(ui::GetText(f.ChbShuffle), "随机顺序(&H)");
    EXPECT_FALSE(ui::IsChecked(f.ChbShuffle));
    EXPECT_EQ(ui::GetText(f.ChbPauseOnMetered), "按流量计费的网络上暂停下载(&M)");
    EXPECT_TRUE(ui::IsChecked(f.ChbPauseOnMetered));
    EXPECT_EQ(ui::GetText(f.ChbFade), "更换壁纸时淡入淡出(&F)");
    EXPECT_TRUE(ui::IsChecked(f.ChbFade)) << "on, as stored";
    // Each entry is selected before its screenshot, so the shots cover all three pages.
    for (int entry : {TFmSetup::EntryChange, TFmSetup::EntryBasic, TFmSetup::EntryShow}) {
        f.SelectEntry(entry);
        SaveShot(f.Handle(), "setup-" + std::to_string(entry));
    }
}

TEST_F(SetupDialog, OpensOnTheChangePageAndMovesControlsBetweenPanelAndPages)
{
    TFmSetup& f = Open();
    EXPECT_EQ(f.SelectedEntry(), TFmSetup::EntryChange);
    EXPECT_EQ(::SendMessageW(f.ListEntries, LB_GETCURSEL, 0, 0), TFmSetup::EntryChange);
    // Only the selected entry's controls are parented to Panel. Those of the other entries stay on
    // their own pages, as the Basic and Show controls below show.
    EXPECT_EQ(::GetParent(f.ChbChangeWall), f.Panel);
    EXPECT_EQ(::GetParent(f.StyleItems[2]), f.Panel);
    EXPECT_EQ(::GetParent(f.ChbPauseOnBattery), f.Panel);
    EXPECT_EQ(::GetParent(f.ChbShuffle), f.Panel);
    EXPECT_EQ(::GetParent(f.EdtDownloadPath), f.Page(TFmSetup::EntryBasic));
    EXPECT_EQ(::GetParent(f.ChbPlayMusic), f.Page(TFmSetup::EntryShow));

    // The user picks "全屏播放" in the list.
    ::SendMessageW(f.ListEntries, LB_SETCURSEL, TFmSetup::EntryShow, 0);
    ::SendMessageW(f.Handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(f.ListEntries), LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(f.ListEntries));
    EXPECT_EQ(f.SelectedEntry(), TFmSetup::EntryShow);
    EXPECT_EQ(::GetParent(f.ChbPlayMusic), f.Panel);
    EXPECT_EQ(::GetParent(f.BtnStopMusic), f.Panel);
    // After the switch the Change controls return to their own page, which is hidden.
    EXPECT_EQ(::GetParent(f.ChbChangeWall), f.Page(TFmSetup::EntryChange));
    EXPECT_FALSE(::IsWindowVisible(f.Page(TFmSetup::EntryChange)));
}

// One row gives the two registry values before opening, the item shown, an optional click, and the
// pair expected after OK.
struct StyleCase {
    const char* tile;     // "<none>": missing
    const char* style;
    int shown;            // item selected when the dialog opens, -1 none
    int chosen;           // item the user clicks, -1 none
    const char* tileAfterOk;
    const char* styleAfterOk;
};

class SetupStyles : public SetupDialog, public ::testing::WithParamInterface<StyleCase> {};

// A pair the dialog does not offer (span, or one another program wrote)
// survives OK unless the user picks an item. The test system (Wine) counts
// as Windows 7 or later, so fit and fill are offered.
TEST_P(SetupStyles, ReadAndWrittenBack)
{
    const StyleCase& c = GetParam();
    // Written before Open because the dialog reads the style pair when it is created.
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", c.tile);
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", c.style);
    TFmSetup& f = Open();
    // Stops before index 4 is read if fit and fill were not created.
    ASSERT_NE(f.StyleItems[4], nullptr);
    EXPECT_EQ(ui::GetText(f.StyleItems[3]), "适应(&I)");
    EXPECT_EQ(ui::GetText(f.StyleItems[4]), "填充(&L)");
    EXPECT_EQ(f.StyleIndex(), c.shown);
    // A row with chosen -1 clicks nothing, so OK must write back exactly what was read.
    if (c.chosen >= 0) Click(f.StyleItems[static_cast<size_t>(c.chosen)]);
    Click(f.BtnOk);
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper"), c.tileAfterOk);
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle"), c.styleAfterOk);
}

std::string StyleName(const ::testing::TestParamInfo<StyleCase>& info)
{
    auto part = [](const char* value) { return std::string(value) == "<none>" ? std::string("None") : value; };
    std::string name = "Tile";
    name += part(info.param.tile);
    name += "Style";
    name += part(info.param.style);
    // The click is added to the name because the pair 0/22 appears both with and without one, and
    // names must be unique. Example: "Tile0Style22Chosen4".
    if (info.param.chosen >= 0) name += "Chosen" + std::to_string(info.param.chosen);
    return name;
}

// The table maps pairs to items: 0/0 to item 0, 0/2 to item 1, 1/0 to item 2, 0/6 to item 3 and
// 0/10 to item 4. The pairs 0/22 and 1/2 show no item and are written back unchanged, and missing
// values show item 0 and stay missing. Clicking item 4 over 0/22 writes 0/10, and item 0 over 0/10
// writes 0/0.
INSTANTIATE_TEST_SUITE_P(Pairs, SetupStyles,
                         ::testing::Values(StyleCase{"0", "0", 0, -1, "0", "0"}, StyleCase{"0", "2", 1, -1, "0", "2"},
                                           StyleCase{"1", "0", 2, -1, "1", "0"},
                                           StyleCase{"0", "6", 3, -1, "0", "6"},
                                           StyleCase{"0", "10", 4, -1, "0", "10"},
                                           StyleCase{"0", "22", -1, -1, "0", "22"},
                                           StyleCase{"1", "2", -1, -1, "1", "2"},
                                           StyleCase{"<none>", "<none>", 0, -1, "<none>", "<none>"},
                                           StyleCase{"0", "22", -1, 4, "0", "10"},
                                           StyleCase{"0", "10", 4, 0, "0", "0"}),
                         StyleName);

TEST_F(SetupDialog, ChosenStyleItemIsWritten)
{
    // Starts on item 0, so both clicks below are real changes.
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", "0");
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", "0");
    TFmSetup& f = Open();
    Click(f.StyleItems[2]);
    EXPECT_EQ(f.StyleIndex(), 2);
    // Only the last click counts: item 2 then item 1 leaves item 1's pair, tile 0 and style 2.
    Click(f.StyleItems[1]);
    EXPECT_EQ(f.StyleIndex(), 1);
    Click(f.BtnOk);
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper"), "0");
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle"), "2");
}

// The desktop takes a new style when its wallpaper is set again. With
// several monitors that goes through the rotation's own step, so each
// keeps its own picture (the system's single-picture call would put one
// picture on all of them); nothing shown by the rotation: as before.
TEST_F(SetupDialog, ANewStyleSetsEveryMonitorsOwnPictureAgain)
{
    // Starts on item 0, so clicking item 1 below is a change of style.
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", "0");
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", "0");
    TWallFiles list;
    // Two 64x48 pictures in the temporary folder form the rotation's list; WallFiles and FileIndex
    // below make it current.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        auto entry = std::make_unique<TWallFileInfo>();
        entry->FileName = temp_.Path() + name;
        entry->GroupType = '0';
        entry->GroupId = temp_.Path();
        ASSERT_TRUE(WritePicture(entry->FileName, 64, 48));
        list.Add(std::move(entry));
    }
    // single records calls to the system's one-picture setter, and several records each call to
    // the per-monitor setter as a list of file names.
    std::vector<std::string> single;
    std::vector<std::vector<std::string>> several;
    // Restore keeps the setters that the three Set calls return and puts them back, clearing
    // WallFiles and FileIndex, when the test leaves. This also happens after a failed ASSERT,
    // because the destructor still runs.
    struct Restore {
        TWallpaperSetter Single;
        TMonitorWallpaperSetter Several;
        TMonitorLister Lister;
        ~Restore()
        {
            WallFiles = nullptr;
            FileIndex = 0;
            SetWallpaperSetter(std::move(Single));
            SetMonitorWallpaperSetter(std::move(Several));
            SetMonitorLister(std::move(Lister));
        }
    } restore{SetWallpaperSetter([&](const std::string& file) { single.push_back(file); }),
              SetMonitorWallpaperSetter([&](const std::vector<TMonitorPicture>& pictures) {
                  several.emplace_back();
                  for (const TMonitorPicture& p : pictures) several.back().push_back(p.FileName);
              }),
              SetMonitorLister([] {
                  // Two 1024x768 monitors side by side, the first primary, so the several-monitor
                  // path is taken.
                  TMonitor primary, second;
                  primary.Rect = {0, 0, 1024, 768};
                  primary.Primary = true;
                  second.Rect = {1024, 0, 2048, 768};
                  return TMonitorList{primary, second};
              })};
    WallFiles = &list;
    // With index 1 current the expected per-monitor call lists b.jpg first, then a.jpg.
    FileIndex = 1;

    TFmSetup& f = Open();
    Click(f.StyleItems[1]);
    Click(f.BtnOk);
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle"), "2");
    // Exactly one per-monitor call, with the two pictures in that order and no call to the
    // single-picture setter.
    EXPECT_EQ(several, (std::vector<std::vector<std::string>>{{temp_.Path() + "b.jpg", temp_.Path() + "a.jpg"}}));
    EXPECT_TRUE(single.empty());
    // Setting the pictures again does not advance the rotation: FileIndex is still 1.
    EXPECT_EQ(FileIndex, 1);

    // The same style again changes nothing and shows nothing.
    form_.reset();
    // The reopened dialog reads the stored style 2 and shows item 1, so clicking item 1 again is
    // no change. The count of per-monitor calls stays at one.
    TFmSetup& again = Open();
    Click(again.StyleItems[1]);
    Click(again.BtnOk);
    EXPECT_EQ(several.size(), 1u);
}

// While a composed picture spans several monitors the desktop holds the
// tiled pair; the page shows and changes the user's own, kept aside.
TEST_F(SetupDialog, WhileAPictureSpansTheMonitorsTheUsersOwnStyleIsShownAndChanged)
{
    // The desktop holds the tiled pair 1/0, and SpanStyleKey holds the user's 0/2, which the page
    // shows as item 1.
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", "1");
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", "0");
    SetRegValue(HKEY_CURRENT_USER, SpanStyleKey, L"TileWallpaper", "0");
    SetRegValue(HKEY_CURRENT_USER, SpanStyleKey, L"WallpaperStyle", "2");
    TFmSetup& f = Open();
    EXPECT_EQ(f.StyleIndex(), 1);
    Click(f.StyleItems[4]);
    Click(f.BtnOk);
    // OK writes item 4's pair 0/10 only under SpanStyleKey; the desktop keeps its tiled pair.
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper"), "1");
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle"), "0");
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, SpanStyleKey, L"TileWallpaper"), "0");
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, SpanStyleKey, L"WallpaperStyle"), "10");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, SpanStyleKey);
}

TEST_F(SetupDialog, PendingFolderIsShownInsteadOfTheCurrentOne)
{
    // The pending folder is shown with its surrounding spaces trimmed.
    WriteDownloadDir("  D:\\New Place\\  ");
    TFmSetup& f = Open();
    EXPECT_EQ(ui::GetText(f.EdtDownloadPath), "D:\\New Place\\");
}

struct FolderCase {
    const char* name;
    const char* typed;
    const char* pending;   // "DownloadDir" after OK
};

class SetupFolders : public SetupDialog, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SetupFolders, OkStoresOnlyAChange)
{
    // A pending folder exists before the dialog opens. The table shows that OK replaces it: a
    // typed folder equal to the current one, or an emptied box, leaves it empty.
    WriteDownloadDir("E:\\Earlier\\");
    TFmSetup& f = Open();
    ui::SetText(f.EdtDownloadPath, GetParam().typed);
    Click(f.BtnOk);
    EXPECT_EQ(ReadDownloadDir(), GetParam().pending);
    // The folder itself changes at the next start only.
    EXPECT_EQ(MainSetupFiles->Paras.DownloadPath, "C:\\Pictures\\Tessaly\\");
}

// Typing the current folder, with or without its final backslash, stores an empty pending folder.
// A new folder is stored with a backslash added when it lacks one.
INSTANTIATE_TEST_SUITE_P(Typed, SetupFolders,
                         ::testing::Values(FolderCase{"CurrentWithoutBackslash", "C:\\Pictures\\Tessaly", ""},
                                           FolderCase{"Current", "C:\\Pictures\\Tessaly\\", ""},
                                           FolderCase{"NewWithoutBackslash", "D:\\Walls", "D:\\Walls\\"},
                                           FolderCase{"New", "D:\\Walls\\", "D:\\Walls\\"},
                                           // 乗's second byte is the backslash's: no separator yet.
                                           FolderCase{"NewEndingInAGbkBackslashByte", "D:\\淺乗", "D:\\淺乗\\"},
                                           FolderCase{"Emptied", "", ""}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(SetupDialog, CancelStoresNothing)
{
    // Style pair 0/2 is item 1, so the click on item 2 below is a change that Cancel must drop.
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", "0");
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", "2");
    TFmSetup& f = Open();
    // One control of each kind is changed; none of the changes may reach the parameters, the
    // registry or the worker.
    ui::SetText(f.EdtDownloadPath, "D:\\Elsewhere");
    Click(f.ChbChangeWall);
    f.EdtInterval.SetValue(20);
    Click(f.ChbAutoRun);
    Click(f.StyleItems[2]);
    Click(f.ChbShuffle);
    Click(f.BtnCancel);

    EXPECT_EQ(f.ModalResult, ui::ResultCancel);
    EXPECT_EQ(ReadDownloadDir(), "");
    EXPECT_TRUE(MainSetupFiles->Paras.Change);
    EXPECT_EQ(MainSetupFiles->Paras.Interval, 5);
    EXPECT_FALSE(MainSetupFiles->Paras.Shuffle);
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue), "<none>");
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle"), "2");
    // Commands() lists what was sent to the worker; Cancel sends nothing.
    EXPECT_TRUE(Commands().empty());
    // Closing ends a trial play.
    ASSERT_FALSE(music_.empty());
    EXPECT_EQ(music_.back(), "CLOSE bkfilename");
}

TEST_F(SetupDialog, OkStoresTheControlsAndTellsTheWorker)
{
    TFmSetup& f = Open();
    Click(f.ChbChangeWall);
    f.EdtChangeHour.SetValue(2);
    // Typed beyond the minute range, so OK stores 59.
    ui::SetText(f.EdtChangeMinute.Edit, "99");   // typed out of range
    ui::SetText(f.EdtChangeSecond.Edit, "3");    // below the label's minimum: kept
    Click(f.RbMusicDefine);
    ui::SetText(f.EdtMusicDefine, "D:\\Music\\other.wma");
    // Set one above the interval's top: OK stores 30.
    f.EdtInterval.SetValue(31);
    Click(f.ChbSpecialStyle);
    Click(f.ChbRecycle);
    Click(f.ChbPauseOnBattery);
    Click(f.ChbShuffle);
    Click(f.ChbPauseOnMetered);
    Click(f.ChbFade);
    Click(f.BtnOk);

    const TWallParas& p = MainSetupFiles->Paras;
    EXPECT_EQ(f.ModalResult, ui::ResultOk);
    EXPECT_FALSE(p.Change);
    EXPECT_EQ(p.Hour, 2);
    EXPECT_EQ(p.Minute, 59);
    EXPECT_EQ(p.Second, 3);
    EXPECT_TRUE(p.PlayMusic);
    EXPECT_EQ(p.MusicType, '2');
    EXPECT_EQ(p.MusicFile, "D:\\Music\\other.wma");
    EXPECT_EQ(p.Interval, 30);
    EXPECT_FALSE(p.SpecialStyle);
    EXPECT_TRUE(p.PlayRecycle);
    EXPECT_FALSE(p.PauseOnBattery);
    EXPECT_TRUE(p.Shuffle);
    EXPECT_FALSE(p.PauseOnMetered);
    EXPECT_FALSE(p.Fade);
    // Fields with no control keep their SetUp values through OK.
    EXPECT_EQ(p.Option, "opt");
    EXPECT_EQ(p.WallTypes, "1*");
    EXPECT_EQ(p.ServerIP, "10.0.0.1");
    // OK sends exactly one command to the worker.
    EXPECT_EQ(Commands(), std::vector<std::string>{"SetupToDownloadFiles"});
}

TEST_F(SetupDialog, MusicControlsFollowTheBoxButAreStoredEvenWhenOff)
{
    // Stored as user file with music off: every music control opens disabled, but the user-file
    // radio is still checked.
    MainSetupFiles->Paras.MusicType = '2';
    MainSetupFiles->Paras.PlayMusic = false;
    TFmSetup& f = Open();
    const HWND music[] = {f.BtnPlayMusic, f.BtnStopMusic, f.RbMusicSys, f.RbMusicDefine, f.EdtMusicDefine,
                          f.BtnMusicDefine};
    for (HWND control : music) EXPECT_FALSE(::IsWindowEnabled(control));
    EXPECT_TRUE(ui::IsChecked(f.RbMusicDefine));

    Click(f.ChbPlayMusic);
    for (HWND control : music) EXPECT_TRUE(::IsWindowEnabled(control));
    Click(f.RbMusicSys);
    ui::SetText(f.EdtMusicDefine, "D:\\x.mp3");
    // Unticking disables the group again; the radio and file chosen meanwhile stay in their
    // controls.
    Click(f.ChbPlayMusic);
    for (HWND control : music) EXPECT_FALSE(::IsWindowEnabled(control));

    // OK stores the radio and the file even with music off: type '1' from the standard-music
    // radio, and the file as typed.
    Click(f.BtnOk);
    EXPECT_FALSE(MainSetupFiles->Paras.PlayMusic);
    EXPECT_EQ(MainSetupFiles->Paras.MusicType, '1');
    EXPECT_EQ(MainSetupFiles->Paras.MusicFile, "D:\\x.mp3");
}

TEST_F(SetupDialog, TrialPlayOfTheStandardMusic)
{
    TFmSetup& f = Open();
    // Each Play opens the device and plays from the start again; Stop ends with a single CLOSE.
    Click(f.BtnPlayMusic);
    Click(f.BtnPlayMusic);
    Click(f.BtnStopMusic);
    // The standard music is default.wma in the program folder, opened under the alias bkfilename.
    const std::string open = "OPEN \"" + ProgramDir + "default.wma\" ALIAS bkfilename";
    EXPECT_EQ(music_, (std::vector<std::string>{open, "PLAY bkfilename FROM 0", open, "PLAY bkfilename FROM 0",
                                                "CLOSE bkfilename"}));
}

TEST_F(SetupDialog, TrialPlayOfAnEmptyUserFileOpensAnEmptyPath)
{
    // User file chosen but empty: the OPEN command quotes an empty path.
    MainSetupFiles->Paras.MusicType = '2';
    MainSetupFiles->Paras.MusicFile = "";
    TFmSetup& f = Open();
    Click(f.BtnPlayMusic);
    EXPECT_EQ(music_, (std::vector<std::string>{"OPEN \"\" ALIAS bkfilename", "PLAY bkfilename FROM 0"}));
}

TEST_F(SetupDialog, StartWithWindowsWrittenAndDeleted)
{
    {
        TFmSetup& f = Open();
        // The ticked box is written under HKEY_LOCAL_MACHINE with this executable's path, and
        // nothing is written under the user's key. Unticking deletes it again.
        Click(f.ChbAutoRun);
        Click(f.BtnOk);
    }
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue), ThisProgram());
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue), "<none>");
    {
        TFmSetup& f = Open();
        EXPECT_TRUE(ui::IsChecked(f.ChbAutoRun));
        Click(f.ChbAutoRun);
        Click(f.BtnOk);
    }
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue), "<none>");
}

TEST_F(SetupDialog, StartWithWindowsOfTheUserCountsAndIsRemovedWhenUnticked)
{
    // A user-level entry on its own ticks the box. Unticking removes it, and no machine-wide entry
    // is written in its place.
    SetRegValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue, "C:\\Program\\tessaly.exe");
    TFmSetup& f = Open();
    EXPECT_TRUE(ui::IsChecked(f.ChbAutoRun));
    Click(f.ChbAutoRun);
    Click(f.BtnOk);
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, AutoRunKey, AutoRunValue), "<none>");
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, AutoRunKey, AutoRunValue), "<none>");
}

TEST_F(SetupDialog, SpinEditsKeepTheirRanges)
{
    // Out-of-range stored values are pulled into range when shown: hour 30 shows as 24 and
    // interval 1 as 2. An emptied seconds edit reads as 0.
    MainSetupFiles->Paras.Hour = 30;
    MainSetupFiles->Paras.Interval = 1;
    TFmSetup& f = Open();
    EXPECT_EQ(f.EdtChangeHour.Value(), 24);
    EXPECT_EQ(f.EdtInterval.Value(), 2);
    ui::SetText(f.EdtChangeSecond.Edit, "");
    EXPECT_EQ(f.EdtChangeSecond.Value(), 0);
}

// The real modal run, closed by the keys a user would press.
TEST_F(SetupDialog, ModalRunEndsWithEscapeOrEnter)
{
    // Escape must make the run return false and send no command; Enter must return true and send
    // exactly one.
    for (const auto& [key, expected] : {std::pair{VK_ESCAPE, false}, std::pair{VK_RETURN, true}}) {
        // Cleared so each round counts only its own commands.
        MainInbox->clear();
        std::thread presser([key = key] {
            HWND wnd = nullptr;
            // Waits up to 500 x 10 ms = 5 s for the dialog window by its class name. If it never
            // appears, no key is posted.
            for (int i = 0; i < 500 && !(wnd = ::FindWindowW(L"TFmSetup", nullptr)); ++i) ::Sleep(10);
            if (!wnd) return;
            ::PostMessageW(wnd, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
        });
        // Blocks in the dialog's modal loop until the posted key ends it.
        const bool ok = RunSetupDialog(nullptr);
        presser.join();
        EXPECT_EQ(ok, expected);
        EXPECT_EQ(Commands().size(), expected ? 1u : 0u);
        // The window is destroyed once the run returns.
        EXPECT_EQ(::FindWindowW(L"TFmSetup", nullptr), nullptr);
    }
}

// ---- Keyboard and screen readers -------------------------------------------------

// Tab visits every control of the chosen entry once, in order, and comes
// back round; every setting is reached and changed with keys alone, in the
// dialog's real modal run.
TEST_F(SetupDialog, TheKeyboardAloneVisitsAndChangesEverySetting)
{
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"TileWallpaper", "0");
    SetRegValue(HKEY_CURRENT_USER, DesktopKey, L"WallpaperStyle", "2");   // stretched
    MainSetupFiles->Paras.Fade = true;
    // A local form, shown by ShowModal inside DriveModal; form_ is not used here.
    TFmSetup form;
    ASSERT_TRUE(form.Create(nullptr));
    const TFmSetup& f = form;
    const auto name = [](HWND wnd) { return keys::Describe(wnd); };
    std::vector<HWND> forward, backward, showPage;
    bool shuffleBySpace = false, fadeByAltF = false, styleByArrow = false, entryByArrow = false;
    HWND afterAltD = nullptr;
    // The second function presses keys while the modal run is in progress. Each Press takes a
    // condition, and its result is kept as the test's evidence.
    keys::DriveModal([&form] { form.ShowModal(nullptr); }, [&](keys::TDriver& k) {
        // Focus stops collected once forward and once backward.
        forward = k.TabCycle(false);
        backward = k.TabCycle(true);
        // The styles are one stop; the arrows choose among them.
        while (k.Focus() != f.StyleItems[1] && k.Press(VK_TAB, {}, [&, at = k.Focus()] { return k.Focus() != at; })) {}
        styleByArrow = k.Press(VK_RIGHT, {}, [&] { return ui::IsChecked(f.StyleItems[2]); });
        while (k.Focus() != f.ChbShuffle && k.Press(VK_TAB, {}, [&, at = k.Focus()] { return k.Focus() != at; })) {}
        shuffleBySpace = k.Press(VK_SPACE, {}, [&] { return ui::IsChecked(f.ChbShuffle); });
        // Must untick the fade box that was ticked before opening.
        fadeByAltF = k.Press('F', {VK_MENU}, [&] { return !ui::IsChecked(f.ChbFade); });
        // The entries list: the arrow takes the next entry, Tab its controls.
        while (k.Focus() != f.ListEntries && k.Press(VK_TAB, {}, [&, at = k.Focus()] { return k.Focus() != at; })) {}
        // Down moves the list to the next entry. Success is seen as ChbPlayMusic moving onto the
        // Panel.
        entryByArrow = k.Press(VK_DOWN, {}, [&] { return ::GetParent(f.ChbPlayMusic) == f.Panel; });
        showPage = k.TabCycle(false);
        k.Press('D', {VK_MENU}, [&] { return k.Focus() == f.EdtInterval.Edit; });
        afterAltD = k.Focus();
        // Enter takes the dialog's default: OK.
        k.Press(VK_RETURN, {}, [&] { return form.ModalResult != ui::ResultNone; });
    });

    // On the Change page the style radios make one stop, at the checked item 1, and OK and Cancel
    // close the cycle.
    const std::vector<HWND> expected = {f.ListEntries,        f.ChbChangeWall,     f.EdtChangeHour.Edit,
                                        f.EdtChangeMinute.Edit, f.EdtChangeSecond.Edit, f.StyleItems[1],
                                        f.ChbPauseOnBattery,  f.ChbShuffle,        f.ChbFade,
                                        f.BtnOk,              f.BtnCancel};
    auto names = [&](const std::vector<HWND>& list) {
        std::string text;
        for (HWND wnd : list) text += name(wnd) + "\n";
        return text;
    };
    EXPECT_EQ(expected, forward) << names(forward);
    // Backward starts at the same first stop and then runs through the rest in reverse:
    // ListEntries, BtnCancel, BtnOk, ChbFade and so on, down to ChbChangeWall.
    std::vector<HWND> reversed{expected.front()};
    reversed.insert(reversed.end(), expected.rbegin(), expected.rend() - 1);
    EXPECT_EQ(reversed, backward) << names(backward);
    EXPECT_TRUE(styleByArrow) << "the right arrow chooses the next style";
    EXPECT_TRUE(shuffleBySpace) << "Space ticks the box with the keyboard";
    EXPECT_TRUE(fadeByAltF) << "Alt+F, the fade box's access key";
    EXPECT_TRUE(entryByArrow) << "the down arrow shows the next entry";
    // Show page order: of the two music radios only the checked RbMusicSys is a stop.
    const std::vector<HWND> show = {f.ListEntries,    f.EdtInterval.Edit, f.ChbSpecialStyle, f.ChbRecycle,
                                    f.ChbPlayMusic,   f.RbMusicSys,       f.EdtMusicDefine,  f.BtnMusicDefine,
                                    f.BtnPlayMusic,   f.BtnStopMusic,     f.BtnOk,           f.BtnCancel};
    EXPECT_EQ(show, showPage) << names(showPage);
    EXPECT_EQ(f.EdtInterval.Edit, afterAltD) << "Alt+D, the interval's label's key";
    // Enter saved through OK: Shuffle ticked by Space, Fade unticked by Alt+F.
    EXPECT_EQ(form.ModalResult, ui::ResultOk);
    EXPECT_TRUE(MainSetupFiles->Paras.Shuffle);
    EXPECT_FALSE(MainSetupFiles->Paras.Fade);
}

// A screen reader names every control: the buttons and boxes by their
// captions, each number and box to type in by the label made before it,
// the picture-only buttons by their texts.
TEST_F(SetupDialog, AScreenReaderNamesEveryControl)
{
    TFmSetup& f = Open();
    // The names drop the & of the captions but keep the access key in brackets: "(&F)" in the
    // caption becomes "(F)".
    const std::pair<HWND, const char*> change[] = {
        {f.ChbChangeWall, "自动更换壁纸(A)"},
        {f.EdtChangeHour.Edit, "小时"},
        {f.EdtChangeMinute.Edit, "分"},
        {f.EdtChangeSecond.Edit, "秒 （最小时间不能少于5秒）"},
        {f.StyleItems[0], "居中(C)"},
        {f.ChbFade, "更换壁纸时淡入淡出(F)"},
    };
    for (const auto& [control, name] : change) EXPECT_EQ(name, screenreader::Self(control).Name);
    // Each entry is selected before its controls' names are read.
    f.SelectEntry(TFmSetup::EntryBasic);
    EXPECT_EQ("壁纸下载存放路径(P)(如修改本路径需重新启动Tessaly后有效)", screenreader::Self(f.EdtDownloadPath).Name);
    EXPECT_EQ("浏览(B)...", screenreader::Self(f.BtnDownloadPath).Name);
    f.SelectEntry(TFmSetup::EntryShow);
    const std::pair<HWND, const char*> show[] = {
        {f.EdtInterval.Edit, "每张图片显示时间(D)："},
        {f.BtnMusicDefine, "浏览(R)..."},
        {f.BtnPlayMusic, "试听"},
        {f.BtnStopMusic, "停止"},
    };
    for (const auto& [control, name] : show) EXPECT_EQ(name, screenreader::Self(control).Name);
}

} // namespace
