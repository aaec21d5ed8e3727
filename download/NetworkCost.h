// Whether the connection in use costs the user by the byte. Windows 8 and
// later say so through the Network List Manager's cost interface (found at
// run time); older systems and Wine lack it, and there nothing counts as
// metered. Picture downloads wait on such a connection (the worker decides,
// with the user's setting); the catalog summary and program files do not.
#pragma once

#include "core/Scoped.h"

#include <windows.h>

#include <atomic>
#include <memory>

// From the cost flags the Network List Manager reports
// (NLM_CONNECTION_COST_*): metered is a fixed (capped) or variable (paid by
// the byte) plan, roaming, or a plan over its limit; unknown and
// unrestricted are not.
bool CostIsMetered(unsigned long cost);

// The answer the worker asks before each pass of its downloads.
class TNetworkCost {
public:
    virtual ~TNetworkCost() = default;
    // Any thread.
    virtual bool Metered() const = 0;
};

// The system's answer, kept current from a thread of its own through the
// cost change notification: each change sets `changed`, which must outlive
// the object, so the worker looks again at once.
class TSystemNetworkCost : public TNetworkCost {
public:
    explicit TSystemNetworkCost(HANDLE changed);
    ~TSystemNetworkCost() override;
    TSystemNetworkCost(const TSystemNetworkCost&) = delete;
    TSystemNetworkCost& operator=(const TSystemNetworkCost&) = delete;

    bool Metered() const override { return metered_.load(); }
    // Whether the system has the cost interface at all (known once the
    // watcher has started; false until then and on older systems and Wine).
    bool Answers() const { return answers_.load(); }

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Watch();
    bool Query(IUnknown* manager);

    HANDLE changed_;                         // not owned
    std::atomic<bool> metered_{false};
    std::atomic<bool> answers_{false};
    ScopedHandle stop_;                      // manual reset
    ScopedHandle costChanged_;               // auto reset; set by the notification
    ScopedHandle started_;                   // the first answer is in (or none will come)
    ScopedHandle thread_;
};
