/*
 * Maps file names to picture formats through one extension table, asks WIC once per process which
 * of those formats its installed decoders accept, and reads the EXIF orientation out of a JPEG's
 * first bytes. DecodePicture opens the first frame, scales it so its longer side fits maxSide,
 * converts it to 32-bit BGRA (CopyFrame) and turns it upright (ApplyOrientation). WriteJpeg goes
 * the other way: BGRA is reduced to padded BGR rows, encoded into "<target>.new" and moved over
 * the target. Each WIC entry point opens its own multithreaded COM apartment for the length of the
 * call.
 */
#include "core/PictureCodec.h"

#include "core/Scoped.h"

#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// One extension, with its leading dot and in lower case, and the format it names.
struct TExtension {
    const char* Text;
    TPictureFormat Format;
};

// Read both by PictureFormatOf, to name a file's format, and by WicDecodes, which accepts a format
// when any one of its rows is among the decoder extensions.
const TExtension Extensions[] = {
    {".jpg", TPictureFormat::Jpeg},  {".jpeg", TPictureFormat::Jpeg}, {".jpe", TPictureFormat::Jpeg},
    {".jfif", TPictureFormat::Jpeg}, {".png", TPictureFormat::Png},   {".bmp", TPictureFormat::Bmp},
    {".dib", TPictureFormat::Bmp},   {".gif", TPictureFormat::Gif},   {".tif", TPictureFormat::Tiff},
    {".tiff", TPictureFormat::Tiff}, {".webp", TPictureFormat::WebP}, {".heic", TPictureFormat::Heic},
    {".heif", TPictureFormat::Heic}, {".avif", TPictureFormat::Avif},
};

// Only 'A' to 'Z' change, so GBK bytes of 0x80 and above pass through untouched.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A null pointer when WIC cannot be created; every caller checks for it before use.
ComPtr<IWICImagingFactory> Factory()
{
    ComPtr<IWICImagingFactory> factory;
    ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                       factory.PutVoid());
    return factory;
}

// The extensions of every WIC decoder on this system, lower case, each
// followed by a comma: ".jpg,.jpeg,.png,".
std::string DecoderExtensions()
{
    // Starts COM for this thread, which may be a thread that never started it; the apartment ends
    // when the function returns.
    ComApartment com(COINIT_MULTITHREADED);
    std::string all;
    const ComPtr<IWICImagingFactory> factory = Factory();
    if (!factory) return all;
    ComPtr<IEnumUnknown> components;
    if (FAILED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, components.Put())) ||
        !components)
        return all;
    ComPtr<IUnknown> unknown;
    ULONG fetched = 0;
    // Next fills unknown through Put(), which releases the previous decoder's object before each
    // fill.
    while (components->Next(1, unknown.Put(), &fetched) == S_OK && fetched == 1) {
        ComPtr<IWICBitmapDecoderInfo> info;
        if (FAILED(unknown->QueryInterface(IID_IWICBitmapDecoderInfo, info.PutVoid())) || !info) continue;
        UINT length = 0;
        // The first call only asks for the length; zero or more than 4096 characters skips that
        // decoder rather than allocating for it.
        if (FAILED(info->GetFileExtensions(0, nullptr, &length)) || length == 0 || length > 4096) continue;
        std::wstring text(length, L'\0');
        if (FAILED(info->GetFileExtensions(length, text.data(), &length))) continue;
        // Decoders list their extensions with commas or semicolons.
        for (wchar_t c : text) {
            if (c == L'\0') break;
            // Characters of 0x80 and above are dropped, so only the ASCII part of an extension is
            // kept.
            if (c == L';' || c == L',') all += ',';
            else if (c < 0x80) all += static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
        }
        // The closing comma lets a lookup of ".tif," match only ".tif" and never the first part of
        // ".tiff,".
        all += ',';
    }
    return all;
}

bool WicDecodes(TPictureFormat format)
{
    static std::once_flag once;
    static std::string extensions;
    // call_once fills the list once per process even when several threads ask at the same time;
    // decoders installed later are not seen.
    std::call_once(once, [] { extensions = DecoderExtensions(); });
    for (const TExtension& e : Extensions)
        if (e.Format == format && extensions.find(std::string(e.Text) + ",") != std::string::npos) return true;
    return false;
}

// Null until SetDecoderProbe sets a function; atomic, so a probe can be set while other threads
// call CanDecode.
std::atomic<TDecoderProbe> DecoderProbe{nullptr};

// ---- EXIF --------------------------------------------------------------------

unsigned Get16(const std::string& b, size_t at, bool little)
{
    // No bounds check: the caller must ensure that at + 1 is inside b.
    const auto u = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    return little ? u(at) | u(at + 1) << 8 : u(at) << 8 | u(at + 1);
}

unsigned long Get32(const std::string& b, size_t at, bool little)
{
    // Little endian keeps the low half first (at) and the high half at at + 2; big endian the
    // other way round. Bytes 01 02 03 04 read as 0x04030201 little, 0x01020304 big.
    const unsigned long lo = Get16(b, at + (little ? 0 : 2), little);
    const unsigned long hi = Get16(b, at + (little ? 2 : 0), little);
    return hi << 16 | lo;
}

// The orientation in one APP1 segment's body (from "Exif\0\0" on); 0 when
// it holds none.
int ExifOrientation(const std::string& b, size_t start, size_t end)
{
    // 14 bytes are the smallest that hold "Exif\0\0" and the 8-byte TIFF header (byte order, 42,
    // first IFD offset).
    if (end - start < 14 || b.compare(start, 6, std::string("Exif\0\0", 6)) != 0) return 0;
    const size_t tiff = start + 6;
    bool little = false;
    if (b.compare(tiff, 2, "II") == 0) little = true;
    else if (b.compare(tiff, 2, "MM") != 0) return 0;
    if (Get16(b, tiff + 2, little) != 42) return 0;
    const unsigned long ifd = Get32(b, tiff + 4, little);
    // The IFD offset counts from the TIFF header and must leave room for the 2-byte entry count
    // before end.
    if (ifd > end - tiff || end - tiff - ifd < 2) return 0;
    const size_t at = tiff + ifd;
    const unsigned count = Get16(b, at, little);
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = at + 2 + 12 * static_cast<size_t>(i);
        // Each entry takes 12 bytes after the count: tag, type, count, then a 4-byte value or
        // offset.
        if (entry + 12 > end) return 0;
        if (Get16(b, entry, little) != 0x0112) continue;
        // SHORT, one value, kept in the entry itself.
        if (Get16(b, entry + 2, little) != 3 || Get32(b, entry + 4, little) != 1) return 0;
        // A single SHORT sits in the first two bytes of the value field in either byte order, so
        // entry + 8 is right for both.
        const unsigned value = Get16(b, entry + 8, little);
        // A value outside 1 to 8 gives 0, so the caller goes on to the next APP1 segment.
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
    }
    return 0;
}

bool ReadHead(const std::wstring& path, size_t limit, std::string& head)
{
    // Opened with full sharing, so reading the head never blocks another process that writes or
    // deletes the file.
    ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    head.resize(limit);
    DWORD read = 0;
    // A single read of at most limit bytes; a shorter file leaves a shorter head.
    if (!::ReadFile(file.Get(), head.data(), static_cast<DWORD>(limit), &read, nullptr)) return false;
    head.resize(read);
    return true;
}

// ---- Pixels ------------------------------------------------------------------

bool CopyFrame(IWICImagingFactory* factory, IWICBitmapSource* source, TPicturePixels& out)
{
    ComPtr<IWICFormatConverter> converter;
    // Every source, whatever its pixel format, is converted to 32-bit BGRA, the layout
    // TPicturePixels promises.
    if (FAILED(factory->CreateFormatConverter(converter.Put())) || !converter ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    UINT width = 0, height = 0;
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) return false;
    const unsigned long long bytes = 4ULL * width * height;
    // CopyPixels takes its buffer size as a UINT; the limit rejects, for example, 32768 x 16384
    // (exactly 2 GiB).
    if (bytes > 0x7FFFFFFFULL) return false;
    out.Width = width;
    out.Height = height;
    out.Bgra.assign(static_cast<size_t>(bytes), 0);
    // Whole rows in one call: Wine's converters refuse some partial
    // rectangles.
    return SUCCEEDED(converter->CopyPixels(nullptr, 4 * width, static_cast<UINT>(bytes), out.Bgra.data()));
}

} // namespace

TPictureFormat PictureFormatOf(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    // A dot with more than four characters after it is not an extension: "a.JPEG" (dot at 1, size
    // 6, 5 characters) passes and gives Jpeg.
    if (dot == std::string::npos || fileName.size() - dot > 5) return TPictureFormat::None;
    const std::string ext = LowerAscii(fileName.substr(dot));
    for (const TExtension& e : Extensions)
        if (ext == e.Text) return e.Format;
    return TPictureFormat::None;
}

const char* PictureFormatName(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Jpeg: return "JPEG";
    case TPictureFormat::Png: return "PNG";
    case TPictureFormat::Bmp: return "BMP";
    case TPictureFormat::Gif: return "GIF";
    case TPictureFormat::Tiff: return "TIFF";
    case TPictureFormat::WebP: return "WebP";
    case TPictureFormat::Heic: return "HEIC";
    case TPictureFormat::Avif: return "AVIF";
    case TPictureFormat::None: break;
    }
    return "";
}

bool CanDecode(TPictureFormat format)
{
    if (format == TPictureFormat::None) return false;
    // A set probe answers alone, and WIC is not asked.
    if (const TDecoderProbe probe = DecoderProbe.load()) return probe(format);
    return WicDecodes(format);
}

void SetDecoderProbe(TDecoderProbe probe)
{
    DecoderProbe = probe;
}

bool DesktopTakes(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Jpeg:
    case TPictureFormat::Png:
    case TPictureFormat::Bmp:
    case TPictureFormat::Gif:
    case TPictureFormat::Tiff: return true;
    default: return false;
    }
}

int JpegOrientation(const std::string& b)
{
    // Bytes that do not start with the SOI marker FF D8 count as no JPEG.
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return 1;
    size_t at = 2;
    // Each segment is FF, its marker and a big-endian length that counts itself but not the
    // marker; four bytes must be left to read them.
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return 1;
        const unsigned marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {   // fill byte
            ++at;
            continue;
        }
        // The picture data begins: no orientation came before it.
        if (marker == 0xDA || marker == 0xD9) return 1;
        const size_t length = Get16(b, at + 2, false);
        // A length below 2 cannot even cover itself, so the bytes are damaged.
        if (length < 2) return 1;
        // The segment end is clipped to the bytes read, so an APP1 cut off by the 128 KiB head is
        // still searched as far as it goes.
        const size_t end = std::min(b.size(), at + 2 + length);
        if (marker == 0xE1)
            if (const int orientation = ExifOrientation(b, at + 4, end)) return orientation;
        // For example, a segment at 2 of length 0x10 puts the next marker at 2 + 2 + 16 = 20.
        at += 2 + length;
    }
    return 1;
}

int JpegOrientationOfFile(const std::wstring& path)
{
    std::string head;
    return ReadHead(path, 128 * 1024, head) ? JpegOrientation(head) : 1;
}

void ApplyOrientation(TPicturePixels& p, int orientation)
{
    // A pixel buffer that does not match Width x Height x 4 is left as it is.
    if (orientation < 2 || orientation > 8 || p.Bgra.size() != 4ULL * p.Width * p.Height) return;
    const UINT w = p.Width, h = p.Height;
    // 5 to 8 swap the sides.
    const bool swap = orientation >= 5;
    // With w = 4 and h = 2, orientation 6 gives nw = 2, and the stored (0, 0) goes to (1, 0): the
    // left column becomes the top row, a quarter turn to the right.
    const UINT nw = swap ? h : w, nh = swap ? w : h;
    std::vector<BYTE> turned(p.Bgra.size());
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            // Where the stored pixel (x, y) belongs in the upright picture.
            UINT nx = x, ny = y;
            switch (orientation) {
            case 2: nx = w - 1 - x; break;                       // mirrored
            case 3: nx = w - 1 - x; ny = h - 1 - y; break;       // upside down
            case 4: ny = h - 1 - y; break;                       // mirrored upside down
            case 5: nx = y; ny = x; break;                       // transposed
            case 6: nx = h - 1 - y; ny = x; break;               // turned a quarter left: turn right
            case 7: nx = h - 1 - y; ny = w - 1 - x; break;       // transversed
            case 8: nx = y; ny = w - 1 - x; break;               // turned a quarter right: turn left
            default: break;
            }
            std::memcpy(&turned[4 * (static_cast<size_t>(ny) * nw + nx)], &p.Bgra[4 * (static_cast<size_t>(y) * w + x)],
                        4);
        }
    }
    // A separate buffer is needed because a turn cannot be done in place when the sides swap.
    p.Bgra.swap(turned);
    p.Width = nw;
    p.Height = nh;
}

bool DecodePicture(const std::wstring& path, int orientation, UINT maxSide, TPicturePixels& out)
{
    ComApartment com(COINIT_MULTITHREADED);
    const ComPtr<IWICImagingFactory> factory = Factory();
    if (!factory) return false;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        !decoder || FAILED(decoder->GetFrame(0, frame.Put())) || !frame)
        return false;
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return false;
    // A borrowed pointer to the frame or, below, to the scaler; both live until the function
    // returns.
    IWICBitmapSource* source = frame.Get();
    ComPtr<IWICBitmapScaler> scaler;
    const UINT side = std::max(width, height);
    if (maxSide > 0 && side > maxSide) {
        // The scale keeps the aspect ratio; 4000 x 3000 with maxSide 1000 gives 1000 x 750. The
        // 64-bit product stops overflow, and the result is at least 1.
        const UINT w = std::max<UINT>(1, static_cast<UINT>(1ULL * width * maxSide / side));
        const UINT h = std::max<UINT>(1, static_cast<UINT>(1ULL * height * maxSide / side));
        if (FAILED(factory->CreateBitmapScaler(scaler.Put())) || !scaler ||
            FAILED(scaler->Initialize(frame.Get(), w, h, WICBitmapInterpolationModeFant)))
            return false;
        source = scaler.Get();
    }
    if (!CopyFrame(factory.Get(), source, out)) return false;
    // The orientation is applied after scaling: turning does not change the longer side, so it
    // still fits maxSide.
    ApplyOrientation(out, orientation);
    return true;
}

bool WriteJpeg(const TPicturePixels& pixels, const std::wstring& target)
{
    if (pixels.Width == 0 || pixels.Height == 0 || pixels.Bgra.size() != 4ULL * pixels.Width * pixels.Height)
        return false;
    ComApartment com(COINIT_MULTITHREADED);
    const ComPtr<IWICImagingFactory> factory = Factory();
    if (!factory) return false;
    const std::wstring temp = target + L".new";
    bool written = false;
    {
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        ComPtr<IPropertyBag2> options;
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        // Three bytes a pixel, rows padded to four bytes; a transparent
        // pixel keeps its colour (the desktop has no alpha).
        const UINT stride = (3 * pixels.Width + 3) & ~3u;
        std::vector<BYTE> rows(static_cast<size_t>(stride) * pixels.Height);
        for (UINT y = 0; y < pixels.Height; ++y)
            for (UINT x = 0; x < pixels.Width; ++x)
                std::memcpy(&rows[static_cast<size_t>(y) * stride + 3 * x],
                            &pixels.Bgra[4 * (static_cast<size_t>(y) * pixels.Width + x)], 3);
        if (SUCCEEDED(factory->CreateStream(stream.Put())) && stream &&
            SUCCEEDED(stream->InitializeFromFilename(temp.c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.Put())) && encoder &&
            SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(frame.Put(), options.Put())) && frame) {
            PROPBAG2 name{};
            name.pstrName = const_cast<wchar_t*>(L"ImageQuality");
            VARIANT quality;
            ::VariantInit(&quality);
            quality.vt = VT_R4;
            quality.fltVal = 0.92f;
            // Without a property bag the encoder's own quality is used.
            if (options) options->Write(1, &name, &quality);
            written = SUCCEEDED(frame->Initialize(options.Get())) &&
                      SUCCEEDED(frame->SetSize(pixels.Width, pixels.Height)) &&
                      SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
                      SUCCEEDED(frame->WritePixels(pixels.Height, stride, static_cast<UINT>(rows.size()), rows.data())) &&
                      SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
        }
    }
    // Replacing through the temporary file keeps the old target whole until the new one is
    // complete; write-through returns only once the move is on disk.
    if (written && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp.c_str());
    return false;
}
