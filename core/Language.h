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

    // Names of the keyboard and screen-reader parts and of the fade option,
    // in the same two languages.
    enum class TName {
        ShowBar,         // tray menu: show the bar and give it the keyboard
        FadeOption,      // settings: fade when the wallpaper changes
        BarName,         // the bar as a screen reader names it
        Press,           // a button's default action
        OpenLink,        // a link's default action
        Downloaded,      // a list row's progress: "已下载 12/20"
        NotDownloaded,   // a row not marked for download
        Waiting,         // marked, its pictures not counted yet
        InWallList,      // the row's album is on the wallpaper list
        Preview,         // the album's preview picture
        PlayFullScreen,  // the preview's default action
        Separator,       // between a row's title and its progress
        Count            // the number of names
    };
    std::string Name(TName name) const;
};
