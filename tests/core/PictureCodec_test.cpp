/*
 * Checks the picture layer: naming a format from a file extension, reading the EXIF orientation
 * tag from the first bytes of a JPEG, turning pixels by that tag, and decoding, scaling and
 * writing picture files. JpegHead builds its own EXIF heads, so each tag case is exact down to the
 * byte. CornerPicture paints one red quarter and RedCorner reports where it lands, so every turn
 * and decode is judged by where that corner ends up. Files live in a TempDir, and their paths pass
 * through GbkToWide before decoding.
 */
#include "core/PictureCodec.h"

#include "core/TextCodec.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first bytes of a JPEG with an APP1 EXIF segment whose first IFD
// holds the given entries (tag, type, count, value), in either byte order.
struct TEntry {
    unsigned Tag, Type;
    unsigned long Count;
    unsigned Value;
};

// Big-endian 16 bits: JPEG segment lengths are big-endian whatever byte order the TIFF data inside
// uses.
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string JpegHead(const std::vector<TEntry>& entries, bool little)
{
    const auto u16 = [little](unsigned v) {
        return little ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)} : Be16(v);
    };
    const auto u32 = [&](unsigned long v) {
        // A 32-bit value as two 16-bit halves, the low half first for "II" and the high half first
        // for "MM".
        return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    };
    // The TIFF header is the byte-order mark, 42, and the offset 8 of the first IFD, which starts
    // right after this 8-byte header; the entry count follows.
    std::string tiff = (little ? "II" : "MM") + u16(42) + u32(8) + u16(static_cast<unsigned>(entries.size()));
    // Each 12-byte entry puts the value in the first two bytes of its four-byte value field, which
    // is where a single SHORT sits in both byte orders.
    for (const TEntry& e : entries) tiff += u16(e.Tag) + u16(e.Type) + u32(e.Count) + u16(e.Value) + u16(0);
    tiff += u32(0);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    // The APP1 length counts its own two length bytes, hence body.size() + 2; the trailing FF DA
    // starts the scan.
    return std::string("\xFF\xD8", 2) + std::string("\xFF\xE1", 2) + Be16(static_cast<unsigned>(body.size() + 2)) +
           body + std::string("\xFF\xDA", 2);
}

} // namespace

TEST(PictureFormats, ExtensionsNameTheirFormatInAnyCase)
{
    const struct {
        const char* name;
        TPictureFormat format;
    } cases[] = {
        {"C:\\a\\b.jpg", TPictureFormat::Jpeg},   {"b.JPEG", TPictureFormat::Jpeg}, {"b.Jpe", TPictureFormat::Jpeg},
        {"b.jfif", TPictureFormat::Jpeg},         {"b.png", TPictureFormat::Png},   {"b.BMP", TPictureFormat::Bmp},
        {"b.dib", TPictureFormat::Bmp},           {"b.gif", TPictureFormat::Gif},   {"b.tif", TPictureFormat::Tiff},
        {"b.TIFF", TPictureFormat::Tiff},         {"b.webp", TPictureFormat::WebP}, {"b.heic", TPictureFormat::Heic},
        {"b.HEIF", TPictureFormat::Heic},         {"b.avif", TPictureFormat::Avif}, {"b.txt", TPictureFormat::None},
        {"b.jpg.txt", TPictureFormat::None},      {"jpg", TPictureFormat::None},    {"b.", TPictureFormat::None},
        {"风景.PnG", TPictureFormat::Png},        {"b.jpgx", TPictureFormat::None},
    };
    // Only the last extension counts, so "b.jpg.txt" is None. The extension must follow a dot and
    // match whole, so "jpg" and "b.jpgx" are None. Case doesn't matter.
    for (const auto& c : cases) EXPECT_EQ(c.format, PictureFormatOf(c.name)) << c.name;
    for (auto format : {TPictureFormat::Jpeg, TPictureFormat::Png, TPictureFormat::Bmp, TPictureFormat::Gif,
                        TPictureFormat::Tiff})
        EXPECT_TRUE(DesktopTakes(format)) << PictureFormatName(format);
    for (auto format : {TPictureFormat::WebP, TPictureFormat::Heic, TPictureFormat::Avif, TPictureFormat::None})
        EXPECT_FALSE(DesktopTakes(format)) << PictureFormatName(format);
}

TEST(JpegOrientation, ReadsTheTagAndPassesOverWhatIsNotOne)
{
    const std::string plain("\xFF\xD8\xFF\xDB\x00\x04\x00\x00\xFF\xDA", 10);
    const std::string six = JpegHead({{0x0112, 3, 1, 6}}, true);
    const struct {
        const char* what;
        std::string head;
        int orientation;
    } cases[] = {
        {"little-endian, 6", six, 6},
        {"big-endian, 8", JpegHead({{0x0112, 3, 1, 8}}, false), 8},
        {"after other tags", JpegHead({{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}, {0x0112, 3, 1, 3}}, true), 3},
        {"no EXIF", plain, 1},
        {"not a JPEG", "GIF89a......", 1},
        {"empty", "", 1},
        {"value out of range", JpegHead({{0x0112, 3, 1, 9}}, true), 1},
        {"not a SHORT", JpegHead({{0x0112, 4, 1, 6}}, true), 1},
        {"two values", JpegHead({{0x0112, 3, 2, 6}}, true), 1},
        {"cut short", six.substr(0, six.size() - 14), 1},
        {"the entries beyond the segment", JpegHead({{0x0112, 3, 1, 6}}, true).replace(16, 4, "\xF0\xFF\x00\x00", 4), 1},
        {"the picture begins first", std::string("\xFF\xD8\xFF\xDA", 4) + six.substr(2), 1},
    };
    // Every case without a usable tag must give 1. In "cut short", the 40-byte head loses 14
    // bytes, which keeps only the tag and type of the entry. In "the entries beyond the segment",
    // bytes 16 to 19 are the first-IFD offset and become 0xFFF0 in little-endian. In "the picture
    // begins first", FF DA comes before APP1.
    for (const auto& c : cases) EXPECT_EQ(c.orientation, JpegOrientation(c.head)) << c.what;
}

TEST(PictureOrientation, EachOfTheEightTurnsPutsTheCornerWhereItBelongs)
{
    // The stored pixels have their red quarter top left; the tag says how
    // to turn them upright.
    const struct {
        int orientation;
        const char* corner;
        // sidesSwap marks turns 5 to 8, which put width and height across each other; 0 and 9 lie
        // outside the tag's range and leave the 12x8 picture as stored.
        bool sidesSwap;
    } cases[] = {
        {1, "top-left", false},  {2, "top-right", false},   {3, "bottom-right", false}, {4, "bottom-left", false},
        {5, "top-left", true},   {6, "top-right", true},    {7, "bottom-right", true},  {8, "bottom-left", true},
        {0, "top-left", false},  {9, "top-left", false},
    };
    for (const auto& c : cases) {
        TPicturePixels picture = CornerPicture(12, 8);
        ApplyOrientation(picture, c.orientation);
        EXPECT_EQ(c.sidesSwap ? 8u : 12u, picture.Width) << c.orientation;
        EXPECT_EQ(c.sidesSwap ? 12u : 8u, picture.Height) << c.orientation;
        EXPECT_EQ(c.corner, RedCorner(picture)) << c.orientation;
    }
}

TEST(PictureDecoding, EveryCommonFormatDecodesAndAPhoneJpegStandsUpright)
{
    TempDir dir;
    const TPicturePixels picture = CornerPicture(64, 32);
    const struct {
        TPictureFormat format;
        const char* name;
    } formats[] = {{TPictureFormat::Jpeg, "a.jpg"},
                   {TPictureFormat::Png, "a.png"},
                   {TPictureFormat::Bmp, "a.bmp"},
                   {TPictureFormat::Gif, "a.gif"},
                   {TPictureFormat::Tiff, "a.tif"}};
    for (const auto& f : formats) {
        const std::string path = dir.Path() + f.name;
        ASSERT_TRUE(WritePicture(path, f.format, picture)) << f.name;
        EXPECT_TRUE(CanDecode(f.format)) << f.name;
        TPicturePixels decoded;
        // The second argument is the orientation to apply and the third a size limit; with 1 and
        // 0, the 64x32 picture comes back as stored and at full size.
        ASSERT_TRUE(DecodePicture(GbkToWide(path), 1, 0, decoded)) << f.name;
        EXPECT_EQ(64u, decoded.Width) << f.name;
        EXPECT_EQ(32u, decoded.Height) << f.name;
        EXPECT_EQ("top-left", RedCorner(decoded)) << f.name;
    }
    // A phone held upright stores its picture turned and says so.
    const std::string phone = dir.Path() + "phone.jpg";
    // Orientation 6 stores the picture turned. Decoding with the file's own tag turns it back, so
    // the 64x32 picture comes out 32 wide and 64 high, with red at the top right, as the table
    // above gives for 6.
    ASSERT_TRUE(WriteOrientedJpeg(phone, picture, 6));
    EXPECT_EQ(6, JpegOrientationOfFile(GbkToWide(phone)));
    TPicturePixels upright;
    ASSERT_TRUE(DecodePicture(GbkToWide(phone), JpegOrientationOfFile(GbkToWide(phone)), 0, upright));
    EXPECT_EQ(32u, upright.Width);
    EXPECT_EQ(64u, upright.Height);
    EXPECT_EQ("top-right", RedCorner(upright));
    // Larger than the limit: scaled down, proportions kept.
    TPicturePixels small;
    // A limit of 16 brings the longer side, 64, down to 16, so the height goes from 32 to 8 and
    // the 2:1 ratio stays.
    ASSERT_TRUE(DecodePicture(GbkToWide(dir.Path() + "a.png"), 1, 16, small));
    EXPECT_EQ(16u, small.Width);
    EXPECT_EQ(8u, small.Height);
    EXPECT_FALSE(DecodePicture(GbkToWide(dir.Path() + "missing.png"), 1, 0, small));
}

TEST(PictureDecoding, AFormatIsDecodableExactlyWhenTheSystemSaysItHasADecoder)
{
    // Real files of the formats whose codecs Windows installs separately.
    TempDir dir;
    for (auto format : {TPictureFormat::WebP, TPictureFormat::Heic, TPictureFormat::Avif}) {
        const std::string path = dir.Path() + "a." + PictureFormatName(format);
        ASSERT_TRUE(WriteWholeFile(path, PictureFileBytes(format)));
        TPicturePixels decoded;
        const bool decodes = DecodePicture(GbkToWide(path), 1, 0, decoded);
        // Decoding must succeed exactly when CanDecode reports a decoder, so this holds both with
        // and without the separately installed codecs.
        EXPECT_EQ(CanDecode(format), decodes) << PictureFormatName(format);
        if (decodes) {
            EXPECT_EQ(16u, decoded.Width);
            EXPECT_EQ(TColour::Red, ColourAt(decoded, 2, 4));
        }
    }
}

TEST(PictureDecoding, AWrittenJpegIsWholeAndGdiplusReadsIt)
{
    TempDir dir;
    const std::string target = dir.Path() + "out.jpg";
    ASSERT_TRUE(WriteWholeFile(target, "old"));
    TPicturePixels picture = CornerPicture(40, 20);
    ASSERT_TRUE(WriteJpeg(picture, GbkToWide(target)));
    // After the write, no file named target plus ".new" is left beside the target.
    EXPECT_FALSE(FileExists(target + ".new"));
    TPicturePixels read;
    ASSERT_TRUE(ReadWithGdiplus(target, read));
    EXPECT_EQ(40u, read.Width);
    EXPECT_EQ("top-left", RedCorner(read));
    // Nothing to write: the old file stays.
    EXPECT_FALSE(WriteJpeg(TPicturePixels{}, GbkToWide(target)));
    EXPECT_TRUE(ReadWithGdiplus(target, read));
}
