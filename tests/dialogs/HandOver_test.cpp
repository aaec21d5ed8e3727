// Deliveries of the worker while a window or dialog is open: each open
// window (presets, wallpaper list, settings, slideshow, the delete question,
// the main window on each page) meets each delivery that can arrive
// meanwhile (a catalog change that adds and removes subjects and
// categories, a guide file, the first settings load, a subject downloaded),
// then the user's OK, Yes or click is given. The delivery runs the real
// hand-over (DeliverMessages of a worker object) and the real go-between,
// from inside the window's own message loop. Afterwards the windows' model
// must be the delivered one with exactly the user's edit on the right
// records, found by Id.
#include "core/Language.h"
#include "dialogs/CategorySetup.h"
#include "dialogs/PaperList.h"
#include "dialogs/Setup.h"
#include "dialogs/ShowImages.h"
#include "shell/Application.h"
#include "shell/DoBetween.h"
#include "shell/main.h"
#include "tests/dialogs/DialogTest.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace dialogtest;

namespace {

// Each Open meets each Delivery, so the suite runs 7 x 4 = 28 cases.
enum class Open { Presets, PaperList, Settings, Slideshow, DeleteQuestion, MainLatest, MainDownloads };
enum class Delivery { CatalogChange, GuideFile, FirstLoad, SubjectDownloaded };

// Gives the test-name part for each value; "?" only for a value outside the enum.
const char* OpenName(Open open)
{
    switch (open) {
    case Open::Presets: return "Presets";
    case Open::PaperList: return "PaperList";
    case Open::Settings: return "Settings";
    case Open::Slideshow: return "Slideshow";
    case Open::DeleteQuestion: return "DeleteQuestion";
    case Open::MainLatest: return "MainLatest";
    case Open::MainDownloads: return "MainDownloads";
    }
    return "?";
}

const char* DeliveryName(Delivery delivery)
{
    switch (delivery) {
    case Delivery::CatalogChange: return "CatalogChange";
    case Delivery::GuideFile: return "GuideFile";
    case Delivery::FirstLoad: return "FirstLoad";
    case Delivery::SubjectDownloaded: return "SubjectDownloaded";
    }
    return "?";
}

void AddCategory(TMainSetupFiles& m, int id, const std::string& desc, bool autoDownload)
{
    auto category = std::make_unique<TWallCategory>();
    category->Id = id;
    category->Desc = desc;
    category->AutoDownload = autoDownload;
    m.Categorys.Add(std::move(category));
}

// Builds a subject with one image whose file is not created. Marked follows inWallList, and
// LocalPath is the Id between backslashes.
std::unique_ptr<TWallSubject> MakeSubject(int id, const std::string& desc, int category, bool inWallList)
{
    auto subject = std::make_unique<TWallSubject>();
    subject->Id = id;
    subject->Desc = desc;
    subject->Category = category;
    subject->LocalPath = "\\" + std::to_string(id) + "\\";
    subject->SizeList = "1024x768";
    subject->Size = SizeIndex("1024x768");
    subject->Counts = 1;
    subject->Marked = inWallList;
    subject->InWallList = inWallList;
    auto image = std::make_unique<TWallImage>();
    image->Subject = subject.get();
    image->No = 1;
    image->FileName = "p" + std::to_string(id) + ".jpg";
    subject->Images.Add(std::move(image));
    return subject;
}

// hasSub defaults to '\0'; only the folder entry in SetUp passes 'N'.
void AddPaper(TMainSetupFiles& m, char type, const std::string& id, const std::string& name, char hasSub = '\0')
{
    auto paper = std::make_unique<TWallPaper>();
    paper->Type = type;
    paper->Id = id;
    paper->Name = name;
    paper->HasSub = hasSub;
    m.Papers.Add(std::move(paper));
}

// Minute, second, option, wallpaper types, music and style are fixed, so two calls differ only in
// change, hour, interval and folder; MusicFile is not touched.
void SetParas(TWallParas& p, bool change, int hour, int interval, const std::string& folder)
{
    p.Change = change;
    p.Hour = hour;
    p.Minute = 0;
    p.Second = 15;
    p.Option = "0";
    p.WallTypes = "1";
    p.DownloadPath = folder;
    p.PlayMusic = false;
    p.MusicType = '1';
    p.SpecialStyle = true;
    p.PlayRecycle = true;
    p.Interval = interval;
}

// Everything of the model a window could change, one line a record.
std::vector<std::string> Dump(const TMainSetupFiles& m)
{
    std::vector<std::string> lines;
    for (const auto& c : m.Categorys)
        lines.push_back("C " + std::to_string(c->Id) + " " + c->Desc + " " + (c->AutoDownload ? "auto" : "-"));
    // Catalog and downloaded subjects share one line format, told apart by a leading S or D.
    for (const auto* list : {&m.Subjects, &m.DSubjects}) {
        for (const auto& s : *list) {
            std::string line = (list == &m.Subjects ? "S " : "D ") + std::to_string(s->Id) + " " + s->Desc;
            line += s->Marked ? " marked" : " -";
            line += s->InWallList ? " listed" : " -";
            line += s->Downloaded ? " here" : " -";
            line += " size " + std::to_string(s->Size);
            lines.push_back(line);
        }
    }
    // Papers are keyed type:Id, in list order, so a changed order also shows in the comparison.
    for (const auto& p : m.Papers) lines.push_back(std::string("P ") + p->Type + ":" + p->Id + " " + p->Name);
    const TWallParas& p = m.Paras;
    lines.push_back("Paras " + std::to_string(p.Change) + " " + std::to_string(p.Hour) + ":" +
                    std::to_string(p.Minute) + ":" + std::to_string(p.Second) + " " + p.DownloadPath + " " +
                    std::to_string(p.PlayMusic) + p.MusicType + " " + p.MusicFile + " " +
                    std::to_string(p.SpecialStyle) + std::to_string(p.PlayRecycle) + " " + std::to_string(p.Interval));
    lines.push_back("Ads " + std::to_string(m.Ads.Interval) + " Store " + m.DownloadDir);
    return lines;
}

// The same change ToggleWallList makes, for the expected model.
void ToggleListed(TMainSetupFiles& m, char kind, int id)
{
    // Any kind other than '1' looks in DSubjects.
    TWallSubject* s = (kind == '1' ? m.Subjects : m.DSubjects).FindById(id);
    if (!s) return;
    if (s->InWallList) {
        s->InWallList = false;
        // Unlisting also drops the paper entry; listing marks the subject and appends a new entry
        // at the end.
        if (TWallPaper* p = m.Papers.Find(kind, std::to_string(id))) m.Papers.Delete(p);
    } else {
        s->Marked = true;
        s->InWallList = true;
        AddPaper(m, kind, std::to_string(id), s->Desc);
    }
}

// The parameter pairs the open window with the delivery made while it is up.
class HandOver : public DialogFixture, public ::testing::WithParamInterface<std::tuple<Open, Delivery>> {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        ASSERT_EQ(FmMain, nullptr);
        Language = &language_;
        // current_ lets the static timer callback reach this fixture.
        current_ = this;
        store_ = DownloadDir;
        // What the windows were handed at the last delivery.
        TMainSetupFiles& v = *MainSetupFiles;
        // Three categories, catalog subjects 11 (listed), 12 and 13, downloaded subjects 21 and 22
        // (both listed), a paper for each listed subject and a folder entry of type '0'.
        AddCategory(v, 1, "风景", false);
        AddCategory(v, 2, "动物", false);
        AddCategory(v, 3, "汽车", false);
        v.Subjects.Add(MakeSubject(11, "山水", 1, true));
        v.Subjects.Add(MakeSubject(12, "熊猫", 2, false));
        v.Subjects.Add(MakeSubject(13, "跑车", 3, false));
        v.DSubjects.Add(MakeSubject(21, "海边", 1, true));
        v.DSubjects.Add(MakeSubject(22, "雪山", 1, true));
        AddPaper(v, '1', "11", "山水");
        AddPaper(v, '2', "21", "海边");
        AddPaper(v, '2', "22", "雪山");
        AddPaper(v, '0', temp_.Path() + "photos", "照片", 'N');
        SetParas(v.Paras, false, 0, 3, store_);
        v.Ads.Interval = 15;
        v.DownloadDir = store_;

        worker_ = std::make_unique<TDownHttpThread>(manager_, 20, 600000);
        TDoBetween* between = &between_;
        // Each worker event calls the go-between directly, so DeliverMessages reaches the windows
        // through it.
        worker_->Events.OnSetupLoaded = [between] { between->SetupLoaded(); };
        worker_->Events.OnSubjectDownloaded = [between](char list, int id) { between->SubjectDownloaded(list, id); };
        worker_->Events.OnCatalogChanged = [between] { between->CatalogChanged(); };
        worker_->Events.OnDownloadsChanged = [between] { between->DownloadsChanged(); };
    }

    void TearDown() override
    {
        // Teardown runs in reverse: the worker goes first, then the main window, then the globals.
        worker_.reset();
        if (FmMain) ::DestroyWindow(FmMain->Handle());
        Pump(10);
        current_ = nullptr;
        Language = nullptr;
        DialogFixture::TearDown();
    }

    // The worker's model and notice for the delivery, then the hand-over as
    // the worker's synchronised call runs it.
    void Deliver()
    {
        // m is the worker's model and v the windows'; the hand-over carries m over into v.
        TMainSetupFiles& m = manager_.Model;
        const TMainSetupFiles& v = *MainSetupFiles;
        switch (std::get<1>(GetParam())) {
        case Delivery::CatalogChange:
            // 汽车 and its subject leave; 花卉 and a subject of it arrive.
            m.Assign(v);
            m.Categorys.Clear();
            // 花卉 takes row 0, so 动物 moves from row 1 to row 2 and 汽车 (Id 3) is gone.
            AddCategory(m, 4, "花卉", false);
            AddCategory(m, 1, "风景", false);
            AddCategory(m, 2, "动物", false);
            m.Subjects.Clear();
            m.Subjects.Add(MakeSubject(14, "牡丹", 4, false));
            m.Subjects.Add(MakeSubject(11, "山水", 1, true));
            m.Subjects.Add(MakeSubject(12, "熊猫", 2, false));
            // The notice names the kind of change DeliverMessages hands over.
            worker_->PendingNotice = "NewToMainSetupFiles";
            break;
        case Delivery::GuideFile: {
            // A guide file's subject comes first in the downloaded list.
            m.Assign(v);
            TWallSubjects fresh;
            fresh.Add(MakeSubject(23, "红叶", 1, false));
            // Copies of the old downloaded subjects follow the guide subject, so every old row
            // shifts down by one.
            for (const auto& s : m.DSubjects) fresh.Add(std::make_unique<TWallSubject>(*s));
            m.DSubjects.Swap(fresh);
            worker_->PendingNotice = "DSubjectRefresh";
            break;
        }
        case Delivery::FirstLoad:
            // The stored state: new records throughout, other settings.
            AddCategory(m, 1, "风景", true);
            AddCategory(m, 2, "动物", false);
            m.Subjects.Add(MakeSubject(11, "山水", 1, true));
            m.Subjects.Add(MakeSubject(12, "熊猫", 2, false));
            m.DSubjects.Add(MakeSubject(22, "雪山", 1, true));
            m.DSubjects.Add(MakeSubject(21, "海边", 1, false));
            AddPaper(m, '1', "11", "山水");
            AddPaper(m, '2', "22", "雪山");
            SetParas(m.Paras, true, 1, 7, store_);
            m.Ads.Interval = 20;
            m.DownloadDir = store_;
            worker_->PendingNotice = "InitMainSetupFiles";
            break;
        case Delivery::SubjectDownloaded:
            // No model is prepared here; the notice carries the subject Id 12 after the colon.
            worker_->PendingNotice = "SubjectDownloaded:12";
            break;
        }
        // Runs the hand-over synchronously, inside whichever message loop called Deliver.
        worker_->DeliverMessages();
        delivered_ = true;
        // The snapshot is taken right after the hand-over, so each case adds only the user's edit
        // to expected_.
        expected_.Assign(*MainSetupFiles);
    }

    template <typename Form>
    static Form* FormOf(const wchar_t* className)
    {
        // Reads the form object from GWLP_USERDATA of the first window of the class; null when
        // none is open.
        const HWND wnd = ::FindWindowW(className, nullptr);
        return wnd ? static_cast<Form*>(reinterpret_cast<TWindow*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA)))
                   : nullptr;
    }

    // Inside the dialog's modal loop: the user's edit, the delivery, OK.
    static void CALLBACK InsideDialog(HWND, UINT, UINT_PTR timer, DWORD)
    {
        ::KillTimer(nullptr, timer);
        // The timer is killed first so the step runs once. A thread timer with no window is
        // dispatched by whichever loop is pumping, here the dialog's modal loop.
        if (current_) current_->step_();
    }

    void RunModalWith(const std::function<void()>& run, const std::function<void()>& step)
    {
        // The timer is set before run() blocks. About 30 ms later the modal loop dispatches it,
        // and step_ acts inside the dialog.
        step_ = step;
        ::SetTimer(nullptr, 0, 30, InsideDialog);
        run();
    }

    TLanguage language_{2052};
    TDownLoadFiles manager_;
    std::unique_ptr<TDownHttpThread> worker_;
    TDoBetween between_;
    std::string store_;
    bool delivered_ = false;
    TMainSetupFiles expected_;   // the windows' model right after the delivery
    std::function<void()> step_;
    static HandOver* current_;
};

HandOver* HandOver::current_ = nullptr;

TEST_P(HandOver, TheUsersEditLandsOnTheDeliveredModelByIdAndNothingElseChanges)
{
    const Open open = std::get<0>(GetParam());
    // Proves the step really ran before the dialog closed.
    bool acted = false;
    switch (open) {
    case Open::Presets:
        RunModalWith([] { RunCategorySetup(nullptr); },
                     [&] {
                         auto* form = FormOf<TFmCategorySetup>(L"TFmCategorySetup");
                         ASSERT_NE(form, nullptr);
                         // 动物 ticked; a catalog change moves it to another row.
                         form->SetItemChecked(1, true);
                         Deliver();
                         // The items show the delivered categories.
                         ASSERT_EQ(form->ItemCount(), MainSetupFiles->Categorys.Count());
                         for (int i = 0; i < form->ItemCount(); ++i)
                             EXPECT_EQ(form->ItemCategory(i), MainSetupFiles->Categorys.Get(i)) << i;
                         Click(form->BtnOk);
                         acted = true;
                     });
        // The tick must land on Id 2 wherever that category now sits; FindById returns null when a
        // delivery lacks it.
        if (TWallCategory* c = expected_.Categorys.FindById(2)) c->AutoDownload = true;
        break;
    case Open::PaperList:
        RunModalWith([] { RunPaperList(nullptr); },
                     [&] {
                         auto* form = FormOf<TFmPaperList>(L"TFmPaperList");
                         ASSERT_NE(form, nullptr);
                         form->SelectRow(1);   // 海边
                         Click(form->BtnRemove);
                         Deliver();
                         Click(form->BtnOk);
                         acted = true;
                     });
        // Paper 21 is gone from the expected model. Each subject's listed flag is then recomputed
        // from the papers, '1' for the catalog and '2' for downloads, because removing an entry
        // unlists its subject.
        if (TWallPaper* p = expected_.Papers.Find('2', "21")) expected_.Papers.Delete(p);
        for (const auto& s : expected_.Subjects)
            s->InWallList = expected_.Papers.Find('1', std::to_string(s->Id)) != nullptr;
        for (const auto& s : expected_.DSubjects)
            s->InWallList = expected_.Papers.Find('2', std::to_string(s->Id)) != nullptr;
        break;
    case Open::Settings:
        RunModalWith([] { RunSetupDialog(nullptr); },
                     [&] {
                         auto* form = FormOf<TFmSetup>(L"TFmSetup");
                         ASSERT_NE(form, nullptr);
                         form->EdtInterval.SetValue(9);
                         Deliver();
                         Click(form->BtnOk);
                         acted = true;
                     });
        // Only the interval typed before the delivery may change.
        expected_.Paras.Interval = 9;
        break;
    case Open::Slideshow: {
        const std::string picture = temp_.Path() + "show.bmp";
        ASSERT_TRUE(WritePicture(picture, 320, 240));
        // The slideshow edits nothing, so expected_ stays the delivered model as it is.
        RunModalWith([picture] { RunSlideshow(nullptr, {picture}); },
                     [&] {
                         Deliver();
                         const HWND show = ::FindWindowW(L"TFmShowImage", nullptr);
                         ASSERT_NE(show, nullptr);
                         ::PostMessageW(show, WM_KEYDOWN, VK_ESCAPE, 0);
                         acted = true;
                     });
        break;
    }
    case Open::DeleteQuestion: {
        TFmMain::OpenOrRestore();
        ASSERT_NE(FmMain, nullptr);
        // Subject 22 is selected on the downloads page before the question is asked.
        FmMain->SetActivePage(TFmMain::SheetDownload);
        const int row = TFmMain::FindItem(FmMain->ListDownloadSubject, 22);
        ASSERT_GE(row, 0);
        FmMain->SelectItem(FmMain->ListDownloadSubject, row);
        // The question box's own message loop runs the delivery.
        FmMain->AskQuestion = [&](const std::string&) {
            Deliver();
            // IDYES makes the deletion go ahead after the delivery, now on the delivered model.
            return IDYES;
        };
        FmMain->MenuDeleteClick();
        acted = true;
        // The expected model loses downloaded subject 22 and its type '2' paper, wherever the
        // delivery placed them.
        if (expected_.Papers.Find('2', "22")) expected_.Papers.Delete(expected_.Papers.Find('2', "22"));
        if (TWallSubject* s = expected_.DSubjects.FindById(22)) expected_.DSubjects.Delete(s);
        EXPECT_EQ(TFmMain::FindItem(FmMain->ListDownloadSubject, 22), -1);
        // Subject 21 must still be shown after the deletion.
        EXPECT_GE(TFmMain::FindItem(FmMain->ListDownloadSubject, 21), 0);
        break;
    }
    case Open::MainLatest:
    case Open::MainDownloads: {
        const bool latest = open == Open::MainLatest;
        // Subject 12 on the latest page and subject 21 on the downloads page.
        const int id = latest ? 12 : 21;
        TFmMain::OpenOrRestore();
        ASSERT_NE(FmMain, nullptr);
        FmMain->SetActivePage(latest ? TFmMain::SheetNew : TFmMain::SheetDownload);
        const HWND list = FmMain->ActiveList();
        FmMain->SelectItem(list, TFmMain::FindItem(list, id));
        Deliver();
        // The selection stayed on its subject through the refresh, except
        // that a guide file brings its subject forward on the downloads
        // page; the click acts on what is shown selected then.
        const HWND active = FmMain->ActiveList();
        const TWallSubject* selected = TFmMain::ItemSubject(active, TFmMain::SelectedItem(active));
        ASSERT_NE(selected, nullptr);
        // A guide file brings its subject forward on the downloads page, so for that delivery the
        // Id is not checked and the click acts on whatever is shown selected.
        if (std::get<1>(GetParam()) != Delivery::GuideFile) {
            EXPECT_EQ(active, list);
            EXPECT_EQ(selected->Id, id);
        }
        // The kind comes from the list active after the refresh, so ToggleListed looks in the same
        // collection as the click.
        const char kind = FmMain->ListKind();
        const int target = selected->Id;
        FmMain->MenuToWallPaperClick();
        acted = true;
        ToggleListed(expected_, kind, target);
        break;
    }
    }
    // Proves the delivery ran inside the open window before the model is compared.
    ASSERT_TRUE(delivered_);
    ASSERT_TRUE(acted);
    // Comparing dumps line by line shows exactly which records differ when the test fails.
    EXPECT_EQ(Dump(*MainSetupFiles), Dump(expected_));
}

INSTANTIATE_TEST_SUITE_P(
    OpenWindowsTimesDeliveries, HandOver,
    ::testing::Combine(::testing::Values(Open::Presets, Open::PaperList, Open::Settings, Open::Slideshow,
                                         Open::DeleteQuestion, Open::MainLatest, Open::MainDownloads),
                       ::testing::Values(Delivery::CatalogChange, Delivery::GuideFile, Delivery::FirstLoad,
                                         Delivery::SubjectDownloaded)),
    [](const ::testing::TestParamInfo<std::tuple<Open, Delivery>>& info) {
        // Test names read like Presets_CatalogChange.
        return std::string(OpenName(std::get<0>(info.param))) + "_" + DeliveryName(std::get<1>(info.param));
    });

} // namespace
