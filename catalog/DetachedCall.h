// A call that may hang (a file on a network share that stopped answering)
// run on a thread of its own, waited for a limited time. When the time runs
// out the caller goes on and the thread is left to finish whenever the call
// returns; it must therefore own everything it touches (capture by value,
// share results through a shared_ptr).
#pragma once

#include <windows.h>

#include <functional>

// Runs work on a new thread and waits at most limitMs for it, or until
// stop (an event, optional) is set; true when it finished in time. False
// also when no thread could be made (work then did not run).
bool RunWithTimeLimit(std::function<void()> work, DWORD limitMs, HANDLE stop = nullptr);

// Starts work on a new thread without waiting; the thread's handle (the
// caller closes it), or null when none could be made.
HANDLE StartDetached(std::function<void()> work);
