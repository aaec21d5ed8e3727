#include "core/NameCode.h"

namespace {

// Reserved for the empty text. A three-byte text of control characters
// could encode to it too; no file name or setting text looks like that.
constexpr const char* EmptyCode = "F7D531";

int DigitValue(unsigned char c)
{
    return c >= 'A' ? c - 55 : c - 48;
}

} // namespace

std::string ReverseString(const std::string& text)
{
    return std::string(text.rbegin(), text.rend());
}

std::string EncodeName(const std::string& plain)
{
    if (plain.empty()) return EmptyCode;
    static const char hex[] = "0123456789ABCDEF";
    std::string joined;
    joined.reserve(plain.size() * 2);
    for (size_t i = 0; i < plain.size(); ++i) {
        const auto b = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) + i + 1);
        joined += hex[b >> 4];
        joined += hex[b & 0x0F];
    }
    return ReverseString(joined);
}

std::string DecodeName(const std::string& encoded)
{
    if (encoded == EmptyCode) return {};
    const std::string reversed = ReverseString(encoded);
    std::string plain;
    plain.reserve(reversed.size() / 2);
    for (size_t i = 1; i <= reversed.size() / 2; ++i) {
        const int high = DigitValue(static_cast<unsigned char>(reversed[2 * i - 2]));
        const int low = DigitValue(static_cast<unsigned char>(reversed[2 * i - 1]));
        plain += static_cast<char>(static_cast<unsigned char>(16 * high + low - static_cast<int>(i & 0xFF)));
    }
    return plain;
}
