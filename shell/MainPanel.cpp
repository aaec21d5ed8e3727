// The main window's right panel: the chosen subject's preview, title,
// description, picture count and link, the size radio group, and
// full-screen play.
#include "shell/main.h"

#include "catalog/CatalogPaths.h"
#include "core/Language.h"
#include "core/MeetingPlace.h"
#include "shell/DialogLauncher.h"

namespace {

// The first radio item of every subject; RdgSizeClick treats an index of 0 or below as this choice
// and clears the subject's size and marks.
constexpr const char* NoDownload = "不下载";

} // namespace

// Splits a comma-separated size list into items. Empty items between commas are kept, but a
// trailing empty one is dropped. For example, "a,,b," gives "a", "", "b", ",a" gives "", "a", and
// an empty string gives no items.
std::vector<std::string> SizeListItems(const std::string& sizeList)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = sizeList.find(',', start);
        if (comma == std::string::npos) {
            if (start < sizeList.size()) items.push_back(sizeList.substr(start));
            return items;
        }
        items.push_back(sizeList.substr(start, comma - start));
        start = comma + 1;
    }
}

// Rebuilds the right panel for a list row. While the radio group is refilled it is hidden, its
// redraw is off and OnClick is null. The handler is restored only after the index is chosen, so
// the choice made here is not handled as a click that would change the subject.
void TFmMain::ShowSubject(HWND list, int item)
{
    ::ShowWindow(RdgSize.Handle(), SW_HIDE);
    ::SendMessageW(RdgSize.Handle(), WM_SETREDRAW, FALSE, 0);
    RdgSize.OnClick = nullptr;
    RdgSize.Clear();
    RdgSize.Add(NoDownload);
    RdgSize.SetItemIndex(0);

    if (const TWallSubject* subject = ItemSubject(list, item)) {
        ::EnableWindow(PutURL.Handle(), TRUE);
        ::EnableWindow(BtnPreview, TRUE);
        ui::SetText(PutCounts, "图片总数：" + std::to_string(subject->Counts) + "张");
        PutURL.URL = subject->GoURL;
        // The preview is looked for in the new-updates folder or the download folder, depending on
        // which page is in front.
        const std::string preview =
            SubjectFile(ViewDownloadDir(), *subject, ActivePage() == SheetNew ? NewFolder : DownloadFolder);
        // Loading is tried only for a downloaded subject, and a failed load also leaves the
        // preview empty.
        if (!subject->Downloaded || !ImgTitle.LoadFile(preview)) ImgTitle.Clear();
        ui::SetText(PutTitleCaption, subject->Desc);
        const TLanguage language;
        ImgTitle.Name = language.Name(TLanguage::TName::Preview) + language.Name(TLanguage::TName::Separator) +
                        subject->Desc;
        ui::SetText(PutTitleRemark, subject->Remark);
        // The subject's sizes come after "不下载", so they start at radio index 1.
        for (const std::string& size : SizeListItems(subject->SizeList)) RdgSize.Add(size);
        ::SendMessageW(RdgSize.Handle(), WM_SETREDRAW, TRUE, 0);
        // A subject without a size keeps "不下载".
        const std::string chosen = SizeText(subject->Size);
        // The search starts at 1 to skip "不下载". An empty SizeText skips the loop, and with
        // duplicates the first match wins.
        for (int i = 1; !chosen.empty() && i < RdgSize.Count(); ++i) {
            if (RdgSize.Item(i) == chosen) {
                RdgSize.SetItemIndex(i);
                break;
            }
        }
    } else {
        ::SendMessageW(RdgSize.Handle(), WM_SETREDRAW, TRUE, 0);
        ImgTitle.Clear();
        ImgTitle.Name = TLanguage().Name(TLanguage::TName::Preview);
        ui::SetText(PutTitleCaption, "");
        ui::SetText(PutTitleRemark, "");
        ::EnableWindow(PutURL.Handle(), FALSE);
        ui::SetText(PutCounts, "图片总数：");
        ::EnableWindow(BtnPreview, FALSE);
    }

    // Layout follows the refill because the columns depend on Count(), which includes "不下载".
    LayoutRdgSize();
    RdgSize.OnClick = [this] { RdgSizeClick(); };
    ::ShowWindow(RdgSize.Handle(), SW_SHOW);
    ::InvalidateRect(RdgSize.Handle(), nullptr, TRUE);
}

// Chooses columns and height from the item count, "不下载" included. At 96 DPI, 2 items give one
// column 65 high, 5 items give two columns 89 high, and 7 or more give three columns 104 high.
void TFmMain::LayoutRdgSize()
{
    const int n = RdgSize.Count();
    if (n < 3) RdgSize.SetLayout(1, S(65));
    else if (n == 3) RdgSize.SetLayout(1, S(89));
    else if (n == 4) RdgSize.SetLayout(2, S(65));
    else if (n <= 6) RdgSize.SetLayout(2, S(89));
    else RdgSize.SetLayout(3, S(104));
}

// Applies the radio choice to the selected subject. A size marks it and rechecks its images. Index
// 0, or -1 for none, unmarks it, takes it off the wall list, clears every image's downloaded flag
// and deletes its paper entry. Either way the row is updated and the choice is posted.
void TFmMain::RdgSizeClick()
{
    HWND list = nullptr;
    int item = -1;
    TWallSubject* subject = SelectedSubject(&list, &item);
    if (!subject) return;
    const int index = RdgSize.ItemIndex();
    if (index > 0) {
        // A text outside the size table leaves the subject marked without
        // a size, as chosen.
        subject->Size = SizeIndex(RdgSize.Item(index));
        subject->Marked = true;
        RecheckImages(*subject);
    } else {
        subject->Size = -1;
        subject->Marked = false;
        subject->InWallList = false;
        for (const auto& image : subject->Images) image->Downloaded = false;
        if (MainSetupFiles) {
            // Paper entries are found by the page's list kind and the subject's id as decimal
            // text.
            if (TWallPaper* paper = MainSetupFiles->Papers.Find(ListKind(), std::to_string(subject->Id)))
                MainSetupFiles->Papers.Delete(paper);
        }
    }
    UpdateItem(list, item, true, true);
    PostSizeMessage(*subject);
}

// Gathers, in the subject's image order, only images flagged downloaded whose file exists in the
// folder of the page in front. The result is empty when nothing is selected.
std::vector<std::string> TFmMain::SlideshowPictures() const
{
    std::vector<std::string> pictures;
    const TWallSubject* subject = SelectedSubject();
    if (!subject) return pictures;
    const bool latest = ActivePage() == SheetNew;
    for (const auto& image : subject->Images) {
        if (!image->Downloaded) continue;
        const std::string path = ImageFile(ViewDownloadDir(), *image, latest ? NewFolder : DownloadFolder);
        if (PathIsFile(path)) pictures.push_back(path);
    }
    return pictures;
}

void TFmMain::BtnPreviewClick()
{
    if (!SelectedSubject()) return;
    const std::vector<std::string> pictures = SlideshowPictures();
    // A subject flagged downloaded whose files are all gone opens no slideshow.
    if (!pictures.empty()) ShowSlideshow(hwnd_, pictures);
}
