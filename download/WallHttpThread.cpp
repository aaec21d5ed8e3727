#include "download/WallHttpThread.h"

#include "core/MyFunc.h"
#include "core/PartialDownload.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/HttpClient.h"
#include "download/WallHttpTaskes.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// Requests a file gets in one attempt while its server gives no usable
// answer (an error, a time-out, a refused connection).
constexpr int AnswerTries = 3;
constexpr int LongTransferMs = 50000;   // beyond it: capped time-out, more tries
constexpr int ShortTransferTries = 10;

enum class TFetched { Offline, Failed, Stopped, Complete, NotModified };

struct TFetchHooks {
    std::function<bool()> Stopped;   // stop before the next request
    std::function<void()> Began;     // the length is known; the transfer starts
    TPartialFile* Partial = nullptr; // where the body is kept across attempts; none: memory only
    // A document's manners: caches on the way revalidate it, and with
    // Held the copy the caller holds is named (a 304 when unchanged).
    bool Revalidate = false;
    const TValidators* Held = nullptr;
};

bool Online()
{
    const THttpSettings& settings = HttpSettings();
    return settings.OnlineCheck ? settings.OnlineCheck() : IsOnline();
}

// The version an answer names: its validators and the whole file's length
// (a 206's total after the "/", else its Content-Length).
TFileVersion VersionOf(const THttpAnswer& answer)
{
    TFileVersion version;
    version.Length = answer.Status == 206 ? answer.RangeTotal : answer.ContentLength;
    version.ETag = answer.ETag;
    version.LastModified = answer.LastModified;
    return version;
}

// Folds one GET answer into the body gathered so far, which belongs to the
// version expected. A ranged answer is appended only where it continues the
// body; an answer from the first byte starts the body again (and names the
// version from then on); an answer that says the file changed empties it
// and names the version served, which the next request starts over for;
// anything else is dropped. The body therefore only ever holds the bytes of
// one version at their own places.
TAnswerUse FoldAnswer(std::string& body, TFileVersion& expected, const THttpAnswer& answer, std::string& stream)
{
    const long long have = static_cast<long long>(body.size());
    const long long got = static_cast<long long>(stream.size());
    const TFileVersion served = VersionOf(answer);
    const TAnswerUse use = UseAnswer(have, expected, answer.Status, answer.RangeStart, served);
    switch (use) {
    case TAnswerUse::Append:
        if (have + got <= expected.Length) body += stream;
        break;
    case TAnswerUse::Replace:
        if (got <= served.Length) {
            body.swap(stream);
            expected = served;
        }
        break;
    case TAnswerUse::Discard:
        body.clear();
        expected = served;   // a 416 names no length: the next answer must
        break;
    case TAnswerUse::Ignore: break;
    }
    return use;
}

// Sleeps before the next request to a server that gave no usable answer;
// false when a stop came meanwhile.
bool PauseBeforeRetry(DWORD ms, const std::function<bool()>& stopped)
{
    const ULONGLONG until = ::GetTickCount64() + ms;
    while (::GetTickCount64() < until) {
        if (stopped()) return false;
        ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(until - ::GetTickCount64(), 50)));
    }
    return !stopped();
}

// The fetch of one file into memory, shared by both forms: one GET learns
// the file's length and version from its own answer (Content-Length, or
// Content-Range's total for a piece kept from an earlier attempt) and
// brings the body at once; a transfer cut short is resumed with ranged
// GETs, each naming the version it continues (If-Range).
TFetched FetchBody(THttpClient& http, const std::string& url, std::string& body, const TFetchHooks& hooks,
                   TFileVersion* served = nullptr)
{
    const THttpSettings& settings = HttpSettings();
    if (!Online()) {
        Trace("Fetch: not online: " + url);
        return TFetched::Offline;
    }

    body.clear();
    TPartialFile* const partial = hooks.Partial;
    TFileVersion expected;   // Length -1 until an answer names it
    if (partial) {
        partial->Open(UnixNow(), body);
        if (!body.empty()) {
            expected = partial->Version();
            Trace("Fetch: continue from " + std::to_string(body.size()) + " kept: " + url);
        }
        // A whole body kept by an attempt taken back at its very end: its
        // last byte is asked again under its version, so one byte confirms
        // it, and a changed file comes whole.
        if (expected.Length > 0 && static_cast<long long>(body.size()) == expected.Length) body.pop_back();
    }
    std::string stream;
    int faults = 0;        // requests the server gave no usable answer to
    int resumes = 0;       // requests after a body cut short
    bool began = false;
    DWORD pause = static_cast<DWORD>(std::max(settings.RetryPauseMs, 0));
    for (;;) {
        if (hooks.Stopped()) return TFetched::Stopped;
        const long long from = static_cast<long long>(body.size());
        const bool lengthKnown = expected.Length > 0;
        stream.clear();
        THttpGetOptions options;
        if (from > 0) {
            options.IfRange = IfRangeValue(expected);
        } else {
            options.Revalidate = hooks.Revalidate;
            if (hooks.Held) {
                options.IfNoneMatch = hooks.Held->ETag;
                options.IfModifiedSince = hooks.Held->LastModified;
            }
        }
        // An answer is taken when it names the whole file's length; its
        // body is then read with the time-out and tries that length gets.
        bool taken = false;
        options.OnHeaders = [&](const THttpAnswer& answer) {
            const long long length = VersionOf(answer).Length;
            if (length <= 0) {
                Trace("Fetch: no length: " + url);
                return 0;
            }
            if (length > settings.MaxBodyBytes) {
                Trace("Fetch: too long (" + std::to_string(length) + " bytes): " + url);
                return 0;
            }
            taken = true;
            if (!began) {
                began = true;
                if (hooks.Began) hooks.Began();
            }
            return std::min(PlanTransfer(length).ReadTimeoutMs, settings.MaxTransferTimeoutMs);
        };
        if (partial)
            options.OnBody = [&](const THttpAnswer& answer, const char* data, size_t size) {
                partial->Take(from, [&] { return UseAnswer(from, expected, answer.Status, answer.RangeStart,
                                                           VersionOf(answer)); },
                              VersionOf(answer), data, size);
            };
        // Until the length is known the server gets the probe's time-out to
        // answer; a continuation asks for the rest of the kept version.
        const int waitMs = lengthKnown ? std::min(PlanTransfer(expected.Length).ReadTimeoutMs,
                                                  settings.MaxTransferTimeoutMs)
                                       : settings.ProbeTimeoutMs;
        const THttpAnswer answer =
            http.Get(url, from, from > 0 ? expected.Length : 0, waitMs, settings.MaxBodyBytes, stream, options);

        if (taken) {
            const TAnswerUse use = FoldAnswer(body, expected, answer, stream);
            if (partial) partial->Settle(expected, body);
            if (use == TAnswerUse::Discard) Trace("Fetch: the file changed, start over: " + url);
            if (static_cast<long long>(body.size()) == expected.Length) {
                if (served) *served = expected;
                return TFetched::Complete;
            }
            // As many resumptions as the length allows, one right after another.
            if (++resumes > PlanTransfer(expected.Length).TryCount) break;
            Trace("Fetch: resume " + std::to_string(resumes) + " from " + std::to_string(body.size()) + ": " + url);
            continue;
        }
        if (answer.Status == 304 && hooks.Held) return TFetched::NotModified;
        if (answer.Status == 404) break;
        if (answer.Status == 416) {
            // The kept piece is past the file's end: start over.
            Trace("Fetch: the file changed, start over: " + url);
            body.clear();
            expected = {};
            if (partial) partial->Settle(expected, body);
            continue;
        }
        // An answer without a usable length (or too long) ends the fetch:
        // asking again would bring the same.
        if (answer.Status >= 200 && answer.Status < 300) break;
        // No usable answer: a server error, a time-out, a refused or broken
        // connection. A few tries, each after a longer pause, then the
        // fetch ends and its caller paces the next attempt.
        Trace("Fetch: no answer (status " + std::to_string(answer.Status) + ", error " +
              std::to_string(answer.Error) + "), try " + std::to_string(faults + 1) + ": " + url);
        if (++faults >= AnswerTries) break;
        if (!PauseBeforeRetry(pause, hooks.Stopped)) return TFetched::Stopped;
        pause *= 2;
    }
    Trace("Fetch: failed: " + url);
    return TFetched::Failed;
}

// Writes the body into a new file beside the target; its path goes to
// tempFile. Nothing is left behind on failure. synced: on the disk before
// it is moved into place. The documents need that; a picture or a program
// container does not, as its digest is checked before it is trusted, and a
// sync per picture costs more than its transfer on a fast link.
bool WriteBeside(const std::string& target, const std::string& body, bool synced, std::string& tempFile)
{
    EnsureFileFolder(target);   // a failure shows in the write below
    tempFile = target + "." + std::to_string(::GetCurrentThreadId()) + ".part";
    const std::wstring wide = GbkToWide(tempFile);
    bool ok = false;
    {
        ScopedFile file(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            ok = true;
            for (size_t at = 0; ok && at < body.size();) {
                const DWORD part = static_cast<DWORD>(std::min<size_t>(body.size() - at, 1u << 24));
                DWORD written = 0;
                ok = ::WriteFile(file.Get(), body.data() + at, part, &written, nullptr) && written == part;
                at += part;
            }
            ok = ok && (!synced || ::FlushFileBuffers(file.Get()));
        }
    }
    if (!ok) {
        ::DeleteFileW(wide.c_str());
        tempFile.clear();
    }
    return ok;
}

// Replaces the target by the written file in one step.
bool PutInPlace(const std::string& tempFile, const std::string& target)
{
    const std::wstring wideTemp = GbkToWide(tempFile);
    if (::MoveFileExW(wideTemp.c_str(), GbkToWide(target).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(wideTemp.c_str());
    return false;
}

void Discard(const std::string& tempFile)
{
    if (!tempFile.empty()) ::DeleteFileW(GbkToWide(tempFile).c_str());
}

// The client of FetchFile: made on first use, cancelled and freed at
// shutdown. sharedLock guards the pointer against the main thread's
// disconnect; the worker is its only user otherwise.
std::mutex sharedLock;
std::unique_ptr<THttpClient> sharedClient;

} // namespace

THttpSettings& HttpSettings()
{
    static THttpSettings settings;
    return settings;
}

TTransferPlan PlanTransfer(long long length)
{
    const long long t = DownloadTimeout(length);
    if (t <= LongTransferMs) return {static_cast<int>(t), ShortTransferTries};
    return {LongTransferMs, static_cast<int>(t * 10 / LongTransferMs)};
}

std::string HttpUserAgent() { return "Tessaly" + strFileVersion; }

TFetchResult FetchFile(const std::string& url, const std::string& localFile, const TFetchManners& manners)
{
    THttpClient* http = nullptr;
    {
        std::lock_guard<std::mutex> guard(sharedLock);
        if (!sharedClient)
            sharedClient = std::make_unique<THttpClient>(HttpUserAgent(), HttpSettings().ConnectTimeoutMs);
        sharedClient->ResetCancel();
        http = sharedClient.get();
    }
    // Read after the reset: a shutdown that cancelled before it is seen here.
    if (AppClosing.load()) return TFetchResult::Failed;

    TFetchHooks hooks;
    hooks.Stopped = [] { return AppClosing.load(); };
    hooks.Revalidate = manners.Revalidate;
    if (!manners.Held.ETag.empty() || !manners.Held.LastModified.empty()) hooks.Held = &manners.Held;
    std::string body;
    TFileVersion version;
    try {
        switch (FetchBody(*http, url, body, hooks, &version)) {
        case TFetched::Complete: break;
        case TFetched::NotModified: return TFetchResult::NotModified;
        default: return TFetchResult::Failed;
        }
    } catch (const std::bad_alloc&) {
        return TFetchResult::Failed;
    }
    std::string tempFile;
    if (!WriteBeside(localFile, body, true, tempFile) || !PutInPlace(tempFile, localFile)) return TFetchResult::Failed;
    if (manners.Served) *manners.Served = {version.ETag, version.LastModified};
    return TFetchResult::Fetched;
}

bool FetchFile(const std::string& url, const std::string& localFile)
{
    return FetchFile(url, localFile, TFetchManners{}) == TFetchResult::Fetched;
}

void DisconnectFetchClient()
{
    std::lock_guard<std::mutex> guard(sharedLock);
    if (sharedClient) sharedClient->Cancel();
}

void ReleaseFetchClient()
{
    std::lock_guard<std::mutex> guard(sharedLock);
    sharedClient.reset();
}

// --- TWallHttpThread ---------------------------------------------------------

TWallHttpThread::TWallHttpThread(HANDLE finished) : finished_(finished)
{
    thread_.Reset(::CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, nullptr));
    if (thread_) ::SetThreadPriority(thread_.Get(), THREAD_PRIORITY_BELOW_NORMAL);
}

TWallHttpThread::~TWallHttpThread()
{
    Terminate();
    Abort();
    Start();   // a thread still suspended must run to its end
    if (thread_) ::WaitForSingleObject(thread_.Get(), INFINITE);
}

void TWallHttpThread::Start()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (started_ || !thread_) return;
    started_ = true;
    ::ResumeThread(thread_.Get());
}

void TWallHttpThread::Terminate()
{
    std::lock_guard<std::mutex> guard(lock_);
    terminated_ = true;
    wake_.notify_all();
}

bool TWallHttpThread::WaitFor(DWORD timeoutMs)
{
    return !thread_ || ::WaitForSingleObject(thread_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void TWallHttpThread::AssignTask(TWallHttpTask* task)
{
    std::lock_guard<std::mutex> guard(lock_);
    ++assignment_;
    task_ = task;
    if (task) {
        url_ = task->URL;
        localFile_ = task->LocalFile;
        state_ = "create";
        task->State = "create";
        task->Worker = this;
    } else {
        url_.clear();
        localFile_.clear();
        state_.clear();
    }
    wake_.notify_all();
}

void TWallHttpThread::Abort()
{
    std::lock_guard<std::mutex> guard(lock_);
    aborted_ = true;
    if (http_) http_->Cancel();
}

bool TWallHttpThread::Withdraw(const TWallHttpTask* task)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!task || task_ != task) return false;
    WithdrawLocked();
    return true;
}

bool TWallHttpThread::Preempt(const TWallHttpTask* task)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!task || task_ != task || IdleLocked() || state_ == "success") return false;
    WithdrawLocked();
    return true;
}

void TWallHttpThread::WithdrawLocked()
{
    aborted_ = true;
    if (http_) http_->Cancel();
    ++assignment_;
    task_ = nullptr;
    url_.clear();
    localFile_.clear();
    state_.clear();
    wake_.notify_all();
}

bool TWallHttpThread::IdleLocked() const
{
    return !busy_ && (state_.empty() || state_ == "end" || state_ == "endsuccess");
}

bool TWallHttpThread::IsIdle() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return IdleLocked();
}

TWallHttpThread::TSnapshot TWallHttpThread::Snapshot() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return {IdleLocked(), task_, state_};
}

std::string TWallHttpThread::State() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

TWallHttpTask* TWallHttpThread::Task() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return task_;
}

std::string TWallHttpThread::URL() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return url_;
}

std::string TWallHttpThread::LocalFile() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return localFile_;
}

bool TWallHttpThread::Busy() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return busy_;
}

bool TWallHttpThread::Aborted() const { return aborted_.load(); }

bool TWallHttpThread::HasClient() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return http_ != nullptr;
}

DWORD WINAPI TWallHttpThread::ThreadProc(void* self)
{
    try {
        static_cast<TWallHttpThread*>(self)->Execute();
    } catch (...) {
        // Nothing may leave a thread's entry.
    }
    return 0;
}

void TWallHttpThread::SetStateFor(unsigned assignment, const char* state)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (assignment_ == assignment) state_ = state;
}

void TWallHttpThread::Execute()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!terminated_) {
        const bool pending = task_ && state_ == "create";
        bool waitForNetwork = false;
        if (pending && !AppClosing.load()) {
            // Pick the task up: an abort ends one fetch, not the next.
            aborted_ = false;
            if (!http_) http_ = std::make_unique<THttpClient>(HttpUserAgent(), HttpSettings().ConnectTimeoutMs);
            http_->ResetCancel();
            const std::string url = url_;
            const std::string localFile = localFile_;
            const unsigned assignment = assignment_;
            busy_ = true;
            lock.unlock();

            std::string tempFile;
            const TOutcome outcome = RunFetch(url, localFile, assignment, tempFile);

            lock.lock();
            // Report only into the assignment the fetch began with: after a
            // withdrawal (or an abort) the file must not appear.
            if (assignment_ == assignment && !aborted_) {
                if (outcome == TOutcome::Fetched && PutInPlace(tempFile, localFile)) {
                    TPartialFile::Remove(localFile);
                    state_ = "endsuccess";
                } else if (outcome == TOutcome::Fetched) {
                    state_ = "end";
                }
                else if (outcome == TOutcome::Failed)
                    state_ = "end";
            } else {
                // A whole piece taken back after its last byte stays the
                // piece: the next attempt puts it in place.
                if (tempFile != PartialBodyPath(localFile)) Discard(tempFile);
                if (assignment_ == assignment) state_ = "end";
            }
            busy_ = false;
            waitForNetwork = outcome == TOutcome::Offline;
            if (!waitForNetwork) {
                if (finished_) ::SetEvent(finished_);
                continue;
            }
        }
        if (terminated_) break;
        // A task waiting for the network or held back by the closing flag
        // is looked at again every 10 ms; otherwise sleep until a hand-off.
        if (pending || waitForNetwork)
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        else
            wake_.wait(lock);
    }
}

TWallHttpThread::TOutcome TWallHttpThread::RunFetch(const std::string& url, const std::string& localFile,
                                                    unsigned assignment, std::string& tempFile)
{
    TFetchHooks hooks;
    hooks.Stopped = [this] { return terminated_.load() || aborted_.load() || AppClosing.load(); };
    hooks.Began = [this, assignment] { SetStateFor(assignment, "begin"); };
    // What arrives is kept beside the target, so a later attempt (also
    // after a restart) continues where this one ends.
    TPartialFile partial(localFile);
    hooks.Partial = &partial;
    std::string body;
    TFetched fetched = TFetched::Failed;
    try {
        fetched = FetchBody(*http_, url, body, hooks);
    } catch (const std::bad_alloc&) {
        fetched = TFetched::Failed;
    }
    if (FetchEnded) FetchEnded();
    // A piece that holds the whole body goes into place itself: the body
    // is not written twice, nor needs the room of a second copy.
    const bool wholePiece = fetched == TFetched::Complete && partial.Holds(body);
    partial.Close();
    if (fetched == TFetched::Offline) return TOutcome::Offline;
    if (fetched != TFetched::Complete) return TOutcome::Failed;
    SetStateFor(assignment, "success");
    if (wholePiece) {
        tempFile = PartialBodyPath(localFile);
        return TOutcome::Fetched;
    }
    return WriteBeside(localFile, body, false, tempFile) ? TOutcome::Fetched : TOutcome::Failed;
}
