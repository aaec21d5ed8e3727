// The main window: the latest and the downloaded subjects, the chosen
// subject's preview, description and picture size, and the way to the
// dialogs. It works on the windows' model (MainSetupFiles) only and tells
// the worker what changed through MainInbox; it never waits for the worker.
// At most one exists; it is made on demand and frees itself when closed.
#pragma once

#include "core/Scoped.h"
#include "shell/MainControls.h"
#include "ui/Window.h"

#include <commctrl.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TWallSubject;
class TListReader;

class TFmMain : public TWindow {
public:
    static constexpr int Width = 766;
    static constexpr int Height = 584;
    // Pages of PageMain, by index.
    static constexpr int SheetNew = 0;        // "最新更新": the latest subjects
    static constexpr int SheetDownload = 1;   // "我的下载": the downloaded subjects

    ~TFmMain() override;

    // Creates and shows the window, or restores the one that is shown.
    static void OpenOrRestore();
    // The main window's keys, for every message of the program's loop
    // before it is dispatched: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and
    // Ctrl+PgUp switch the pages, then the dialog keys (Tab, the arrows,
    // Enter, the access keys) work as in a dialog. True when the message
    // was taken.
    static bool TranslateKeys(MSG& msg);
    // The window, made (not shown) when there is none; its creation fills
    // the lists. Null when it cannot be made.
    static TFmMain* Make();

    // ---- Operations (also used by the go-between) ------------------------

    // Both lists and the right panel again from MainSetupFiles; restarts
    // the advertisement rotation.
    void RefreshLists();
    // The state picture of every row of both lists.
    void RefreshStates();
    // One row again: its counts (withCounts) and its state picture; with
    // redrawNow its progress cell is painted at once.
    void UpdateItem(HWND list, int item, bool withCounts, bool redrawNow);
    // A subject in the right panel, or nothing for item -1.
    void ShowSubject(HWND list, int item);
    // The two check boxes of a row. With the keyboard, Space ticks the
    // left one (download) of the selected row, Shift+Space the right one.
    void ToggleDownload(HWND list, int item);
    void ToggleWallList(HWND list, int item);
    // What a screen reader says of a row's progress cell and boxes, e.g.
    // "已下载 12/20"; the same text is the row's second column.
    static std::string ProgressText(const TWallSubject& subject, int total, int done);
    // The advertisement at AdIndex, or the standard line.
    void ShowAd();

    int ActivePage() const;
    // Makes a page the active one and shows its selected subject.
    void SetActivePage(int sheet);
    // The list of the active page.
    HWND ActiveList() const;
    // '1' on "最新更新", '2' on "我的下载".
    char ListKind() const;

    // Row helpers for either list.
    static int ItemCount(HWND list);
    static int SelectedItem(HWND list);   // -1 for none
    static TWallSubject* ItemSubject(HWND list, int item);
    // The row of the subject with that Id, -1 when none.
    static int FindItem(HWND list, int subjectId);
    static std::string ItemText(HWND list, int item, int column);
    static int ItemStateImage(HWND list, int item);   // 0 .. 3, -1 for none
    // Selects the row (running the selection handler) and scrolls to it.
    void SelectItem(HWND list, int item);

    // ---- Handlers ----------------------------------------------------------

    void PageMainChange();
    void ListTitleSelectItem(HWND list, int item);
    void ListTitleMouseDown(HWND list, int x, int y);
    void RdgSizeClick();
    // Builds PopupMenu for the selected subject.
    void PopupMenuPopup();
    void MenuDownloadClick();
    void MenuToWallPaperClick();
    void MenuURLClick();
    void MenuDeleteClick();
    void MenuReDownloadClick();
    void BtnPreviewClick();
    void BtnCheckNewClick();
    void BtnOpenTslClick();
    void BtnCategoryClick();
    void BtnWallPaperListClick();
    void BtnSetupClick();
    void BtnExitClick();
    void TimerAdTimer();

    // The pictures full-screen play shows for the selected subject: every
    // image that is downloaded and whose file exists, in image order.
    std::vector<std::string> SlideshowPictures() const;

    // How questions are asked: AskUser's box owned by this window, unless
    // a test answers them. The window may be closed under the question.
    std::function<int(const std::string&)> AskQuestion;

    // ---- Components ----------------------------------------------------------

    HWND PageMain = nullptr;
    TSheetPanel SheetNewPanel;
    TSheetPanel SheetDownloadPanel;
    HWND ListTitle = nullptr;
    HWND ListDownloadSubject = nullptr;
    HWND Label1 = nullptr;
    TLinkLabel PutLumbra;
    HWND BtnCategory = nullptr;
    HWND BtnCheckNew = nullptr;
    HWND Label2 = nullptr;
    TLinkLabel SelfSuiURLLabel2;
    HWND Label3 = nullptr;
    HWND BtnOpenTsl = nullptr;
    HWND PutTitleCaption = nullptr;
    TPictureBox ImgTitle;
    HWND PutTitleRemark = nullptr;
    TLinkLabel PutURL;
    HWND PutCounts = nullptr;
    HWND BtnPreview = nullptr;
    TRadioGroup RdgSize;
    HWND BtnWallPaperList = nullptr;
    HWND BtnSetup = nullptr;
    TLinkLabel PutAd;
    HWND BtnExit = nullptr;
    ScopedMenu PopupMenu;
    // Ids of the PopupMenu items.
    enum TMenuId : UINT {
        MenuDownload = 201,
        MenuToWallPaper,
        MenuPreview,
        MenuURL,
        MenuDelete,
        MenuReDownload,
    };

    int AdIndex = 0;
    bool TimerAdEnabled() const { return timerAdEnabled_; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalDestroy() override;
    // Controls and fonts scale by rule; the lists' state pictures, columns
    // and the size group are made again at the new size.
    void OnDpiChanged(int fromDpi, int toDpi) override;

private:
    friend class TListReader;

    TFmMain();
    bool Create();
    void FormCreate();
    void FormClose();
    void CreateComponents();
    void CreateSheetNew();
    void CreateSheetDownload();
    void CreateRightPanel();
    void CreateBottomBar();
    HWND CreateList(HWND parent, int x, int y, int width, int height);
    HWND CreateButton(HWND parent, const char* caption, int x, int y, int width, int height);
    HWND CreateLabel(HWND parent, const char* caption, int x, int y, int width, int height, DWORD style = 0);

    // A length of the 96-DPI layout at the window's DPI.
    int S(int value) const { return ui::Scale(value, dpi_); }

    void FillList(HWND list, bool downloaded);
    void SetItemCounts(HWND list, int item, const TWallSubject& subject);
    void ClearPanel();
    void LayoutRdgSize();
    // The selected subject of the active page and its row.
    TWallSubject* SelectedSubject(HWND* list = nullptr, int* item = nullptr) const;
    void PostSizeMessage(const TWallSubject& subject);
    void RecheckImages(TWallSubject& subject) const;
    void RemoveFromWallList(TWallSubject& subject);
    void AddToWallList(TWallSubject& subject);
    void StopTimerAd();
    void StartTimerAd();

    LRESULT OnNotify(const NMHDR& header);
    LRESULT OnListCustomDraw(NMLVCUSTOMDRAW& draw);
    void OnCommand(WORD id, WORD code, HWND control);
    void OnContextMenu(HWND from, POINT screen);
    LRESULT OnCtlColorStatic(HDC dc, HWND control);
    bool OnSetCursor(HWND over);
    void OnPaint();
    // Colours again after the theme changed: the drawn parts follow high
    // contrast.
    void ApplyContrast();
    void OnListKey(HWND list, WPARAM key);
    void SwitchPage();
    TLinkLabel* LinkOf(HWND control);

    static LRESULT CALLBACK ListProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR self);

    ScopedFont font_;          // "宋体", the window's font
    ScopedFont listFont_;      // "新宋体"
    ScopedFont captionFont_;   // bold "新宋体"
    ScopedFont remarkFont_;    // "仿宋_GB2312"
    ScopedFont countsFont_;    // bold
    ScopedFont linkFont_;      // underlined
    HIMAGELIST imageList_ = nullptr;   // ImageList, shared by both lists
    bool selectHandlers_ = true;       // the lists' selection handler is attached
    bool timerAdEnabled_ = false;
    bool closing_ = false;             // being destroyed: the lists draw plainly
    bool highContrast_ = false;        // the drawn parts in the theme's colours
    HWND lastFocus_ = nullptr;         // had the keyboard when the window was left
    // What a screen reader reads of each list: ListTitle's, then
    // ListDownloadSubject's.
    std::unique_ptr<TListReader> readers_[2];
};

// The main window while it exists, or nullptr.
extern TFmMain* FmMain;

// The command for the chosen download-guide files: "WebDownload:" followed
// by each path and CR LF.
std::string WebDownloadCommand(const std::vector<std::string>& paths);
// The paths of a multiple-choice file-open result: one full path, or a
// folder followed by file names, each ending in a zero, the last in two.
std::vector<std::string> ChosenFiles(const wchar_t* result);
// Splits a subject's size list at every ",", as the size radio group
// shows it: pieces untrimmed, an empty piece kept, an empty tail dropped.
std::vector<std::string> SizeListItems(const std::string& sizeList);
