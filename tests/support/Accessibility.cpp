/*
 * Reads a window's client-area MSAA object and its children into plain TNode snapshots, invokes a
 * child's default action, and records WinEvents for the test process. Each query fetches the
 * client object again through ClientObject, and Read fills one TNode through a parent object and a
 * child id. Event recording goes through a file-level pointer and vector: the TEventLog
 * constructor points the hook callback at the vector, and the destructor unhooks and clears the
 * pointer. All logs therefore share one recording.
 */
#include "tests/support/Accessibility.h"

#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <oleacc.h>

namespace screenreader {

namespace {

// Takes ownership of the BSTR and frees it after conversion; a null BSTR gives an empty string.
// SysStringLen keeps any embedded nulls.
std::string FromBstr(BSTR text)
{
    if (!text) return {};
    std::string gbk = WideToGbk(std::wstring(text, ::SysStringLen(text)));
    ::SysFreeString(text);
    return gbk;
}

// Found is set even if every property call fails; each field keeps its default when its call fails
// or the role or state variant is not VT_I4.
TNode Read(IAccessible* object, long child)
{
    TNode node;
    node.Found = true;
    VARIANT id;
    ::VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    BSTR text = nullptr;
    // Only S_OK fills the field, so other success codes leave it empty.
    if (object->get_accName(id, &text) == S_OK) node.Name = FromBstr(text);
    // Reset so a failing get_accValue cannot pass the already freed name pointer to FromBstr.
    text = nullptr;
    if (object->get_accValue(id, &text) == S_OK) node.Value = FromBstr(text);
    VARIANT value;
    ::VariantInit(&value);
    if (SUCCEEDED(object->get_accRole(id, &value)) && value.vt == VT_I4) node.Role = value.lVal;
    ::VariantClear(&value);
    if (SUCCEEDED(object->get_accState(id, &value)) && value.vt == VT_I4) node.State = value.lVal;
    ::VariantClear(&value);
    long left = 0, top = 0, width = 0, height = 0;
    // Width and height become right and bottom, e.g. left 10 and width 30 give right 40.
    if (SUCCEEDED(object->accLocation(&left, &top, &width, &height, id)))
        node.Place = RECT{left, top, left + width, top + height};
    return node;
}

// Returns an empty pointer on failure; Reset drops anything the call may have written.
ComPtr<IAccessible> ClientObject(HWND wnd)
{
    ComPtr<IAccessible> object;
    if (FAILED(::AccessibleObjectFromWindow(wnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            object.PutVoid())))
        object.Reset();
    return object;
}

// Non-null only while a TEventLog lives; Record drops events when it is null.
std::vector<TEventLog::TEvent>* events = nullptr;

void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND wnd, LONG object, LONG child, DWORD, DWORD)
{
    if (events) events->push_back(TEventLog::TEvent{event, wnd, object, child});
}

std::vector<TEventLog::TEvent> recorded;

} // namespace

TNode Self(HWND wnd)
{
    const ComPtr<IAccessible> object = ClientObject(wnd);
    return object ? Read(object.Get(), CHILDID_SELF) : TNode{};
}

std::vector<TNode> Children(HWND wnd)
{
    std::vector<TNode> nodes;
    const ComPtr<IAccessible> object = ClientObject(wnd);
    if (!object) return nodes;
    long count = 0;
    if (FAILED(object->get_accChildCount(&count)) || count <= 0) return nodes;
    std::vector<VARIANT> children(static_cast<size_t>(count));
    long got = 0;
    // Fewer than count children may come back, so only the first got entries are read and cleared.
    if (FAILED(::AccessibleChildren(object.Get(), 0, count, children.data(), &got))) return nodes;
    for (long i = 0; i < got; ++i) {
        VARIANT& child = children[static_cast<size_t>(i)];
        // A VT_I4 entry is a simple element read through the parent by id; a VT_DISPATCH entry is
        // a full object read as itself.
        if (child.vt == VT_I4) {
            nodes.push_back(Read(object.Get(), child.lVal));
        } else if (child.vt == VT_DISPATCH && child.pdispVal) {
            ComPtr<IAccessible> inner;
            if (SUCCEEDED(child.pdispVal->QueryInterface(__uuidof(IAccessible), inner.PutVoid())) && inner)
                nodes.push_back(Read(inner.Get(), CHILDID_SELF));
        }
        ::VariantClear(&child);
    }
    return nodes;
}

bool DoDefaultAction(HWND wnd, long child)
{
    const ComPtr<IAccessible> object = ClientObject(wnd);
    if (!object) return false;
    VARIANT id;
    ::VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    return object->accDoDefaultAction(id) == S_OK;
}

TEventLog::TEventLog()
{
    // A new log starts empty, which also empties the events of any other live log.
    recorded.clear();
    events = &recorded;
    // Limits the hook to this process's id, on any thread, across the whole event range. If it
    // fails, hook_ stays null and nothing is recorded.
    hook_ = ::SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, Record, ::GetCurrentProcessId(), 0,
                              WINEVENT_OUTOFCONTEXT);
}

TEventLog::~TEventLog()
{
    if (hook_) ::UnhookWinEvent(hook_);
    events = nullptr;
}

const std::vector<TEventLog::TEvent>& TEventLog::Events() const
{
    return recorded;
}

void TEventLog::Clear()
{
    recorded.clear();
}

int TEventLog::Count(DWORD event, HWND wnd, LONG child) const
{
    int count = 0;
    for (const TEvent& e : recorded)
        if (e.Event == event && e.Window == wnd && e.Object == OBJID_CLIENT && e.Child == child) ++count;
    return count;
}

} // namespace screenreader
