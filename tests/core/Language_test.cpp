#include "core/Language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Language, ChineseLocalesUseTheChineseColumn)
{
    for (unsigned long lcid : {1028ul, 2052ul, 3076ul, 4100ul}) {
        TLanguage lang(lcid);
        EXPECT_EQ(1, lang.Column) << lcid;
        EXPECT_EQ("Tessaly", lang.Text(0));
        EXPECT_EQ("您确认删除该壁纸吗？", lang.Text(1));
        EXPECT_EQ("您确认删除全部图片吗？", lang.Text(4));
        EXPECT_EQ("", lang.Text(5));
        EXPECT_EQ("不再显示此图片", lang.Text(TextHidePicture));
        EXPECT_EQ("收藏此图片", lang.Text(TextFavouritePicture));
        EXPECT_EQ("打开图片所在文件夹", lang.Text(TextOpenPictureFolder));
        EXPECT_EQ("", lang.Text(TLanguage::Rows)) << "past the table";
    }
    // Every other system gets English: an empty question would count as No
    // without being asked, and "删除" would do nothing.
    for (unsigned long lcid : {1033ul, 1041ul, 5124ul}) {
        TLanguage lang(lcid);
        EXPECT_EQ(0, lang.Column) << lcid;
        EXPECT_EQ("Tessaly", lang.Text(0));
        EXPECT_EQ("Delete this wallpaper album?", lang.Text(1));
        for (int row = 0; row < TLanguage::Rows; ++row) {
            if (row == 5) continue;
            EXPECT_NE("", lang.Text(row)) << lcid << " row " << row;
        }
        EXPECT_EQ("Never show this picture again", lang.Text(TextHidePicture));
        EXPECT_EQ("", lang.Text(TLanguage::Rows)) << "past the table";
    }
    TLanguage lang(2052);
    EXPECT_EQ("", lang.GetText(1, 4)) << "column past the table";
    EXPECT_EQ("", lang.GetText(-1, 1));
}

// The names of the keyboard and screen-reader parts and of the fade option
// exist in both languages: an empty name would leave a reader silent or a
// menu item blank.
TEST(Language, EveryNameInBothLanguages)
{
    const TLanguage chinese(2052), english(1033);
    for (int name = 0; name < static_cast<int>(TLanguage::TName::Count); ++name) {
        const auto which = static_cast<TLanguage::TName>(name);
        EXPECT_NE("", chinese.Name(which)) << name;
        EXPECT_NE("", english.Name(which)) << name;
        EXPECT_NE(chinese.Name(which), english.Name(which)) << name;
    }
    EXPECT_EQ("显示导航条", chinese.Name(TLanguage::TName::ShowBar));
    EXPECT_EQ("更换壁纸时淡入淡出", chinese.Name(TLanguage::TName::FadeOption));
    EXPECT_EQ("", english.Name(static_cast<TLanguage::TName>(99))) << "past the table";
}

// Runs under the locale the test run gives Wine: Chinese in the normal
// run, another one where the run sets TESSALY_EXPECT_COLUMN=0.
TEST(Language, DefaultLocaleOfThisSystem)
{
    const char* expected = std::getenv("TESSALY_EXPECT_COLUMN");
    TLanguage lang;
    EXPECT_EQ(expected ? std::atoi(expected) : 1, lang.Column);
    EXPECT_EQ("Tessaly", lang.Text(0));
    EXPECT_EQ(lang.Column == 1 ? std::string("您确认删除该壁纸吗？") : std::string("Delete this wallpaper album?"),
              lang.Text(1));
}
