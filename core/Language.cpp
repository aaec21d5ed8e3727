#include "core/Language.h"

#include <windows.h>

namespace {

// The Chinese column, and English for every other system: an empty text
// would leave the tray tip blank and make a delete question count as No
// without being asked. The last two columns are never chosen. Row 5 is not
// used.
const char* const Table[TLanguage::Rows][TLanguage::Columns] = {
    {"Tessaly", "Tessaly", "", ""},
    {"Delete this wallpaper album?", "您确认删除该壁纸吗？", "", ""},
    {"Delete this favourites folder?", "您确认删除该收藏夹吗？", "", ""},
    {"Delete this picture?", "您确认删除该图片吗？", "", ""},
    {"Delete all pictures?", "您确认删除全部图片吗？", "", ""},
    {"", "", "", ""},
    {"Never show this picture again", "不再显示此图片", "", ""},
    {"Add this picture to favourites", "收藏此图片", "", ""},
    {"Open the picture's folder", "打开图片所在文件夹", "", ""},
    {"Hidden pictures", "不再显示的图片", "", ""},
    {"Show again", "恢复显示", "", ""},
    {"Close", "关闭", "", ""},
};

unsigned char ColumnOf(unsigned long localeId)
{
    switch (localeId) {
    case 1028:   // Taiwan
    case 2052:   // People's Republic
    case 3076:   // Hong Kong
    case 4100:   // Singapore
        return 1;
    default:
        return 0;
    }
}

// English first, then Chinese, by TName.
constexpr size_t NameRows = static_cast<size_t>(TLanguage::TName::Count);
const char* const Names[][2] = {
    {"Show the wallpaper bar", "显示导航条"},
    {"Fade when the wallpaper changes", "更换壁纸时淡入淡出"},
    {"Wallpaper bar", "壁纸导航面板"},
    {"Press", "按下"},
    {"Open", "打开"},
    {"downloaded", "已下载"},
    {"not downloaded", "未下载"},
    {"waiting to download", "等待下载"},
    {"on the wallpaper list", "已加入壁纸更换列表"},
    {"Album preview", "专辑预览"},
    {"Play full screen", "全屏播放"},
    {", ", "，"},
};
static_assert(sizeof(Names) / sizeof(Names[0]) == NameRows, "one row of texts per name");

} // namespace

TLanguage::TLanguage() : TLanguage(::GetSystemDefaultLCID()) {}

TLanguage::TLanguage(unsigned long localeId) : Column(ColumnOf(localeId)) {}

std::string TLanguage::GetText(int row, int column) const
{
    if (row < 0 || row >= Rows || column < 0 || column >= Columns) return {};
    return Table[row][column];
}

std::string TLanguage::Name(TName name) const
{
    const auto row = static_cast<size_t>(name);
    if (row >= NameRows) return {};
    return Names[row][Column == 1 ? 1 : 0];
}
