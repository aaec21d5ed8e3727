// The picture formats local folders take and the decoding behind them.
// Decoding goes through WIC (Windows Imaging Component), which finds the
// codecs installed on the system at run time: JPEG, PNG, BMP, GIF and TIFF
// come with Windows, WebP, HEIC and AVIF only where their codec was
// installed. JPEG pictures are turned upright by their EXIF orientation.
// Any thread; each call starts COM for its thread when needed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class TPictureFormat { None, Jpeg, Png, Bmp, Gif, Tiff, WebP, Heic, Avif };

// The format a file name's extension names, in any letter case: .jpg .jpeg
// .jpe .jfif, .png, .bmp .dib, .gif, .tif .tiff, .webp, .heic .heif, .avif.
// None for anything else. The name is GBK (an extension is plain ASCII, and
// a GBK trail byte is never '.').
TPictureFormat PictureFormatOf(const std::string& fileName);
// "JPEG", "PNG", ... for traces; "" for None.
const char* PictureFormatName(TPictureFormat format);

// True when this system has a decoder for the format. Asked of WIC once per
// process; a replacement answer is set by SetDecoderProbe (tests).
bool CanDecode(TPictureFormat format);
using TDecoderProbe = bool (*)(TPictureFormat format);
// Replaces the answer of CanDecode; nullptr asks WIC again.
void SetDecoderProbe(TDecoderProbe probe);

// True for the formats the program's desktop setter (utils.dll), its
// composed picture for several monitors and its slideshow read as they are,
// through GDI+: JPEG, PNG, BMP, GIF, TIFF. Any other format is handed on as
// a converted JPEG.
bool DesktopTakes(TPictureFormat format);

// The EXIF orientation (1 to 8) of a JPEG from its first bytes: 1 when the
// bytes are no JPEG, carry no orientation or are damaged. Pure.
int JpegOrientation(const std::string& head);
// The same for a file: reads at most its first 128 KiB; 1 when it cannot
// be read.
int JpegOrientationOfFile(const std::wstring& path);

// A decoded picture: 32-bit BGRA pixels, rows top down, no padding.
struct TPicturePixels {
    UINT Width = 0;
    UINT Height = 0;
    std::vector<BYTE> Bgra;
};

// Decodes the first frame through WIC and turns it upright by orientation
// (an EXIF value; 1 leaves it). A picture larger than maxSide on its longer
// side is scaled down to it first (0: never). False when the file cannot be
// read or decoded.
bool DecodePicture(const std::wstring& path, int orientation, UINT maxSide, TPicturePixels& out);
// The pixels turned as the EXIF orientation says (2 to 8); 1 and anything
// else leave them. Pure.
void ApplyOrientation(TPicturePixels& pixels, int orientation);
// Writes the pixels as a JPEG through WIC, into a file beside target that
// then replaces it, so no reader ever meets half of one. False, target as
// it was, on failure.
bool WriteJpeg(const TPicturePixels& pixels, const std::wstring& target);
