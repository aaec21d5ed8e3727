/*
 * Starts GDI+ for a holder's lifetime, keeps one process-wide session that is never shut down, and
 * finds an encoder's CLSID by MIME type in GDI+'s encoder list.
 */
#include "core/GdiplusSession.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>
#include <objbase.h>
#include <gdiplus.h>

GdiplusSession::GdiplusSession()
{
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession()
{
    if (ok_) Gdiplus::GdiplusShutdown(token_);
}

bool EnsureGdiplus()
{
    // The static local is set up once, even when threads race on the first call; holding only a
    // pointer means no destructor runs at exit.
    static const GdiplusSession* const session = new GdiplusSession;   // intentionally never freed
    return session->Ok();
}

bool FindImageEncoder(const wchar_t* mimeType, CLSID& clsid)
{
    UINT count = 0, bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    // The buffer is sized by GetImageEncodersSize and holds the codec array plus the strings its
    // entries point into, so it must outlive the loop.
    std::vector<BYTE> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, mimeType) == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}
