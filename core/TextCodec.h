// Conversions between the program's GBK byte strings and the UTF-16 the
// Win32 W functions take. Always code page 936, never the system's ANSI
// page, so the program behaves the same on any system locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

constexpr unsigned GbkCodePage = 936;

std::wstring GbkToWide(std::string_view text);
std::string WideToGbk(std::wstring_view text);

// GBK to UTF-16 only when the bytes are valid GBK and come back unchanged,
// so a name from outside cannot smuggle a separator or a dot in through a
// lossy mapping; nothing otherwise.
std::optional<std::wstring> StrictGbkToWide(const std::string& text);

// The place of the last path separator ('\\' or '/') of a GBK path; npos
// when there is none. The second byte of a GBK character may be 0x5C, the
// backslash (乗, 俓, 淺 and 115 more): only a byte that starts a character
// can be a separator, so a GBK path is never cut with a plain byte search.
size_t GbkLastSeparator(std::string_view path);
// True when the last character of the GBK path is a separator.
bool GbkEndsWithSeparator(std::string_view path);

// Appends one Unicode code point (at most 0x10FFFF) as UTF-8.
void AppendUtf8(std::string& out, unsigned long code);
