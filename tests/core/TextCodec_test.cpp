// Cutting GBK paths: a byte 0x5C is a backslash only where a character
// starts.
#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GbkPaths, TheLastSeparatorIsARealOne)
{
    constexpr size_t None = std::string::npos;
    const struct {
        const char* path;
        size_t last;
        bool endsWithOne;
    } cases[] = {
        {"C:\\a\\b.jpg", 4, false},
        {"C:\\a\\", 4, true},
        {"a/b", 1, false},
        {"\\", 0, true},
        {"", None, false},
        {"b.jpg", None, false},
        // 乗 is 81 5C, 淺 9C 5C, 俓 82 5C: no separators.
        {"D:\\乗", 2, false},
        {"D:\\淺俓.jpg", 2, false},
        {"乗淺", None, false},
        {"D:\\乗\\", 5, true},
        {"图片\\乗\\x.jpg", 7, false},
        // A lead byte cut off at the end stands alone.
        {"a\\\x81", 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkLastSeparator(c.path), c.last) << c.path;
        EXPECT_EQ(GbkEndsWithSeparator(c.path), c.endsWithOne) << c.path;
    }
}

} // namespace
