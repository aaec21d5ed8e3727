// The main window driven in this process, as a user would drive it, and
// read back from its controls: rows, state pictures, the progress cell,
// the size radio group, the right panel, the context menu, the messages
// left for the worker, and the go-between's updates.
#include "catalog/CatalogPaths.h"
#include "catalog/WallDownloadFiles.h"
#include "core/Language.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/DownloadThread.h"
#include "shell/Application.h"
#include "shell/DoBetween.h"
#include "shell/main.h"
#include "tests/support/Accessibility.h"
#include "tests/support/Keys.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TracedProcess.h"
#include "ui/Contrast.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <algorithm>
#include <set>

namespace {

// The common controls of the program's manifest, for windows made here.
class CommonControlsV6 {
public:
    // CreateActCtxW reads the manifest from resource 1 of the built program. When that fails, the
    // handle stays INVALID_HANDLE_VALUE and no context is activated, but InitCommonControlsEx
    // still registers the classes.
    CommonControlsV6()
    {
        const std::wstring program = GbkToWide(BinDir() + "tessaly.exe");
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = program.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1);
        handle_ = ::CreateActCtxW(&context);
        if (handle_ != INVALID_HANDLE_VALUE) ::ActivateActCtx(handle_, &cookie_);
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
    }

private:
    // Stays INVALID_HANDLE_VALUE until CreateActCtxW succeeds; cookie_ receives what
    // ActivateActCtx hands back.
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
};

void EnsureCommonControls()
{
    // A function-local static is constructed on the first call only, so the SetUp of every
    // MainWindow test can call this and the context is activated just once per run.
    static CommonControlsV6 once;
}

// Pumps this thread's messages for a moment.
void Pump(int milliseconds = 50)
{
    // The end time wraps with GetTickCount, so the check uses the signed difference. With end
    // 0x00000010 and a current tick of 0xFFFFFFF0, the difference is -32 and the wait goes on. The
    // timeout of milliseconds + 1000 leaves WaitUntil room beyond the pause itself.
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(milliseconds);
    WaitUntil([end] { return static_cast<long>(::GetTickCount() - end) >= 0; },
              std::chrono::milliseconds(milliseconds + 1000));
}

std::string Dec(int n) { return std::to_string(n); }

// "prefix" followed by n, built by appending (GCC 12 warns falsely about a
// literal put before a temporary string).
std::string Numbered(const char* prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// A 24-bit BMP file of one colour.
std::string BmpBytes(int width, int height, COLORREF colour)
{
    // BMP rows are padded to a multiple of 4 bytes: width 8 gives 24 bytes, width 1 gives 3
    // rounded up to 4, and width 160 gives 480.
    const int stride = (width * 3 + 3) & ~3;
    const int imageSize = stride * height;
    // 54 bytes of header (a 14-byte file header and a 40-byte BITMAPINFOHEADER) come before the
    // pixels. Every field not written below stays zero, which means no compression and no palette.
    std::string bytes(54 + static_cast<size_t>(imageSize), '\0');
    auto put32 = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Offsets 2, 10, 14, 18 and 22 hold the file size, the pixel data offset, the info header
    // size, and the width and height. A positive height means rows run bottom-up, which does not
    // matter here because every pixel is the same.
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    // One plane and 24 bits per pixel; the upper bytes of these 16-bit fields are already zero
    // from the initial fill.
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, static_cast<uint32_t>(imageSize));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = 54 + static_cast<size_t>(y * stride + x * 3);
            // A 24-bit BMP stores each pixel as blue, green, red.
            bytes[at] = static_cast<char>(GetBValue(colour));
            bytes[at + 1] = static_cast<char>(GetGValue(colour));
            bytes[at + 2] = static_cast<char>(GetRValue(colour));
        }
    }
    return bytes;
}

// Flags of a subject as the rows show them.
struct Flags {
    // Marked is the download box and InWallList the wallpaper list box; the rows test maps the
    // four combinations to state pictures 0 to 3.
    bool Marked;
    bool InWallList;
};

class MainWindow : public ::testing::Test {
protected:
    // SetUp replaces the process globals the window reads (DownloadDir, MainSetupFiles, MainInbox,
    // Language) before any window is opened, and TearDown frees or restores them after the window
    // is gone.
    void SetUp() override
    {
        EnsureCommonControls();
        // A window left from an earlier test would still point at that test's freed model.
        ASSERT_EQ(FmMain, nullptr) << "a main window was left open";
        savedDownload_ = DownloadDir;
        // Pictures written by a test land under its own temporary folder.
        DownloadDir = root_.Path() + "Download\\";
        MainSetupFiles = new TMainSetupFiles;
        // The picture store comes to the windows with the model.
        MainSetupFiles->DownloadDir = DownloadDir;
        MainInbox = new TMessageList;
        Language = &language_;
        // Two categories with ids 1 and 2. Add gives every subject category 1, so captions read
        // [风景].
        for (int id : {1, 2}) {
            auto category = std::make_unique<TWallCategory>();
            category->Id = id;
            category->Desc = id == 1 ? "风景" : "花卉";
            MainSetupFiles->Categorys.Add(std::move(category));
        }
    }

    void TearDown() override
    {
        // The window object deletes itself when destroyed and clears FmMain; the next line checks
        // this.
        if (FmMain) ::DestroyWindow(FmMain->Handle());
        EXPECT_EQ(FmMain, nullptr) << "the window frees itself";
        // Runs messages still queued from the destruction while the model and the inbox exist,
        // before they are deleted below.
        Pump(10);
        Language = nullptr;
        delete MainInbox;
        MainInbox = nullptr;
        delete MainSetupFiles;
        MainSetupFiles = nullptr;
        DownloadDir = savedDownload_;
    }

    // A subject with `images` pictures and the given flags; `present` of
    // them downloaded.
    TWallSubject& Add(bool downloaded, int id, int images, int present, Flags flags,
                      const std::string& sizeList = "1024x768,1280x1024")
    {
        // Desc and Remark carry the id ("专辑7", "说明7"). Pictures are numbered from 1, and the first
        // `present` of them are flagged downloaded: 12 images with 3 present flag pictures 1 to 3.
        auto s = std::make_unique<TWallSubject>();
        s->Id = id;
        s->Desc = Numbered("专辑", id);
        s->Remark = Numbered("说明", id);
        s->Date = "2024-03-12";
        s->Category = 1;
        s->Counts = images;
        s->SizeList = sizeList;
        s->LocalPath = Numbered("\\", id) + "\\";
        s->FileName = Numbered("t", id) + ".jpg";
        s->GoURL = Numbered("http://wall.example/album/", id);
        s->Marked = flags.Marked;
        s->InWallList = flags.InWallList;
        // A marked subject starts with 1024x768 as its size, an unmarked one with -1, the value
        // that shows as 不下载 in the size group.
        s->Size = flags.Marked ? SizeIndex("1024x768") : -1;
        for (int i = 1; i <= images; ++i) {
            auto image = std::make_unique<TWallImage>();
            image->Subject = s.get();
            image->No = i;
            image->FileName = Numbered("p", i) + ".jpg";
            image->Downloaded = i <= present;
            s->Images.Add(std::move(image));
        }
        // Downloaded subjects go to DSubjects (the 我的下载 page), the others to Subjects (最新更新).
        TWallSubjects& list = downloaded ? MainSetupFiles->DSubjects : MainSetupFiles->Subjects;
        // The list's Add returns the new index, and Get gives the stored record whose reference
        // the tests keep and change.
        TWallSubject& added = *list.Get(list.Add(std::move(s)));
        // A subject on the wallpaper list also needs its paper entry, keyed by type ('1' latest,
        // '2' downloaded) and by the id as text. This is what the tests look up with Papers.Find.
        if (added.InWallList) {
            auto paper = std::make_unique<TWallPaper>();
            paper->Type = downloaded ? '2' : '1';
            paper->Id = Dec(id);
            paper->Name = added.Desc;
            MainSetupFiles->Papers.Add(std::move(paper));
        }
        return added;
    }

    TFmMain& Open()
    {
        // Creates the window or restores it; the pump lets the messages sent during creation run
        // so rows and panel are filled before a test reads them.
        TFmMain::OpenOrRestore();
        EXPECT_NE(FmMain, nullptr);
        Pump();
        return *FmMain;
    }

    static std::string Text(HWND list, int item, int column)
    {
        // Reads through LVM_GETITEMTEXTW, so it sees the texts the list itself keeps, including
        // the words stored for the drawn column 1. Texts longer than 511 characters are cut.
        wchar_t buffer[512] = L"";
        LVITEMW lv{};
        lv.iSubItem = column;
        lv.pszText = buffer;
        lv.cchTextMax = 512;
        ::SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv));
        return WideToGbk(buffer);
    }

    static int StateImage(HWND list, int item)
    {
        const auto state = static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, item, LVIS_STATEIMAGEMASK));
        // LVIS_STATEIMAGEMASK keeps a one-based picture index in bits 12 to 15. Shifting by 12 and
        // subtracting 1 gives the zero-based picture, or -1 when the row has none.
        return static_cast<int>(state >> 12) - 1;
    }

    static int Selected(HWND list)
    {
        // Searching from -1 with LVNI_SELECTED returns the first selected row, or -1 when nothing
        // is selected.
        return static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    static int Rows(HWND list) { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

    // A left click at x in the row, as the mouse sends it.
    static void Click(HWND list, int item, int x)
    {
        // LVM_GETITEMRECT takes the part wanted in the rectangle's left field and returns the
        // row's rectangle in list client coordinates.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        ASSERT_TRUE(::SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row)));
        // The vertical middle of the row, and x as given, both in list client coordinates as
        // WM_LBUTTONDOWN expects.
        const LPARAM at = MAKELPARAM(x, (row.top + row.bottom) / 2);
        ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(list, WM_LBUTTONUP, 0, at);
        // The button messages are sent straight to the list, not through the input queue; the
        // short pump lets anything posted in response run.
        Pump(10);
    }

    // Selects a row the way a click on its title does.
    static void ClickTitle(HWND list, int item) { Click(list, item, 100); }

    // The radio buttons of the size group, in order: texts, checks, places.
    struct Radio {
        // Text as the button shows it, its check state, and its screen rectangle, which is used
        // for ordering.
        std::string Text;
        bool Checked;
        RECT Place;
    };
    static std::vector<Radio> Radios(const TFmMain& main)
    {
        std::vector<Radio> radios;
        // Walks the group's child windows; anything that is not an auto radio button is skipped.
        for (HWND child = ::GetWindow(main.RdgSize.Handle(), GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
            if ((style & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
            RECT place{};
            ::GetWindowRect(child, &place);
            radios.push_back(Radio{ui::GetText(child), ::SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED, place});
        }
        // Children come in z-order; the group's order is by place.
        std::sort(radios.begin(), radios.end(), [](const Radio& a, const Radio& b) {
            // Sorting by left and then by top gives column-major order: in a two-column group, the
            // first column top to bottom comes before the second, with 不下载 first.
            return a.Place.left != b.Place.left ? a.Place.left < b.Place.left : a.Place.top < b.Place.top;
        });
        return radios;
    }

    static HWND RadioButton(const TFmMain& main, const std::string& text)
    {
        // Returns the first auto radio button whose text matches exactly, or null when none does.
        for (HWND child = ::GetWindow(main.RdgSize.Handle(), GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            if ((::GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
                ui::GetText(child) == text)
                return child;
        }
        return nullptr;
    }

    // The newest command in the inbox, or "" when it is empty, so a test expecting no command
    // compares against "".
    static std::string LastMessage() { return MainInbox->empty() ? std::string() : MainInbox->back(); }

    // Where the check boxes and the progress cell are.
    static constexpr int LeftBox = 6;
    static constexpr int RightBox = 18;
    // Positions within a row in list coordinates. LeftBox and RightBox fall in the left and right
    // boxes of the state picture. ProgressCell is 22 pixels into the progress column that starts
    // at 355, the middle of the 44-pixel cell the drawing test reads.
    static constexpr int ProgressCell = 355 + 22;

    TempDir root_;
    // SetUp points the global Language at this member, and every expected text in these tests is
    // in its strings.
    TLanguage language_{2052};
    std::string savedDownload_;
};

// ---- Rows --------------------------------------------------------------------------------

TEST_F(MainWindow, RowsShowCaptionCountsAndTheStatePictureOfTheFlags)
{
    // For each flag combination: the state picture expected and the words the list keeps for the
    // row.
    struct Case {
        Flags flags;
        int state;
        const char* words;   // the drawn cell and the boxes, for screen readers
    };
    // Picture 0 for both flags, 1 for marked only, 2 for wallpaper list only, 3 for neither.
    const Case cases[] = {
        {{true, true}, 0, "已下载 3/12，已加入壁纸更换列表"},
        {{true, false}, 1, "已下载 3/12"},
        {{false, true}, 2, "未下载，已加入壁纸更换列表"},
        {{false, false}, 3, "未下载"},
    };
    // Ids 10 to 13, each with 12 pictures of which 3 are present.
    int id = 10;
    for (const Case& c : cases) Add(false, id++, 12, 3, c.flags);
    // Id 20 points at a category that does not exist.
    TWallSubject& orphan = Add(false, 20, 5, 0, {false, false});
    orphan.Category = 99;   // no such category
    // A downloaded subject appears only on the other page's list.
    Add(true, 30, 7, 7, {true, true});
    TFmMain& main = Open();

    // Four cases plus the orphan make 5 rows; the downloaded subject is not among them.
    ASSERT_EQ(Rows(main.ListTitle), 5);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Column 0 is date, [category name], then Desc.
        EXPECT_EQ(Text(main.ListTitle, i, 0), Numbered("2024-03-12[风景]专辑", 10 + i));
        EXPECT_EQ(Text(main.ListTitle, i, 1), cases[i].words);
        EXPECT_EQ(Text(main.ListTitle, i, 2), "12");
        EXPECT_EQ(Text(main.ListTitle, i, 3), "3");
        EXPECT_EQ(StateImage(main.ListTitle, i), cases[i].state);
    }
    EXPECT_EQ(Text(main.ListTitle, 4, 0), "2024-03-12[]专辑20") << "a missing category leaves empty brackets";
    ASSERT_EQ(Rows(main.ListDownloadSubject), 1);
    // Columns 2 and 3 are the total and the present number of pictures.
    EXPECT_EQ(Text(main.ListDownloadSubject, 0, 2), "7");
    EXPECT_EQ(Text(main.ListDownloadSubject, 0, 3), "7");

    // Both lists start with their first row selected; the panel shows the
    // latest one, as "最新更新" is the page in front.
    EXPECT_EQ(Selected(main.ListTitle), 0);
    EXPECT_EQ(Selected(main.ListDownloadSubject), 0);
    // With the latest page in front, the panel follows ListTitle's selection, which is row 0, id
    // 10.
    EXPECT_EQ(main.ActivePage(), TFmMain::SheetNew);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑10");
    EXPECT_EQ(ui::GetText(main.PutTitleRemark), "说明10");
    EXPECT_EQ(ui::GetText(main.PutCounts), "图片总数：12张");
    EXPECT_TRUE(::IsWindowEnabled(main.BtnPreview));
    EXPECT_EQ(main.PutURL.URL, "http://wall.example/album/10");
}

TEST_F(MainWindow, WindowCaptionPagesAndButtons)
{
    TFmMain& main = Open();
    EXPECT_EQ(ui::GetText(main.Handle()), "Tessaly v2011c.12rc9");
    RECT rc{};
    ::GetWindowRect(main.Handle(), &rc);
    // The outer size equals the class constants, so nothing resizes the window after creation.
    EXPECT_EQ(rc.right - rc.left, TFmMain::Width);
    EXPECT_EQ(rc.bottom - rc.top, TFmMain::Height);
    const LONG_PTR style = ::GetWindowLongPtrW(main.Handle(), GWL_STYLE);
    // A minimise box but no maximise box.
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);

    std::vector<std::string> tabs;
    // Reads the two tab captions by index through TCM_GETITEMW.
    for (int i = 0; i < 2; ++i) {
        wchar_t text[64] = L"";
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ::SendMessageW(main.PageMain, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        tabs.push_back(WideToGbk(text));
    }
    EXPECT_EQ(tabs, (std::vector<std::string>{"最新更新", "我的下载"}));

    const std::pair<HWND, const char*> captions[] = {
        {main.BtnCategory, "最新更新下载类别预设(&G)"},
        {main.BtnCheckNew, "检查最新更新(&U)"},
        {main.BtnOpenTsl, "打开下载导引文件(&O)"},
        {main.BtnPreview, "全屏播放(&P)"},
        {main.BtnWallPaperList, "当前壁纸(&L)"},
        {main.BtnSetup, "设置(&S)"},
        {main.BtnExit, "关闭(&C)"},
        {main.Label1, "最新更新来自:"},
        {main.Label2, "请到"},
        {main.SelfSuiURLLabel2.Handle(), "桌面背景图片库"},
        {main.Label3, "挑选您喜欢的图片专辑进行下载"},
        {main.PutURL.Handle(), "更多介绍"},
    };
    // The (&X) in each caption is the access key the keyboard test presses.
    for (const auto& [control, caption] : captions) EXPECT_EQ(ui::GetText(control), caption);
    // The size group shows no caption of its own.
    EXPECT_EQ(ui::GetText(main.RdgSize.Handle()), "");
}

TEST_F(MainWindow, OneWindowWithItsOwnTaskBarButtonWhileOpen)
{
    TFmMain& main = Open();
    const HWND first = main.Handle();
    // A second open finds the window already there and keeps the same object.
    TFmMain::OpenOrRestore();
    EXPECT_EQ(FmMain, &main);
    int windows = 0;
    // FindWindowExW with a null parent walks the top-level windows, counting those of class
    // TFmMain.
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"TFmMain", nullptr); w;
         w = ::FindWindowExW(nullptr, w, L"TFmMain", nullptr))
        ++windows;
    EXPECT_EQ(windows, 1);
    // WS_EX_APPWINDOW and no owner give the window a taskbar button of its own.
    EXPECT_TRUE(::GetWindowLongPtrW(first, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(::GetWindow(first, GW_OWNER), nullptr);
    EXPECT_TRUE(IsFormShown("TFmMain"));

    ::SendMessageW(first, WM_CLOSE, 0, 0);
    EXPECT_EQ(FmMain, nullptr);
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_FALSE(IsFormShown("TFmMain"));
}

// ---- The progress cell ------------------------------------------------------------------

// The cell drawn into a white bitmap; pixels read back.
class Cell {
public:
    // The bitmap is 18 pixels tall and drawn at 96 dpi with a 9-point font, matching the
    // coordinates the tests read.
    Cell(int width, bool marked, int total, int done) : width_(width)
    {
        WindowDC screen(nullptr);
        dc_.Reset(::CreateCompatibleDC(screen.Get()));
        bitmap_.Reset(::CreateCompatibleBitmap(screen.Get(), width, 18));
        ::SelectObject(dc_.Get(), bitmap_.Get());
        font_.Reset(ui::CreateUiFont({L"新宋体", L"宋体"}, 9, 96));
        ::SelectObject(dc_.Get(), font_.Get());
        // Black first, so a pixel the drawing leaves alone reads black; a white pixel found later
        // was painted by the cell itself.
        const RECT all{0, 0, width, 18};
        ::FillRect(dc_.Get(), &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        DrawProgressCell(dc_.Get(), 96, 0, width, 0, 18, marked, total, done);
    }
    COLORREF At(int x, int y) const { return ::GetPixel(dc_.Get(), x, y); }
    // Counts exact matches of one colour over every pixel.
    int Count(COLORREF colour) const
    {
        int n = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < width_; ++x) n += At(x, y) == colour;
        return n;
    }
    // Pixels that are neither white nor silver nor black: the blue text
    // and its smoothing.
    int Ink() const
    {
        int n = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < width_; ++x) {
                const COLORREF c = At(x, y);
                // A pixel counts as ink when its blue exceeds its red by more than 40. Black, grey
                // and white all fail that test, while pure blue passes with 255.
                n += c != RGB(255, 255, 255) && c != BarColour && GetBValue(c) > GetRValue(c) + 40;
            }
        return n;
    }

private:
    int width_;
    ScopedDC dc_;
    ScopedBitmap bitmap_;
    ScopedFont font_;
};

TEST(ProgressCell, ThreeOfTwelveFillsAQuarterAndSaysSo)
{
    // 200 pixels wide, marked, 3 of 12 pictures present.
    const Cell cell(200, true, 12, 3);
    // The frame from x 1 to the cell's end, rows 6 to 13.
    EXPECT_EQ(cell.At(1, 6), BarColour);
    EXPECT_EQ(cell.At(199, 6), BarColour);
    EXPECT_EQ(cell.At(1, 13), BarColour);
    EXPECT_EQ(cell.At(199, 13), BarColour);
    // The bar fills x 2 to 200 * 3 / 12 = 50, rows 7 to 12.
    for (int y = 7; y <= 12; ++y) {
        EXPECT_EQ(cell.At(2, y), BarColour) << y;
        EXPECT_EQ(cell.At(49, y), BarColour) << y;
        EXPECT_EQ(cell.At(50, y), RGB(255, 255, 255)) << y;
        EXPECT_EQ(cell.At(190, y), RGB(255, 255, 255)) << y;
    }
    EXPECT_EQ(cell.At(3, 2), RGB(255, 255, 255)) << "white above the bar";
    EXPECT_GT(cell.Ink(), 10) << "\"3/12\" in blue";
    // The text is centred: nothing of it near either end.
    int first = 200, last = -1;
    // Finds the leftmost and the rightmost blue pixels on every row, using the same test as Ink.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = cell.At(x, y);
            if (GetBValue(c) > GetRValue(c) + 40) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    EXPECT_GT(first, 60);
    EXPECT_LT(last, 140);
    // The midpoint of the text must lie within 6 of 101; for example, a first x of 80 and a last x
    // of 122 give 101.
    EXPECT_NEAR((first + last) / 2, 101, 6);
}

TEST(ProgressCell, CompleteIsAFullBarWithoutText)
{
    // 12 of 12 in a 44-pixel cell: the bar runs from x 2 to x 42, one pixel short of the end.
    const Cell cell(44, true, 12, 12);
    for (int x = 2; x < 43; ++x)
        for (int y = 7; y <= 12; ++y) EXPECT_EQ(cell.At(x, y), BarColour) << x << "," << y;
    // No ink: a complete row shows no "12/12".
    EXPECT_EQ(cell.Ink(), 0);
}

TEST(ProgressCell, UnmarkedSaysDownloadAndAnUnknownTotalIsBlank)
{
    // Unmarked shows the word 下载 and no bar at all; a total of 0 draws neither bar nor text,
    // leaving the cell white.
    const Cell unmarked(44, false, 12, 3);
    EXPECT_GT(unmarked.Ink(), 10) << "\"下载\"";
    EXPECT_EQ(unmarked.Count(BarColour), 0);
    const Cell blank(44, true, 0, 0);
    EXPECT_EQ(blank.Ink(), 0);
    EXPECT_EQ(blank.Count(BarColour), 0);
    EXPECT_EQ(blank.At(20, 9), RGB(255, 255, 255));
}

TEST_F(MainWindow, TheListDrawsTheCellOfItsRow)
{
    // Row 0 is 3 of 12 and row 1 is 12 of 12.
    Add(false, 1, 12, 3, {true, true});
    Add(false, 2, 12, 12, {true, true});
    TFmMain& main = Open();
    ::SetWindowPos(main.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::RedrawWindow(main.ListTitle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // The redraw above is read from the screen, so the window is made topmost and the paint has
    // time to reach the screen.
    Pump();
    // Read the row back from the screen.
    const auto pixel = [&main](int item, int x, int y) {
        // Converts a point in the row to screen coordinates and reads the pixel from the screen
        // DC.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        ::SendMessageW(main.ListTitle, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row));
        POINT at{x, row.top + y};
        ::ClientToScreen(main.ListTitle, &at);
        WindowDC screen(nullptr);
        return ::GetPixel(screen.Get(), at.x, at.y);
    };
    // 3 of 12: filled to 44 * 3 / 12 = 11 after the column's left edge.
    EXPECT_EQ(pixel(0, 355 + 3, 9), BarColour);
    EXPECT_EQ(pixel(0, 355 + 42, 9), RGB(255, 255, 255));
    EXPECT_EQ(pixel(1, 355 + 42, 9), BarColour);
}

// ---- Clicks -------------------------------------------------------------------------------

TEST_F(MainWindow, DownloadCellOfAnUnmarkedSubjectMarksItInItsBestSize)
{
    // At open, row 0 (id 1) is selected, which the next line confirms, so the click on row 1 also
    // has to move the selection.
    Add(false, 1, 4, 0, {false, false});
    TWallSubject& s = Add(false, 7, 12, 0, {false, false}, "800x600,1024x768,1280x1024");
    TFmMain& main = Open();
    ASSERT_EQ(ui::GetText(main.PutTitleCaption), "专辑1");
    Click(main.ListTitle, 1, ProgressCell);

    EXPECT_TRUE(s.Marked);
    // BestSize picks among the three listed sizes; the test only asks that the subject takes that
    // choice and that it is a real index.
    EXPECT_EQ(s.Size, BestSize(s.SizeList));
    EXPECT_GE(s.Size, 0);
    EXPECT_TRUE(s.InWallList);
    // The click also puts the subject on the wallpaper list, under type '1' and its own Desc.
    const TWallPaper* paper = MainSetupFiles->Papers.Find('1', "7");
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->Name, "专辑7");
    // Picture 0: marked and on the wallpaper list.
    EXPECT_EQ(StateImage(main.ListTitle, 1), 0);
    EXPECT_EQ(LastMessage(), "SubjectSetupSize:7");
    // The click also chose the row, and the panel shows its size.
    EXPECT_EQ(Selected(main.ListTitle), 1);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑7");
    // Exactly one radio is checked, the one whose text is the chosen size.
    for (const Radio& radio : Radios(main)) EXPECT_EQ(radio.Checked, radio.Text == SizeText(s.Size)) << radio.Text;
}

TEST_F(MainWindow, TheDownloadCellOnlySwitchesOn)
{
    TWallSubject& s = Add(false, 1, 12, 3, {true, true});
    TFmMain& main = Open();
    // A marked subject's cell is already on, so a click there changes nothing and sends no
    // command.
    const size_t before = MainInbox->size();
    Click(main.ListTitle, 0, ProgressCell);
    EXPECT_TRUE(s.Marked);
    EXPECT_EQ(MainInbox->size(), before);
}

TEST_F(MainWindow, RightCheckBoxOfAnUnmarkedSubjectPutsItOnTheWallpaperListWithoutASize)
{
    TWallSubject& s = Add(false, 9, 12, 0, {false, false});
    TFmMain& main = Open();
    // The right box marks the subject and adds it to the wallpaper list, but gives it no size.
    Click(main.ListTitle, 0, RightBox);

    EXPECT_TRUE(s.Marked);
    EXPECT_TRUE(s.InWallList);
    EXPECT_EQ(s.Size, -1);
    EXPECT_NE(MainSetupFiles->Papers.Find('1', "9"), nullptr);
    EXPECT_EQ(StateImage(main.ListTitle, 0), 0);
    // Without a size the command is SubjectSetup; the commands that set one are SubjectSetupSize.
    EXPECT_EQ(LastMessage(), "SubjectSetup:9");

    // Again: off the wallpaper list, still marked.
    Click(main.ListTitle, 0, RightBox);
    EXPECT_TRUE(s.Marked);
    EXPECT_FALSE(s.InWallList);
    EXPECT_EQ(MainSetupFiles->Papers.Find('1', "9"), nullptr);
    EXPECT_EQ(StateImage(main.ListTitle, 0), 1);
}

TEST_F(MainWindow, LeftCheckBoxSwitchesDownloadingUntilEverythingIsPresent)
{
    struct Case {
        const char* name;
        int present;
        Flags before;
        Flags after;
        int size;   // -2: the best size
        const char* message;
    };
    // From nothing to downloading with the best size, from downloading to nothing, and a complete
    // subject that ignores the box.
    const Case cases[] = {
        {"switch on", 0, {false, false}, {true, true}, -2, "DSubjectSetupSize:5"},
        {"switch off", 3, {true, true}, {false, false}, -1, "DSubjectSetupSize:5"},
        {"complete: no reaction", 12, {true, true}, {true, true}, SizeIndex("1024x768"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for fresh records: rows point at them.
        if (FmMain) ::DestroyWindow(FmMain->Handle());
        // Cleared so that a case sending nothing reads "".
        MainInbox->clear();
        MainSetupFiles->DSubjects.Clear();
        MainSetupFiles->Papers.Clear();
        TWallSubject& s = Add(true, 5, 12, c.present, c.before);
        TFmMain& main = Open();
        // Downloaded subjects live on the other page's list.
        main.SetActivePage(TFmMain::SheetDownload);
        Click(main.ListDownloadSubject, 0, LeftBox);
        EXPECT_EQ(s.Marked, c.after.Marked);
        EXPECT_EQ(s.InWallList, c.after.InWallList);
        EXPECT_EQ(MainSetupFiles->Papers.Find('2', "5") != nullptr, c.after.InWallList);
        // The -2 sentinel stands for whatever BestSize picks from the subject's SizeList.
        EXPECT_EQ(s.Size, c.size == -2 ? BestSize(s.SizeList) : c.size);
        EXPECT_EQ(LastMessage(), c.message);
    }
}

// ---- Sizes ---------------------------------------------------------------------------------

TEST_F(MainWindow, ChoosingNoDownloadClearsFlagsImagesAndTheWallpaperEntry)
{
    TWallSubject& s = Add(false, 4, 6, 6, {true, true});
    TFmMain& main = Open();
    ASSERT_NE(MainSetupFiles->Papers.Find('1', "4"), nullptr);
    // 不下载 is always the first radio of the group.
    const HWND none = RadioButton(main, "不下载");
    ASSERT_NE(none, nullptr);
    ::SendMessageW(none, BM_CLICK, 0, 0);
    // BM_CLICK checks the button and notifies the group; the pump lets that reach the window.
    Pump(10);

    EXPECT_EQ(s.Size, -1);
    EXPECT_FALSE(s.Marked);
    EXPECT_FALSE(s.InWallList);
    // Choosing no download also clears every picture's downloaded flag.
    for (const auto& image : s.Images) EXPECT_FALSE(image->Downloaded);
    EXPECT_EQ(MainSetupFiles->Papers.Find('1', "4"), nullptr);
    EXPECT_EQ(LastMessage(), "SubjectSetupSize:4");
    // Picture 3: neither marked nor on the list; column 3 drops to 0 present.
    EXPECT_EQ(StateImage(main.ListTitle, 0), 3);
    EXPECT_EQ(Text(main.ListTitle, 0, 3), "0");
}

TEST_F(MainWindow, ChoosingASizeMarksTheSubjectAndLeavesTheWallpaperListAlone)
{
    TWallSubject& s = Add(false, 4, 6, 0, {false, false});
    TFmMain& main = Open();
    const HWND size = RadioButton(main, "1280x1024");
    ASSERT_NE(size, nullptr);
    ::SendMessageW(size, BM_CLICK, 0, 0);
    Pump(10);
    EXPECT_EQ(s.Size, SizeIndex("1280x1024"));
    EXPECT_TRUE(s.Marked);
    EXPECT_FALSE(s.InWallList);
    // Choosing a size marks the subject, but the paper list stays empty.
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 0);
    // Picture 1: marked, not on the wallpaper list.
    EXPECT_EQ(StateImage(main.ListTitle, 0), 1);
    EXPECT_EQ(LastMessage(), "SubjectSetupSize:4");
}

TEST_F(MainWindow, SizeGroupLayoutFollowsTheNumberOfSizes)
{
    struct Case {
        const char* sizeList;
        std::vector<std::string> items;
        int columns;
        int height;
    };
    // An empty middle element is kept as a blank radio and a trailing comma adds nothing:
    // "800x600,,1024x768" gives 4 radios in 2 columns. The group is always 259 wide, and its
    // height grows 65, 89, 104 as columns fill.
    const Case cases[] = {
        {"", {"不下载"}, 1, 65},
        {"1024x768", {"不下载", "1024x768"}, 1, 65},
        {"1024x768,1280x1024,", {"不下载", "1024x768", "1280x1024"}, 1, 89},
        {"800x600,,1024x768", {"不下载", "800x600", "", "1024x768"}, 2, 65},
        {"800x600,1024x768,1280x1024,1600x1200", {"不下载", "800x600", "1024x768", "1280x1024", "1600x1200"}, 2,
         89},
        {"800x600,1024x768,1152x864,1280x960,1280x1024,1600x1200",
         {"不下载", "800x600", "1024x768", "1152x864", "1280x960", "1280x1024", "1600x1200"}, 3, 104},
    };
    // The case's index in the table gives ids 1 to 6 in table order, so row i of the list holds
    // case i.
    for (const Case& c : cases) Add(false, static_cast<int>(&c - cases) + 1, 3, 0, {false, false}, c.sizeList);
    TFmMain& main = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeList);
        ClickTitle(main.ListTitle, static_cast<int>(&c - cases));
        const std::vector<Radio> radios = Radios(main);
        std::vector<std::string> texts;
        // The number of distinct left edges is the number of columns shown.
        std::set<LONG> lefts;
        for (const Radio& r : radios) {
            texts.push_back(r.Text);
            lefts.insert(r.Place.left);
        }
        EXPECT_EQ(texts, c.items);
        EXPECT_EQ(static_cast<int>(lefts.size()), c.columns);
        EXPECT_EQ(main.RdgSize.Columns(), c.columns);
        RECT group{};
        ::GetWindowRect(main.RdgSize.Handle(), &group);
        EXPECT_EQ(group.bottom - group.top, c.height);
        EXPECT_EQ(group.right - group.left, 259);
        ASSERT_FALSE(radios.empty());
        // Add gives unmarked subjects size -1, so 不下载 is the checked one.
        EXPECT_TRUE(radios[0].Checked) << "no size chosen: 不下载";
        EXPECT_TRUE(::IsWindowVisible(main.RdgSize.Handle()));
        for (const Radio& r : radios) {
            // Every radio must lie inside the group's rectangle.
            EXPECT_GE(r.Place.top, group.top);
            EXPECT_LE(r.Place.bottom, group.bottom);
        }
    }
}

// ---- Delete ---------------------------------------------------------------------------------

TEST_F(MainWindow, DeletingTheLastDownloadSelectsTheOneBefore)
{
    Add(true, 1, 3, 3, {true, false});
    TWallSubject* last = &Add(true, 2, 3, 3, {true, true});
    TFmMain& main = Open();
    std::vector<std::string> questions;
    // Replaces the question box: records what was asked and answers Yes without showing anything.
    main.AskQuestion = [&questions](const std::string& q) {
        questions.push_back(q);
        return IDYES;
    };
    main.SetActivePage(TFmMain::SheetDownload);
    // Selects the last row, id 2.
    ClickTitle(main.ListDownloadSubject, 1);
    ASSERT_EQ(ui::GetText(main.PutTitleCaption), "专辑2");
    main.MenuDeleteClick();

    EXPECT_EQ(questions, (std::vector<std::string>{"您确认删除该壁纸吗？"}));
    ASSERT_EQ(Rows(main.ListDownloadSubject), 1);
    // After the last row goes, the one before it (now index 0) is selected and the panel follows
    // it.
    EXPECT_EQ(Selected(main.ListDownloadSubject), 0);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑1");
    EXPECT_EQ(MainSetupFiles->Papers.Find('2', "2"), nullptr);
    EXPECT_EQ(LastMessage(), "DSubjectDelete:2");
    EXPECT_EQ(MainSetupFiles->DSubjects.Count(), 1);
    EXPECT_EQ(MainSetupFiles->DSubjects.FindById(2), nullptr);
    (void)last;
}

TEST_F(MainWindow, DeletingTheOnlyDownloadEmptiesThePanel)
{
    Add(true, 3, 3, 3, {true, true});
    TFmMain& main = Open();
    main.AskQuestion = [](const std::string&) { return IDYES; };
    main.SetActivePage(TFmMain::SheetDownload);
    ASSERT_EQ(ui::GetText(main.PutTitleCaption), "专辑3");
    main.MenuDeleteClick();

    // With nothing left, the panel empties: the count label keeps only its prefix, preview and
    // link are disabled, and only 不下载 remains in the group.
    EXPECT_EQ(Rows(main.ListDownloadSubject), 0);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "");
    EXPECT_EQ(ui::GetText(main.PutTitleRemark), "");
    EXPECT_EQ(ui::GetText(main.PutCounts), "图片总数：");
    EXPECT_FALSE(::IsWindowEnabled(main.BtnPreview));
    EXPECT_FALSE(::IsWindowEnabled(main.PutURL.Handle()));
    EXPECT_FALSE(main.ImgTitle.HasPicture());
    EXPECT_EQ(Radios(main).size(), 1u);
    EXPECT_EQ(MainSetupFiles->DSubjects.Count(), 0);
    EXPECT_EQ(MainSetupFiles->Papers.Count(), 0);
    EXPECT_EQ(LastMessage(), "DSubjectDelete:3");
}

TEST_F(MainWindow, DeleteAnsweredNoOrOnTheLatestPageKeepsEverything)
{
    Add(false, 1, 3, 0, {false, false});
    Add(true, 2, 3, 3, {true, true});
    TFmMain& main = Open();
    int asked = 0;
    main.AskQuestion = [&asked](const std::string&) {
        ++asked;
        return IDNO;
    };
    main.MenuDeleteClick();   // "最新更新": not offered there
    EXPECT_EQ(asked, 0);
    main.SetActivePage(TFmMain::SheetDownload);
    main.MenuDeleteClick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Rows(main.ListDownloadSubject), 1);
    EXPECT_EQ(MainSetupFiles->DSubjects.Count(), 1);
    // No answered the question, so no command went to the worker.
    EXPECT_TRUE(MainInbox->empty());

    // Other systems are asked in English; No keeps the album there too.
    std::string question;
    main.AskQuestion = [&question](const std::string& text) {
        question = text;
        return IDNO;
    };
    // Language is swapped only for the call and put back at once, because `other` ends with the
    // test while the window may still read Language.
    TLanguage other(1033);
    Language = &other;
    main.MenuDeleteClick();
    Language = &language_;
    EXPECT_EQ(question, "Delete this wallpaper album?");
    EXPECT_EQ(MainSetupFiles->DSubjects.Count(), 1);
}

// What a timer sees of the delete question while it is open: the box, its
// owner and whether the main window could be used. It then closes the main
// window, and answers Yes to a box that outlived it.
struct TQuestionSeen {
    // Main is the window that asked. Seen, Owner and MainEnabled are filled in by the first timer
    // tick that finds the box.
    HWND Main = nullptr;
    bool Seen = false;
    HWND Owner = nullptr;
    bool MainEnabled = true;
};
// A TIMERPROC receives no user pointer, so the test hands its record over through this global and
// clears it afterwards.
TQuestionSeen* questionSeen = nullptr;

VOID CALLBACK CloseMainUnderTheQuestion(HWND, UINT, UINT_PTR, DWORD)
{
    // Finds the question box by the dialog class and its caption.
    const HWND box = ::FindWindowW(L"#32770", L"Tessaly");
    // Ticks before the box exists, or after the test has cleared the pointer, do nothing.
    if (!questionSeen || !box) return;
    // On first sight the box's owner and whether the main window is enabled are recorded, then
    // WM_CLOSE is posted to the main window. On later ticks, once the main window is gone and a
    // box still stands, the box is answered Yes.
    if (!questionSeen->Seen) {
        questionSeen->Seen = true;
        questionSeen->Owner = ::GetWindow(box, GW_OWNER);
        questionSeen->MainEnabled = ::IsWindowEnabled(questionSeen->Main) != FALSE;
        ::PostMessageW(questionSeen->Main, WM_CLOSE, 0, 0);
    } else if (!::IsWindow(questionSeen->Main)) {
        ::PostMessageW(box, WM_COMMAND, IDYES, 0);
    }
}

// The question runs a message loop, and the main window can be closed
// under it (the tray's exit, the updater closing the program), and opened
// again (the tray's "Tessaly主界面"). The box is the main window's, which it
// keeps disabled; when the window goes, its object goes with it, nothing is
// deleted and nothing of it is touched afterwards (a new window may stand
// where it stood). CTest runs this once more under Wine's heap checking,
// where a freed window reads as garbage.
TEST_F(MainWindow, TheWindowClosedUnderTheDeleteQuestionDeletesNothing)
{
    // Three ways the window goes while the question is open: closed under a real box, closed by
    // the question itself, or closed and opened again by it.
    enum class Under { RealBox, Closed, ClosedAndOpened };
    const struct {
        const char* name;
        Under under;
    } cases[] = {
        {"the question box, its owner closed", Under::RealBox},
        {"Yes after the window closed", Under::Closed},
        {"Yes after the window closed and opened again", Under::ClosedAndOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds fresh records and clears them at its end.
        Add(true, 1, 3, 3, {true, false});
        Add(true, 2, 3, 3, {true, true});
        TFmMain& main = Open();
        main.SetActivePage(TFmMain::SheetDownload);
        ClickTitle(main.ListDownloadSubject, 1);
        ASSERT_EQ(ui::GetText(main.PutTitleCaption), "专辑2");
        // Cleared so any delete command sent in the case is caught by the last check.
        MainInbox->clear();
        TQuestionSeen seen;
        seen.Main = main.Handle();
        questionSeen = &seen;
        UINT_PTR timer = 0;
        // With a real box, the box's own message loop runs this thread's timer, since the timer
        // has no window.
        if (c.under == Under::RealBox) {
            timer = ::SetTimer(nullptr, 0, 50, CloseMainUnderTheQuestion);
        } else {
            const bool reopen = c.under == Under::ClosedAndOpened;
            // The other cases replace the question with one that destroys the window before
            // answering Yes.
            main.AskQuestion = [reopen](const std::string&) {
                // This function goes with the window: nothing of it is read
                // after the window is destroyed.
                const bool again = reopen;
                ::DestroyWindow(FmMain->Handle());
                if (again) TFmMain::OpenOrRestore();
                return IDYES;
            };
        }
        main.MenuDeleteClick();   // main is gone from here on
        // Killed so the callback does not run in a later case or test.
        if (timer) ::KillTimer(nullptr, timer);
        questionSeen = nullptr;
        Pump();

        if (c.under == Under::RealBox) {
            EXPECT_TRUE(seen.Seen) << "no question box";
            EXPECT_EQ(seen.Owner, seen.Main) << "the box belongs to the window that asked";
            EXPECT_FALSE(seen.MainEnabled) << "the window that asked waits for the answer";
            EXPECT_EQ(::FindWindowW(L"#32770", L"Tessaly"), nullptr) << "the box went with its window";
        }
        // In every case the asking window's handle is gone.
        EXPECT_FALSE(::IsWindow(seen.Main));
        if (c.under == Under::ClosedAndOpened) {
            ASSERT_NE(FmMain, nullptr);
            EXPECT_EQ(Rows(FmMain->ListDownloadSubject), 2) << "the new window keeps its rows";
            ::DestroyWindow(FmMain->Handle());
        }
        EXPECT_EQ(FmMain, nullptr);
        // The answer came after the window had gone, so both the record and its paper entry stay,
        // and no command was sent.
        EXPECT_NE(MainSetupFiles->DSubjects.FindById(2), nullptr);
        EXPECT_NE(MainSetupFiles->Papers.Find('2', "2"), nullptr);
        EXPECT_TRUE(MainInbox->empty()) << MainInbox->front();
        MainSetupFiles->DSubjects.Clear();
        MainSetupFiles->Papers.Clear();
    }
}

// ---- The application window ---------------------------------------------------------------

// Windows tells every top-level window which area of the settings changed;
// the hidden application window passes a change of the Internet settings
// on to the worker, and nothing else.
TEST_F(MainWindow, TheApplicationWindowPassesAChangeOfTheInternetSettingsOn)
{
    // The application window is made here; it writes to the same MainInbox as the program would.
    TApplication app;
    ASSERT_TRUE(app.Create("Tessaly"));
    const struct {
        const wchar_t* area;
        bool passed;
    } cases[] = {
        {L"Internet Settings", true},
        {L"internet settings", true},
        {L"Control Panel\\Desktop", false},   // a wallpaper set
        {L"Environment", false},
        {L"Internet Settings\\Zones", false},
        {nullptr, false},
    };
    // The table shows the whole area name compared without regard to case: a sub-key such as Zones
    // and a null area are not passed on.
    for (const auto& c : cases) {
        // Cleared so that "" means nothing was passed on.
        MainInbox->clear();
        ::SendMessageW(app.Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(c.area));
        EXPECT_EQ(LastMessage(), c.passed ? "InternetSettingsChanged" : "") << (c.area ? WideToGbk(c.area) : "null");
    }
    ::DestroyWindow(app.Handle());
}

// ---- Context menu ---------------------------------------------------------------------------

struct MenuEntry {
    std::string Text;
    bool Enabled;
};

std::vector<MenuEntry> MenuEntries(HMENU menu)
{
    std::vector<MenuEntry> entries;
    // Walks the menu by position; separators show as "-", and an entry counts as enabled unless it
    // is grayed.
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = L"";
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        entries.push_back(MenuEntry{(state & MF_SEPARATOR) ? "-" : WideToGbk(text), !(state & MF_GRAYED)});
    }
    return entries;
}

TEST_F(MainWindow, ContextMenuFollowsThePageAndTheSubject)
{
    Add(false, 1, 12, 0, {false, false});
    Add(false, 2, 12, 3, {true, true});
    Add(false, 3, 12, 12, {false, false});
    Add(true, 4, 12, 12, {true, false});
    TFmMain& main = Open();

    struct Case {
        int page;
        int row;
        bool download, toWallPaper;
    };
    // Row 0 is neither marked nor listed, so both entries are offered. Row 1 is marked and listed,
    // so neither is. Row 2 has every picture, so only listing is offered. On 我的下载, row 0 is marked
    // but not listed.
    const Case cases[] = {
        {TFmMain::SheetNew, 0, true, true},
        {TFmMain::SheetNew, 1, false, false},
        {TFmMain::SheetNew, 2, false, true},   // every picture present
        {TFmMain::SheetDownload, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        main.SetActivePage(c.page);
        ClickTitle(main.ActiveList(), c.row);
        // The menu is rebuilt for the current page and selection each time.
        main.PopupMenuPopup();
        std::vector<std::string> texts;
        for (const MenuEntry& e : MenuEntries(main.PopupMenu.Get())) texts.push_back(e.Text);
        std::vector<std::string> expected{"下载该专辑", "加入当前壁纸更换列表", "全屏播放", "更多介绍"};
        // 删除 appears only on 我的下载, before the separator.
        if (c.page == TFmMain::SheetDownload) expected.push_back("删除");
        expected.push_back("-");
        expected.push_back("重新或继续下载该专辑");
        ASSERT_EQ(texts, expected);
        const std::vector<MenuEntry> entries = MenuEntries(main.PopupMenu.Get());
        EXPECT_EQ(entries[0].Enabled, c.download);
        EXPECT_EQ(entries[1].Enabled, c.toWallPaper);
        EXPECT_TRUE(entries[2].Enabled);
        EXPECT_TRUE(entries[3].Enabled);
        EXPECT_TRUE(entries.back().Enabled);
    }

    // Nothing selected: no menu at all.
    LVITEMW none{};
    // State 0 under the LVIS_SELECTED mask, sent for item -1, clears the selection of every row.
    none.stateMask = LVIS_SELECTED;
    ::SendMessageW(main.ListDownloadSubject, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    main.PopupMenuPopup();
    // With nothing selected the menu is left with no entries.
    EXPECT_EQ(::GetMenuItemCount(main.PopupMenu.Get()), 0);
}

TEST_F(MainWindow, ReDownloadRechecksAndTellsTheWorkerOnlyWithASize)
{
    TWallSubject& sized = Add(true, 1, 4, 4, {true, true});
    TWallSubject& unsized = Add(true, 2, 4, 2, {false, false});
    TFmMain& main = Open();
    main.SetActivePage(TFmMain::SheetDownload);
    // Acts on the selected row, row 0 (id 1) by default on this page.
    main.MenuReDownloadClick();
    // No file is on disk: every picture is missing again.
    EXPECT_EQ(LastMessage(), "DSubjectSetupSize:1");
    EXPECT_EQ(Text(main.ListDownloadSubject, 0, 3), "0");
    for (const auto& image : sized.Images) EXPECT_FALSE(image->Downloaded);

    MainInbox->clear();
    // The second subject has no size (unmarked, -1).
    ClickTitle(main.ListDownloadSubject, 1);
    main.MenuReDownloadClick();
    EXPECT_TRUE(MainInbox->empty());
    // Without a size nothing is rechecked: picture 1 keeps its downloaded flag.
    EXPECT_TRUE(unsized.Images.Get(0)->Downloaded);
}

// ---- Panel, pages and pictures -----------------------------------------------------------------

TEST_F(MainWindow, PagesShowTheirOwnSelectedSubjectAndItsPreview)
{
    TWallSubject& latest = Add(false, 1, 3, 0, {false, false});
    TWallSubject& mine = Add(true, 2, 5, 5, {true, true});
    // The Downloaded flag tells the window that a preview file should be there to load.
    latest.Downloaded = true;
    mine.Downloaded = true;
    ASSERT_TRUE(EnsureFileFolder(SubjectFileDownload(mine)));
    // A 160 by 120 picture of one colour, so any pixel of the preview can be checked.
    ASSERT_TRUE(WriteWholeFile(SubjectFileDownload(mine), BmpBytes(160, 120, RGB(200, 30, 40))));
    // The latest subject's preview is broken: white.
    ASSERT_TRUE(EnsureFileFolder(SubjectFileNew(latest)));
    ASSERT_TRUE(WriteWholeFile(SubjectFileNew(latest), "not a picture"));
    TFmMain& main = Open();

    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑1");
    // An unreadable file leaves the preview without a picture.
    EXPECT_FALSE(main.ImgTitle.HasPicture());

    // A click on the tab, as the tab control tells it.
    ::SendMessageW(main.PageMain, TCM_SETCURSEL, TFmMain::SheetDownload, 0);
    // TCM_SETCURSEL does not send TCN_SELCHANGE itself, so the test sends the notice as the tab
    // control would after a click.
    NMHDR change{main.PageMain, 0, static_cast<UINT>(TCN_SELCHANGE)};
    ::SendMessageW(main.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&change));
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑2");
    EXPECT_EQ(ui::GetText(main.PutCounts), "图片总数：5张");
    ASSERT_TRUE(main.ImgTitle.HasPicture());
    EXPECT_EQ(main.ImgTitle.PixelAt(80, 60), RGB(200, 30, 40));
    // The corner has the picture's colour too, so the picture is stretched to the whole box.
    EXPECT_EQ(main.ImgTitle.PixelAt(0, 0), RGB(200, 30, 40)) << "the picture fills the box";
    EXPECT_TRUE(::IsWindowVisible(main.ListDownloadSubject));
    EXPECT_FALSE(::IsWindowVisible(main.ListTitle));
    // '2', the same letter the downloaded subjects' paper entries use.
    EXPECT_EQ(main.ListKind(), '2');
}

TEST_F(MainWindow, FullScreenPlayTakesThePicturesThatArePresent)
{
    // With 3 present, pictures 0 to 2 are flagged downloaded. Files are written for 0, 2 and 3:
    // picture 1 is flagged but has no file, and picture 3 has a file but no flag, so only 0 and 2
    // are played.
    TWallSubject& s = Add(true, 6, 4, 3, {true, true});
    for (int i = 0; i < 4; ++i) {
        const TWallImage& image = *s.Images.Get(i);
        if (i == 1) continue;   // marked downloaded, but the file is gone
        ASSERT_TRUE(EnsureFileFolder(ImageFileDownload(image)));
        ASSERT_TRUE(WriteWholeFile(ImageFileDownload(image), BmpBytes(8, 8, RGB(0, 0, 0))));
    }
    TFmMain& main = Open();
    // The latest page's list is empty here, so there is nothing to play.
    EXPECT_TRUE(main.SlideshowPictures().empty()) << "the latest page has no subject";
    main.SetActivePage(TFmMain::SheetDownload);
    EXPECT_EQ(main.SlideshowPictures(),
              (std::vector<std::string>{ImageFileDownload(*s.Images.Get(0)), ImageFileDownload(*s.Images.Get(2))}));
}

// ---- Buttons and advertisements --------------------------------------------------------------

TEST_F(MainWindow, CheckNewAndGuideFilesBecomeWorkerCommands)
{
    TFmMain& main = Open();
    ::SendMessageW(main.BtnCheckNew, BM_CLICK, 0, 0);
    Pump(10);
    EXPECT_EQ(LastMessage(), "CheckNew");

    // The command puts "WebDownload:" before the paths, each ending in CRLF.
    EXPECT_EQ(WebDownloadCommand({"C:\\a.tsl", "C:\\b 2.tsl"}), "WebDownload:C:\\a.tsl\r\nC:\\b 2.tsl\r\n");
    // ChosenFiles reads an open-file dialog buffer: either one full path, or a folder followed by
    // names, each ending in a null. A folder already ending in a backslash gets no second one.
    EXPECT_EQ(ChosenFiles(L"C:\\guides\\one.tsl\0"), (std::vector<std::string>{"C:\\guides\\one.tsl"}));
    EXPECT_EQ(ChosenFiles(L"C:\\guides\0one.tsl\0two.tsl\0"),
              (std::vector<std::string>{"C:\\guides\\one.tsl", "C:\\guides\\two.tsl"}));
    EXPECT_EQ(ChosenFiles(L"C:\\\0one.tsl\0two.tsl\0"), (std::vector<std::string>{"C:\\one.tsl", "C:\\two.tsl"}));
}

TEST_F(MainWindow, WithoutAdvertisementsTheStandardLineShowsAndTheTimerStaysOff)
{
    TFmMain& main = Open();
    // With no advertisements the standard line and the vendor link show, and the timer stays off.
    EXPECT_EQ(ui::GetText(main.PutAd.Handle()), "领先的桌面壁纸管理工具：Tessaly");
    EXPECT_EQ(main.PutAd.URL, VendorSiteURL);
    EXPECT_FALSE(main.TimerAdEnabled());
}

TEST_F(MainWindow, AdvertisementsTakeTurns)
{
    // Three advertisements with an interval; their order in the list decides their URLs.
    MainSetupFiles->Ads.Interval = 15;
    for (const char* text : {"第一条", "第二条", "第三条"}) {
        auto ad = std::make_unique<TWallAd>();
        ad->Text = text;
        // URLs are numbered 0, 1, 2 by position, so the URL check ties AdIndex to the
        // advertisement shown.
        ad->URL = std::string("http://ads.example/") + std::to_string(MainSetupFiles->Ads.Count());
        MainSetupFiles->Ads.Add(std::move(ad));
    }
    TFmMain& main = Open();
    EXPECT_TRUE(main.TimerAdEnabled());
    ASSERT_GE(main.AdIndex, 0);
    ASSERT_LT(main.AdIndex, 3);
    std::vector<std::string> seen;
    // Four turns over three advertisements: whichever one shows first, the fourth turn shows it
    // again.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(ui::GetText(main.PutAd.Handle()));
        EXPECT_EQ(main.PutAd.URL, "http://ads.example/" + std::to_string(main.AdIndex));
        main.TimerAdTimer();
    }
    EXPECT_EQ(seen[0], seen[3]) << "after the last, the first again";
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), (std::set<std::string>{"第一条", "第二条", "第三条"}));
}

// ---- The go-between -----------------------------------------------------------------------------

TEST_F(MainWindow, PicturesArrivingUpdateTheirRowAtOnce)
{
    Add(false, 1, 12, 2, {true, true});
    TWallSubject& s = Add(false, 2, 12, 2, {true, true});
    // Made while no window is open, so at first only the records can change.
    TDoBetween between;
    // Closed window: only the data changes.
    s.Images.Get(5)->Downloaded = true;
    // The arguments are the list's letter, the subject's id and the picture's No: No 6 is
    // Images.Get(5).
    between.ImageDownloaded('1', 2, 6);
    TFmMain& main = Open();
    // 2 present plus picture 6 makes 3 once the window counts them.
    EXPECT_EQ(Text(main.ListTitle, 1, 3), "3") << "the window counts again when it opens";

    s.Images.Get(6)->Downloaded = true;
    between.ImageDownloaded('1', 2, 7);
    // Picture 7 makes 4 for id 2; the row of id 1 stays at 2.
    EXPECT_EQ(Text(main.ListTitle, 1, 3), "4");
    EXPECT_EQ(Text(main.ListTitle, 0, 3), "2");
    // An unknown list and an unknown picture number leave the row as it was.
    between.ImageDownloaded('2', 2, 7);   // no such downloaded subject
    between.ImageDownloaded('1', 2, 99);  // no such picture
    EXPECT_EQ(Text(main.ListTitle, 1, 3), "4");
}

TEST_F(MainWindow, APreviewArrivingShowsOnlyForTheSubjectOnShow)
{
    TWallSubject& shown = Add(false, 1, 3, 0, {false, false});
    TWallSubject& other = Add(false, 2, 3, 0, {false, false});
    TFmMain& main = Open();
    TDoBetween between;
    for (TWallSubject* s : {&shown, &other}) {
        ASSERT_TRUE(EnsureFileFolder(SubjectFileNew(*s)));
        ASSERT_TRUE(WriteWholeFile(SubjectFileNew(*s), BmpBytes(160, 120, RGB(10, 120, 30))));
        s->Downloaded = true;
    }
    // Subject 2 is not on show, so its preview arriving changes nothing.
    between.SubjectDownloaded('1', 2);
    EXPECT_FALSE(main.ImgTitle.HasPicture());
    between.SubjectDownloaded('1', 1);
    EXPECT_TRUE(main.ImgTitle.HasPicture());

    // On "我的下载" the panel stays with the downloaded subject.
    Add(true, 3, 3, 0, {true, true});
    // RefreshLists takes in the newly added downloaded subject before the page is switched.
    main.RefreshLists();
    main.SetActivePage(TFmMain::SheetDownload);
    ASSERT_EQ(ui::GetText(main.PutTitleCaption), "专辑3");
    // The latest page's subject is not on show on 我的下载, so the panel keeps subject 3 and shows no
    // preview.
    between.SubjectDownloaded('1', 1);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑3");
    EXPECT_FALSE(main.ImgTitle.HasPicture());
}

TEST_F(MainWindow, NewDownloadsOpenTheWindowOnMyDownloadsWithTheLastSelected)
{
    Add(false, 1, 3, 0, {false, false});
    Add(true, 2, 3, 0, {true, true});
    Add(true, 3, 3, 0, {true, true});
    TDoBetween between;
    // With no window open, DownloadsChanged opens one on 我的下载 and selects the last row, index 1 of
    // two.
    between.DownloadsChanged();
    ASSERT_NE(FmMain, nullptr);
    TFmMain& main = *FmMain;
    EXPECT_TRUE(::IsWindowVisible(main.Handle()));
    EXPECT_EQ(main.ActivePage(), TFmMain::SheetDownload);
    EXPECT_EQ(Selected(main.ListDownloadSubject), 1);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑3");

    // Open and minimised: restored, on the same page, with the new last one.
    main.SetActivePage(TFmMain::SheetNew);
    ::ShowWindow(main.Handle(), SW_MINIMIZE);
    Add(true, 4, 3, 0, {true, true});
    // A minimised window is restored, moved to 我的下载, and the new last row (index 2 of three) is
    // selected.
    between.DownloadsChanged();
    EXPECT_EQ(FmMain, &main);
    EXPECT_FALSE(::IsIconic(main.Handle()));
    EXPECT_EQ(main.ActivePage(), TFmMain::SheetDownload);
    EXPECT_EQ(Selected(main.ListDownloadSubject), 2);
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑4");
}

TEST_F(MainWindow, ACatalogChangeRebuildsTheLists)
{
    Add(false, 1, 3, 0, {false, false});
    TFmMain& main = Open();
    // The old rows point at the records cleared here; CatalogChanged must rebuild before the list
    // is read.
    MainSetupFiles->Subjects.Clear();   // the merge replaces the records
    Add(false, 8, 3, 0, {false, false});
    Add(false, 9, 3, 0, {false, false});
    TDoBetween between;
    between.CatalogChanged();
    ASSERT_EQ(Rows(main.ListTitle), 2);
    EXPECT_EQ(Text(main.ListTitle, 1, 0), "2024-03-12[风景]专辑9");
    // The rebuilt list selects its first row, id 8.
    EXPECT_EQ(ui::GetText(main.PutTitleCaption), "专辑8");
}

} // namespace

// ---- A look at the window --------------------------------------------------------------------

// Not a check: opens the window on a catalog made by tessaly-tool and keeps
// it on the screen for TESSALY_DEMO_SECONDS (30 by default), for a person
// to look at. Run with --gtest_also_run_disabled_tests.
namespace {

// Stops at the first step that fails: a missing source writes nothing and returns false.
bool CopyTo(const std::string& from, const std::string& to)
{
    std::string bytes;
    return ReadWholeFile(from, bytes) && EnsureFileFolder(to) && WriteWholeFile(to, bytes);
}

// ---- Keyboard, screen readers and high contrast -------------------------------------

// The program's message loop, keys included, for the keys pressed below.
bool MainLoopKeys(MSG& msg) { return TFmMain::TranslateKeys(msg); }

void Keys(WORD key, std::initializer_list<WORD> modifiers = {})
{
    // Presses the key with its modifiers, then lets the messages run through the program's own key
    // handling.
    keys::Press(key, modifiers);
    keys::Settle(MainLoopKeys);
}

// A copy of the inbox for comparing with expected command lists.
std::vector<std::string> Inbox() { return std::vector<std::string>(MainInbox->begin(), MainInbox->end()); }

std::string Names(const std::vector<HWND>& controls)
{
    std::string text;
    // One description per line, printed when a tab order does not match.
    for (HWND wnd : controls) text += keys::Describe(wnd) + "\n";
    return text;
}

// Tab visits every control of the window once, in reading order, and comes
// back round; every action is reached with real keys alone.
TEST_F(MainWindow, TheKeyboardAloneVisitsEveryControlAndReachesEveryAction)
{
    // Row 0 is unmarked, row 1 is marked with size 1024x768 but not listed, and a downloaded
    // subject sits on the other page.
    Add(false, 1, 12, 0, {false, false});
    Add(false, 2, 12, 3, {true, false});
    Add(true, 3, 12, 12, {true, true});
    TFmMain& main = Open();
    ::SetForegroundWindow(main.Handle());
    // Lets the focus change settle before reading which control has it.
    keys::Settle(MainLoopKeys);
    ASSERT_EQ(main.ListTitle, keys::Focus()) << "the list in front has the keyboard at first";

    // The group takes one tab stop, at its checked radio; row 0's subject has no size, so that is
    // 不下载.
    const HWND size = RadioButton(main, "不下载");
    ASSERT_NE(nullptr, size);
    const std::vector<HWND> expected = {main.ListTitle,   main.BtnCategory,      main.BtnCheckNew, main.PutURL.Handle(),
                                        main.BtnPreview,  size,                  main.BtnWallPaperList,
                                        main.BtnSetup,    main.PutAd.Handle(),   main.BtnExit,     main.PageMain,
                                        main.PutLumbra.Handle()};
    const std::vector<HWND> forward = keys::TabCycle(false, MainLoopKeys);
    EXPECT_EQ(expected, forward) << Names(forward);
    const std::vector<HWND> backward = keys::TabCycle(true, MainLoopKeys);
    std::vector<HWND> reversed{expected.front()};
    // Shift+Tab starts at the same control and then runs the order backwards: for [A, B, C] it
    // expects [A, C, B].
    reversed.insert(reversed.end(), expected.rbegin(), expected.rend() - 1);
    EXPECT_EQ(reversed, backward) << Names(backward);

    // The row's boxes: Space the download box, Shift+Space the wallpaper
    // list's; the arrows move along the rows.
    ::SetFocus(main.ListTitle);
    EXPECT_EQ(0, Selected(main.ListTitle));
    // Space on row 0's unmarked subject marks it and puts it on the list, sending
    // SubjectSetupSize:1.
    Keys(VK_SPACE);
    EXPECT_TRUE(MainSetupFiles->Subjects.FindById(1)->Marked);
    Keys(VK_SPACE, {VK_SHIFT});
    EXPECT_FALSE(MainSetupFiles->Subjects.FindById(1)->InWallList) << "Shift+Space takes it off the list again";
    Keys(VK_DOWN);
    EXPECT_EQ(1, Selected(main.ListTitle));
    Keys(VK_SPACE, {VK_SHIFT});
    EXPECT_TRUE(MainSetupFiles->Subjects.FindById(2)->InWallList);
    // Three commands in order: the mark, taking it off the list, and listing row 1.
    EXPECT_EQ((std::vector<std::string>{"SubjectSetupSize:1", "SubjectSetup:1", "SubjectSetup:2"}), Inbox());

    // The size group's access key, then an arrow: the next size.
    MainInbox->clear();
    // Alt+R lands on the group's checked radio, which is 1024x768, the size Add gave row 1's
    // subject.
    Keys('R', {VK_MENU});
    EXPECT_EQ(RadioButton(main, "1024x768"), keys::Focus()) << "Alt+R: the chosen size";
    // Down moves to the next radio and chooses it, sending one size command.
    Keys(VK_DOWN);
    EXPECT_EQ(SizeIndex("1280x1024"), MainSetupFiles->Subjects.FindById(2)->Size);
    EXPECT_EQ(std::vector<std::string>{"SubjectSetupSize:2"}, Inbox());

    // A button's access key presses it, and so does Enter on it.
    MainInbox->clear();
    Keys('U', {VK_MENU});
    EXPECT_EQ(std::vector<std::string>{"CheckNew"}, Inbox()) << "Alt+U: 检查最新更新";
    ::SetFocus(main.BtnCheckNew);
    Keys(VK_RETURN);
    EXPECT_EQ((std::vector<std::string>{"CheckNew", "CheckNew"}), Inbox()) << "Enter on 检查最新更新";

    // Ctrl+Tab shows the other page and takes the keyboard to its list.
    ::SetFocus(main.ListTitle);
    // Ctrl+Tab switches to 我的下载 and moves focus to its list; with two pages, Ctrl+PageDown comes
    // back to 最新更新.
    Keys(VK_TAB, {VK_CONTROL});
    EXPECT_EQ(TFmMain::SheetDownload, main.ActivePage());
    EXPECT_EQ(main.ListDownloadSubject, keys::Focus());
    Keys(VK_NEXT, {VK_CONTROL});
    EXPECT_EQ(TFmMain::SheetNew, main.ActivePage());

    // The window comes back with the keyboard where it was.
    ::SetFocus(main.BtnSetup);
    // A visible popup takes the foreground away; when the main window returns, focus is back on
    // BtnSetup.
    const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                         nullptr, nullptr, nullptr);
    ::SetForegroundWindow(other);
    keys::Settle(MainLoopKeys);
    ::SetForegroundWindow(main.Handle());
    keys::Settle(MainLoopKeys);
    EXPECT_EQ(main.BtnSetup, keys::Focus());
    ::DestroyWindow(other);
}

// Counts the link's click notices the main window hears.
LRESULT CALLBACK CountLinkClicks(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR count)
{
    // dwRefData carries a pointer to the test's counter; every message is passed on unchanged
    // through DefSubclassProc.
    if (msg == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) ++*reinterpret_cast<int*>(count);
    return ::DefSubclassProc(wnd, msg, wParam, lParam);
}

// A link takes the keyboard, and Enter opens it as a click does.
TEST_F(MainWindow, ALinkOpensWithEnter)
{
    TFmMain& main = Open();
    ::SetForegroundWindow(main.Handle());
    // The link's address goes nowhere here: only the notice of the click
    // is watched, as the window hears it.
    main.PutAd.URL.clear();
    int clicks = 0;
    const HWND link = main.PutAd.Handle();
    ::SetWindowSubclass(main.Handle(), CountLinkClicks, 7, reinterpret_cast<DWORD_PTR>(&clicks));
    ::SetFocus(link);
    Keys(VK_RETURN);
    EXPECT_EQ(1, clicks);
    EXPECT_EQ(link, keys::Focus());
    const screenreader::TNode self = screenreader::Self(link);
    // The link shows as a link to accessibility, named by its visible text.
    EXPECT_EQ(ROLE_SYSTEM_LINK, self.Role);
    EXPECT_EQ(ui::GetText(link), self.Name);
}

// A screen reader reads each row with its progress and boxes in words,
// hears when the progress changes, and knows the preview and the links.
TEST_F(MainWindow, AScreenReaderReadsTheRowsWithTheirProgressAndHearsItChange)
{
    Add(false, 1, 12, 0, {false, false});
    // 20 pictures with 12 present, marked but not listed.
    TWallSubject& loading = Add(false, 2, 20, 12, {true, false});
    Add(false, 3, 12, 12, {true, true});
    TFmMain& main = Open();

    const screenreader::TNode list = screenreader::Self(main.ListTitle);
    EXPECT_EQ("最新更新", list.Name);
    EXPECT_EQ(ROLE_SYSTEM_LIST, list.Role);
    const std::vector<std::string> expected = {
        "2024-03-12[风景]专辑1，未下载",
        "2024-03-12[风景]专辑2，已下载 12/20",
        "2024-03-12[风景]专辑3，已下载 12/12，已加入壁纸更换列表",
    };
    const std::vector<screenreader::TNode> rows = screenreader::Children(main.ListTitle);
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(expected[i], rows[i].Name);
        EXPECT_EQ(ROLE_SYSTEM_LISTITEM, rows[i].Role);
        // Only row 0 is selected; checked means the download box, so the marked rows 1 and 2 are
        // checked.
        EXPECT_EQ(i == 0, (rows[i].State & STATE_SYSTEM_SELECTED) != 0) << i;
        EXPECT_EQ(i != 0, (rows[i].State & STATE_SYSTEM_CHECKED) != 0) << i << ": the download box";
    }
    EXPECT_EQ("已下载 12/20", Text(main.ListTitle, 1, 1)) << "the drawn cell's words, where the list keeps texts";

    // A picture arrives: the row's name changes, and readers are told.
    screenreader::TEventLog log;
    TDoBetween between;
    // Picture No 13 is Images.Get(12); the row goes from 12/20 to 13/20.
    loading.Images.Get(12)->Downloaded = true;
    between.ImageDownloaded('1', 2, 13);
    keys::Settle();
    // Child 2 is the second row, since accessibility children are numbered from 1.
    EXPECT_EQ(1, log.Count(EVENT_OBJECT_NAMECHANGE, main.ListTitle, 2));
    EXPECT_EQ("2024-03-12[风景]专辑2，已下载 13/20", screenreader::Children(main.ListTitle).at(1).Name);
    // The same picture again changes no count, so no second event is raised.
    between.ImageDownloaded('1', 2, 13);
    keys::Settle();
    EXPECT_EQ(1, log.Count(EVENT_OBJECT_NAMECHANGE, main.ListTitle, 2)) << "nothing new, nothing told";

    // The preview, the links, and the standard controls by their captions.
    ClickTitle(main.ListTitle, 1);
    const screenreader::TNode preview = screenreader::Self(main.ImgTitle.Handle());
    EXPECT_EQ("专辑预览，专辑2", preview.Name);
    EXPECT_EQ(ROLE_SYSTEM_GRAPHIC, preview.Role);
    for (const TLinkLabel* link : {&main.PutLumbra, &main.PutURL, &main.PutAd}) {
        const screenreader::TNode node = screenreader::Self(link->Handle());
        EXPECT_EQ(ROLE_SYSTEM_LINK, node.Role) << ui::GetText(link->Handle());
        EXPECT_EQ(ui::GetText(link->Handle()), node.Name);
    }
    // The accessible names drop the & of the access keys.
    const std::pair<HWND, const char*> named[] = {
        {main.BtnPreview, "全屏播放(P)"}, {main.BtnCheckNew, "检查最新更新(U)"}, {main.BtnSetup, "设置(S)"},
        {main.BtnWallPaperList, "当前壁纸(L)"}, {main.BtnExit, "关闭(C)"},
    };
    for (const auto& [control, name] : named) EXPECT_EQ(name, screenreader::Self(control).Name);
}

// Under a high-contrast theme the drawn parts take the theme's colours,
// and they follow the theme while the window is open.
TEST_F(MainWindow, HighContrastDrawsTheCellsAndTheBoxesInTheThemesColours)
{
    Add(false, 1, 12, 0, {false, false});
    Add(false, 2, 12, 6, {true, true});
    TFmMain& main = Open();
    bool highContrast = false;
    // The test decides what the high-contrast query answers; the old query is put back at the end.
    const ui::THighContrastQuery saved = ui::SetHighContrastQuery([&highContrast] { return highContrast; });

    // The list as it paints itself, the drawn cell and boxes included: the
    // colours found in a part of a row (x and y from the part's corner).
    auto colours = [&main](int item, bool cell, RECT part) {
        // The list paints into a memory bitmap through WM_PRINTCLIENT, so the colours do not
        // depend on what covers the window on the screen.
        RECT client{};
        ::GetClientRect(main.ListTitle, &client);
        WindowDC screen(nullptr);
        ScopedDC dc(::CreateCompatibleDC(screen.Get()));
        ScopedBitmap picture(::CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
        SelectObjectGuard select(dc.Get(), picture.Get());
        ::SendMessageW(main.ListTitle, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT | PRF_ERASEBKGND);
        // LVM_GETSUBITEMRECT takes the subitem index in top (1, the drawn cell) and the part in
        // left; LVM_GETITEMRECT reads only left.
        RECT place{LVIR_BOUNDS, cell ? 1 : 0, 0, 0};
        ::SendMessageW(main.ListTitle, cell ? LVM_GETSUBITEMRECT : LVM_GETITEMRECT, item,
                       reinterpret_cast<LPARAM>(&place));
        std::set<COLORREF> found;
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x) found.insert(::GetPixel(dc.Get(), place.left + x, place.top + y));
        return found;
    };
    // The parts are scaled to the window's dpi, like the state pictures and the cell.
    const int dpi = main.Dpi();
    // The left box of the state picture, and the drawn cell above its bar.
    const RECT leftBox{0, 0, ui::Scale(StateImageWidth, dpi) / 2, ui::Scale(StateImageHeight, dpi)};
    // Pixels 2 to 7 across and from row 1 to a scaled 5 lie above the bar, which at 96 dpi starts
    // at row 6.
    const RECT aboveBar{2, 1, 8, ui::Scale(5, dpi)};
    EXPECT_EQ(std::set<COLORREF>{RGB(255, 255, 255)}, colours(1, true, aboveBar)) << "the list's own white";
    // Grey 112 appears in the artwork's box frame without high contrast.
    EXPECT_TRUE(colours(1, false, leftBox).count(RGB(112, 112, 112))) << "the artwork's grey frame";

    // A theme of its own colours, so nothing matches the artwork by chance.
    const int elements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_HOTLIGHT,
                            COLOR_BTNFACE, COLOR_BTNTEXT};
    // Colours that the artwork does not use, paired with the elements in order.
    const COLORREF theme[] = {RGB(0, 0, 0), RGB(255, 255, 0), RGB(0, 128, 255), RGB(0, 0, 0), RGB(0, 255, 0),
                              RGB(0, 0, 0), RGB(255, 255, 255)};
    COLORREF before[std::size(elements)];
    // SetSysColors changes the colours of the whole session, so the old ones are kept for putting
    // back.
    for (size_t i = 0; i < std::size(elements); ++i) before[i] = ::GetSysColor(elements[i]);
    // The query says high contrast before the colours change, so the repaint after
    // WM_SYSCOLORCHANGE already takes the theme.
    highContrast = true;
    ASSERT_TRUE(::SetSysColors(static_cast<int>(std::size(elements)), elements, theme));
    Pump(300);   // the system tells every window with WM_SYSCOLORCHANGE
    // The cell's background becomes COLOR_WINDOW, black in this theme.
    EXPECT_EQ(std::set<COLORREF>{RGB(0, 0, 0)}, colours(1, true, aboveBar)) << "the cell on the theme's window";
    const std::set<COLORREF> box = colours(1, false, leftBox);
    // Yellow is this theme's COLOR_WINDOWTEXT.
    EXPECT_TRUE(box.count(RGB(255, 255, 0))) << "the box drawn in the theme's text colour";
    EXPECT_FALSE(box.count(RGB(112, 112, 112))) << "no grey of the artwork left";

    // The query and the colours are put back, and the white cell returns.
    highContrast = false;
    ::SetSysColors(static_cast<int>(std::size(elements)), elements, before);
    Pump(300);
    EXPECT_EQ(std::set<COLORREF>{RGB(255, 255, 255)}, colours(1, true, aboveBar));
    ui::SetHighContrastQuery(saved);
}

} // namespace

// The window as it is on the screen, as a BMP file.
bool SaveWindowPicture(HWND wnd, const std::string& path)
{
    // The window's rectangle in screen coordinates; the pixels are copied from the screen DC, so
    // whatever covers the window is captured too.
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    WindowDC screen(nullptr);
    ScopedDC dc(::CreateCompatibleDC(screen.Get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height makes the section bottom-up, the same row order a BMP file stores, so the
    // bits are written unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    ScopedBitmap picture(::CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // If the section cannot be made, no file is written.
    if (!picture) return false;
    {
        // The selection ends with this scope, before the bits are read.
        SelectObjectGuard select(dc.Get(), picture.Get());
        ::BitBlt(dc.Get(), 0, 0, width, height, screen.Get(), rc.left, rc.top, SRCCOPY);
    }
    ::GdiFlush();
    // Rows padded to 4 bytes, as in BmpBytes: width 100 gives 300 bytes per row.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    // Takes the 54-byte header of a 1 by 1 picture and overwrites the fields that depend on size.
    // For 100 by 50, the image is 15000 bytes and the file 15054.
    std::string file = BmpBytes(1, 1, 0).substr(0, 54);
    const auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(2, static_cast<uint32_t>(54 + stride * static_cast<size_t>(height)));
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put32(34, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
    file.append(static_cast<const char*>(bits), stride * static_cast<size_t>(height));
    return WriteWholeFile(path, file);
}

// Not a check: opens the window on a catalog made by tessaly-tool (or the
// server tree named by TESSALY_DEMO_SERVER) and writes pictures of both
// pages into the folder TESSALY_DEMO_SHOTS, for a person to look at. Run
// with --gtest_also_run_disabled_tests.
TEST_F(MainWindow, DISABLED_DemoCatalog)
{
    // COM is set up on this thread for the length of the test.
    ComApartment com;
    std::string server = root_.Path() + "server";
    // A server tree named in the environment is used as it is; otherwise the tool makes 14 albums
    // of 6 pictures and publishes them.
    if (const char* given = std::getenv("TESSALY_DEMO_SERVER")) {
        server = given;
    } else {
        // Without the built tool there is no catalog, so the test is skipped.
        if (!FileExists(BinDir() + "tessaly-tool.exe")) GTEST_SKIP() << "tessaly-tool.exe is not built";
        const std::string albums = root_.Path() + "albums";
        ASSERT_EQ(RunTool({"sample", albums, "--albums", "14", "--pictures", "6"}), 0);
        ASSERT_EQ(RunTool({"publish", albums, server}), 0);
    }
    TDownLoadFiles files;
    // The catalog files are read from the server tree's wallfiles folder.
    ASSERT_TRUE(files.ReadCategories(server + "\\wallfiles\\" + CategoryName));
    ASSERT_TRUE(files.ReadFileList(server + "\\wallfiles\\" + FileListName));
    MainSetupFiles->Assign(files.Model);
    int n = 0;
    for (const auto& subject : MainSetupFiles->Subjects) {
        // The album's 160 preview under its WebPath, with slashes turned into backslashes.
        std::string preview = server + subject->WebPath + "160/" + subject->FileName;
        std::replace(preview.begin(), preview.end(), '/', '\\');
        // The subject counts as having a preview only if the copy succeeded.
        subject->Downloaded = CopyTo(preview, SubjectFileNew(*subject));
        CopyTo(preview, SubjectFileDownload(*subject));
        // A few in progress, one complete, one only on the wallpaper list.
        const int k = n++;
        if (k % 3 == 0 || k == 4) {
            subject->Marked = true;
            subject->InWallList = k != 3;
            for (int i = 0; i < subject->Images.Count(); ++i) subject->Images.Get(i)->Downloaded = i < k / 2;
        } else if (k == 5) {
            subject->InWallList = true;
            subject->Marked = true;
            subject->Size = -1;
        } else {
            subject->Size = -1;
        }
        if (k % 4 == 1) {
            auto copy = std::make_unique<TWallSubject>(*subject);
            copy->Marked = true;
            copy->InWallList = k != 5;
            for (const auto& image : copy->Images) image->Downloaded = k != 9;
            MainSetupFiles->DSubjects.Add(std::move(copy));
        }
    }
    TFmMain& main = Open();
    ::SetWindowPos(main.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    const char* shots = std::getenv("TESSALY_DEMO_SHOTS");
    // Without TESSALY_DEMO_SHOTS the pictures go into the test's temporary folder.
    const std::string folder = shots ? std::string(shots) + "\\" : root_.Path();
    // A long pump before each capture lets the window paint before its picture is taken.
    Pump(1500);
    EXPECT_TRUE(SaveWindowPicture(main.Handle(), folder + "main-new.bmp"));
    main.SetActivePage(TFmMain::SheetDownload);
    // The second row of 我的下载 is selected before the capture.
    main.SelectItem(main.ListDownloadSubject, 1);
    Pump(1500);
    EXPECT_TRUE(SaveWindowPicture(main.Handle(), folder + "main-downloads.bmp"));
}
