/*
 * Keeps a retry time for each failed program file: each failure doubles the wait from FirstWaitMs
 * up to the longest wait, TakeDue hands due files out once, and NextDueIn gives the time until the
 * next one.
 */
#include "catalog/ProgramFileRetry.h"

#include <algorithm>

void TProgramFileRetry::SetLongestWait(unsigned long long longestWaitMs)
{
    // A longest wait below FirstWaitMs is raised to it.
    longestWaitMs_ = std::max(longestWaitMs, FirstWaitMs);
}

void TProgramFileRetry::Failed(const std::string& name, unsigned long long now)
{
    TFile& file = files_[name];
    unsigned long long wait = FirstWaitMs;
    // With two earlier failures the wait goes 5000, 10000, 20000; doubling stops at the cap, so
    // wait cannot overflow.
    for (int i = 0; i < file.Failures && wait < longestWaitMs_; ++i) wait *= 2;
    file.Failures = std::min(file.Failures + 1, 64);
    file.Due = now + std::min(wait, longestWaitMs_);
    // Clearing Queued lets TakeDue hand the file out again once it is due.
    file.Queued = false;
}

void TProgramFileRetry::Forget(const std::string& name) { files_.erase(name); }

long long TProgramFileRetry::NextDueIn(unsigned long long now) const
{
    long long next = -1;
    for (const auto& [name, file] : files_) {
        if (file.Queued) continue;
        // A past Due counts as 0, and the subtraction happens only when Due is later, so it never
        // wraps.
        const long long in = file.Due > now ? static_cast<long long>(file.Due - now) : 0;
        if (next < 0 || in < next) next = in;
    }
    return next;
}
