#include "update/Install.h"

#include "core/Authenticode.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/UpdateJournal.h"
#include "core/WholeFile.h"
#include "core/comm.h"
#include "core/md5.h"
#include "update/OwnPath.h"

#include <windows.h>

#include <algorithm>

namespace {

// One install or restore at a time in this session: the program started by
// hand while an install runs must not take it back under its feet. A lock
// whose holder died is free; one an elevated copy holds cannot be opened
// by the user's side, which then waits for nothing and does nothing.
class InstallLock {
public:
    static constexpr DWORD WaitMs = 60000;
    InstallLock() : mutex_(::CreateMutexW(nullptr, FALSE, L"Local\\TessalyUpdateInstall"))
    {
        if (!mutex_) return;
        const DWORD got = ::WaitForSingleObject(mutex_.Get(), WaitMs);
        held_ = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
    }
    ~InstallLock()
    {
        if (held_) ::ReleaseMutex(mutex_.Get());
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    bool Held() const { return held_; }

private:
    Scoped<KernelTraits> mutex_;
    bool held_ = false;
};

bool Exists(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesW(GbkToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The digest of a file as the record keeps it; empty when there is none.
std::string DigestOf(const std::string& path) { return Exists(path) ? DigestText(FileDigest(path)) : std::string(); }

bool EndsWithNoCase(const std::string& text, const wchar_t* tail)
{
    const std::wstring wide = GbkToWide(text), suffix(tail);
    return wide.size() >= suffix.size() &&
           ::CompareStringOrdinal(wide.c_str() + wide.size() - suffix.size(), static_cast<int>(suffix.size()),
                                  suffix.c_str(), static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

// Another program holds the file: it cannot be written or removed now.
bool InUse(const std::string& path)
{
    const Scoped<FileTraits> probe(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE | DELETE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
    const DWORD error = ::GetLastError();
    return !probe && (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION);
}

TInstallResult FailureAt(const std::string& target)
{
    return InUse(target) ? TInstallResult::InUse : TInstallResult::Failed;
}

bool Move(const std::string& from, const std::string& to, DWORD flags = 0)
{
    return ::MoveFileExW(GbkToWide(from).c_str(), GbkToWide(to).c_str(), flags | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Moves a file out of the way into the work folder's aside\ under a name of
// its own: a running program can be renamed, not overwritten or deleted.
// Where it went; empty when it could not be moved.
std::string SetAside(const std::string& path, const std::string& work)
{
    static unsigned counter = 0;
    // Cut in UTF-16: a GBK trail byte can be a backslash.
    const std::wstring wide = GbkToWide(path);
    const std::string leaf = WideToGbk(wide.substr(wide.find_last_of(L"\\/") + 1));
    const std::string aside = work + "aside\\" + leaf + "." + std::to_string(::GetCurrentProcessId()) + "." +
                              std::to_string(::GetTickCount()) + "." + std::to_string(++counter);
    if (!EnsureFileFolder(aside) || !Move(path, aside)) return {};
    Trace("Update: moved " + path + " aside");
    return aside;
}

// Moves from over to. A running program at to is moved aside first: always
// when restoring, and when installing only this updater's own file, as any
// other program still running means that the version is in use.
bool PutInPlace(const std::string& from, const std::string& to, const std::string& work, bool anyRunning)
{
    if (!EnsureFileFolder(to)) return false;
    if (Move(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    if (!Exists(to) || !(anyRunning || IsOwnImage(to))) return false;
    const std::string aside = SetAside(to, work);
    if (aside.empty()) return false;
    if (Move(from, to)) return true;
    Move(aside, to);   // the old file back where it was
    return false;
}

std::string WithSeparator(const std::string& folder)
{
    const std::wstring wide = GbkToWide(folder);
    return wide.empty() || wide.back() == L'\\' || wide.back() == L'/' ? folder : folder + "\\";
}

// Libraries and data first, then this updater, then the other programs: a
// crash half-way leaves the old main program, which can start and undo it.
int CommitRank(const TInstallItem& item)
{
    if (!EndsWithNoCase(item.Name, L".exe")) return 0;
    return IsOwnImage(item.Target) ? 1 : 2;
}

void RemoveIfEmpty(const std::string& folder)
{
    std::wstring w = GbkToWide(folder);
    while (!w.empty() && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
    ::RemoveDirectoryW(w.c_str());
}

// The work folder once an install is over: what it staged, and the folder
// itself when nothing else is left.
void RemoveStaged(const std::string& work, bool kept)
{
    RemoveFolder(work + "new");
    if (!kept) RemoveFolder(work + "old");
    RemoveIfEmpty(work + "aside");
    RemoveIfEmpty(work);
}

bool Recent(uint64_t written)
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t current = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t window = uint64_t{RestoreWindowMinutes} * 60 * 10'000'000;
    return written <= current && current - written <= window;
}

// Puts one file of the record back as it was before the install.
bool RestoreFile(const std::string& programFolder, const std::string& work, const TJournalFile& file)
{
    const std::string target = programFolder + file.Name;
    if (file.HadPrevious) {
        if (DigestOf(target) == file.OldDigest) return true;
        const std::string kept = work + "old\\" + file.Name;
        if (DigestOf(kept) != file.OldDigest) {
            Trace("Update: the kept copy of " + target + " is not the one recorded");
            return false;
        }
        return PutInPlace(kept, target, work, true);
    }
    // Added by the install: removed while it is still the file installed.
    if (!Exists(target) || DigestOf(target) != file.NewDigest) return true;
    return ::DeleteFileW(GbkToWide(target).c_str()) || !SetAside(target, work).empty();
}

} // namespace

bool Authentic(const TInstallItem& item)
{
    const unsigned machine = ImageMachine(item.Unpacked);
    if (machine != 0 && machine != OwnImageMachine()) {
        Trace("Update: refused, " + item.Unpacked + " is made for another machine type");
        return false;
    }
    if (IsProgramCode(item.Unpacked) && !SignedLikeThisProgram(item.Unpacked)) {
        Trace("Update: refused, " + item.Unpacked + " is not signed by this program's publisher");
        return false;
    }
    return true;
}

bool AllAuthentic(const TInstallList& list)
{
    return std::all_of(list.begin(), list.end(), [](const TInstallItem& item) { return Authentic(item); });
}

TInstallResult InstallVersion(const std::string& sourceFolder, const std::string& folder)
{
    const std::string programFolder = WithSeparator(folder);
    const std::string work = UpdateWorkFolder(programFolder);
    const InstallLock lock;
    if (!lock.Held()) {
        Trace("Update: another install or restore runs");
        return TInstallResult::Failed;
    }
    // An install that did not finish is taken back before anything else.
    if (InstallUnfinished(programFolder) && RestoreVersion(programFolder, TRestoreScope::Unfinished) !=
                                                TRestoreResult::Restored)
        return TInstallResult::Failed;
    // What earlier runs left in new\ and old\ says nothing about this one.
    RemoveFolder(work + "new");
    RemoveFolder(work + "old");
    RemoveJournal(programFolder);
    if (!EnsureFolder(work + "new")) {
        Trace("Update: cannot write " + work);
        return TInstallResult::Failed;
    }

    TInstallList list = BuildInstallList(sourceFolder, programFolder, work + "new\\");
    if (list.empty()) {
        RemoveStaged(work, false);
        return TInstallResult::Nothing;
    }
    // A container that unpacked before the question and not now: the disk
    // is full, or the folder cannot be written.
    for (const TInstallItem& item : list) {
        if (!Exists(item.Unpacked)) {
            Trace("Update: cannot unpack " + item.Name + " into " + work);
            RemoveStaged(work, false);
            return TInstallResult::Failed;
        }
    }
    if (!AllAuthentic(list)) {
        RemoveStaged(work, false);
        return TInstallResult::Refused;
    }
    Trace("Update: checked " + std::to_string(list.size()) + " files");
    std::stable_sort(list.begin(), list.end(),
                     [](const TInstallItem& a, const TInstallItem& b) { return CommitRank(a) < CommitRank(b); });

    // The previous files and the record, each on the disk, before the first
    // file is replaced.
    TUpdateJournal journal;
    for (TInstallItem& item : list) {
        item.HadPrevious = Exists(item.Target);
        if (item.HadPrevious && !ReplaceWithCopy(item.Target, item.Previous)) {
            Trace("Update: cannot keep " + item.Target);
            const TInstallResult why = FailureAt(item.Target);
            RemoveStaged(work, false);
            return why;
        }
        journal.Files.push_back(
            {item.Name, item.HadPrevious, item.HadPrevious ? DigestOf(item.Previous) : "", DigestOf(item.Unpacked)});
    }
    if (!SaveJournal(programFolder, journal)) {
        Trace("Update: cannot write the record in " + work);
        RemoveStaged(work, false);
        return TInstallResult::Failed;
    }

    for (const TInstallItem& item : list) {
        if (PutInPlace(item.Unpacked, item.Target, work, false)) {
            Trace("Update: installed " + item.Target);
            continue;
        }
        Trace("Update: cannot replace " + item.Target + "; taking the install back");
        const TInstallResult why = FailureAt(item.Target);
        // What cannot be put back now stays recorded for the next start.
        RestoreVersion(programFolder, TRestoreScope::Unfinished);
        return why;
    }
    journal.State = TJournalState::Installed;
    if (!SaveJournal(programFolder, journal)) {
        Trace("Update: cannot record the finished install; taking it back");
        RestoreVersion(programFolder, TRestoreScope::Unfinished);
        return TInstallResult::Failed;
    }
    RemoveStaged(work, true);
    return TInstallResult::Installed;
}

TRestoreResult RestoreVersion(const std::string& folder, TRestoreScope scope)
{
    const std::string programFolder = WithSeparator(folder);
    // Within an install (it takes its own failure back) the lock is held
    // already: a mutex may be taken again by the thread that holds it.
    const InstallLock lock;
    if (!lock.Held()) {
        Trace("Update: another install or restore runs");
        return TRestoreResult::Failed;
    }
    const std::optional<TUpdateJournal> journal = LoadJournal(programFolder);
    if (!journal) return TRestoreResult::Nothing;
    if (journal->State == TJournalState::Installed &&
        (scope == TRestoreScope::Unfinished || !Recent(journal->Written))) {
        Trace("Update: the recorded install is finished; not taken back");
        return TRestoreResult::Nothing;
    }
    // The record names files of this folder only; one other name and none
    // is touched.
    for (const TJournalFile& file : journal->Files) {
        if (!IsInstallableName(file.Name)) {
            Trace("Update: refused the record's name " + file.Name);
            return TRestoreResult::Failed;
        }
    }
    const std::string work = UpdateWorkFolder(programFolder);
    bool all = true;
    for (auto it = journal->Files.rbegin(); it != journal->Files.rend(); ++it) {
        if (RestoreFile(programFolder, work, *it)) {
            Trace("Update: restored " + programFolder + it->Name);
        } else {
            Trace("Update: could not restore " + programFolder + it->Name);
            all = false;
        }
    }
    if (!all || !RemoveJournal(programFolder)) return TRestoreResult::Failed;
    RemoveStaged(work, false);
    return TRestoreResult::Restored;
}

void RemoveLeftovers(const std::string& folder)
{
    const std::string programFolder = WithSeparator(folder);
    const std::string work = UpdateWorkFolder(programFolder);
    TextList aside;
    ListFiles(work + "aside", aside, true);
    for (const std::string& file : aside) ::DeleteFileW(GbkToWide(file).c_str());
    if (!InstallUnfinished(programFolder)) {
        RemoveJournal(programFolder);
        RemoveStaged(work, false);
    }
}
