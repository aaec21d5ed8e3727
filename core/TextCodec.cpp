/*
 * Converts between GBK bytes (code page 936) and UTF-16 through the Win32 conversion calls, and
 * walks GBK text one character at a time instead of one byte at a time. Each converter first asks
 * the API for the output length, then converts into a buffer of that size. The strict variant adds
 * a round trip through WideToGbk. Both separator helpers go through ForEachCharacter, so a trail
 * byte equal to '\\' or '/' is never read as a separator.
 */
#include "core/TextCodec.h"

#include <windows.h>

std::wstring GbkToWide(std::string_view text)
{
    if (text.empty()) return {};
    // With a null buffer the call only returns the length it needs. A result of 0 means the bytes
    // could not be converted, and the empty text is returned.
    const int n = ::MultiByteToWideChar(GbkCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(GbkCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string WideToGbk(std::wstring_view text)
{
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(GbkCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(GbkCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::wstring> StrictGbkToWide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(GbkCodePage, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(GbkCodePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), n);
    if (WideToGbk(wide) != text) return std::nullopt;
    return wide;
}

namespace {

// GBK's lead bytes; the byte after one belongs to the same character.
bool IsGbkLeadByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

bool IsSeparatorByte(char c) { return c == '\\' || c == '/'; }

// Calls f with the place of each character's first byte, in order.
template <typename F>
void ForEachCharacter(std::string_view text, F f)
{
    // A lead byte steps over the byte after it. A lead byte in the last position has no follower
    // and counts alone. For the bytes 0x81 0x5C 0x5C, f gets 0 and 2, so only the third byte can
    // be a separator.
    for (size_t i = 0; i < text.size(); i += IsGbkLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1) f(i);
}

} // namespace

size_t GbkLastSeparator(std::string_view path)
{
    size_t last = std::string_view::npos;
    ForEachCharacter(path, [&](size_t i) {
        if (IsSeparatorByte(path[i])) last = i;
    });
    return last;
}

bool GbkEndsWithSeparator(std::string_view path)
{
    bool separator = false;
    // Each character overwrites the flag, so only the last character decides. An empty path gives
    // false.
    ForEachCharacter(path, [&](size_t i) { separator = IsSeparatorByte(path[i]); });
    return separator;
}

void AppendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Example: 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}
