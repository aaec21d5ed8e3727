/*
 * One worker thread runs jobs that the main thread queues through Post, in order: preparing a
 * picture for the desktop, copying one into a folder, or removing the prepared versions of a
 * source. Each job ends in a TResult stored under the lock; ResultsWaiting fires only when that
 * list turns non-empty, and TakeResults takes the whole list. Prepared files in Folder are named
 * by a digest of the lower-case source path plus a hash of its size and write time, so a changed
 * source gets a new name and its older versions are deleted. Pruning keeps the folder within
 * Budget by deleting the oldest files, never the newest 16. The destructor stops and joins the
 * thread.
 */
#include "catalog/PicturePreparer.h"

#include "catalog/DetachedCall.h"
#include "core/MyFunc.h"
#include "core/PictureCodec.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// The longer side a conversion keeps at most: larger than any desktop,
// small enough for the 32-bit program's memory.
constexpr UINT LargestSide = 8192;
// The newest pictures stay whatever the budget says: those on the desktop.
constexpr size_t KeptNewest = 16;

unsigned long long Fnv(const std::string& text, unsigned long long hash = 14695981039346656037ULL)
{
    // Per byte: xor into the hash, then multiply; the arithmetic wraps modulo 2^64.
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

std::string Hex(unsigned long long value)
{
    char text[20];
    // Always 16 zero-padded hex digits, which fit the 20-char buffer with the terminator.
    std::snprintf(text, sizeof(text), "%016llx", value);
    return text;
}

std::string PathDigest(const std::string& source)
{
    // Lowered so the same path in any ASCII case gets the same digest, which also prefixes every
    // version of that source.
    std::string lower = source;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Hex(Fnv(lower));
}

struct TStat {
    unsigned long long Size = 0;
    unsigned long long Time = 0;
};

bool StatFile(const std::wstring& path, TStat& stat)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A directory fails like a missing file; size and write time are joined from their high and
    // low halves.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    stat.Size = static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    stat.Time = static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The name part of a GBK path, found in UTF-16 (a GBK trail byte may be
// 0x5C).
std::wstring NameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::string LowerExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // No dot, or more than five characters after it, gives ".jpg"; "a.JPEG" gives ".jpeg".
    if (dot == std::string::npos || path.size() - dot > 6) return ".jpg";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// A copy through a name beside the target that then becomes it, so a copy
// cut short never looks like a whole one.
bool CopyWhole(const std::wstring& from, const std::wstring& to)
{
    const std::wstring temp = to + L".copying";
    // The copy may overwrite an earlier temp file; the rename happens only after the whole copy.
    if (::CopyFileW(from.c_str(), temp.c_str(), FALSE) &&
        ::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp.c_str());
    return false;
}

// Copies on a thread of its own when the source may hang: the caller goes on
// after the limit and the copy, if it ever ends, is removed by the next
// sweep of leftovers.
bool CopyLimited(const std::wstring& from, const std::wstring& to, bool awayable, TStat* stat, HANDLE stop)
{
    // Sources that are not removable or shared are read on this thread, with no time limit.
    if (!awayable) {
        if (stat && !StatFile(from, *stat)) return false;
        return CopyWhole(from, to);
    }
    struct TState {
        std::wstring From, To;
        TStat Stat;
        bool Ok = false;
    };
    // The state is shared with the copying thread, so it stays valid if that thread outlives this
    // call.
    auto state = std::make_shared<TState>();
    state->From = from;
    state->To = to;
    const bool ended = RunWithTimeLimit(
        [state] { state->Ok = StatFile(state->From, state->Stat) && CopyWhole(state->From, state->To); },
        TPicturePreparer::CopyLimitMs, stop);
    if (!ended) Trace("Local pictures: a copy from " + WideToGbk(from) + " did not end in time");
    // The copy's outcome counts only when it ended within CopyLimitMs.
    if (!ended || !state->Ok) return false;
    if (stat) *stat = state->Stat;
    return true;
}

} // namespace

std::string PreparedName(const std::string& source, unsigned long long size, unsigned long long time,
                         const std::string& extension)
{
    // The result is "<path digest>-<size/time hash><extension>": a new size or write time changes
    // only the second part.
    return PathDigest(source) + "-" + Hex(Fnv(std::to_string(size) + ":" + std::to_string(time))) + extension;
}

bool NeedsConversion(const std::string& source)
{
    const TPictureFormat format = PictureFormatOf(source);
    // A format the desktop does not take, or a JPEG whose orientation is not 1, must be decoded
    // and written as JPEG.
    if (!DesktopTakes(format)) return true;
    return format == TPictureFormat::Jpeg && JpegOrientationOfFile(GbkToWide(source)) != 1;
}

std::string KeptConversion(const std::string& folder, const std::string& source)
{
    TStat stat;
    // Only the ".jpg" name is looked for, from the source's current size and time; empty when the
    // source cannot be read or no such file exists.
    if (!StatFile(GbkToWide(source), stat)) return {};
    const std::string kept = folder + PreparedName(source, stat.Size, stat.Time, ".jpg");
    return IsFile(GbkToWide(kept)) ? kept : std::string();
}

struct TPicturePreparer::TCore {
    TCore(std::string folder, std::function<void()> resultsWaiting)
        : Folder(std::move(folder)), ResultsWaiting(std::move(resultsWaiting)),
          Wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          Stopping(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }

    const std::string Folder;
    const std::function<void()> ResultsWaiting;
    ScopedHandle Wake;
    ScopedHandle Stopping;   // set at the end: a copy under way is left behind
    std::mutex Lock;
    std::deque<std::function<void(TCore&)>> Jobs;   // under Lock
    bool Stop = false;                              // under Lock
    std::vector<TResult> Results;                   // under Lock

    void Post(std::function<void(TCore&)> job)
    {
        {
            // The event is set after the lock is released; a set made while the worker is busy
            // stays signalled, so no job waits unseen.
            std::lock_guard<std::mutex> lock(Lock);
            Jobs.push_back(std::move(job));
        }
        ::SetEvent(Wake.Get());
    }

    void Done(TResult result)
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(Lock);
            // Only the first waiting result calls ResultsWaiting, outside the lock; later ones
            // ride along until TakeResults empties the list.
            first = Results.empty();
            Results.push_back(std::move(result));
        }
        if (first && ResultsWaiting) ResultsWaiting();
    }

    void Run()
    {
        EnsureFolder(Folder);
        // Leftovers of an earlier run are removed before the first job.
        SweepLeftovers();
        for (;;) {
            std::function<void(TCore&)> job;
            {
                std::lock_guard<std::mutex> lock(Lock);
                // Stop is checked before each job, so jobs still queued at stop never run.
                if (Stop) return;
                if (!Jobs.empty()) {
                    job = std::move(Jobs.front());
                    Jobs.pop_front();
                }
            }
            if (!job) {
                ::WaitForSingleObject(Wake.Get(), INFINITE);
                continue;
            }
            // An exception from a job is traced and the thread goes on with the next job.
            try {
                job(*this);
            } catch (...) {
                Trace("Local pictures: unexpected error while preparing a picture");
            }
        }
    }

    std::vector<std::pair<std::wstring, WIN32_FIND_DATAW>> Files(const std::wstring& pattern) const
    {
        std::vector<std::pair<std::wstring, WIN32_FIND_DATAW>> files;
        WIN32_FIND_DATAW fd;
        ScopedFind find(::FindFirstFileW((GbkToWide(Folder) + pattern).c_str(), &fd));
        if (!find) return files;
        do {
            // Directories are skipped; each entry gets its full path inside Folder.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.emplace_back(GbkToWide(Folder) + fd.cFileName, fd);
        } while (::FindNextFileW(find.Get(), &fd));
        return files;
    }

    // What a run cut short left: copies and conversions half made.
    void SweepLeftovers() const
    {
        // ".part" and ".copying" are the temp names Prepare and CopyWhole use.
        for (const wchar_t* pattern : {L"*.part", L"*.new", L"*.copying"})
            for (const auto& [path, data] : Files(pattern)) ::DeleteFileW(path.c_str());
    }

    void RemoveVersions(const std::string& source, const std::string& keep) const
    {
        // The digest prefix matches every version of the source; an empty keep deletes them all,
        // as SourceGone asks.
        for (const auto& [path, data] : Files(GbkToWide(PathDigest(source)) + L"-*"))
            if (WideToGbk(NameOf(path)) != keep) ::DeleteFileW(path.c_str());
    }

    void Prune() const
    {
        auto files = Files(L"*");
        unsigned long long total = 0;
        for (const auto& [path, data] : files)
            total += static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        // Nothing goes while the total is within Budget or there are at most 16 files.
        if (total <= Budget || files.size() <= KeptNewest) return;
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            // Oldest write time first; TouchFile makes each picture just used the newest.
            return ::CompareFileTime(&a.second.ftLastWriteTime, &b.second.ftLastWriteTime) < 0;
        });
        // i + KeptNewest < size spares the last 16: with 20 files at most the first 4 go. A failed
        // delete does not lower the total.
        for (size_t i = 0; i + KeptNewest < files.size() && total > Budget; ++i) {
            const WIN32_FIND_DATAW& data = files[i].second;
            if (::DeleteFileW(files[i].first.c_str()))
                total -= static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        }
    }

    void Prepare(uint64_t id, const std::string& source, bool awayable)
    {
        TResult result{id, source, {}};
        const std::wstring wideSource = GbkToWide(source);
        std::wstring local = wideSource;
        // The id in the temp name keeps two requests for the same source apart.
        const std::wstring part = GbkToWide(Folder + PathDigest(source) + "-" + std::to_string(id) + ".part");
        TStat stat;
        if (awayable) {
            // A local copy first: the decoder and the desktop read only it.
            if (!CopyLimited(wideSource, part, true, &stat, Stopping.Get())) {
                Done(std::move(result));
                return;
            }
            local = part;
        } else if (!StatFile(wideSource, stat)) {
            Done(std::move(result));
            return;
        }
        const TPictureFormat format = PictureFormatOf(source);
        // The orientation is read from the local copy, never from the removable source.
        const int orientation = format == TPictureFormat::Jpeg ? JpegOrientationOfFile(local) : 1;
        const bool convert = !DesktopTakes(format) || orientation != 1;
        // A converted picture is always ".jpg"; otherwise the source's extension, lowered.
        const std::string name = PreparedName(source, stat.Size, stat.Time, convert ? ".jpg" : LowerExtension(source));
        const std::wstring target = GbkToWide(Folder + name);
        // An identical source already prepared is reused without decoding or copying.
        bool ready = IsFile(target);
        if (!ready && convert) {
            TPicturePixels pixels;
            ready = DecodePicture(local, orientation, LargestSide, pixels) && WriteJpeg(pixels, target);
            if (!ready) Trace("Local pictures: " + source + " could not be converted");
        } else if (!ready) {
            // A removable source's local copy is moved into place; any other source is copied
            // whole into Folder.
            ready = awayable ? ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE
                             : CopyWhole(wideSource, target);
        }
        // The temp copy goes in every case; after a successful move it no longer exists.
        if (awayable) ::DeleteFileW(part.c_str());
        if (ready) {
            // The one in use is the newest; an older version of it goes.
            TouchFile(target);
            RemoveVersions(source, name);
            Prune();
            // On failure File stays empty.
            result.File = Folder + name;
        }
        Done(std::move(result));
    }

    static void TouchFile(const std::wstring& path)
    {
        ScopedFile file(
            ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file) return;
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        ::SetFileTime(file.Get(), nullptr, nullptr, &now);
    }

    void CopyInto(uint64_t id, const std::string& source, const std::string& folder, bool awayable)
    {
        TResult result{id, source, {}};
        const std::wstring from = GbkToWide(source);
        const std::wstring into = GbkToWide(folder);
        // A folder that cannot be made ends the job with an empty File.
        if (!EnsureFolder(folder)) {
            Done(std::move(result));
            return;
        }
        const std::wstring name = NameOf(from);
        const size_t dot = name.rfind(L'.');
        const std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
        const std::wstring ext = dot == std::wstring::npos ? L"" : name.substr(dot);
        TStat wanted;
        // Only a source that is not removable is measured here, so only its same-sized copy can be
        // reused.
        const bool known = !awayable && StatFile(from, wanted);
        // Tries "a.jpg", then "a (2).jpg" up to "a (999).jpg"; if all are taken, File stays empty.
        for (int n = 1; n < 1000; ++n) {
            const std::wstring target =
                into + (into.empty() || into.back() == L'\\' ? L"" : L"\\") +
                (n == 1 ? name : stem + L" (" + std::to_wstring(n) + L")" + ext);
            TStat there;
            if (StatFile(target, there)) {
                // The same picture already there is kept once.
                if (known && there.Size == wanted.Size) {
                    result.File = WideToGbk(target);
                    break;
                }
                continue;
            }
            // The first free name is used; a failed copy leaves File empty and stops the search.
            if (CopyLimited(from, target, awayable, nullptr, Stopping.Get())) result.File = WideToGbk(target);
            break;
        }
        Done(std::move(result));
    }
};


TPicturePreparer::TPicturePreparer(std::string folder, std::function<void()> resultsWaiting)
    : core_(std::make_shared<TCore>(std::move(folder), std::move(resultsWaiting)))
{
    // The thread holds its own reference to the core.
    thread_ = StartDetached([core = core_] { core->Run(); });
}

TPicturePreparer::~TPicturePreparer()
{
    {
        std::lock_guard<std::mutex> lock(core_->Lock);
        // Stop is set under the lock, then Stopping cuts limited copies short, then Wake rouses a
        // waiting Run to see Stop.
        core_->Stop = true;
    }
    ::SetEvent(core_->Stopping.Get());
    ::SetEvent(core_->Wake.Get());
    if (thread_) {
        // A request under way ends at once but for a decode or a local
        // copy; a copy from a disk that hangs is left behind.
        ::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
    }
}

void TPicturePreparer::Prepare(uint64_t id, const std::string& source, bool awayable)
{
    // The strings are captured by value into the job, which runs later on the worker thread.
    core_->Post([=](TCore& core) { core.Prepare(id, source, awayable); });
}

void TPicturePreparer::CopyInto(uint64_t id, const std::string& source, const std::string& folder, bool awayable)
{
    core_->Post([=](TCore& core) { core.CopyInto(id, source, folder, awayable); });
}

void TPicturePreparer::SourceGone(const std::string& source)
{
    // An empty keep deletes every prepared version of the source; this job posts no result.
    core_->Post([=](TCore& core) { core.RemoveVersions(source, std::string()); });
}

std::vector<TPicturePreparer::TResult> TPicturePreparer::TakeResults()
{
    std::vector<TResult> taken;
    std::lock_guard<std::mutex> lock(core_->Lock);
    // Swapping leaves Results empty, so the next Done calls ResultsWaiting again.
    taken.swap(core_->Results);
    return taken;
}

std::string TPicturePreparer::KeptFor(const std::string& source) const
{
    // Runs on the caller's thread and reads the disk there.
    return KeptConversion(core_->Folder, source);
}
