// Fetching one file from the web service: one GET brings the body into
// memory and names its length and version, ranged GETs resume from what
// arrived, and only a complete body reaches the disk (through a temporary
// file beside the target, moved into place). Two forms: FetchFile, blocking, on one shared
// client for the worker thread; TWallHttpThread, a download thread of the
// task pool with its own client.
#pragma once

#include "core/Scoped.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class THttpClient;
struct TWallHttpTask;

// Limits of every fetch. The defaults are the program's; tests shorten the
// time-outs. Change them only while no fetch is running.
struct THttpSettings {
    int ConnectTimeoutMs = 30000;
    int ProbeTimeoutMs = 20000;          // wait for a GET's answer while the length is unknown
    // Pause before asking again a server that gave no usable answer; it
    // doubles with each further try of the same fetch.
    int RetryPauseMs = 1000;
    int MaxTransferTimeoutMs = 50000;    // cap of a GET's read time-out
    // Pictures, documents and program files are a few megabytes; a longer
    // body is refused rather than held in memory. A fetch holds at most
    // twice this, and up to four run at once in a 32-bit process.
    long long MaxBodyBytes = 64LL * 1024 * 1024;
    bool (*OnlineCheck)() = nullptr;     // nullptr: IsOnline
};
THttpSettings& HttpSettings();

// Read time-out and number of resumptions for a body of the given length:
// T = DownloadTimeout(length); up to 50000 ms the time-out is T with 10
// tries, beyond it the time-out is 50000 ms with T * 10 / 50000 tries.
struct TTransferPlan {
    int ReadTimeoutMs;
    int TryCount;
};
TTransferPlan PlanTransfer(long long length);

// "Tessaly" and strFileVersion.
std::string HttpUserAgent();

// The validators a server gave a file, for a conditional request; empty
// ones are not sent.
struct TValidators {
    std::string ETag;
    std::string LastModified;
};

// How a catalog document is asked for through the caches on the way.
struct TFetchManners {
    bool Revalidate = false;   // "Cache-Control: no-cache"
    TValidators Held;          // of the copy the caller holds: a 304 when unchanged
    TValidators* Served = nullptr;   // receives those of the answer written
};
enum class TFetchResult { Failed, Fetched, NotModified };

// Worker thread only; not re-entrant. Fetched when the complete body was
// received and written to localFile (its folder is created if missing);
// NotModified when the server said the held copy is still current.
// Anything else leaves an existing localFile as it was.
TFetchResult FetchFile(const std::string& url, const std::string& localFile, const TFetchManners& manners);
// The same without manners: true when fetched.
bool FetchFile(const std::string& url, const std::string& localFile);
// Shutdown, main thread: makes a FetchFile in progress fail at once.
void DisconnectFetchClient();
// Shutdown, after the worker thread has ended: frees the shared client.
void ReleaseFetchClient();

// A download thread of the task pool. The pool's manager (the worker
// thread) hands it one task at a time; the thread fetches it and reports
// the outcome in State.
//
// Lock discipline: lock_ guards the assignment (Task, URL, LocalFile,
// State, Busy, Aborted, the assignment number) and the client pointer.
// The manager takes it in AssignTask, Withdraw, Abort and every read; the
// thread takes it to pick a task up, for each State change, and to put a
// finished file in place. A fetch runs without the lock on copies of URL
// and LocalFile, and only reports into the assignment it started with, so
// a withdrawn task is never written.
class TWallHttpThread {
public:
    // Created suspended, without a client; Start lets it run. finished, when
    // given, is set each time an attempt ends (the thread is idle again), so
    // the pool's manager need not poll; it must outlive the thread.
    explicit TWallHttpThread(HANDLE finished = nullptr);
    // Terminates, aborts and waits for the thread; frees the client.
    ~TWallHttpThread();
    TWallHttpThread(const TWallHttpThread&) = delete;
    TWallHttpThread& operator=(const TWallHttpThread&) = delete;

    void Start();
    void Terminate();
    // True when the thread has ended within the time.
    bool WaitFor(DWORD timeoutMs);

    // With a task: copies its URL and LocalFile, sets this thread's and the
    // task's State to "create" and the task's Worker to this thread. With
    // nothing: clears Task, State, URL and LocalFile.
    void AssignTask(TWallHttpTask* task);
    // Makes the running fetch fail at once; its remaining retries are skipped.
    void Abort();
    // Abort and AssignTask(nothing) in one step, if the thread still works
    // for this task; false (and nothing done) otherwise.
    bool Withdraw(const TWallHttpTask* task);
    // Withdraw, but only while the fetch still waits for its body: an
    // attempt that has its whole body (or has ended) is left to end, so a
    // complete download is never thrown away. What arrived stays in the
    // target's partial piece for the next attempt.
    bool Preempt(const TWallHttpTask* task);

    // Busy clear and State empty, "end" or "endsuccess".
    bool IsIdle() const;
    struct TSnapshot {
        bool Idle;
        TWallHttpTask* Task;
        std::string State;
    };
    // Idle test, task and state read together.
    TSnapshot Snapshot() const;

    std::string State() const;   // "", "create", "begin", "success", "end" or "endsuccess"
    TWallHttpTask* Task() const;
    std::string URL() const;
    std::string LocalFile() const;
    bool Busy() const;
    bool Aborted() const;
    bool HasClient() const;   // Http: made on the first task

    // Runs on the download thread as each fetch ends, before the thread
    // takes note of its outcome; set before Start. Tests take the task back
    // there, at the last moment a pre-emption can come.
    std::function<void()> FetchEnded;

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Execute();
    enum class TOutcome { Offline, Failed, Fetched };
    TOutcome RunFetch(const std::string& url, const std::string& localFile, unsigned assignment,
                      std::string& tempFile);
    void SetStateFor(unsigned assignment, const char* state);
    bool IdleLocked() const;
    void WithdrawLocked();

    mutable std::mutex lock_;
    std::condition_variable wake_;       // a hand-off, a withdrawal or the end
    std::unique_ptr<THttpClient> http_;
    std::string url_;
    std::string localFile_;
    std::string state_;
    TWallHttpTask* task_ = nullptr;      // not owned
    bool busy_ = false;
    std::atomic<bool> aborted_{false};   // written under lock_; the fetch reads it without
    std::atomic<bool> terminated_{false};
    unsigned assignment_ = 0;            // changes with every AssignTask and Withdraw
    bool started_ = false;
    HANDLE finished_ = nullptr;          // not owned
    ScopedHandle thread_;
};
