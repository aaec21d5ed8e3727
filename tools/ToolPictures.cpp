/*
 * Loads pictures into TPixels through GDI+, scales them with a separable tent filter, and writes
 * JPEG files. LoadPicture decodes a file and copies its locked 32-bit rows. ScaleCover picks the
 * centred source window with the box's proportions and builds per-axis taps with MakeTaps. It then
 * runs a horizontal pass over only the source rows it needs into a float buffer, and a vertical
 * pass that packs each output pixel with PackPixel. SaveJpeg takes the encoder CLSID from
 * FindJpegEncoder and saves into a temporary file in the target's folder before moving it over the
 * target.
 */
#include "tools/ToolPictures.h"

#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"

#include <windows.h>
#include <objbase.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Finds the encoder whose MIME type is image/jpeg; false when the list cannot be fetched or holds
// no JPEG entry.
bool FindJpegEncoder(CLSID& clsid)
{
    UINT count = 0, bytes = 0;
    // The size call gives both the encoder count and the byte size of the whole block, which holds
    // the ImageCodecInfo array and the strings it points into, so the buffer is sized in bytes.
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::vector<BYTE> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, L"image/jpeg") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// The source samples that make up each output sample along one axis, with
// their weights. Output sample i stands for the source span
// [offset + i * scale, offset + (i + 1) * scale); a tent filter at least one
// source pixel wide averages a shrinking span and interpolates a growing one.
struct TTaps {
    int First = 0;
    std::vector<float> Weights;
};

std::vector<TTaps> MakeTaps(int outCount, double offset, double span, int sourceCount)
{
    std::vector<TTaps> taps(static_cast<size_t>(outCount));
    const double scale = span / outCount;
    // The radius is never below one source pixel, so enlarging blends two neighbours instead of
    // picking the nearest one.
    const double radius = std::max(scale, 1.0);
    for (int i = 0; i < outCount; ++i) {
        const double center = offset + (i + 0.5) * scale;
        const int low = static_cast<int>(std::floor(center - radius));
        const int high = static_cast<int>(std::ceil(center + radius));
        TTaps& tap = taps[static_cast<size_t>(i)];
        // First and last are clamped into the source, so the Weights array spans exactly
        // First..last and never indexes outside the picture.
        tap.First = std::clamp(low, 0, sourceCount - 1);
        const int last = std::clamp(high - 1, 0, sourceCount - 1);
        tap.Weights.assign(static_cast<size_t>(last - tap.First + 1), 0.0f);
        double total = 0;
        for (int j = low; j < high; ++j) {
            const double w = 1.0 - std::fabs(j + 0.5 - center) / radius;
            if (w <= 0) continue;
            // Samples beyond the edge repeat the edge pixel.
            tap.Weights[static_cast<size_t>(std::clamp(j, 0, sourceCount - 1) - tap.First)] += static_cast<float>(w);
            total += w;
        }
        // If no sample got a positive weight, the tap becomes the single pixel under the centre,
        // with weight 1.
        if (total <= 0) {
            tap.Weights.assign(1, 1.0f);
            tap.First = std::clamp(static_cast<int>(center), 0, sourceCount - 1);
            continue;
        }
        // Normalising makes each tap's weights sum to 1, so flat areas keep their colour after
        // scaling.
        for (float& w : tap.Weights) w = static_cast<float>(w / total);
    }
    return taps;
}

// Sets alpha to 0xFF and rounds each channel to the nearest integer within 0..255. For example
// 254.6 becomes 255, and -3 becomes 0, because -2.5 truncates to -2 and is then clamped.
uint32_t PackPixel(float r, float g, float b)
{
    // Plain rounding; a library call per channel would cost more than the
    // whole filter.
    auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255)); };
    return 0xFF000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace

// The file is checked first so that a missing path gets its own message. The size limit is checked
// before any pixel buffer is allocated.
bool LoadPicture(const std::string& path, TPixels& pixels, std::string& error)
{
    const std::wstring wide = GbkToWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "no such file";
        return false;
    }
    if (!EnsureGdiplus()) {
        error = "GDI+ is not available";
        return false;
    }
    Gdiplus::Bitmap bitmap(wide.c_str(), FALSE);
    if (bitmap.GetLastStatus() != Gdiplus::Ok) {
        error = "not a picture that can be decoded";
        return false;
    }
    const UINT width = bitmap.GetWidth();
    const UINT height = bitmap.GetHeight();
    if (width == 0 || height == 0) {
        error = "the picture is empty";
        return false;
    }
    if (width > MaxPictureSide || height > MaxPictureSide) {
        error = "the picture is larger than " + std::to_string(MaxPictureSide) + " pixels on a side";
        return false;
    }
    Gdiplus::Rect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data{};
    // Locking in PixelFormat32bppRGB makes GDI+ convert any source format into 4-byte pixels in
    // the layout TPixels uses.
    if (bitmap.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) != Gdiplus::Ok) {
        error = "the picture's pixels cannot be read";
        return false;
    }
    TPixels result(static_cast<int>(width), static_cast<int>(height));
    for (int y = 0; y < result.Height; ++y) {
        // Rows are addressed through Stride rather than width times four, because the locked rows
        // may be padded.
        const auto* row = static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
        uint32_t* out = result.Row(y);
        std::memcpy(out, row, size_t(width) * 4);
        // The fourth byte of PixelFormat32bppRGB is unused, so alpha is forced to 0xFF on every
        // pixel.
        for (int x = 0; x < result.Width; ++x) out[x] |= 0xFF000000u;
    }
    bitmap.UnlockBits(&data);
    pixels = std::move(result);
    return true;
}

bool SaveJpeg(const TPixels& pixels, const std::string& path, int quality)
{
    // Fails before encoding on an empty picture, missing GDI+, a folder that cannot be created, or
    // no JPEG encoder.
    if (pixels.Width <= 0 || pixels.Height <= 0 || !EnsureGdiplus() || !EnsureFileFolder(path)) return false;
    CLSID jpeg;
    if (!FindJpegEncoder(jpeg)) return false;
    // GDI+ only reads the buffer while encoding.
    Gdiplus::Bitmap bitmap(pixels.Width, pixels.Height, pixels.Width * 4, PixelFormat32bppRGB,
                           reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels.Data.data())));
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;

    const std::wstring target = GbkToWide(path);
    const size_t cut = target.find_last_of(L"\\/");
    // The temporary file goes in the target's own folder so that MoveFileExW, given no copy flag,
    // moves it within one volume. A bare file name uses the current folder.
    const std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : target.substr(0, cut + 1);
    wchar_t temp[MAX_PATH];
    // With 0 as the unique value, GetTempFileNameW creates an empty file under a new name, which
    // Save then overwrites.
    if (!::GetTempFileNameW(folder.c_str(), L"tsl", 0, temp)) return false;

    // Quality outside 1..100 is clamped, so 0 is saved as 1 and 150 as 100.
    ULONG value = static_cast<ULONG>(std::clamp(quality, 1, 100));
    Gdiplus::EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = Gdiplus::EncoderQuality;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Value = &value;
    // On a failed save or move, the temporary file is deleted so no stray file stays beside the
    // target.
    if (bitmap.Save(temp, &jpeg, &params) != Gdiplus::Ok ||
        !::MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp);
        return false;
    }
    return true;
}

// When the box or the source is empty, the result is returned with its zero-initialised pixels.
TPixels ScaleCover(const TPixels& source, int width, int height)
{
    TPixels result(width, height);
    if (width <= 0 || height <= 0 || source.Width <= 0 || source.Height <= 0) return result;

    // The largest window of the source with the box's proportions, centred.
    double spanX = source.Width, spanY = source.Height;
    // Compares aspect ratios without dividing. Example: a 400x300 source into a 100x100 box gives
    // 40000 > 30000, so spanX = 300 and offsetX = 50, which cuts 50 columns from each side.
    if (double(source.Width) * height > double(source.Height) * width)
        spanX = double(source.Height) * width / height;
    else
        spanY = double(source.Width) * height / width;
    const double offsetX = (source.Width - spanX) / 2;
    const double offsetY = (source.Height - spanY) / 2;

    const std::vector<TTaps> columns = MakeTaps(width, offsetX, spanX, source.Width);
    const std::vector<TTaps> rows = MakeTaps(height, offsetY, spanY, source.Height);
    // Taps advance with their centres, so the first row tap starts lowest and the last ends
    // highest. Only source rows firstRow..lastRow are filtered horizontally.
    const int firstRow = rows.front().First;
    const int lastRow = rows.back().First + static_cast<int>(rows.back().Weights.size()) - 1;

    // Horizontal pass over the source rows the vertical pass needs; each
    // row is unpacked once, as every source pixel feeds several taps.
    const size_t stride = size_t(width) * 3;
    // Holds one horizontally filtered row (width RGB float triples) for each needed source row,
    // indexed from firstRow.
    std::vector<float> across(stride * size_t(lastRow - firstRow + 1));
    std::vector<float> unpacked(size_t(source.Width) * 3);
    for (int y = firstRow; y <= lastRow; ++y) {
        const uint32_t* in = source.Row(y);
        for (int x = 0; x < source.Width; ++x) {
            unpacked[size_t(x) * 3] = float((in[x] >> 16) & 0xFF);
            unpacked[size_t(x) * 3 + 1] = float((in[x] >> 8) & 0xFF);
            unpacked[size_t(x) * 3 + 2] = float(in[x] & 0xFF);
        }
        float* out = across.data() + stride * size_t(y - firstRow);
        for (int x = 0; x < width; ++x) {
            const TTaps& tap = columns[size_t(x)];
            const float* p = unpacked.data() + size_t(tap.First) * 3;
            float r = 0, g = 0, b = 0;
            for (const float w : tap.Weights) {
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
                p += 3;
            }
            out[size_t(x) * 3] = r;
            out[size_t(x) * 3 + 1] = g;
            out[size_t(x) * 3 + 2] = b;
        }
    }
    // Vertical pass.
    std::vector<float> line(stride);
    for (int y = 0; y < height; ++y) {
        const TTaps& tap = rows[size_t(y)];
        // The line buffer is reused for every output row, so it is cleared before accumulating.
        std::fill(line.begin(), line.end(), 0.0f);
        for (size_t k = 0; k < tap.Weights.size(); ++k) {
            // across starts at source row firstRow, so the tap's row index is made relative to it.
            const float* in = across.data() + stride * (size_t(tap.First - firstRow) + k);
            const float w = tap.Weights[k];
            for (size_t i = 0; i < stride; ++i) line[i] += w * in[i];
        }
        uint32_t* out = result.Row(y);
        for (int x = 0; x < width; ++x)
            out[x] = PackPixel(line[size_t(x) * 3], line[size_t(x) * 3 + 1], line[size_t(x) * 3 + 2]);
    }
    return result;
}
