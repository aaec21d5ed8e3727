// Small RAII holders for Win32 handles, GDI objects and COM pointers.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <utility>

// Owns one handle of a kind described by Traits (Invalid value, Close()).
template <typename Traits>
class Scoped {
public:
    using Handle = typename Traits::Handle;

    // Holds Traits::Invalid() until it is given a handle.
    Scoped() = default;
    explicit Scoped(Handle h) : h_(h) {}
    ~Scoped() { Reset(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    // A move leaves the source holding Invalid(), so only one holder ever closes a handle.
    Scoped(Scoped&& o) noexcept : h_(o.Release()) {}
    Scoped& operator=(Scoped&& o) noexcept {
        // The old handle is closed first, then the other's is taken over; moving into itself does
        // nothing.
        if (this != &o) Reset(o.Release());
        return *this;
    }

    Handle Get() const { return h_; }
    bool Valid() const { return h_ != Traits::Invalid(); }
    explicit operator bool() const { return Valid(); }
    // Hands the handle to the caller, who must close it; this holder then owns nothing.
    Handle Release() { return std::exchange(h_, Traits::Invalid()); }
    // Closes only a valid handle, so resetting an empty holder is harmless.
    void Reset(Handle h = Traits::Invalid()) {
        if (Valid()) Traits::Close(h_);
        h_ = h;
    }
    // For APIs that fill a handle through an out-parameter.
    Handle* Put() { Reset(); return &h_; }

private:
    Handle h_ = Traits::Invalid();
};

// CreateFile reports failure as INVALID_HANDLE_VALUE, not null, so a file must never go into
// ScopedHandle.
struct FileTraits {      // CreateFile: INVALID_HANDLE_VALUE on failure
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
struct KernelTraits {    // events, mappings, threads, processes: NULL on failure
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
// FindFirstFile handles must be closed with FindClose, not CloseHandle.
struct FindTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindClose(h); }
};
struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::RegCloseKey(h); }
};
struct MapViewTraits {
    using Handle = const void*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::UnmapViewOfFile(h); }
};
template <typename T>
struct GdiTraits {
    using Handle = T;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DeleteObject(h); }
};
struct DcTraits {        // CreateCompatibleDC / CreateDC
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DeleteDC(h); }
};
struct MenuTraits {
    using Handle = HMENU;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DestroyMenu(h); }
};
struct IconTraits {
    using Handle = HICON;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DestroyIcon(h); }
};
struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::FreeLibrary(h); }
};

using ScopedFile = Scoped<FileTraits>;
using ScopedHandle = Scoped<KernelTraits>;
using ScopedFind = Scoped<FindTraits>;
using ScopedRegKey = Scoped<RegKeyTraits>;
using ScopedMapView = Scoped<MapViewTraits>;
using ScopedBitmap = Scoped<GdiTraits<HBITMAP>>;
using ScopedBrush = Scoped<GdiTraits<HBRUSH>>;
using ScopedFont = Scoped<GdiTraits<HFONT>>;
using ScopedRegion = Scoped<GdiTraits<HRGN>>;
using ScopedDC = Scoped<DcTraits>;
using ScopedMenu = Scoped<MenuTraits>;
using ScopedIcon = Scoped<IconTraits>;
using ScopedModule = Scoped<ModuleTraits>;

// Puts a GDI object into a DC and restores the previous one on scope exit.
class SelectObjectGuard {
public:
    // old_ is what SelectObject returned: the object that was selected before, or null when
    // selecting failed.
    SelectObjectGuard(HDC dc, HGDIOBJ obj) : dc_(dc), old_(::SelectObject(dc, obj)) {}
    // Nothing is restored when selecting failed.
    ~SelectObjectGuard() { if (old_) ::SelectObject(dc_, old_); }
    SelectObjectGuard(const SelectObjectGuard&) = delete;
    SelectObjectGuard& operator=(const SelectObjectGuard&) = delete;
private:
    HDC dc_;
    HGDIOBJ old_;
};

// Releases a window DC from GetDC.
class WindowDC {
public:
    // dc_ is null when GetDC fails, and then nothing is released.
    explicit WindowDC(HWND wnd) : wnd_(wnd), dc_(::GetDC(wnd)) {}
    ~WindowDC() { if (dc_) ::ReleaseDC(wnd_, dc_); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC Get() const { return dc_; }
private:
    HWND wnd_;
    HDC dc_;
};

// Owning COM interface pointer.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    // A copy shares the object and adds one reference; both copies release their own.
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr& operator=(const ComPtr& o) {
        // The new object is AddRef'd before the old one is released, so assigning a pointer to
        // itself keeps the object alive.
        if (o.p_) o.p_->AddRef();
        Reset();
        p_ = o.p_;
        return *this;
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) { Reset(); p_ = std::exchange(o.p_, nullptr); }
        return *this;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases the current object first, so an API filling the pointer never leaks the previous
    // one.
    T** Put() { Reset(); return &p_; }
    // For QueryInterface and CoCreateInstance, which fill a void** out-parameter.
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() { if (p_) { p_->Release(); p_ = nullptr; } }
private:
    T* p_ = nullptr;
};

// CoInitializeEx / CoUninitialize for one thread.
class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED)
        : ok_(SUCCEEDED(::CoInitializeEx(nullptr, model))) {}
    ~ComApartment() { if (ok_) ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool Ok() const { return ok_; }
private:
    bool ok_;
};
