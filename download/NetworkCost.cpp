#include "download/NetworkCost.h"

#include "core/comm.h"

#include <netlistmgr.h>
#include <ocidl.h>

namespace {

// The cost notification's receiver. It only wakes the watcher, which asks
// for the cost itself: the notification's own figure may be for one
// destination, not for the machine's connection.
class CostEvents final : public INetworkCostManagerEvents {
public:
    explicit CostEvents(HANDLE wake) : wake_(wake) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_INetworkCostManagerEvents) {
            *out = static_cast<INetworkCostManagerEvents*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const long left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE CostChanged(DWORD, NLM_SOCKADDR*) override
    {
        ::SetEvent(wake_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DataPlanStatusChanged(NLM_SOCKADDR*) override
    {
        ::SetEvent(wake_);
        return S_OK;
    }

private:
    std::atomic<long> refs_{1};
    HANDLE wake_;   // owned by the watcher, which outlives the subscription
};

} // namespace

bool CostIsMetered(unsigned long cost)
{
    return (cost & (NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_VARIABLE | NLM_CONNECTION_COST_ROAMING |
                    NLM_CONNECTION_COST_OVERDATALIMIT)) != 0;
}

TSystemNetworkCost::TSystemNetworkCost(HANDLE changed)
    : changed_(changed),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      costChanged_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      started_(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!stop_ || !costChanged_ || !started_) return;
    thread_.Reset(::CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr));
    // The first answer before the first downloads start; bounded, as the
    // system's service may be slow to answer.
    if (thread_) ::WaitForSingleObject(started_.Get(), 2000);
}

TSystemNetworkCost::~TSystemNetworkCost()
{
    if (!thread_) return;
    ::SetEvent(stop_.Get());
    ::WaitForSingleObject(thread_.Get(), INFINITE);
}

DWORD WINAPI TSystemNetworkCost::ThreadProc(void* self)
{
    try {
        static_cast<TSystemNetworkCost*>(self)->Watch();
    } catch (...) {
        // Nothing may leave a thread's entry.
    }
    ::SetEvent(static_cast<TSystemNetworkCost*>(self)->started_.Get());
    return 0;
}

bool TSystemNetworkCost::Query(IUnknown* unknown)
{
    ComPtr<INetworkCostManager> manager;
    if (FAILED(unknown->QueryInterface(IID_INetworkCostManager, manager.PutVoid()))) return false;
    DWORD cost = NLM_CONNECTION_COST_UNKNOWN;
    if (FAILED(manager->GetCost(&cost, nullptr))) return false;
    const bool metered = CostIsMetered(cost);
    if (metered_.exchange(metered) != metered) {
        Trace(metered ? "Network: metered, picture downloads wait" : "Network: not metered");
        if (changed_) ::SetEvent(changed_);
    }
    return true;
}

void TSystemNetworkCost::Watch()
{
    // The free-threaded apartment: the notification arrives on a thread of
    // COM's own, and this thread needs no message loop.
    ComApartment com(COINIT_MULTITHREADED);
    if (!com.Ok()) return;
    ComPtr<IUnknown> manager;
    if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_IUnknown, manager.PutVoid())))
        return;
    // Systems before Windows 8 have the manager without the cost interface.
    if (!Query(manager.Get())) return;
    answers_ = true;
    ::SetEvent(started_.Get());

    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    auto* events = new CostEvents(costChanged_.Get());
    const bool subscribed =
        SUCCEEDED(manager->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) &&
        SUCCEEDED(container->FindConnectionPoint(IID_INetworkCostManagerEvents, point.Put())) &&
        SUCCEEDED(point->Advise(events, &cookie));
    events->Release();   // the connection point holds its own reference
    if (!subscribed) Trace("Network: no cost notification; the cost is asked every minute");

    // Without the notification the cost is asked again now and then, so a
    // change is still noticed, later.
    const HANDLE waits[] = {stop_.Get(), costChanged_.Get()};
    for (;;) {
        const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, subscribed ? INFINITE : 60000);
        if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT) break;
        Query(manager.Get());
    }
    if (subscribed) point->Unadvise(cookie);
}
