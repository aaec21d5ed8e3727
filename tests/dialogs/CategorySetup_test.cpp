// The category presets dialog driven in this process: one tick per
// category, applied only on OK.
#include "dialogs/CategorySetup.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/support/Accessibility.h"
#include "tests/support/Keys.h"

#include <thread>

using namespace dialogtest;

namespace {

class CategoryPresets : public DialogFixture {
protected:
    void AddCategory(int id, const std::string& desc, bool autoDownload)
    {
        auto category = std::make_unique<TWallCategory>();
        category->Id = id;
        category->Desc = desc;
        category->AutoDownload = autoDownload;
        MainSetupFiles->Categorys.Add(std::move(category));
    }

    void TearDown() override
    {
        form_.reset();
        DialogFixture::TearDown();
    }

    TFmCategorySetup& Open()
    {
        form_ = std::make_unique<TFmCategorySetup>();
        EXPECT_TRUE(form_->Create(nullptr));
        ::ShowWindow(form_->Handle(), SW_SHOWNA);
        return *form_;
    }

    std::vector<bool> Flags() const
    {
        std::vector<bool> flags;
        for (const auto& category : MainSetupFiles->Categorys) flags.push_back(category->AutoDownload);
        return flags;
    }

    std::unique_ptr<TFmCategorySetup> form_;
};

TEST_F(CategoryPresets, WithoutCategoriesOkStillTellsTheWorker)
{
    TFmCategorySetup& f = Open();
    EXPECT_EQ(ui::GetText(f.Handle()), "类别预设");
    EXPECT_EQ(f.ItemCount(), 0);
    Click(f.BtnOk);
    EXPECT_EQ(f.ModalResult, ui::ResultOk);
    EXPECT_EQ(Commands(), std::vector<std::string>{"CategorySetup"});
}

TEST_F(CategoryPresets, ItemsShowTheCategoriesWithTheirTicks)
{
    const char* const names[] = {"风景", "动物", "汽车", "美女", "卡通", "建筑", "花卉", "节日", "体育", "游戏", "明星",
                                 "影视", "科技", "美食", "军事", "艺术", "星空", "海洋", "抽象", "城市", "植物", "其他"};
    int id = 0;
    for (const char* name : names) {
        ++id;
        AddCategory(id, name, id % 3 == 0);
    }
    TFmCategorySetup& f = Open();
    ASSERT_EQ(f.ItemCount(), 22);
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(f.ItemText(i), names[i]);
        EXPECT_EQ(f.ItemChecked(i), MainSetupFiles->Categorys.Get(i)->AutoDownload) << i;
        EXPECT_EQ(f.ItemCategory(i), MainSetupFiles->Categorys.Get(i));
    }
    // Two columns: the items after the first column stand to its right.
    RECT first{}, later{};
    ListView_GetItemRect(f.ListCategorys, 0, &first, LVIR_BOUNDS);
    ListView_GetItemRect(f.ListCategorys, 21, &later, LVIR_BOUNDS);
    EXPECT_GT(later.left, first.left);
    SaveShot(f.Handle(), "categories");
}

TEST_F(CategoryPresets, SelectAllThenCancelChangesNothing)
{
    AddCategory(1, "风景", false);
    AddCategory(2, "动物", true);
    TFmCategorySetup& f = Open();
    Click(f.BtnAll);
    EXPECT_TRUE(f.ItemChecked(0));
    EXPECT_TRUE(f.ItemChecked(1));
    Click(f.BtnCancel);
    EXPECT_EQ(f.ModalResult, ui::ResultCancel);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(CategoryPresets, SelectNoneThenOkClearsEveryFlag)
{
    AddCategory(1, "风景", true);
    AddCategory(2, "动物", true);
    TFmCategorySetup& f = Open();
    Click(f.BtnNone);
    Click(f.BtnOk);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, false}));
}

TEST_F(CategoryPresets, SameNamesAreTwoItemsWithTheirOwnFlags)
{
    AddCategory(1, "风景", false);
    AddCategory(2, "风景", false);
    AddCategory(3, "动物", true);
    TFmCategorySetup& f = Open();
    ASSERT_EQ(f.ItemCount(), 3);
    EXPECT_EQ(f.ItemText(0), f.ItemText(1));
    f.SetItemChecked(1, true);
    f.SetItemChecked(2, false);
    Click(f.BtnOk);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(Commands(), std::vector<std::string>{"CategorySetup"});
}

// A catalog change replaces the categories while the dialog is open: the
// items follow the new list, an unconfirmed tick stays on its category by
// Id, and OK writes into the new records.
TEST_F(CategoryPresets, RefreshKeepsUnconfirmedTicksByIdAndDropsLeftCategories)
{
    AddCategory(1, "风景", false);
    AddCategory(2, "动物", true);
    AddCategory(3, "汽车", false);
    TFmCategorySetup& f = Open();
    f.SetItemChecked(0, true);    // 风景 ticked
    f.SetItemChecked(2, true);    // 汽车 ticked, then it leaves
    // The new list: 动物 first (its preset now off), 风景, a new 花卉.
    MainSetupFiles->Categorys.Clear();
    AddCategory(2, "动物", false);
    AddCategory(1, "风景", false);
    AddCategory(4, "花卉", true);
    f.Refresh();
    ASSERT_EQ(f.ItemCount(), 3);
    EXPECT_EQ(f.ItemText(1), "风景");
    EXPECT_FALSE(f.ItemChecked(0));
    EXPECT_TRUE(f.ItemChecked(1));
    EXPECT_TRUE(f.ItemChecked(2));
    EXPECT_EQ(f.ItemCategory(1), MainSetupFiles->Categorys.Get(1));
    Click(f.BtnOk);
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, true}));
}

TEST_F(CategoryPresets, ModalRunEndsWithEnter)
{
    AddCategory(1, "风景", false);
    std::thread presser([] {
        HWND wnd = nullptr;
        for (int i = 0; i < 500 && !(wnd = ::FindWindowW(L"TFmCategorySetup", nullptr)); ++i) ::Sleep(10);
        if (wnd) ::PostMessageW(wnd, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_TRUE(RunCategorySetup(nullptr));
    presser.join();
    EXPECT_EQ(Commands(), std::vector<std::string>{"CategorySetup"});
}

// The keyboard alone, in the dialog's real modal run: Tab visits every
// control once, Space ticks the category that has the keyboard, the access
// keys press the buttons, Enter takes OK.
TEST_F(CategoryPresets, TheKeyboardAloneTicksTheCategories)
{
    AddCategory(1, "风景", false);
    AddCategory(2, "动物", false);
    AddCategory(3, "汽车", true);
    TFmCategorySetup& f = Open();
    ::ShowWindow(f.Handle(), SW_HIDE);
    std::vector<HWND> forward;
    bool spaceTicks = false, noneByAltN = false;
    keys::DriveModal([&f] { f.ShowModal(nullptr); }, [&](keys::TDriver& k) {
        forward = k.TabCycle(false);
        spaceTicks = k.Press(VK_SPACE, {}, [&f] { return f.ItemChecked(0); });
        noneByAltN = k.Press('N', {VK_MENU}, [&f] { return !f.ItemChecked(0) && !f.ItemChecked(2); });
        k.Press(VK_TAB, {VK_SHIFT}, [&] { return k.Focus() == f.BtnCancel; });
        k.Press(VK_TAB, {VK_SHIFT}, [&] { return k.Focus() == f.BtnOk; });
        k.Press(VK_HOME);
        k.Press(VK_RETURN, {}, [&f] { return f.ModalResult != ui::ResultNone; });
    });
    EXPECT_EQ((std::vector<HWND>{f.ListCategorys, f.BtnAll, f.BtnNone, f.BtnOk, f.BtnCancel}), forward);
    EXPECT_TRUE(spaceTicks) << "Space on the first category";
    EXPECT_TRUE(noneByAltN) << "Alt+N: 全不选";
    EXPECT_EQ(ui::ResultOk, f.ModalResult);
    EXPECT_EQ((std::vector<bool>{false, false, false}), Flags());
    // The buttons are named as they read, the access key's marker dropped.
    EXPECT_EQ("全不选(N)", screenreader::Self(f.BtnNone).Name);
}

} // namespace
