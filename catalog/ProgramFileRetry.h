// When a program file that failed to download is asked for again.
//
// A container the server keeps refusing must not be asked for without
// pause: each failure doubles the wait before the next try, from a few
// seconds up to a longest wait, and the file's task leaves the task list
// meanwhile, so it never holds back the end of the picture downloads.
// The waits start anew with each run and with each new program-file list.
//
// Worker thread only. Times are GetTickCount64 values, in milliseconds.
#pragma once

#include <map>
#include <string>

class TProgramFileRetry {
public:
    static constexpr unsigned long long FirstWaitMs = 5000;

    // The wait never grows beyond longestWaitMs (at least FirstWaitMs).
    void SetLongestWait(unsigned long long longestWaitMs);

    // The file's download failed at now: its next try is due after the
    // file's next wait.
    void Failed(const std::string& name, unsigned long long now);
    // The file arrived, or is no longer wanted.
    void Forget(const std::string& name);
    // Every file starts anew.
    void Clear() { files_.clear(); }

    // Some failed file waits for its next try or is being tried again.
    bool Any() const { return !files_.empty(); }
    // The files whose try is due at now and not yet handed out; each is
    // handed out once per failure.
    template <typename Take> void TakeDue(unsigned long long now, Take take)
    {
        for (auto& [name, file] : files_) {
            if (file.Queued || now < file.Due) continue;
            file.Queued = true;
            take(name);
        }
    }
    // Milliseconds until the next try not yet handed out is due (0 when
    // one is due now); -1 when none waits.
    long long NextDueIn(unsigned long long now) const;

private:
    struct TFile {
        int Failures = 0;
        unsigned long long Due = 0;
        bool Queued = false;
    };
    unsigned long long longestWaitMs_ = 100ull * 60 * 1000;
    std::map<std::string, TFile> files_;
};
