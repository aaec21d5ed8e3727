// The per-monitor wallpaper interface is declared for Windows 8 and later.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x06020000

#include "tests/support/FakeDesktopWallpaper.h"

#include <objbase.h>
#include <shobjidl.h>
#include <winerror.h>

#include <utility>

// Shared through shared_ptr by the fake and its COM object, so the object, which can outlive the
// fake while references to it remain, always reads live state. Pictures keeps SetWallpaper calls
// in order. Refused counts the calls Enter turned away. Position stays -1 until SetPosition.
struct FakeDesktopWallpaper::State {
    std::vector<RECT> Monitors;
    std::vector<Picture> Pictures;
    int Refused = 0;
    int Position = -1;
};

namespace {

// Calls come from the registering thread only (its apartment), so the
// object needs no lock; it lives as long as the registration and the
// references utils.dll holds.
class DesktopObject final : public IDesktopWallpaper, public IClassFactory {
public:
    explicit DesktopObject(std::shared_ptr<FakeDesktopWallpaper::State> state) : state_(std::move(state)) {}
    virtual ~DesktopObject() = default;

    // ---- IUnknown (one object for both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        // A query for IUnknown is answered with the IDesktopWallpaper base, so it always yields
        // the same pointer, as COM identity needs. Each success adds a reference that the caller
        // must release.
        if (iid == IID_IUnknown || iid == IID_IDesktopWallpaper)
            *out = static_cast<IDesktopWallpaper*>(this);
        else if (iid == IID_IClassFactory)
            *out = static_cast<IClassFactory*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // When the count reaches zero the object deletes itself, so nothing may touch it after its
        // last Release.
        const LONG left = ::InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // ---- IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        // Hands out this same object rather than a new one, so every instance created from the
        // registered class shares one State.
        if (outer) return CLASS_E_NOAGGREGATION;
        return QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    // ---- IDesktopWallpaper
    HRESULT STDMETHODCALLTYPE SetWallpaper(LPCWSTR monitor, LPCWSTR wallpaper) override
    {
        // Enter runs before the argument checks, so a call made inside a sent message is refused
        // and counted even when its arguments are null.
        if (const HRESULT refused = Enter(); FAILED(refused)) return refused;
        if (!monitor || !wallpaper) return E_INVALIDARG;
        state_->Pictures.push_back({monitor, wallpaper});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetWallpaper(LPCWSTR, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMonitorDevicePathAt(UINT index, LPWSTR* id) override
    {
        if (const HRESULT refused = Enter(); FAILED(refused)) return refused;
        // Example: with two monitors, index 1 gives MonitorId(1), which is ten characters, so 22
        // bytes come from the COM task allocator; the caller frees them with CoTaskMemFree.
        if (!id || index >= state_->Monitors.size()) return E_INVALIDARG;
        const std::wstring text = FakeDesktopWallpaper::MonitorId(index);
        *id = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (!*id) return E_OUTOFMEMORY;
        text.copy(*id, text.size());
        (*id)[text.size()] = L'\0';
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMonitorDevicePathCount(UINT* count) override
    {
        if (const HRESULT refused = Enter(); FAILED(refused)) return refused;
        if (!count) return E_POINTER;
        *count = static_cast<UINT>(state_->Monitors.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMonitorRECT(LPCWSTR monitor, RECT* rect) override
    {
        if (const HRESULT refused = Enter(); FAILED(refused)) return refused;
        if (!monitor || !rect) return E_POINTER;
        for (size_t i = 0; i < state_->Monitors.size(); ++i) {
            // A monitor is found by comparing its path with each generated MonitorId in turn; an
            // unknown path gives E_INVALIDARG.
            if (FakeDesktopWallpaper::MonitorId(i) == monitor) {
                *rect = state_->Monitors[i];
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    // Records nothing: the result is only Enter's, either S_OK or the refusal.
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF) override { return Enter(); }
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(COLORREF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPosition(DESKTOP_WALLPAPER_POSITION position) override
    {
        if (const HRESULT refused = Enter(); FAILED(refused)) return refused;
        state_->Position = static_cast<int>(position);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPosition(DESKTOP_WALLPAPER_POSITION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSlideshow(IShellItemArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSlideshow(IShellItemArray**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdvanceSlideshow(LPCWSTR, DESKTOP_SLIDESHOW_DIRECTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(DESKTOP_SLIDESHOW_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Enable(BOOL) override { return E_NOTIMPL; }

private:
    // What the proxy of the desktop's object does with every call: it
    // refuses one made from inside a message another thread sent, and
    // otherwise waits for the other process, serving meanwhile what other
    // threads send to this one.
    HRESULT Enter()
    {
        // The call is refused only while a sent message is unanswered. ISMEX_SEND|ISMEX_REPLIED
        // masks to both bits, which differs from ISMEX_SEND alone, so the call goes on. Outside
        // any sent message the flags are ISMEX_NOSEND (zero), so it goes on too.
        if ((::InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND) {
            ++state_->Refused;
            return RPC_E_CANTCALLOUT_ININPUTSYNCCALL;
        }
        // For about 5 ms of tick count the thread waits in 1 ms steps, waking for sent messages.
        // The peek with PM_QS_SENDMESSAGE delivers those messages to their windows and removes no
        // posted ones.
        const ULONGLONG until = ::GetTickCount64() + 5;
        do {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        } while (::GetTickCount64() < until);
        return S_OK;
    }

    // This one reference belongs to the creating code; the FakeDesktopWallpaper constructor gives
    // it back once the registration is made.
    LONG refs_ = 1;
    std::shared_ptr<FakeDesktopWallpaper::State> state_;
};

} // namespace

FakeDesktopWallpaper::FakeDesktopWallpaper(std::vector<RECT> monitors) : state_(std::make_shared<State>())
{
    state_->Monitors = std::move(monitors);
    auto* object = new DesktopObject(state_);
    // Registered in this thread's apartment, so creating CLSID_DesktopWallpaper from here yields
    // this object. If registration fails and took no reference, the Release below deletes the
    // object and Registered() is false.
    registered_ = SUCCEEDED(::CoRegisterClassObject(CLSID_DesktopWallpaper, static_cast<IClassFactory*>(object),
                                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    object->Release();   // the registration holds it
}

FakeDesktopWallpaper::~FakeDesktopWallpaper()
{
    if (registered_) ::CoRevokeClassObject(cookie_);
}

bool FakeDesktopWallpaper::Registered() const { return registered_; }

// Example: index 0 gives \\?\FAKE#1; the numbers count from 1.
std::wstring FakeDesktopWallpaper::MonitorId(size_t index) { return L"\\\\?\\FAKE#" + std::to_wstring(index + 1); }

// Returns a copy, so a test can keep it while later calls append more.
std::vector<FakeDesktopWallpaper::Picture> FakeDesktopWallpaper::Pictures() const { return state_->Pictures; }

int FakeDesktopWallpaper::Refused() const { return state_->Refused; }

int FakeDesktopWallpaper::Position() const { return state_->Position; }
