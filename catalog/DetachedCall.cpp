/*
 * Runs a callable on a Windows thread of its own, which owns a heap copy of it, and can wait a
 * bounded time for it to finish.
 */
#include "catalog/DetachedCall.h"

#include "core/Scoped.h"
#include "core/comm.h"

#include <memory>

namespace {

DWORD WINAPI Run(void* parameter)
{
    // The thread owns the heap copy and frees it when the call returns or throws.
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    try {
        (*work)();
    } catch (...) {
        Trace("detached call: unexpected error");
    }
    return 0;
}

} // namespace

HANDLE StartDetached(std::function<void()> work)
{
    auto* owned = new std::function<void()>(std::move(work));
    DWORD id = 0;
    const HANDLE thread = ::CreateThread(nullptr, 0, Run, owned, 0, &id);
    // When no thread starts, the copy was never handed over, so it is freed here.
    if (!thread) delete owned;
    return thread;
}

bool RunWithTimeLimit(std::function<void()> work, DWORD limitMs, HANDLE stop)
{
    ScopedHandle thread(StartDetached(std::move(work)));
    if (!thread) return false;
    const HANDLE handles[] = {thread.Get(), stop};
    // Only a signalled thread handle gives true. The stop event, a timeout or a failed wait all
    // give false.
    return ::WaitForMultipleObjects(stop ? 2 : 1, handles, FALSE, limitMs) == WAIT_OBJECT_0;
}
