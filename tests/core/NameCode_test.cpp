#include "core/NameCode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(NameCode, KnownEncodings)
{
    struct Case { std::string plain; const char* encoded; };
    const Case cases[] = {
        {"", "F7D531"},
        {"ab", "4626"},                       // 0x61+1, 0x62+2 = "6264", reversed
        {"\xFF", "00"},                       // 0xFF + 1 wraps to 0x00
        {"update.exe", "F618D653B69756762767"},
        {"壁纸.dll", "4737A6331C9DCD2B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(c.encoded, EncodeName(c.plain));
        EXPECT_EQ(c.plain, DecodeName(c.encoded));
    }
}

TEST(NameCode, PositionsPast255Wrap)
{
    // Bytes 256 and 257 of zeros become 00 and 01; reversed they lead.
    const std::string encoded = EncodeName(std::string(257, '\0'));
    ASSERT_EQ(514u, encoded.size());
    EXPECT_EQ("1000", encoded.substr(0, 4));
    EXPECT_EQ(std::string(257, '\0'), DecodeName(encoded));
}

TEST(NameCode, RandomGbkAndLongTextsRoundTrip)
{
    std::mt19937 rng(20240601);
    for (int round = 0; round < 300; ++round) {
        std::string plain;
        const size_t chars = rng() % 400;   // up to about 800 bytes
        for (size_t i = 0; i < chars; ++i) {
            if (rng() % 3 == 0) {
                plain += static_cast<char>(0x20 + rng() % 0x5F);
            } else {
                // Any GBK double-byte code: lead 0x81-0xFE, trail 0x40-0xFE but 0x7F.
                plain += static_cast<char>(0x81 + rng() % 0x7E);
                unsigned trail = 0x40 + rng() % 0xBE;
                if (trail == 0x7F) trail = 0x80;
                plain += static_cast<char>(trail);
            }
        }
        const std::string encoded = EncodeName(plain);
        if (encoded == "F7D531") continue;
        ASSERT_EQ(plain.empty() ? 6u : plain.size() * 2, encoded.size());
        ASSERT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos) << encoded;
        ASSERT_EQ(plain, DecodeName(encoded)) << "round " << round;
    }
}

TEST(NameCode, OddLengthIgnoresTheLeadingCharacter)
{
    // The updater decodes names that still carry their path separator.
    const std::string encoded = EncodeName("update.exe");
    EXPECT_EQ("update.exe", DecodeName("\\" + encoded));
    EXPECT_EQ("update.exe", DecodeName("Z" + encoded));
    EXPECT_EQ("a", DecodeName("X26"));
}

TEST(NameCode, OnlyTheExactReservedTextIsEmpty)
{
    EXPECT_EQ("", DecodeName("F7D531"));
    EXPECT_EQ(3u, DecodeName("f7d531").size());   // lower case is not the reserved text
    // The one non-empty text that collides with it; no name looks like this.
    EXPECT_EQ("F7D531", EncodeName("\x12[|"));
    EXPECT_EQ("\x12[|", DecodeName("0F7D531"));
}

TEST(ReverseString, ReversesBytesNotCharacters)
{
    EXPECT_EQ("", ReverseString(""));
    EXPECT_EQ("cba", ReverseString("abc"));
    EXPECT_EQ(std::string("\xED\xB1"), ReverseString("\xB1\xED"));
}

} // namespace
