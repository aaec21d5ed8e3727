/*
 * Gives a window's self-drawn parts to screen readers through one MSAA object per host. Bind ties
 * the host to a window and a TAccessibleSource, and also stores the window on the source for its
 * default FocusedPart. Answer makes the TObject on the first WM_GETOBJECT for the client area and
 * hands out that same object after, keeping the host's own reference. Every IAccessible call asks
 * the source again, so the answers follow the window's current parts; child 0 is the window and
 * children 1 to PartCount are simple elements, not objects. Disconnect cuts the object off from
 * the source, and a reader that still holds it then gets CO_E_OBJNOTCONNECTED.
 */
#include "ui/Accessible.h"

#include "core/TextCodec.h"

#include <exception>

namespace ui {

namespace {

// A reader that asks after the window has gone gets this.
constexpr HRESULT NotConnected = CO_E_OBJNOTCONNECTED;

// An empty text gives a null BSTR, which Text turns into S_FALSE.
BSTR ToBstr(const std::string& gbk)
{
    if (gbk.empty()) return nullptr;
    const std::wstring wide = GbkToWide(gbk);
    return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Used for child ids and also for role and state values, which MSAA returns as VT_I4 too.
void SetChild(VARIANT* out, long child)
{
    ::VariantInit(out);
    out->vt = VT_I4;
    out->lVal = child;
}

} // namespace

// window_ is set by TAccessibleHost::Bind and cleared by Disconnect, so an unbound source always
// answers -1.
int TAccessibleSource::FocusedPart() const
{
    return window_ && ::GetFocus() == window_ ? 0 : -1;
}

// The COM object: simple children only, every call checked against the
// source, nothing thrown out of it.
class TAccessibleHost::TObject final : public IAccessible {
public:
    // refs_ starts at 1; that reference belongs to the host and is dropped in
    // TAccessibleHost::Disconnect.
    TObject(HWND wnd, TAccessibleSource* source) : wnd_(wnd), source_(source) {}

    // From here on every Guard call answers NotConnected, while the object itself lives until the
    // last reader releases it.
    void Disconnect() { source_ = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out) return E_POINTER;
        // IAccessible derives from IDispatch, which derives from IUnknown, so one pointer serves
        // all three interfaces.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = ::InterlockedDecrement(&refs_);
        // The destructor is private, so only the last Release frees the object.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: readers use the IAccessible methods directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!source_) return NotConnected;
        // The parent is the system's own accessible object for the window as a whole.
        return ::AccessibleObjectFromWindow(wnd_, static_cast<DWORD>(OBJID_WINDOW), __uuidof(IDispatch),
                                            reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        if (!count) return E_POINTER;
        return Guard([&] {
            *count = source_->PartCount();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Parts are simple elements with no object of their own: S_FALSE with a null pointer tells
        // the reader to ask this object, passing the child id.
        return Guard([&] { return Valid(child) ? S_FALSE : E_INVALIDARG; });
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override
    {
        return Text(child, out, [](const TAccessiblePart& p) { return p.Name; });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override
    {
        return Text(child, out, [](const TAccessiblePart& p) { return p.Value; });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override
    {
        return Text(child, out, [](const TAccessiblePart& p) { return p.Description; });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override
    {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        return Guard([&] {
            if (!Valid(child)) return E_INVALIDARG;
            SetChild(out, source_->Part(child.lVal).Role);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override
    {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        return Guard([&] {
            if (!Valid(child)) return E_INVALIDARG;
            // The part's own flags plus two live ones, worked out on each call: invisible while
            // the window is hidden, focused when FocusedPart names this child (the window itself,
            // 0, by default).
            long state = source_->Part(child.lVal).State;
            if (!::IsWindowVisible(wnd_)) state |= STATE_SYSTEM_INVISIBLE;
            if (source_->FocusedPart() == child.lVal) state |= STATE_SYSTEM_FOCUSED;
            SetChild(out, state);
            return S_OK;
        });
    }
    // No help text for any child: S_FALSE with a null string.
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override
    {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override
    {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override
    {
        return Text(child, out, [](const TAccessiblePart& p) { return p.Shortcut; });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override
    {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        return Guard([&] {
            const int part = source_->FocusedPart();
            // -1 means the window does not have the keyboard: S_FALSE with VT_EMPTY.
            if (part < 0) return S_FALSE;
            SetChild(out, part);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override
    {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        return Guard([&] {
            const int part = source_->SelectedPart();
            // Only a part numbered 1 or more is reported; 0 and -1 both give S_FALSE with
            // VT_EMPTY.
            if (part <= 0) return S_FALSE;
            SetChild(out, part);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override
    {
        return Text(child, out, [](const TAccessiblePart& p) { return p.DefaultAction; });
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return Guard([&] {
            if (!Valid(child)) return E_INVALIDARG;
            // The flags go to the source as given; a source that does nothing returns false, which
            // becomes S_FALSE.
            return source_->SelectPart(child.lVal, flags) ? S_OK : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        return Guard([&] {
            if (!Valid(child)) return E_INVALIDARG;
            RECT place{};
            // Child 0 spans the whole client area; part rectangles are in client coordinates and
            // are mapped to the screen, e.g. Place {10,20,50,40} with the client origin at screen
            // (100,200) gives left 110, top 220, width 40, height 20.
            if (child.lVal == CHILDID_SELF) ::GetClientRect(wnd_, &place);
            else place = source_->Part(child.lVal).Place;
            ::MapWindowPoints(wnd_, nullptr, reinterpret_cast<POINT*>(&place), 2);
            *left = place.left;
            *top = place.top;
            *width = place.right - place.left;
            *height = place.bottom - place.top;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* out) override
    {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        return Guard([&] {
            if (!Valid(start)) return E_INVALIDARG;
            const long count = source_->PartCount();
            const long from = start.lVal;
            long to = -1;
            switch (direction) {
            // First and last child only lead somewhere from the window itself; next runs from
            // parts 1 .. count-1 and previous from 2 upwards, so with 3 parts, next from 3 or
            // previous from 1 gives S_FALSE.
            case NAVDIR_FIRSTCHILD: to = from == CHILDID_SELF && count > 0 ? 1 : -1; break;
            case NAVDIR_LASTCHILD: to = from == CHILDID_SELF && count > 0 ? count : -1; break;
            case NAVDIR_NEXT: case NAVDIR_DOWN: case NAVDIR_RIGHT: to = from > 0 && from < count ? from + 1 : -1; break;
            case NAVDIR_PREVIOUS: case NAVDIR_UP: case NAVDIR_LEFT: to = from > 1 ? from - 1 : -1; break;
            default: return E_INVALIDARG;
            }
            if (to < 0) return S_FALSE;
            SetChild(out, to);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override
    {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        return Guard([&] {
            POINT pt{x, y};
            ::ScreenToClient(wnd_, &pt);
            RECT client{};
            ::GetClientRect(wnd_, &client);
            // A point outside the client area is not this object's, so S_FALSE.
            if (!::PtInRect(&client, pt)) return S_FALSE;
            long hit = CHILDID_SELF;
            // Parts are tried in number order, so where parts overlap the lowest number wins; a
            // point on no part is the window itself.
            for (int part = 1; part <= source_->PartCount(); ++part) {
                const RECT place = source_->Part(part).Place;
                if (::PtInRect(&place, pt)) {
                    hit = part;
                    break;
                }
            }
            SetChild(out, hit);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return Guard([&] {
            if (!Valid(child)) return E_INVALIDARG;
            // The source returns false when the part has no action.
            return source_->DoDefaultAction(child.lVal) ? S_OK : DISP_E_MEMBERNOTFOUND;
        });
    }
    // Readers cannot change names or values.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~TObject() = default;

    // Only VT_I4 ids from 0 to PartCount are accepted; it is called only inside Guard, where
    // source_ has been checked.
    bool Valid(const VARIANT& child) const
    {
        return child.vt == VT_I4 && child.lVal >= 0 && child.lVal <= source_->PartCount();
    }

    // Runs a call against the source: not connected once the window has
    // gone, and no exception out of a COM method.
    template <typename Call>
    HRESULT Guard(Call call)
    {
        // The IsWindow test also covers a window destroyed before its host called Disconnect.
        if (!source_ || !::IsWindow(wnd_)) return NotConnected;
        try {
            return call();
        } catch (const std::exception&) {
            return E_FAIL;
        } catch (...) {
            return E_FAIL;
        }
    }

    template <typename Pick>
    HRESULT Text(const VARIANT& child, BSTR* out, Pick pick)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        return Guard([&] {
            if (!Valid(child)) return E_INVALIDARG;
            *out = ToBstr(pick(source_->Part(child.lVal)));
            // A part with an empty text answers S_FALSE and a null string.
            return *out ? S_OK : S_FALSE;
        });
    }

    // Includes the host's reference while it is connected.
    LONG refs_ = 1;
    HWND wnd_;
    // Not owned; cleared by Disconnect.
    TAccessibleSource* source_;
};

// An object still held by a reader must no longer reach a source that may be gone.
TAccessibleHost::~TAccessibleHost()
{
    Disconnect();
}

void TAccessibleHost::Bind(HWND wnd, TAccessibleSource* source)
{
    // Drops the object made for the previous binding, so the next Answer makes a new one for this
    // window and source.
    Disconnect();
    wnd_ = wnd;
    source_ = source;
    if (source_) source_->window_ = wnd;
}

LRESULT TAccessibleHost::Answer(WPARAM wParam, LPARAM lParam)
{
    // The object id arrives as a 32-bit value, sign-extended or not.
    if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT) || !source_ || !wnd_) return 0;
    // Made once and reused, so every reader of this window gets the same object.
    if (!object_) object_ = new TObject(wnd_, source_);
    return ::LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object_));
}

void TAccessibleHost::Disconnect()
{
    if (object_) {
        object_->Disconnect();
        object_->Release();
        object_ = nullptr;
    }
    // With window_ cleared, the source's default FocusedPart answers -1.
    if (source_) source_->window_ = nullptr;
    source_ = nullptr;
    wnd_ = nullptr;
}

void TAccessibleHost::Notify(DWORD event, int part) const
{
    // Readers learn of the change with the part number as child id; nothing is sent while unbound
    // or after the window is gone.
    if (wnd_ && ::IsWindow(wnd_)) ::NotifyWinEvent(event, wnd_, OBJID_CLIENT, part);
}

} // namespace ui
