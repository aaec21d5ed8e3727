// The small controls the main window is made of, on top of the standard
// ones: Chinese fonts by preference, link labels, the pages of the page
// control, the size radio group, the preview picture, the state pictures of
// the subject lists and the progress cell.
#pragma once

#include "core/Scoped.h"
#include "ui/Accessible.h"
#include "ui/Kit.h"

#include <commctrl.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// A label that looks and acts like a link: blue, underlined, a hand over
// it, its address opened with the shell on a click. It takes the width of
// its text. Tab stops on it, Enter opens it (its parent hears STN_CLICKED,
// as from a click), and a screen reader knows it as a link.
class TLinkLabel : private ui::TAccessibleSource {
public:
    bool Create(HWND parent, int x, int y, int height, HFONT font, const std::string& text);
    HWND Handle() const { return handle_; }
    // New text; the label takes its width.
    void SetCaption(const std::string& text);
    // Opens URL with the shell's "open" verb; nothing when it is empty.
    void Open() const;

    std::string URL;   // GBK
    int MaxWidth = 0;  // a longer text ends in "..."; 0 for no limit

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);
    void Click() const;
    int PartCount() const override { return 0; }
    ui::TAccessiblePart Part(int part) const override;
    bool DoDefaultAction(int part) override;

    HWND handle_ = nullptr;
    ui::TAccessibleHost access_;
};

// One page of the page control: a plain child window in the tab's display
// area, holding the page's controls. What its controls tell their parent
// goes on to the window that owns the page control. It comes right after
// the tab control in the order Tab follows, and shows through a hole cut
// in the tab control (CutTabsForPages).
class TSheetPanel : public TWindow {
public:
    bool Create(HWND owner, HWND tabs);
    // Puts the page over the tab control's display area, next after it.
    void Place();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void PaintBackground(HDC dc);
    // The page's background in a child's place, drawn into the child's DC.
    void PaintBehind(HWND child, HDC dc);
    HWND owner_ = nullptr;
    HWND tabs_ = nullptr;
};

// The tab control shows the pages under it through a hole over its display
// area: the pages follow it for Tab and still show. Again after any resize.
void CutTabsForPages(HWND tabs);

// A captioned group of radio buttons, one of them chosen, laid out column
// by column like a classic radio group. OnClick runs when the user chooses
// another item.
class TRadioGroup : public TWindow {
public:
    bool Create(HWND parent, const std::string& caption, int x, int y, int width, int height, HFONT font);

    void Clear();
    void Add(const std::string& text);
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Item(int index) const { return items_[static_cast<size_t>(index)]; }
    HWND Button(int index) const { return buttons_[static_cast<size_t>(index)]; }
    // The chosen item, -1 for none. Setting it does not run OnClick.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    // Columns and height; the buttons are arranged again.
    void SetLayout(int columns, int height);
    int Columns() const { return columns_; }
    int Height() const { return height_; }

    std::function<void()> OnClick;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Arrange();
    void ButtonClicked(HWND button);

    HWND group_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<std::string> items_;   // GBK
    std::vector<HWND> buttons_;
    int itemIndex_ = -1;
    int columns_ = 1;
    int width_ = 0;
    int height_ = 0;
};

// A fixed-size picture: a file drawn smoothly into the box, or white (the
// theme's window colour under high contrast). A screen reader knows it as
// a picture by Name, its hint as the description.
class TPictureBox : public TWindow, private ui::TAccessibleSource {
public:
    bool Create(HWND parent, int x, int y, int width, int height, const std::string& hint);
    // Draws the picture file fitted into the box; false (and white) when it
    // cannot be read.
    bool LoadFile(const std::string& path);
    void Clear();
    bool HasPicture() const { return picture_.Valid(); }
    // The colour drawn at a point of the box, for checks.
    COLORREF PixelAt(int x, int y) const;

    std::function<void()> OnClick;
    std::string Name;   // GBK: what a screen reader calls it

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int PartCount() const override { return 0; }
    ui::TAccessiblePart Part(int part) const override;
    bool DoDefaultAction(int part) override;

    int width_ = 0;
    int height_ = 0;
    ScopedBitmap picture_;   // width_ x height_, already fitted
    HWND hint_ = nullptr;
    std::string hintText_;
    ui::TAccessibleHost access_;
};

// The four state pictures of the subject lists, 24 x 18 at 96 DPI and
// drawn at dpi's size: two check boxes
// side by side, download on the left and wallpaper list on the right, in
// the order both / download only / wallpaper list only / neither. Under
// high contrast they are drawn in the theme's colours.
constexpr int StateImageWidth = 24;
constexpr int StateImageHeight = 18;
HIMAGELIST CreateStateImages(int dpi, bool highContrast = false);

// The list's blue for the cell texts.
constexpr COLORREF CellTextColour = RGB(0, 0, 255);
constexpr COLORREF BarColour = RGB(192, 192, 192);

// The colours of the progress cell: the list's own, or under high contrast
// the theme's, with a selected row's selection colours.
struct TCellColours {
    COLORREF Back, Text, Frame, Fill;
};
TCellColours CellColours(bool highContrast, bool selected);

// The second column of a subject row, drawn into dc: "下载" for a subject
// not marked for download; otherwise a silver bar filled to done of total,
// with "done/total" on it while pictures are missing, or a blank cell when
// the total is not known. x0, w1: left edge and width of the column; top:
// the row's top; rowHeight: the row's height; the bar's measures grow with
// dpi.
void DrawProgressCell(HDC dc, int dpi, int x0, int w1, int top, int rowHeight, bool marked, int total, int done,
                      const TCellColours& colours = CellColours(false, false));
