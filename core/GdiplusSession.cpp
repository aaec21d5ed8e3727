#include "core/GdiplusSession.h"

#include <algorithm>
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
    static const GdiplusSession* const session = new GdiplusSession;   // intentionally never freed
    return session->Ok();
}
