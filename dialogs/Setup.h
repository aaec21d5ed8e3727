// The settings dialog: download folder, start with Windows, the automatic
// wallpaper change (its period, the desktop's wallpaper style, the pause on
// battery, the random order and the fade) and the slideshow. It
// edits Paras of the windows' model, two registry places and the pending
// download folder of "fileindex.ini"; only OK stores anything, and OK tells
// the worker with "SetupToDownloadFiles".
#pragma once

#include "core/Scoped.h"
#include "core/WallClass.h"
#include "ui/Kit.h"

#include <array>
#include <string>
#include <vector>

// An edit with up-down arrows holding a number within a range.
struct TSpinEdit {
    HWND Edit = nullptr;
    HWND UpDown = nullptr;
    int MinValue = 0;
    int MaxValue = 0;

    // The number shown, kept inside the range (text that is no number
    // reads as the minimum).
    int Value() const;
    void SetValue(int value);
};

class TFmSetup : public TWindow {
public:
    // Entries of the list on the left, by index.
    static constexpr int EntryBasic = 0;    // "基本设置"
    static constexpr int EntryChange = 1;   // "壁纸更换"
    static constexpr int EntryShow = 2;     // "全屏播放"

    ~TFmSetup() override;

    // Makes the window (hidden) and loads it from MainSetupFiles, the
    // registry and "fileindex.ini", with "壁纸更换" chosen.
    bool Create(HWND owner);
    // Shows it modally; ResultOk or ResultCancel.
    int ShowModal(HWND owner);
    int ModalResult = ui::ResultNone;

    // ---- Components ------------------------------------------------------
    HWND ListEntries = nullptr;   // the three entries
    HWND Panel = nullptr;         // shows the chosen entry's controls
    HWND EdtDownloadPath = nullptr;
    HWND BtnDownloadPath = nullptr;   // "…": the folder browser
    HWND ChbAutoRun = nullptr;
    HWND ChbPauseOnMetered = nullptr;   // "按流量计费的网络上暂停下载"
    HWND ChbChangeWall = nullptr;
    TSpinEdit EdtChangeHour, EdtChangeMinute, EdtChangeSecond;
    HWND RdgWallPaperStyle = nullptr;             // the group box
    // "居中", "拉伸", "平铺", and where the system has them "适应", "填充"
    // (null otherwise).
    static constexpr int StyleCount = 5;
    std::array<HWND, StyleCount> StyleItems{};
    HWND ChbPauseOnBattery = nullptr;   // "使用电池时暂停自动更换"
    HWND ChbShuffle = nullptr;          // "随机顺序"
    HWND ChbFade = nullptr;             // "更换壁纸时淡入淡出"
    TSpinEdit EdtInterval;
    HWND ChbSpecialStyle = nullptr;
    HWND ChbRecycle = nullptr;
    HWND ChbPlayMusic = nullptr;
    HWND RbMusicSys = nullptr;
    HWND RbMusicDefine = nullptr;
    HWND EdtMusicDefine = nullptr;
    HWND BtnMusicDefine = nullptr;    // "…": the file chooser
    HWND BtnPlayMusic = nullptr;
    HWND BtnStopMusic = nullptr;
    HWND BtnOk = nullptr;
    HWND BtnCancel = nullptr;

    // The settings of the windows' model again, after the first load
    // replaced them: controls the user changed keep the change.
    void Refresh();

    // The chosen style item, -1 for none (a style of the desktop that no
    // item stands for, which OK keeps).
    int StyleIndex() const;
    void SetStyleIndex(int index);
    int SelectedEntry() const;
    // Chooses an entry: its controls move onto the panel, the others'
    // back onto their hidden pages.
    void SelectEntry(int entry);
    // The hidden page an entry's controls live on while not chosen.
    HWND Page(int entry) const { return pages_[static_cast<size_t>(entry)].Handle(); }

    // ---- Handlers ----------------------------------------------------------
    void FormCreate();
    void ListEntriesClick();
    void ChbPlayMusicClick();
    void RadioClick(HWND radio);
    void BtnDownloadPathClick();
    void BtnMusicDefineClick();
    void BtnPlayMusicClick();
    void BtnStopMusicClick();
    void BtnOkClick();
    void BtnCancelClick();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void CreateControls();
    void CreateBasicPage();
    void CreateChangePage();
    void CreateShowPage();
    TSpinEdit MakeSpin(HWND parent, int x, int y, int width, int minValue, int maxValue);
    void OnCommand(int id, int code, HWND control);
    void Close(int result);

    std::array<ui::TContainer, 3> pages_;
    ui::TContainer panel_;
    std::array<std::vector<HWND>, 3> pageControls_;
    int entry_ = -1;
    ScopedIcon playIcon_, stopIcon_;
    TWallParas shown_;   // what the controls were filled with
};

// The settings dialog for one modal run; true when it was closed with OK.
bool RunSetupDialog(HWND owner);
// The open dialog shows the settings again; nothing when none is open.
void RefreshOpenSetupDialog();

// ---- The outside settings, also for tests -----------------------------------

// The start-up value name and the two keys that may hold it.
constexpr const wchar_t* AutoRunValue = L"Tessaly";
constexpr const wchar_t* AutoRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Whether the machine's or the user's start-up key holds the value.
bool AutoRunSet();
// Writes (the running program's path) or deletes the value. The machine's
// key first; an account that may not write there uses its own key.
void StoreAutoRun(bool on);

// The desktop's style item from "TileWallpaper" and "WallpaperStyle":
// 1 for "0"/"2", 2 for "1"/"0", 0 for any other pair.
int ReadWallpaperStyle();
// Writes the pair of the item when it is another than the desktop's; true
// when the desktop must be given its wallpaper again to show it.
bool StoreWallpaperStyle(int item);
// Gives the desktop its wallpaper again: the rotation's current pictures,
// one per monitor, or else the system's own picture.
void ShowWallpaperAgain();
