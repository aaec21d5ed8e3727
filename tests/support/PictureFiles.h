// Small real picture files for the tests: drawn here and written through
// GDI+'s encoders, or (for formats the test machine's Windows may lack a
// codec for) kept as the bytes of a real file.
#pragma once

#include "core/PictureCodec.h"

#include <string>

// A width x height picture whose top-left quarter is red and the rest blue,
// so a turned or mirrored picture shows where its corner went.
TPicturePixels CornerPicture(UINT width, UINT height);

// Writes the picture as JPEG, PNG, BMP or TIFF through GDI+, as GIF through
// WIC; false for any other format or on failure.
bool WritePicture(const std::string& path, TPictureFormat format, const TPicturePixels& picture);
// A JPEG of the picture that carries an EXIF orientation tag (1 to 8), as a
// phone writes it: the pixels as the sensor saw them, the tag saying how to
// turn them.
bool WriteOrientedJpeg(const std::string& path, const TPicturePixels& picture, int orientation);
// A real WebP, HEIC or AVIF file of a 16 x 8 picture (red left half, blue
// right half), made with libwebp and libheif; empty for other formats.
std::string PictureFileBytes(TPictureFormat format);

// Reads a picture the way the desktop setter (utils.dll) does, with GDI+;
// false when GDI+ cannot.
bool ReadWithGdiplus(const std::string& path, TPicturePixels& picture);

enum class TColour { Red, Blue, Other };
// The colour at (x, y), with room for a JPEG's blur.
TColour ColourAt(const TPicturePixels& picture, UINT x, UINT y);
// Where the red corner is: "top-left", "top-right", "bottom-left",
// "bottom-right", or "" when no single corner is red.
std::string RedCorner(const TPicturePixels& picture);
