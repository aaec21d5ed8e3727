#include "core/Language.h"

#include <windows.h>

namespace {

// Only the Chinese column carries texts; the others stay empty, so on other
// systems the tray tip is blank and the delete question is never asked.
const char* const Table[TLanguage::Rows][TLanguage::Columns] = {
    {"", "Tessaly", "", ""},
    {"", "您确认删除该壁纸吗？", "", ""},
    {"", "您确认删除该收藏夹吗？", "", ""},
    {"", "您确认删除该图片吗？", "", ""},
    {"", "您确认删除全部图片吗？", "", ""},
    {"", "", "", ""},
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

} // namespace

TLanguage::TLanguage() : TLanguage(::GetSystemDefaultLCID()) {}

TLanguage::TLanguage(unsigned long localeId) : Column(ColumnOf(localeId)) {}

std::string TLanguage::GetText(int row, int column) const
{
    if (row < 0 || row >= Rows || column < 0 || column >= Columns) return {};
    return Table[row][column];
}
