// The few texts picked by the system's language: a fixed table of message
// rows by language columns. One object per process, made by the entry.
#pragma once

#include <string>

class TLanguage {
public:
    static constexpr int Rows = 6;
    static constexpr int Columns = 4;

    TLanguage();                                   // column from the system's default locale
    explicit TLanguage(unsigned long localeId);    // column from the given locale

    // The cell's text; empty when the row or column is out of the table.
    std::string GetText(int row, int column) const;
    // GetText of the row in this machine's column.
    std::string Text(int row) const { return GetText(row, Column); }

    unsigned char Column = 0;
};
