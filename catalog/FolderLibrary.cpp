#include "catalog/FolderLibrary.h"

#include "catalog/DetachedCall.h"
#include "catalog/FolderIndex.h"
#include "core/PictureCodec.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>

namespace {

ULONGLONG Now() { return ::GetTickCount64(); }

std::string KeyOf(const std::string& root, bool sub) { return root + (sub ? "\x01Y" : "\x01N"); }

bool Awayable(TDiskKind kind) { return kind != TDiskKind::Fixed; }

std::string ParentOf(std::string_view path)
{
    const size_t at = LastSeparator(path);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

bool IsBelow(const std::string& path, const std::string& folder)
{
    if (folder.empty()) return !path.empty();
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

bool FolderLess(const TIndexedFolder& a, const std::string& path) { return FolderOrderLess(a.Path, path); }

// ---- Jobs ---------------------------------------------------------------------

struct TDirResult {
    std::string Path;
    TListResult Result = TListResult::Failed;
    unsigned long long Time = 0;
    std::vector<std::string> Pictures;   // sorted
    std::vector<std::string> Folders;    // names
};

// One visit of a folder tree on the disk, on a thread of its own. It owns
// everything it touches, so a job that hangs can be left behind.
struct TJob {
    std::shared_ptr<TFolderDisk> Disk;
    std::string Root;       // GBK, with a separator at its end
    bool Sub = false;
    bool ProbeOnly = false;
    bool Compare = false;   // pass over folders whose time is unchanged
    bool Watch = false;     // open the watch handles at the end
    bool Companions = false;
    std::vector<std::pair<std::string, unsigned long long>> Check;   // folders and their known times
    std::unordered_set<std::string> Known;                            // folders the index has

    std::atomic<ULONGLONG> Progress{0};
    std::atomic<bool> Cancel{false};
    std::atomic<int> KindSeen{-1};   // the disk's kind once asked; -1 before
    std::atomic<bool> RootSeen{false};   // the folder was found; its listing follows
    std::mutex Lock;
    std::vector<TDirResult> Results;   // under Lock

    // Read once the thread ended.
    bool Present = false;
    TDiskKind Kind = TDiskKind::Fixed;
    bool KeepsTimes = true;
    std::vector<std::pair<std::string, HANDLE>> Watches;   // "" is the root's own, over the whole tree
};

std::string Full(const TJob& job, const std::string& path) { return path.empty() ? job.Root : job.Root + path; }

void Publish(TJob& job, TDirResult&& result)
{
    std::lock_guard<std::mutex> lock(job.Lock);
    job.Results.push_back(std::move(result));
}

void RunJob(TJob& job)
{
    job.Progress = Now();
    job.Kind = job.Disk->KindOf(job.Root);
    job.KindSeen = static_cast<int>(job.Kind);
    job.KeepsTimes = job.Disk->KeepsFolderTimes(job.Root);
    job.Progress = Now();
    if (!job.Disk->Exists(job.Root)) return;
    job.RootSeen = true;
    job.Progress = Now();
    if (job.ProbeOnly) {
        job.Present = true;
        return;
    }
    const bool compare = job.Compare && job.KeepsTimes;
    std::vector<std::pair<std::string, unsigned long long>> work = job.Check;
    std::unordered_set<std::string> found;
    std::vector<std::string> folders;   // every folder listed or known, for the companions
    for (size_t i = 0; i < work.size(); ++i) {
        if (job.Cancel) return;
        const std::string path = work[i].first;
        const unsigned long long known = work[i].second;
        const std::string full = Full(job, path);
        if (compare && known != 0) {
            unsigned long long time = 0;
            if (job.Disk->FolderTime(full, time) && time == known) {
                folders.push_back(path);
                job.Progress = Now();
                continue;
            }
        }
        TFolderListing listing;
        TDirResult result;
        result.Path = path;
        result.Result = job.Disk->List(full, listing);
        result.Time = listing.Time;
        if (result.Result == TListResult::Listed) {
            folders.push_back(path);
            for (std::string& name : listing.Files)
                if (TakesLocalPicture(name)) result.Pictures.push_back(std::move(name));
            std::sort(result.Pictures.begin(), result.Pictures.end(),
                      [](const std::string& a, const std::string& b) { return PictureOrderLess(a, b); });
            if (job.Sub) {
                for (std::string& name : listing.Folders) {
                    const std::string below = JoinBelow(path, name);
                    // A folder new to the index is listed whole.
                    if (!job.Known.count(below) && found.insert(below).second) work.emplace_back(below, 0);
                    result.Folders.push_back(std::move(name));
                }
            }
        }
        Publish(job, std::move(result));
        job.Progress = Now();
    }
    if (job.Cancel) return;
    if (job.Watch) {
        const HANDLE root = job.Disk->OpenWatch(job.Root);
        if (root != INVALID_HANDLE_VALUE) job.Watches.emplace_back(std::string(), root);
        if (job.Companions && root != INVALID_HANDLE_VALUE) {
            for (const std::string& path : folders) {
                if (path.empty() || job.Cancel) continue;
                const HANDLE handle = job.Disk->OpenWatch(Full(job, path));
                if (handle != INVALID_HANDLE_VALUE) job.Watches.emplace_back(path, handle);
                job.Progress = Now();
            }
        }
    }
    job.Present = job.Disk->Exists(job.Root);
}

// ---- Watches ------------------------------------------------------------------

constexpr DWORD WatchFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

struct TWatch {
    TFolderLibrary::TCore* Core = nullptr;
    std::string Key;
    std::string Path;        // the folder watched, below the root
    bool Companion = false;  // one folder's own watch, for Wine (not over a tree)
    ScopedFile Handle;
    OVERLAPPED Overlapped{};
    std::vector<DWORD> Buffer;
    bool Armed = false;
    bool Closing = false;
};

} // namespace

// ---- The library's thread ------------------------------------------------------

struct TFolderLibrary::TCore {
    struct TCommands {
        std::optional<std::vector<TFolderAsked>> Folders;
        bool CheckDisks = false;
        bool Stop = false;
    };

    TCore(std::string indexFile, std::shared_ptr<TFolderDisk> disk, std::function<void()> changesWaiting,
          TTimes times)
        : indexFile_(std::move(indexFile)),
          disk_(std::move(disk)),
          changesWaiting_(std::move(changesWaiting)),
          times_(times),
          companions_(!SubtreeWatchSeesExistingFolders()),
          wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }

    // ---- Main thread.
    void Post(std::function<void(TCommands&)> change)
    {
        {
            std::lock_guard<std::mutex> lock(commandLock_);
            change(commands_);
        }
        ::SetEvent(wake_.Get());
    }
    std::vector<TFolderChange> Take()
    {
        std::vector<TFolderChange> taken;
        {
            std::lock_guard<std::mutex> lock(mailLock_);
            taken.swap(mail_);
        }
        // More may wait behind what was taken.
        ::SetEvent(wake_.Get());
        return taken;
    }

    // ---- Its own thread.
    void Run();
    void OnWatch(TWatch& watch, DWORD error, DWORD bytes);

    HANDLE Wake() const { return wake_.Get(); }

private:
    struct TRoot {
        TFolderAsked Choice;
        std::string Key;
        std::string Prefix;   // Root with a separator at its end
        TDiskKind Kind = TDiskKind::Fixed;
        bool KindKnown = false;   // until a job asked, it may be a disk that hangs
        TFolderState State = TFolderState::Unknown;
        bool Listed = false;    // pictures handed over: from the index or a whole listing
        bool Synced = false;    // compared with the disk since it was last found
        bool Watched = false;
        std::vector<TIndexedFolder> Folders;
        std::shared_ptr<TJob> Job;
        ScopedHandle JobThread;
        bool HangSeen = false;
        ULONGLONG JobStarted = 0;
        bool FromIndex = false;   // its pictures came from the kept index
        bool Reported = false;    // the first look of this run is in the trace
        std::set<std::string> Dirty;
        bool DirtyAll = false;
        ULONGLONG DirtyAt = 0;
        ULONGLONG NextProbe = 0;
        std::vector<std::unique_ptr<TWatch>> Watches;
    };

    // A job whose folder was dropped, still running: its watch handles are
    // closed once it ends.
    struct TOrphan {
        std::shared_ptr<TJob> Job;
        ScopedHandle Thread;
    };

    bool TakeCommands();
    void ApplyFolders(const std::vector<TFolderAsked>& choices);
    void Step();
    DWORD WaitTime() const;
    void StartJob(TRoot& root, bool probeOnly);
    void Drain(TRoot& root);
    void Finish(TRoot& root);
    void ApplyListing(TRoot& root, TDirResult& result);
    void RemoveFolder(TRoot& root, const std::string& path);
    void SetState(TRoot& root, TFolderState state);
    // A disk that may go away or hang: removable, a share, or not known yet.
    static bool MayHang(TRoot& root);
    TFolderChange& Pending(TRoot& root);
    // Every picture of the folder again, in place of what was handed over.
    void Resend(TRoot& root);
    // The rotation list's entry for a picture of the folder at path (below
    // the root) named name.
    std::unique_ptr<TWallFileInfo> Record(const TRoot& root, std::string_view path, std::string_view name) const;
    void Arm(TRoot& root, TJob& job);
    bool ArmWatch(TWatch& watch);
    void CloseWatches(TRoot& root);
    void Bury(std::unique_ptr<TWatch> watch);
    void SweepGraves();
    void HandOver(ULONGLONG now);
    void SaveIndex();
    void Shutdown();

    const std::string indexFile_;
    const std::shared_ptr<TFolderDisk> disk_;
    const std::function<void()> changesWaiting_;
    const TTimes times_;
    const bool companions_;
    ScopedHandle wake_;

    std::mutex commandLock_;
    TCommands commands_;         // under commandLock_
    std::mutex mailLock_;
    std::vector<TFolderChange> mail_;   // under mailLock_

    // The thread's own.
    std::vector<TIndexedRoot> loaded_;
    bool loadedUsed_ = false;
    std::map<std::string, std::unique_ptr<TRoot>> roots_;
    std::map<std::string, TFolderChange> pending_;
    // Folders whose pending new pictures may be out of order (a listing's
    // come folder by folder); the others' came in order from the index.
    std::set<std::string> unsorted_;
    std::vector<TOrphan> orphans_;
    std::vector<std::unique_ptr<TWatch>> graves_;
    bool indexDirty_ = false;
    ULONGLONG indexDirtyAt_ = 0;
    ULONGLONG lastHandOver_ = 0;
};

namespace {

VOID CALLBACK WatchCompleted(DWORD error, DWORD bytes, LPOVERLAPPED overlapped)
{
    TWatch* watch = static_cast<TWatch*>(overlapped->hEvent);
    watch->Armed = false;
    if (watch->Closing) return;
    try {
        watch->Core->OnWatch(*watch, error, bytes);
    } catch (...) {
        Trace("folder library: unexpected error in a change notification");
    }
}

std::mutex TracedLock;
std::set<TPictureFormat> Traced;

} // namespace

bool TakesLocalPicture(const std::string& fileName)
{
    const TPictureFormat format = PictureFormatOf(fileName);
    if (format == TPictureFormat::None) return false;
    if (CanDecode(format)) return true;
    std::lock_guard<std::mutex> lock(TracedLock);
    if (Traced.insert(format).second)
        Trace(std::string("Local folders: no decoder for ") + PictureFormatName(format) +
              " pictures on this system; they are passed over");
    return false;
}

void TFolderLibrary::TCore::Run()
{
    LoadFolderIndex(indexFile_, loaded_);
    for (;;) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = 0;
        handles[count++] = wake_.Get();
        for (const auto& [key, root] : roots_)
            if (root->JobThread && count < MAXIMUM_WAIT_OBJECTS) handles[count++] = root->JobThread.Get();
        // Alertable: the watches' completions run here.
        ::WaitForMultipleObjectsEx(count, handles, FALSE, WaitTime(), TRUE);
        if (TakeCommands()) break;
        Step();
    }
    Shutdown();
}

bool TFolderLibrary::TCore::TakeCommands()
{
    TCommands taken;
    {
        std::lock_guard<std::mutex> lock(commandLock_);
        taken = std::move(commands_);
        commands_ = TCommands{};
    }
    if (taken.Stop) return true;
    if (taken.Folders) ApplyFolders(*taken.Folders);
    if (taken.CheckDisks)
        for (auto& [key, root] : roots_) root->NextProbe = 0;
    return false;
}

void TFolderLibrary::TCore::ApplyFolders(const std::vector<TFolderAsked>& choices)
{
    std::set<std::string> wanted;
    for (const TFolderAsked& choice : choices) wanted.insert(KeyOf(choice.Root, choice.Sub));
    for (auto it = roots_.begin(); it != roots_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        TRoot& root = *it->second;
        CloseWatches(root);
        if (root.Job) {
            root.Job->Cancel = true;
            orphans_.push_back(TOrphan{std::move(root.Job), std::move(root.JobThread)});
        }
        pending_.erase(it->first);
        unsorted_.erase(it->first);
        it = roots_.erase(it);
        indexDirty_ = true;
        indexDirtyAt_ = Now();
    }
    for (const TFolderAsked& choice : choices) {
        const std::string key = KeyOf(choice.Root, choice.Sub);
        if (choice.Root.empty()) continue;
        if (const auto known = roots_.find(key); known != roots_.end()) {
            // The main thread wants everything again.
            if (known->second->Choice.Serial != choice.Serial) {
                known->second->Choice.Serial = choice.Serial;
                Resend(*known->second);
            }
            continue;
        }
        auto root = std::make_unique<TRoot>();
        root->Choice = choice;
        root->Key = key;
        const std::wstring wide = GbkToWide(choice.Root);
        root->Prefix = choice.Root + (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/') ? "" : "\\");
        TFolderChange& change = Pending(*root);
        change.Reset = true;
        change.Added.clear();
        change.Removed.clear();
        // The kept index hands the pictures over at once; the disk is
        // looked at next.
        for (TIndexedRoot& kept : loaded_) {
            if (kept.Root != choice.Root || kept.Sub != choice.Sub || kept.Folders.empty()) continue;
            root->Folders = std::move(kept.Folders);
            // The folders one after the other are the pictures in order.
            size_t count = 0;
            for (const TIndexedFolder& folder : root->Folders) count += static_cast<size_t>(folder.Pictures.Count());
            change.Added.reserve(count);
            for (const TIndexedFolder& folder : root->Folders)
                folder.Pictures.ForEach([&](std::string_view name) {
                    change.Added.push_back(Record(*root, folder.Path, name));
                });
            root->Listed = true;
            root->FromIndex = true;
            change.Listed = true;
            break;
        }
        roots_[key] = std::move(root);
    }
    // Folders not named the first time leave the index.
    loaded_.clear();
    loadedUsed_ = true;
}

bool TFolderLibrary::TCore::MayHang(TRoot& root)
{
    if (!root.KindKnown && root.Job && root.Job->KindSeen >= 0) {
        root.Kind = static_cast<TDiskKind>(root.Job->KindSeen.load());
        root.KindKnown = true;
    }
    return !root.KindKnown || Awayable(root.Kind);
}

void TFolderLibrary::TCore::Resend(TRoot& root)
{
    TFolderChange& change = Pending(root);
    unsorted_.erase(root.Key);
    change.Reset = true;
    change.Added.clear();
    change.Removed.clear();
    for (const TIndexedFolder& folder : root.Folders)
        folder.Pictures.ForEach([&](std::string_view name) {
            change.Added.push_back(Record(root, folder.Path, name));
        });
}

TFolderChange& TFolderLibrary::TCore::Pending(TRoot& root)
{
    TFolderChange& change = pending_[root.Key];
    change.Root = root.Choice.Root;
    change.Sub = root.Choice.Sub;
    change.Kind = root.Kind;
    change.State = root.State;
    change.Listed = root.Listed;
    return change;
}

std::unique_ptr<TWallFileInfo> TFolderLibrary::TCore::Record(const TRoot& root, std::string_view path,
                                                              std::string_view name) const
{
    auto record = std::make_unique<TWallFileInfo>();
    // Made in one piece: a large tree makes a hundred thousand of these.
    std::string& file = record->FileName;
    file.reserve(root.Prefix.size() + path.size() + 1 + name.size());
    file += root.Prefix;
    if (!path.empty()) {
        file += path;
        file += '\\';
    }
    file += name;
    record->GroupId = root.Choice.Root;
    record->GroupType = '0';
    return record;
}

void TFolderLibrary::TCore::SetState(TRoot& root, TFolderState state)
{
    if (root.State == state) return;
    root.State = state;
    Trace("Local folders: " + root.Choice.Root +
          (state == TFolderState::Present ? " is there" : state == TFolderState::Away ? " is away" : " unknown"));
    Pending(root);
}

DWORD TFolderLibrary::TCore::WaitTime() const
{
    const ULONGLONG now = Now();
    ULONGLONG next = now + 60000;
    const auto due = [&](ULONGLONG at) { next = std::min(next, std::max(at, now)); };
    for (const auto& [key, root] : roots_) {
        if (root->Job) {
            // What the job has listed so far is handed over as it comes.
            due(now + times_.Batch);
            if (!root->HangSeen) due(root->Job->Progress + times_.HangLimit);
            continue;
        }
        if (!root->Synced && root->State != TFolderState::Away) due(now);
        else if ((root->DirtyAll || !root->Dirty.empty()) && root->State == TFolderState::Present)
            due(root->DirtyAt + times_.Settle);
        due(root->NextProbe);
    }
    if (!pending_.empty()) due(lastHandOver_ + times_.Batch);
    if (indexDirty_) due(indexDirtyAt_ + times_.SaveDelay);
    if (!graves_.empty() || !orphans_.empty()) due(now + 100);
    return static_cast<DWORD>(std::min<ULONGLONG>(next - now, 60000));
}

void TFolderLibrary::TCore::Step()
{
    const ULONGLONG now = Now();
    for (auto& [key, entry] : roots_) {
        TRoot& root = *entry;
        if (root.Job) {
            Drain(root);
            // Found: its pictures take part while the rest is looked at.
            if (root.Job->RootSeen && !root.HangSeen && root.State != TFolderState::Present)
                SetState(root, TFolderState::Present);
            if (::WaitForSingleObject(root.JobThread.Get(), 0) == WAIT_OBJECT_0) {
                Finish(root);
            } else if (MayHang(root) && !root.HangSeen && now - root.Job->Progress >= times_.HangLimit) {
                // A share that stopped answering: its pictures wait until
                // the job comes back.
                root.HangSeen = true;
                Trace("Local folders: " + root.Choice.Root + " does not answer");
                SetState(root, TFolderState::Away);
            }
            if (root.Job) continue;
        }
        if (!root.Synced && root.State != TFolderState::Away) StartJob(root, false);
        else if (root.State == TFolderState::Present && (root.DirtyAll || !root.Dirty.empty()) &&
                 now - root.DirtyAt >= times_.Settle)
            StartJob(root, false);
        else if (now >= root.NextProbe)
            StartJob(root, true);
    }
    for (auto it = orphans_.begin(); it != orphans_.end();) {
        if (::WaitForSingleObject(it->Thread.Get(), 0) != WAIT_OBJECT_0) {
            ++it;
            continue;
        }
        for (auto& [path, handle] : it->Job->Watches) ::CloseHandle(handle);
        it = orphans_.erase(it);
    }
    SweepGraves();
    HandOver(now);
    if (indexDirty_ && now - indexDirtyAt_ >= times_.SaveDelay) SaveIndex();
}

void TFolderLibrary::TCore::StartJob(TRoot& root, bool probeOnly)
{
    auto job = std::make_shared<TJob>();
    job->Disk = disk_;
    job->Root = root.Prefix;
    job->Sub = root.Choice.Sub;
    job->ProbeOnly = probeOnly;
    if (!probeOnly) {
        for (const TIndexedFolder& folder : root.Folders) job->Known.insert(folder.Path);
        if (!root.Synced || root.DirtyAll) {
            // Every folder the index has, those whose time is unchanged
            // passed over; a tree the index lacks is listed whole.
            job->Compare = true;
            for (const TIndexedFolder& folder : root.Folders) job->Check.emplace_back(folder.Path, folder.Time);
            if (root.Folders.empty()) job->Check.emplace_back(std::string(), 0);
        } else {
            for (const std::string& path : root.Dirty) job->Check.emplace_back(path, 0);
        }
        root.Dirty.clear();
        root.DirtyAll = false;
        job->Watch = !root.Watched;
        job->Companions = companions_ && root.Choice.Sub;
    }
    job->Progress = Now();
    std::shared_ptr<TJob> running = job;
    const HANDLE thread = StartDetached([running] { RunJob(*running); });
    if (!thread) {
        root.NextProbe = Now() + times_.ProbeAwayable;
        return;
    }
    root.Job = std::move(job);
    root.JobThread.Reset(thread);
    root.HangSeen = false;
    root.JobStarted = Now();
}

void TFolderLibrary::TCore::Drain(TRoot& root)
{
    std::vector<TDirResult> results;
    {
        std::lock_guard<std::mutex> lock(root.Job->Lock);
        results.swap(root.Job->Results);
    }
    for (TDirResult& result : results)
        if (result.Result == TListResult::Listed) ApplyListing(root, result);
}

void TFolderLibrary::TCore::Finish(TRoot& root)
{
    Drain(root);   // what came between the last look and the end
    std::shared_ptr<TJob> job = std::move(root.Job);
    root.JobThread.Reset();
    const ULONGLONG now = Now();
    root.Kind = job->Kind;
    root.KindKnown = true;
    if (!job->Present) {
        for (auto& [path, handle] : job->Watches) ::CloseHandle(handle);
        CloseWatches(root);
        root.Synced = false;
        SetState(root, TFolderState::Away);
        root.NextProbe = now + (Awayable(root.Kind) ? times_.ProbeAwayable : times_.ProbeFixed);
        Pending(root);
        return;
    }
    SetState(root, TFolderState::Present);
    root.NextProbe = now + (Awayable(root.Kind) ? times_.ProbeAwayable : times_.ProbeFixed);
    if (!job->ProbeOnly) {
        if (!root.Synced || !root.Listed) {
            root.Listed = true;
            indexDirty_ = true;
            indexDirtyAt_ = now;
        }
        root.Synced = true;
        if (!root.Reported) {
            root.Reported = true;
            size_t pictures = 0;
            for (const TIndexedFolder& folder : root.Folders) pictures += static_cast<size_t>(folder.Pictures.Count());
            Trace("Local folders: " + root.Choice.Root + ": " + std::to_string(pictures) + " pictures in " +
                  std::to_string(root.Folders.size()) + " folders, looked at in " +
                  std::to_string(now - root.JobStarted) + " ms (" +
                  (root.FromIndex ? "from the kept index" : "listed whole") + ")");
        }
        if (!job->Watches.empty()) {
            Arm(root, *job);
            // What changed while the tree was listed, before the watch
            // began, shows in the folders' times.
            root.DirtyAll = true;
            root.DirtyAt = now;
        }
    }
    Pending(root);
}

void TFolderLibrary::TCore::ApplyListing(TRoot& root, TDirResult& result)
{
    std::vector<TIndexedFolder>& folders = root.Folders;
    auto at = std::lower_bound(folders.begin(), folders.end(), result.Path, FolderLess);
    const bool existed = at != folders.end() && at->Path == result.Path;
    const std::vector<std::string> before = existed ? at->Pictures.Names() : std::vector<std::string>();
    TFolderChange& change = Pending(root);
    // Both sorted: one walk finds what came and what went.
    size_t i = 0, j = 0;
    const std::vector<std::string>& after = result.Pictures;
    while (i < before.size() || j < after.size()) {
        if (j >= after.size() || (i < before.size() && PictureOrderLess(before[i], after[j]))) {
            change.Removed.push_back(root.Prefix + JoinBelow(result.Path, before[i++]));
        } else if (i >= before.size() || PictureOrderLess(after[j], before[i])) {
            std::string full = root.Prefix + JoinBelow(result.Path, after[j++]);
            // Taken back in the same hand-over: it never left.
            const auto gone = std::find(change.Removed.begin(), change.Removed.end(), full);
            if (gone != change.Removed.end()) change.Removed.erase(gone);
            change.Added.push_back(Record(root, result.Path, after[j - 1]));
            unsorted_.insert(root.Key);
        } else {
            ++i;
            ++j;
        }
    }
    if (existed) {
        at->Time = result.Time;
        at->Pictures = TPictureNames(after);
    } else {
        folders.insert(at, TIndexedFolder{result.Path, result.Time, TPictureNames(after)});
    }
    if (root.Choice.Sub) {
        // Subfolders the listing no longer has left with everything in them.
        const std::set<std::string> listed(result.Folders.begin(), result.Folders.end());
        std::vector<std::string> gone;
        for (const TIndexedFolder& folder : folders) {
            if (!IsBelow(folder.Path, result.Path) || ParentOf(folder.Path) != result.Path) continue;
            const std::string name = result.Path.empty() ? folder.Path : folder.Path.substr(result.Path.size() + 1);
            if (!listed.count(name)) gone.push_back(folder.Path);
        }
        for (const std::string& path : gone) RemoveFolder(root, path);
    }
    indexDirty_ = true;
    indexDirtyAt_ = Now();
}

void TFolderLibrary::TCore::RemoveFolder(TRoot& root, const std::string& path)
{
    // A folder's own watch goes with it: the handle would keep a folder the
    // user deleted from going.
    for (auto it = root.Watches.begin(); it != root.Watches.end();) {
        if ((*it)->Companion && ((*it)->Path == path || IsBelow((*it)->Path, path))) {
            Bury(std::move(*it));
            it = root.Watches.erase(it);
        } else {
            ++it;
        }
    }
    TFolderChange& change = Pending(root);
    std::vector<TIndexedFolder>& folders = root.Folders;
    for (auto it = folders.begin(); it != folders.end();) {
        if (it->Path != path && !IsBelow(it->Path, path)) {
            ++it;
            continue;
        }
        it->Pictures.ForEach([&](std::string_view name) {
            std::string full = root.Prefix + JoinBelow(it->Path, std::string(name));
            // A picture handed over in this same batch goes without a trace.
            const auto added = std::find_if(change.Added.begin(), change.Added.end(),
                                             [&full](const auto& record) { return record->FileName == full; });
            if (added != change.Added.end()) change.Added.erase(added);
            else change.Removed.push_back(std::move(full));
        });
        it = folders.erase(it);
    }
}

void TFolderLibrary::TCore::Arm(TRoot& root, TJob& job)
{
    for (auto& [path, handle] : job.Watches) {
        auto watch = std::make_unique<TWatch>();
        watch->Core = this;
        watch->Key = root.Key;
        watch->Path = path;
        watch->Companion = !path.empty();
        watch->Handle.Reset(handle);
        // The tree's own watch needs room for a burst of names; a single
        // folder's, for a few (more overflow and count as the folder's
        // change).
        watch->Buffer.resize(watch->Companion ? 256 : 16384);
        if (ArmWatch(*watch)) root.Watches.push_back(std::move(watch));
    }
    job.Watches.clear();
    root.Watched = !root.Watches.empty();
}

bool TFolderLibrary::TCore::ArmWatch(TWatch& watch)
{
    watch.Overlapped = OVERLAPPED{};
    watch.Overlapped.hEvent = &watch;   // free for a completion routine's own use
    watch.Armed = ::ReadDirectoryChangesW(watch.Handle.Get(), watch.Buffer.data(),
                                          static_cast<DWORD>(watch.Buffer.size() * sizeof(DWORD)), !watch.Companion,
                                          WatchFilter, nullptr, &watch.Overlapped, WatchCompleted) != FALSE;
    return watch.Armed;
}

void TFolderLibrary::TCore::OnWatch(TWatch& watch, DWORD error, DWORD bytes)
{
    const auto found = roots_.find(watch.Key);
    if (found == roots_.end()) return;
    TRoot& root = *found->second;
    const ULONGLONG now = Now();
    const auto mark = [&](const std::string& path) {
        if (root.Dirty.empty() && !root.DirtyAll) root.DirtyAt = now;
        root.Dirty.insert(path);
    };
    if (error == ERROR_NOTIFY_ENUM_DIR || (error == ERROR_SUCCESS && bytes == 0)) {
        // Too much at once for the buffer: every folder's time is looked at
        // (a single folder's watch: that folder).
        if (watch.Companion) {
            mark(watch.Path);
        } else {
            if (root.Dirty.empty() && !root.DirtyAll) root.DirtyAt = now;
            root.DirtyAll = true;
        }
    } else if (error != ERROR_SUCCESS) {
        // The disk went, or the folder did: look for it now.
        Trace("Local folders: the watch of " + root.Choice.Root + " ended (" + std::to_string(error) + ")");
        for (auto it = root.Watches.begin(); it != root.Watches.end(); ++it) {
            if (it->get() != &watch) continue;
            std::unique_ptr<TWatch> dead = std::move(*it);
            root.Watches.erase(it);
            Bury(std::move(dead));
            break;
        }
        if (!watch.Companion) {
            CloseWatches(root);
            root.NextProbe = 0;
        }
        return;
    } else {
        // The tree's watch names what changed below the root; a single
        // folder's watch (Wine's tree watch misses some of what it sees)
        // names what changed in it.
        const BYTE* at = reinterpret_cast<const BYTE*>(watch.Buffer.data());
        const BYTE* end = at + std::min<size_t>(bytes, watch.Buffer.size() * sizeof(DWORD));
        while (at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            const size_t slash = name.find_last_of(L"\\/");
            // The folder that holds what changed is listed again; a folder
            // that came or went shows in its parent's listing.
            mark(slash == std::wstring::npos ? watch.Path : JoinBelow(watch.Path, WideToGbk(name.substr(0, slash))));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
    if (!ArmWatch(watch)) root.NextProbe = 0;
}

void TFolderLibrary::TCore::CloseWatches(TRoot& root)
{
    for (auto& watch : root.Watches) Bury(std::move(watch));
    root.Watches.clear();
    root.Watched = false;
}

void TFolderLibrary::TCore::Bury(std::unique_ptr<TWatch> watch)
{
    if (!watch) return;
    watch->Closing = true;
    // The buffer stays until the cancelled read has completed.
    if (watch->Armed) ::CancelIo(watch->Handle.Get());
    graves_.push_back(std::move(watch));
}

void TFolderLibrary::TCore::SweepGraves()
{
    ::SleepEx(0, TRUE);
    graves_.erase(std::remove_if(graves_.begin(), graves_.end(), [](const auto& watch) { return !watch->Armed; }),
                  graves_.end());
}

void TFolderLibrary::TCore::HandOver(ULONGLONG now)
{
    if (pending_.empty() || now - lastHandOver_ < times_.Batch) return;
    {
        std::lock_guard<std::mutex> lock(mailLock_);
        // The main thread has not taken the last batch yet: this one waits.
        if (!mail_.empty()) return;
    }
    std::vector<TFolderChange> batch;
    for (auto& [key, change] : pending_) {
        const auto byPath = [](const std::unique_ptr<TWallFileInfo>& a, const std::unique_ptr<TWallFileInfo>& b) {
            return PictureOrderLess(a->FileName, b->FileName);
        };
        if (unsorted_.count(key)) std::sort(change.Added.begin(), change.Added.end(), byPath);
        batch.push_back(std::move(change));
    }
    pending_.clear();
    unsorted_.clear();
    {
        std::lock_guard<std::mutex> lock(mailLock_);
        mail_ = std::move(batch);
    }
    lastHandOver_ = now;
    if (changesWaiting_) changesWaiting_();
}

void TFolderLibrary::TCore::SaveIndex()
{
    std::vector<TIndexedRoot> roots;
    for (const auto& [key, root] : roots_)
        roots.push_back(TIndexedRoot{root->Choice.Root, root->Choice.Sub, root->Folders});
    // Before the folders were first named the loaded index is all there is.
    if (!loadedUsed_) return;
    if (!SaveFolderIndex(indexFile_, roots)) Trace("Local folders: the index could not be written");
    indexDirty_ = false;
}

void TFolderLibrary::TCore::Shutdown()
{
    std::vector<HANDLE> threads;
    for (auto& [key, root] : roots_) {
        CloseWatches(*root);
        if (root->Job) {
            root->Job->Cancel = true;
            threads.push_back(root->JobThread.Get());
        }
    }
    // Jobs stop between two folders; one that hangs on a disk is left.
    if (!threads.empty())
        ::WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(threads.size(), MAXIMUM_WAIT_OBJECTS)),
                                 threads.data(), TRUE, 2000);
    for (auto& [key, root] : roots_) {
        if (!root->Job) continue;
        if (::WaitForSingleObject(root->JobThread.Get(), 0) == WAIT_OBJECT_0)
            for (auto& [path, handle] : root->Job->Watches) ::CloseHandle(handle);
    }
    const ULONGLONG until = Now() + 2000;
    while (!graves_.empty() && Now() < until) {
        ::SleepEx(10, TRUE);
        SweepGraves();
    }
    // A read that never completed keeps its buffer: it is not freed.
    for (auto& watch : graves_) watch.release();
    graves_.clear();
    if (indexDirty_) SaveIndex();
}

// ---- The main thread's side --------------------------------------------------------

TFolderLibrary::TFolderLibrary(std::string indexFile, std::shared_ptr<TFolderDisk> disk,
                               std::function<void()> changesWaiting, TTimes times)
    : core_(std::make_shared<TCore>(std::move(indexFile), disk ? std::move(disk) : SystemFolderDisk(),
                                    std::move(changesWaiting), times))
{
    // The thread holds the core too: whatever it touches outlives it.
    thread_ = StartDetached([core = core_] { core->Run(); });
}

TFolderLibrary::TFolderLibrary(std::string indexFile, std::shared_ptr<TFolderDisk> disk,
                               std::function<void()> changesWaiting)
    : TFolderLibrary(std::move(indexFile), std::move(disk), std::move(changesWaiting), TTimes{})
{
}

TFolderLibrary::~TFolderLibrary()
{
    core_->Post([](TCore::TCommands& c) { c.Stop = true; });
    if (thread_) {
        ::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
    }
}

void TFolderLibrary::SetFolders(const std::vector<TFolderAsked>& folders)
{
    core_->Post([&folders](TCore::TCommands& c) { c.Folders = folders; });
}

void TFolderLibrary::CheckDisks()
{
    core_->Post([](TCore::TCommands& c) { c.CheckDisks = true; });
}

std::vector<TFolderChange> TFolderLibrary::TakeChanges()
{
    return core_->Take();
}
