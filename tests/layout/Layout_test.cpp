// Every window of the program laid out at the screen's DPI: each control's
// text fits the control in its own font, sibling controls do not overlap,
// controls stay inside their parent, and the window fits the work area of
// a screen usual for that DPI. The suite runs once in the ordinary prefix
// (96 DPI) and once per finer DPI in a prefix of its own (at-dpi.sh).
#include "core/Language.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "dialogs/CategorySetup.h"
#include "dialogs/HiddenPictures.h"
#include "dialogs/PaperList.h"
#include "dialogs/SelfPath.h"
#include "dialogs/Setup.h"
#include "core/GdiplusSession.h"
#include "shell/Application.h"
#include "shell/BarFace.h"
#include "shell/main.h"
#include "tests/dialogs/DialogTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <objbase.h>
#include <gdiplus.h>
#include <memory>
#include <sstream>
#include <vector>

using namespace dialogtest;

namespace {

int ScreenDpi()
{
    WindowDC screen(nullptr);
    return ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

// The screen a user of this DPI usually has, less a task bar of 40 layout
// units: the room a window must fit in.
SIZE UsualWorkArea(int dpi)
{
    SIZE screen{1366, 768};
    if (dpi >= 192) screen = SIZE{3840, 2160};
    else if (dpi >= 144) screen = SIZE{1920, 1080};
    else if (dpi >= 120) screen = SIZE{1600, 900};
    screen.cy -= ::MulDiv(40, dpi, 96);
    return screen;
}

std::wstring ClassOf(HWND wnd)
{
    wchar_t name[64] = L"";
    ::GetClassNameW(wnd, name, 64);
    return name;
}

std::wstring TextOf(HWND wnd)
{
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(wnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT RectIn(HWND wnd, HWND parent)
{
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// A line of what is wrong with a control, naming it by class and text.
std::string Name(HWND wnd)
{
    return WideToGbk(ClassOf(wnd)) + " \"" + WideToGbk(TextOf(wnd)) + "\"";
}

// The size text takes in the control's font; wrapped to width when given.
SIZE TextExtent(HWND wnd, const std::wstring& text, int wrapWidth = 0, UINT extra = 0)
{
    WindowDC dc(wnd);
    SelectObjectGuard select(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(wnd, WM_GETFONT, 0, 0)));
    RECT rc{0, 0, wrapWidth > 0 ? wrapWidth : 30000, 0};
    ::DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &rc,
                DT_CALCRECT | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | extra);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

int FontHeight(HWND wnd)
{
    WindowDC dc(wnd);
    SelectObjectGuard select(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(wnd, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.Get(), &metrics);
    return metrics.tmHeight;
}

// What is wrong with one control's text, empty when it fits.
std::string TextProblem(HWND wnd)
{
    const std::wstring cls = ClassOf(wnd);
    const std::wstring text = TextOf(wnd);
    RECT rc{};
    ::GetClientRect(wnd, &rc);
    const LONG style = ::GetWindowLongW(wnd, GWL_STYLE);
    std::ostringstream out;
    if (cls == L"Button") {
        const LONG kind = style & BS_TYPEMASK;
        if (kind == BS_GROUPBOX) {
            if (text.empty()) return {};
            const SIZE need = TextExtent(wnd, text);
            if (need.cx + FontHeight(wnd) > rc.right) out << "caption needs " << need.cx << " px, box " << rc.right;
            return out.str();
        }
        // A picture button shows no text: its text is the name screen
        // readers give it.
        if (text.empty() || (style & (BS_ICON | BS_BITMAP))) return {};
        SIZE ideal{};
        if (!::SendMessageW(wnd, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) return {};
        if (ideal.cx > rc.right || ideal.cy > rc.bottom)
            out << "needs " << ideal.cx << "x" << ideal.cy << ", has " << rc.right << "x" << rc.bottom;
        return out.str();
    }
    if (cls == L"Static") {
        const LONG kind = style & SS_TYPEMASK;
        if (text.empty() || (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT && kind != SS_LEFTNOWORDWRAP &&
                             kind != SS_SIMPLE))
            return {};
        // A label that ends in "..." on purpose only needs its line height.
        const bool ellipsis = (style & SS_ELLIPSISMASK) != 0;
        const bool oneLine = ellipsis || kind == SS_LEFTNOWORDWRAP || kind == SS_SIMPLE;
        const SIZE need = oneLine ? TextExtent(wnd, text) : TextExtent(wnd, text, rc.right, DT_EDITCONTROL);
        if ((!ellipsis && need.cx > rc.right) || need.cy > rc.bottom)
            out << "needs " << need.cx << "x" << need.cy << ", has " << rc.right << "x" << rc.bottom;
        return out.str();
    }
    if (cls == L"Edit" && !(style & ES_MULTILINE)) {
        if (FontHeight(wnd) > rc.bottom) out << "line " << FontHeight(wnd) << " px, edit " << rc.bottom;
        return out.str();
    }
    if (cls == L"ComboBox") {
        const int item = static_cast<int>(::SendMessageW(wnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        if (FontHeight(wnd) > item) out << "line " << FontHeight(wnd) << " px, field " << item;
        return out.str();
    }
    if (cls == WC_TABCONTROLW) {
        const int tabs = static_cast<int>(::SendMessageW(wnd, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < tabs; ++i) {
            RECT tab{};
            ::SendMessageW(wnd, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tab));
            if (tab.bottom - tab.top < FontHeight(wnd)) out << "tab " << i << " lower than its text; ";
        }
        return out.str();
    }
    return {};
}

bool Contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// An up-down control sits on the edge of its edit field by design.
bool Buddies(HWND a, HWND b)
{
    auto buddyOf = [](HWND wnd) {
        return ClassOf(wnd) == UPDOWN_CLASSW ? reinterpret_cast<HWND>(::SendMessageW(wnd, UDM_GETBUDDY, 0, 0))
                                             : nullptr;
    };
    return buddyOf(a) == b || buddyOf(b) == a;
}

bool Shown(HWND wnd)
{
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    return (::GetWindowLongW(wnd, GWL_STYLE) & WS_VISIBLE) && rc.right > rc.left && rc.bottom > rc.top;
}

// Every problem of the shown controls below parent, one line each.
void CheckChildren(HWND parent, std::vector<std::string>& problems)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (Shown(child)) children.push_back(child);
    RECT client{};
    ::GetClientRect(parent, &client);
    for (size_t i = 0; i < children.size(); ++i) {
        const HWND child = children[i];
        const RECT rc = RectIn(child, parent);
        if (const std::string problem = TextProblem(child); !problem.empty())
            problems.push_back(Name(child) + ": " + problem);
        if (!Contains(client, rc))
            problems.push_back(Name(child) + " sticks out of " + Name(parent));
        // Siblings may nest (a group box round its buttons, a page over its
        // tab control) but never cut into each other.
        for (size_t j = i + 1; j < children.size(); ++j) {
            const RECT other = RectIn(children[j], parent);
            RECT common{};
            if (::IntersectRect(&common, &rc, &other) && !Contains(rc, other) && !Contains(other, rc) &&
                !Buddies(child, children[j]))
                problems.push_back(Name(child) + " overlaps " + Name(children[j]));
        }
        CheckChildren(child, problems);
    }
}

// The one check every window goes through, for a window laid out at dpi
// (the screen's when 0).
void ExpectLaidOut(HWND wnd, const char* what, int dpi = 0)
{
    ASSERT_TRUE(::IsWindow(wnd)) << what;
    Pump(50);
    if (dpi == 0) dpi = ScreenDpi();
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    const SIZE room = UsualWorkArea(dpi);
    EXPECT_LE(rc.right - rc.left, room.cx) << what << " is wider than a usual screen at " << dpi << " DPI";
    EXPECT_LE(rc.bottom - rc.top, room.cy) << what << " is taller than a usual screen at " << dpi << " DPI";
    std::vector<std::string> problems;
    CheckChildren(wnd, problems);
    std::string all;
    for (const auto& line : problems) all += "\n  " + line;
    EXPECT_TRUE(problems.empty()) << what << " at " << dpi << " DPI:" << all;
}

// "prefix" followed by n, built by appending (GCC 12 warns falsely about a
// literal put before a temporary string).
std::string Numbered(const char* prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

std::string ShotName(const char* what)
{
    return std::string(what) + "-" + std::to_string(ScreenDpi());
}

class Layout : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        Language = &language_;
        auto category = std::make_unique<TWallCategory>();
        category->Id = 1;
        category->Desc = "风景";
        MainSetupFiles->Categorys.Add(std::move(category));
        auto make = [](int id, const char* title) {
            auto s = std::make_unique<TWallSubject>();
            s->Id = id;
            s->Desc = title;
            s->Remark = "粉色与嫩绿交织的春日光斑，一组适合书桌的柔和壁纸";
            s->Date = "2024-03-12";
            s->Category = 1;
            s->Counts = 6;
            // Six sizes: the size group's largest layout.
            s->SizeList = "1024x768,1280x800,1366x768,1440x900,1680x1050,1920x1200";
            s->LocalPath = Numbered("\\", id) + "\\";
            s->FileName = std::to_string(id) + ".jpg";
            s->GoURL = "http://wall.example/album";
            for (int i = 1; i <= 6; ++i) {
                auto image = std::make_unique<TWallImage>();
                image->Subject = s.get();
                image->No = i;
                image->FileName = std::to_string(i) + ".jpg";
                s->Images.Add(std::move(image));
            }
            return s;
        };
        MainSetupFiles->Subjects.Add(make(1001, "春日花园"));
        MainSetupFiles->Subjects.Add(make(1002, "海上日落"));
        auto mine = make(1002, "海上日落");
        mine->Marked = true;
        mine->Size = 5;
        MainSetupFiles->DSubjects.Add(std::move(mine));
    }

    void TearDown() override
    {
        if (FmMain) ::DestroyWindow(FmMain->Handle());
        Pump(10);
        Language = nullptr;
        DialogFixture::TearDown();
    }

    template <class Form> void CheckDialog(const char* what)
    {
        auto form = std::make_unique<Form>();
        ASSERT_TRUE(form->Create(nullptr)) << what;
        ::ShowWindow(form->Handle(), SW_SHOWNA);
        ExpectLaidOut(form->Handle(), what);
        SaveShot(form->Handle(), ShotName(what));
        ::DestroyWindow(form->Handle());
        Pump(10);
    }

    TLanguage language_;
};

TEST_F(Layout, MainWindowBothPagesWithSixSizes)
{
    TFmMain::OpenOrRestore();
    ASSERT_NE(FmMain, nullptr);
    for (int page : {TFmMain::SheetNew, TFmMain::SheetDownload}) {
        FmMain->SetActivePage(page);
        FmMain->SelectItem(FmMain->ActiveList(), 0);
        Pump(100);
        EXPECT_GE(FmMain->RdgSize.Count(), 6) << "the subject's six sizes";
        const char* what = page == TFmMain::SheetNew ? "main-latest" : "main-downloads";
        ExpectLaidOut(FmMain->Handle(), what);
        SaveShot(FmMain->Handle(), ShotName(what));
    }
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// What Windows sends a window dragged onto a monitor of another DPI: the
// new DPI and the rectangle it suggests, the old one scaled.
void MoveToDpi(HWND wnd, int from, int to)
{
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    RECT suggested{rc.left, rc.top, rc.left + ::MulDiv(rc.right - rc.left, to, from),
                   rc.top + ::MulDiv(rc.bottom - rc.top, to, from)};
    ::SendMessageW(wnd, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
}

// Wine never changes a window's DPI, so the message is sent as Windows
// would: afterwards the window is laid out for the new DPI as if made there.
TEST_F(Layout, WindowsMovedToAMonitorOfAnotherDpi)
{
    // From 96 to 144 DPI only: Wine draws the check marks of buttons at the
    // system's DPI whatever the window's, so a window scaled down from a
    // finer system DPI keeps marks too large for it (Windows scales them).
    if (ScreenDpi() != 96) GTEST_SKIP() << "runs in the 96 DPI prefix";
    const int from = 96, to = 144;
    TFmMain::OpenOrRestore();
    ASSERT_NE(FmMain, nullptr);
    FmMain->SetActivePage(TFmMain::SheetNew);
    FmMain->SelectItem(FmMain->ActiveList(), 0);
    Pump(100);
    RECT before{}, beforeClient{};
    ::GetWindowRect(FmMain->Handle(), &before);
    ::GetClientRect(FmMain->Handle(), &beforeClient);
    if (::MulDiv(before.bottom - before.top, to, from) > ::GetSystemMetrics(SM_CYSCREEN))
        GTEST_SKIP() << "the screen is too small for the window at " << to << " DPI";
    MoveToDpi(FmMain->Handle(), from, to);
    RECT after{};
    ::GetClientRect(FmMain->Handle(), &after);
    EXPECT_EQ(after.right, ::MulDiv(beforeClient.right, to, from)) << "the client area scaled";
    EXPECT_EQ(after.bottom, ::MulDiv(beforeClient.bottom, to, from)) << "the client area scaled";
    EXPECT_EQ(FmMain->Dpi(), to);
    const HIMAGELIST states =
        reinterpret_cast<HIMAGELIST>(::SendMessageW(FmMain->ListTitle, LVM_GETIMAGELIST, LVSIL_STATE, 0));
    int width = 0, height = 0;
    ImageList_GetIconSize(states, &width, &height);
    EXPECT_EQ(width, ::MulDiv(24, to, 96)) << "the check boxes drawn anew at the new size";
    EXPECT_EQ(FmMain->RdgSize.Count(), 7) << "the size group still holds the album's sizes";
    ExpectLaidOut(FmMain->Handle(), "main window moved", to);
    SaveShot(FmMain->Handle(), ShotName("main-moved"));

    TFmSetup setup;
    ASSERT_TRUE(setup.Create(nullptr));
    ::ShowWindow(setup.Handle(), SW_SHOWNA);
    setup.SelectEntry(TFmSetup::EntryChange);
    MoveToDpi(setup.Handle(), from, to);
    ExpectLaidOut(setup.Handle(), "settings moved", to);
    ::DestroyWindow(setup.Handle());
    Pump(10);
}

TEST_F(Layout, Dialogs)
{
    {
        // Every entry of the settings: its controls come onto the panel.
        TFmSetup setup;
        ASSERT_TRUE(setup.Create(nullptr));
        ::ShowWindow(setup.Handle(), SW_SHOWNA);
        for (int entry : {TFmSetup::EntryBasic, TFmSetup::EntryChange, TFmSetup::EntryShow}) {
            setup.SelectEntry(entry);
            const std::string what = Numbered("setup-", entry);
            ExpectLaidOut(setup.Handle(), what.c_str());
            SaveShot(setup.Handle(), ShotName(what.c_str()));
        }
        ::DestroyWindow(setup.Handle());
        Pump(10);
    }
    CheckDialog<TFmPaperList>("paper-list");
    CheckDialog<TFmCategorySetup>("category-setup");
    CheckDialog<TFmSelfPath>("self-path");
    {
        // The hidden pictures, with a long path and an album's picture.
        TPictureBans bans(temp_.Path() + "hidden.txt");
        TWallFileInfo picture;
        picture.GroupType = '0';
        picture.GroupId = "D:\\照片";
        picture.FileName = "D:\\照片\\2023 年夏天 海边的日落与渔船\\IMG_20230712_193512_HDR.jpg";
        bans.Add(picture);
        picture.GroupType = '2';
        picture.GroupId = "1002";
        picture.FileName = "C:\\Download\\download\\wallpaper\\1002\\1002_03.jpg";
        bans.Add(picture);
        TFmHiddenPictures hidden;
        ASSERT_TRUE(hidden.Create(nullptr, bans));
        ::ShowWindow(hidden.Handle(), SW_SHOWNA);
        ExpectLaidOut(hidden.Handle(), "hidden-pictures");
        SaveShot(hidden.Handle(), ShotName("hidden-pictures"));
        ::DestroyWindow(hidden.Handle());
        Pump(10);
    }
}

// The bar draws itself, with no controls: its face painted at a DPI, and
// the extent of what was drawn in a box of it (ink: not the key colour).
class PaintedFace {
public:
    PaintedFace(int dpi, bool background) : dpi_(dpi)
    {
        face_.Dpi = dpi;
        face_.Caption = "桌面背景图片库";
        size_ = face_.Size();
        WindowDC screen(nullptr);
        dc_.Reset(::CreateCompatibleDC(screen.Get()));
        bitmap_.Reset(::CreateCompatibleBitmap(screen.Get(), size_.cx, size_.cy));
        ::SelectObject(dc_.Get(), bitmap_.Get());
        (background ? PaintBackgroundFace : PaintBarFace)(dc_.Get(), face_, Key);
    }
    SIZE Size() const { return size_; }
    // Width and height of the ink inside box.
    SIZE Ink(const RECT& box) const
    {
        RECT ink{box.right, box.bottom, box.left, box.top};
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (::GetPixel(dc_.Get(), x, y) != Key) {
                    ink.left = std::min<LONG>(ink.left, x);
                    ink.right = std::max<LONG>(ink.right, x + 1);
                    ink.top = std::min<LONG>(ink.top, y);
                    ink.bottom = std::max<LONG>(ink.bottom, y + 1);
                }
        return SIZE{std::max<LONG>(0, ink.right - ink.left), std::max<LONG>(0, ink.bottom - ink.top)};
    }
    const TBarFace& Face() const { return face_; }
    HBITMAP Bitmap() const { return bitmap_.Get(); }

    static constexpr COLORREF Key = RGB(255, 0, 255);

private:
    int dpi_;
    TBarFace face_;
    SIZE size_{};
    ScopedDC dc_;
    ScopedBitmap bitmap_;
};

} // namespace

namespace {

// The bar at this DPI against the bar at 96: its size, every glyph and the
// caption grow by the DPI's ratio (drawn at the size, not left small), and
// glyphs and caption keep apart inside the bar.
TEST(LayoutBar, GrowsWithTheDpiAndKeepsItsPartsApart)
{
    const int dpi = ScreenDpi();
    const PaintedFace base(96, true), here(dpi, true);
    const double ratio = dpi / 96.0;
    const SIZE room = UsualWorkArea(dpi);
    EXPECT_EQ(here.Size().cx, ::MulDiv(BarWidth, dpi, 96));
    EXPECT_EQ(here.Size().cy, ::MulDiv(BarHeight, dpi, 96));
    EXPECT_LT(here.Size().cx, room.cx / 3) << "a small bar in the corner";

    std::vector<std::pair<std::string, RECT>> parts{{"caption", here.Face().CaptionRect()}};
    for (int id = 0; id < PictureCount; ++id)
        if (here.Face().PictureVisible(id)) parts.emplace_back(Picture(id).Hint, PictureRect(id, dpi));
    const RECT bar{0, 0, here.Size().cx, here.Size().cy};
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& [name, rc] = parts[i];
        EXPECT_TRUE(Contains(bar, rc)) << name;
        for (size_t j = i + 1; j < parts.size(); ++j) {
            RECT common{};
            EXPECT_FALSE(::IntersectRect(&common, &rc, &parts[j].second)) << name << " / " << parts[j].first;
        }
    }
    const std::vector<std::pair<std::string, std::pair<RECT, RECT>>> boxes = [&] {
        std::vector<std::pair<std::string, std::pair<RECT, RECT>>> list{
            {"caption", {base.Face().CaptionRect(), here.Face().CaptionRect()}}};
        for (int id = 0; id < PictureCount; ++id)
            if (here.Face().PictureVisible(id))
                list.push_back({Picture(id).Hint, {PictureRect(id, 96), PictureRect(id, dpi)}});
        return list;
    }();
    for (const auto& [name, box] : boxes) {
        const SIZE small = base.Ink(box.first), big = here.Ink(box.second);
        ASSERT_GT(small.cx, 0) << name;
        EXPECT_NEAR(big.cx, small.cx * ratio, small.cx * ratio * 0.2 + 2) << name << " width at " << dpi << " DPI";
        EXPECT_NEAR(big.cy, small.cy * ratio, small.cy * ratio * 0.2 + 2) << name << " height at " << dpi << " DPI";
    }

    // For looking: the bar as it is drawn.
    wchar_t folder[MAX_PATH] = L"";
    if (::GetEnvironmentVariableW(L"TESSALY_SHOTS", folder, MAX_PATH) && EnsureGdiplus()) {
        const PaintedFace shown(dpi, false);
        CLSID png{};
        if (FindImageEncoder(L"image/png", png)) {
            Gdiplus::Bitmap image(shown.Bitmap(), nullptr);
            const std::wstring path = std::wstring(folder) + L"\\" + GbkToWide(ShotName("bar")) + L".png";
            image.Save(path.c_str(), &png, nullptr);
        }
    }
}

} // namespace
