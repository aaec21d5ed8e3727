// GDI+ must be started before its first use in a process.
#pragma once

#include <windows.h>

// GdiplusStartup for the holder's lifetime; sessions may nest.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool Ok() const { return ok_; }
private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

// Starts GDI+ once for the rest of the process, from any thread; true when
// it runs. Never shut down: stopping GDI+ while the process exits is unsafe.
bool EnsureGdiplus();

// The CLSID of GDI+'s encoder for a MIME type such as "image/jpeg"; false
// when there is none. GDI+ must be running.
bool FindImageEncoder(const wchar_t* mimeType, CLSID& clsid);
