// Pictures for the sample and publish commands: decoded into plain pixel
// buffers, scaled by hand (fast, and the same bytes on every run, so a
// republished picture keeps its digest) and written as JPEG through GDI+.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Top-down rows of 0xFFRRGGBB values (GDI+ PixelFormat32bppRGB).
struct TPixels {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Data;

    TPixels() = default;
    TPixels(int width, int height) : Width(width), Height(height), Data(size_t(width) * size_t(height)) {}
    uint32_t* Row(int y) { return Data.data() + size_t(y) * size_t(Width); }
    const uint32_t* Row(int y) const { return Data.data() + size_t(y) * size_t(Width); }
};

// Sources larger than this (in either side) are refused rather than decoded.
constexpr int MaxPictureSide = 16384;

// Decodes any picture GDI+ reads (JPEG, PNG, BMP, GIF, TIFF). False with a
// short reason in error for a missing, unreadable, empty or oversized one.
bool LoadPicture(const std::string& path, TPixels& pixels, std::string& error);

// Writes the pixels as a JPEG file of the given quality (1..100), creating
// the folder. Written beside the target and moved over it, so a failure
// never leaves half a picture under the final name. False on failure.
bool SaveJpeg(const TPixels& pixels, const std::string& path, int quality);

// The picture scaled to exactly width x height without distortion: it is
// scaled to cover the box and the overhang is cut off evenly on both sides.
TPixels ScaleCover(const TPixels& source, int width, int height);
