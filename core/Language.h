// The few texts picked by the system's language: a fixed table of message
// rows by language columns. One object per process, made by the entry.
#pragma once

#include <string>

// The rows of the texts for the current picture's commands and the hidden
// pictures.
enum TLanguageRow : int {
    TextHidePicture = 6,       // "不再显示此图片"
    TextFavouritePicture,      // "收藏此图片"
    TextOpenPictureFolder,     // "打开图片所在文件夹"
    TextHiddenPictures,        // "不再显示的图片"
    TextShowAgain,             // "恢复显示"
    TextClose,                 // "关闭"
};

class TLanguage {
public:
    static constexpr int Rows = 12;
    static constexpr int Columns = 4;

    TLanguage();                                   // column from the system's default locale
    explicit TLanguage(unsigned long localeId);    // column from the given locale

    // The cell's text; empty when the row or column is out of the table.
    std::string GetText(int row, int column) const;
    // GetText of the row in this machine's column.
    std::string Text(int row) const { return GetText(row, Column); }

    unsigned char Column = 0;
};
