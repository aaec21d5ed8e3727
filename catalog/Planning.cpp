/*
 * Turns the catalog's subject, image and program-file records into download tasks and keeps the
 * queue and the picture store in step with them. Keys are built and parsed here so that removing
 * tasks can match a subject by its number. Each single-file queueing function checks the paths
 * against the store before it adds a task, and the planning loops are built on those functions.
 * Re-planning and deleting both remove a subject's tasks first. Deleting then removes its files
 * and the folders they leave empty, then its records, then saves. The presence checks compare a
 * file's digest with the record's Total.
 */
#include "catalog/Planning.h"

#include "catalog/CatalogPaths.h"
#include "catalog/MonitorPictures.h"
#include "catalog/StorePaths.h"
#include "core/Authenticode.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "core/md5.h"

#include <windows.h>
#include <climits>
#include <vector>

namespace {

// The list alone picks the task kinds and the store folder, so every queueing and removal for one
// list uses the same pair.
const char* SubjectKind(TPlanList list) { return list == TPlanList::Subjects ? "T" : "DS"; }
const char* ImageKind(TPlanList list) { return list == TPlanList::Subjects ? "I" : "DI"; }
const char* StoreFolder(TPlanList list) { return list == TPlanList::Subjects ? NewFolder : DownloadFolder; }

TWallSubjects& ListOf(TDownLoadFiles& files, TPlanList list)
{
    return list == TPlanList::Subjects ? files.Subjects() : files.DSubjects();
}

bool Closing() { return AppClosing.load(); }

void TraceOutside(const std::string& key)
{
    std::string line = "planning: ";
    line += key;
    line += " names a path outside the picture store; not queued";
    Trace(line);
}

// Appends the tasks of the subject's missing pictures when it is marked
// with a size.
void QueueMissingImages(TWallHttpTaskes& tasks, TPlanList list, const TWallSubject& subject)
{
    // An unmarked subject, or one with a negative Size (its preview only), gets no picture tasks
    // at all, including none in other monitors' sizes.
    if (!subject.Marked || subject.Size < 0) return;
    for (const auto& image : subject.Images) {
        if (Closing()) return;
        if (!image->Downloaded) QueueImageFile(tasks, list, *image);
    }
    // So a picture is not stretched on a monitor of another size.
    for (const int size : ExtraMonitorSizes(subject.SizeList, subject.Size, ListMonitors())) {
        // Every picture is queued in each extra size whether or not its main file is downloaded;
        // QueueMonitorSizeFile skips the ones already on disk with their digest.
        for (const auto& image : subject.Images) {
            if (Closing()) return;
            QueueMonitorSizeFile(tasks, list, *image, size);
        }
    }
}

// Last to first, so removing a task does not move the ones still to see.
void RemoveSubjectTasks(TWallHttpTaskes& tasks, TPlanList list, int id)
{
    const std::string subjectKind = SubjectKind(list), imageKind = ImageKind(list);
    for (int i = tasks.Count() - 1; i >= 0; --i) {
        const TWallHttpTask* task = tasks.Get(i);
        // Only this list's preview and picture kinds are examined, so an "F" task is never
        // dropped, and neither is a task of the other list.
        if (task->Kind != subjectKind && task->Kind != imageKind) continue;
        int keyId = 0;
        // A monitor-size key such as "51.2@3" still gives 51 here, because only the part before
        // the first dot is parsed, so those tasks go too.
        if (KeySubjectId(task->Key, keyId) && keyId == id) tasks.DeleteAt(i);
    }
}

bool FilePresentWithDigest(const std::string& path, const std::string& digest)
{
    // A missing file hashes like an empty one, so existence is asked first.
    return PathIsFile(path) && DigestText(FileDigest(path)) == digest;
}

// Deletes the file, then its folder if that is now empty and lies strictly
// below base (a store folder such as R\download\subject): an empty
// LocalPath puts the file beside base, and base itself must stay.
void DeleteFileAndEmptyFolder(const std::string& path, const std::string& base, bool removeFolder)
{
    const std::wstring file = GbkToWide(path);
    ::DeleteFileW(file.c_str());
    if (!removeFolder) return;
    const std::wstring root = GbkToWide(base);
    size_t cut = file.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return;
    while (cut > 0 && (file[cut - 1] == L'\\' || file[cut - 1] == L'/')) --cut;
    const std::wstring folder = file.substr(0, cut);
    // The folder must start with base followed by a separator and have something after it: with
    // base "R\download\wallpaper", "R\download\wallpaper\7" qualifies, but base itself and
    // "R\download\wallpaperX" do not.
    const bool below = folder.size() > root.size() + 1 && folder.compare(0, root.size(), root) == 0 &&
                       (folder[root.size()] == L'\\' || folder[root.size()] == L'/');
    if (below) ::RemoveDirectoryW(folder.c_str());   // fails, as wanted, while anything is left in it
}

} // namespace

// ---- Keys ---------------------------------------------------------------

bool ParseDecimal(const std::string& text, int& value)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    // An empty text, or "-" alone, is not a number.
    if (i >= text.size()) return false;
    long long n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        // The bound INT_MAX + 1 lets "-2147483648" through and stops a long run of digits before n
        // could overflow long long.
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) n = -n;
    // "2147483648" passes the loop but is refused here when it is not negated.
    if (n > INT_MAX || n < INT_MIN) return false;
    value = static_cast<int>(n);
    return true;
}

bool KeySubjectId(const std::string& key, int& id)
{
    // Without a dot, find gives npos and substr takes the whole key.
    return ParseDecimal(key.substr(0, key.find('.')), id);
}

bool KeyImageNo(const std::string& key, int& no)
{
    const size_t dot = key.find('.');
    return dot != std::string::npos && ParseDecimal(key.substr(dot + 1), no);
}

std::string SubjectKey(const TWallSubject& subject) { return std::to_string(subject.Id); }

std::string ImageKey(const TWallImage& image)
{
    // An image without a subject gets a key such as ".3", which KeySubjectId refuses because the
    // part before the dot is empty.
    std::string key = image.Subject ? std::to_string(image.Subject->Id) : std::string();
    key += '.';
    key += std::to_string(image.No);
    return key;
}

// ---- Queueing single files ---------------------------------------------

bool QueueSubjectFile(TWallHttpTaskes& tasks, TPlanList list, const TWallSubject& subject, bool front)
{
    if (!SubjectPathSafe(subject)) {
        TraceOutside(SubjectKey(subject));
        return false;
    }
    const std::string url = SubjectFileUrl(subject);
    const std::string local = SubjectFile(subject, StoreFolder(list));
    if (front)
        tasks.AddFirst(SubjectKind(list), SubjectKey(subject), url, local);
    else
        tasks.Add(SubjectKind(list), SubjectKey(subject), url, local);
    return true;
}

bool QueueImageFile(TWallHttpTaskes& tasks, TPlanList list, const TWallImage& image, bool front)
{
    if (!image.Subject || !SubjectPathSafe(*image.Subject) || !ImagePathSafe(image)) {
        TraceOutside(ImageKey(image));
        return false;
    }
    const std::string url = ImageFileUrl(image);
    const std::string local = ImageFile(image, StoreFolder(list));
    if (front)
        tasks.AddFirst(ImageKind(list), ImageKey(image), url, local);
    else
        tasks.Add(ImageKind(list), ImageKey(image), url, local);
    return true;
}

bool QueueMonitorSizeFile(TWallHttpTaskes& tasks, TPlanList list, const TWallImage& image, int size)
{
    // size indexes Total below, so an index outside the size table is refused before any access.
    if (size < 0 || size >= SizeCount) return false;
    if (!image.Subject || !SubjectPathSafe(*image.Subject) || !ImagePathSafe(image)) {
        TraceOutside(ImageKey(image));
        return false;
    }
    const std::string local = SizedPictureFile(ImageFile(image, StoreFolder(list)), size);
    // A present file with another digest is queued again, since only a matching digest counts as
    // done.
    if (FilePresentWithDigest(local, image.Total[static_cast<size_t>(size)])) return false;
    // The "@size" suffix keeps the key apart from the picture's own task, while KeySubjectId still
    // finds the subject.
    tasks.Add(ImageKind(list), ImageKey(image) + "@" + std::to_string(size), ImageFileUrl(image, size), local);
    return true;
}

// ---- Planning ---------------------------------------------------------

void QueueLatestPreviews(TDownLoadFiles& files)
{
    for (const auto& subject : files.Subjects()) {
        if (Closing()) return;
        if (!subject->Downloaded) QueueSubjectFile(files.Tasks(), TPlanList::Subjects, *subject);
    }
}

void QueueLatestImages(TDownLoadFiles& files)
{
    for (const auto& subject : files.Subjects()) {
        if (Closing()) return;
        QueueMissingImages(files.Tasks(), TPlanList::Subjects, *subject);
    }
}

bool OwnProgramSigned()
{
    // The signature is looked up once per run and the answer is kept, so the trace appears at most
    // once.
    static const bool signedProgram = [] {
        const bool found = !SignerCertificate(WideToGbk(OwnModulePath())).empty();
        if (!found) Trace("self-update: this program carries no signature, so it downloads no program files");
        return found;
    }();
    return signedProgram;
}

void QueueProgramFiles(TDownLoadFiles& files)
{
    // Both are reset before the early return, so an empty list or an unsigned program leaves
    // nothing pending and no retry waiting.
    files.ProgramFilesPending = false;
    files.ProgramRetry.Clear();
    if (files.LastVers.Count() == 0 || !OwnProgramSigned()) return;
    for (const auto& entry : files.LastVers) {
        if (entry->Ready) continue;
        files.Tasks().Add("F", entry->FileName, entry->URL, ProgramFileContainer(*entry));
        files.ProgramFilesPending = true;
    }
}

void QueueDueProgramFiles(TDownLoadFiles& files, unsigned long long now)
{
    std::vector<std::string> gone;
    // Names that are gone or ready are collected and forgotten after TakeDue, because erasing from
    // the map while TakeDue walks it would invalidate its iterator.
    files.ProgramRetry.TakeDue(now, [&](const std::string& name) {
        const TWallLastVer* entry =
            files.LastVers.FindFirst([&](const TWallLastVer& e) { return e.FileName == name; });
        if (!entry || entry->Ready) {
            gone.push_back(name);
            return;
        }
        files.Tasks().Add("F", entry->FileName, entry->URL, ProgramFileContainer(*entry));
        files.ProgramFilesPending = true;
    });
    for (const std::string& name : gone) files.ProgramRetry.Forget(name);
}

void ReplanSubject(TDownLoadFiles& files, TPlanList list, int id)
{
    const TWallSubject* subject = ListOf(files, list).FindById(id);
    // Tasks are removed only once the subject is found, so an unknown id leaves the queue as it
    // is.
    if (!subject) return;
    RemoveSubjectTasks(files.Tasks(), list, id);
    if (!subject->Downloaded) QueueSubjectFile(files.Tasks(), list, *subject);
    QueueMissingImages(files.Tasks(), list, *subject);
}

void DeleteDownloadedSubject(TDownLoadFiles& files, int id)
{
    TWallSubject* subject = files.DSubjects().FindById(id);
    if (!subject) return;
    RemoveSubjectTasks(files.Tasks(), TPlanList::DSubjects, id);

    // A subject whose names lead outside the store was never downloaded by
    // us: none of its paths is touched. Deleting is quick and a half-done
    // deletion would leave files no list names, so closing does not stop it.
    if (SubjectPathSafe(*subject)) {
        // A deleted picture's folder may go only when it lies below this folder, never the
        // wallpaper folder itself.
        const std::string pictures = DownloadDir + DownloadFolder + "\\wallpaper";
        // Going from the last image down means the main picture of image 0 is deleted last, and
        // only that deletion tries to remove its folder, after the others are gone.
        for (int i = subject->Images.Count() - 1; i >= 0; --i) {
            const TWallImage& image = *subject->Images.Get(i);
            if (!ImagePathSafe(image)) continue;
            // Other monitors' sizes first, each folder going once it is empty.
            for (int size = 0; size < SizeCount; ++size)
                DeleteFileAndEmptyFolder(SizedPictureFile(ImageFileDownload(image), size), pictures, true);
            DeleteFileAndEmptyFolder(ImageFileDownload(image), pictures, i == 0);
        }
        const std::string previews = DownloadDir + DownloadFolder + "\\subject";
        DeleteFileAndEmptyFolder(SubjectFileDownload(*subject), previews, true);
    }

    // The '2' entry is looked up only for a subject in the wallpaper list, and it is deleted
    // before the record it names.
    if (subject->InWallList) {
        if (TWallPaper* paper = files.Papers().Find('2', SubjectKey(*subject))) files.Papers().Delete(paper);
    }
    // The record goes after every use of subject above, then both files are saved so the lists on
    // disk no longer name it.
    files.DSubjects().Delete(subject);
    files.SaveDownloadList();
    files.SaveSetup();
}

// ---- Presence checks -----------------------------------------------------

bool SubjectFilePresent(const TWallSubject& subject, const std::string& folder, const std::string& store)
{
    return SubjectPathSafe(subject) && FilePresentWithDigest(SubjectFile(store, subject, folder), subject.Total);
}

bool ImageFilePresent(const TWallImage& image, const std::string& folder, const std::string& store)
{
    const TWallSubject* subject = image.Subject;
    // Size indexes Total, so a negative Size (preview only) or one past the table gives false
    // before the lookup.
    if (!subject || subject->Size < 0 || subject->Size >= SizeCount) return false;
    if (!SubjectPathSafe(*subject) || !ImagePathSafe(image)) return false;
    return FilePresentWithDigest(ImageFile(store, image, folder), image.Total[static_cast<size_t>(subject->Size)]);
}

void CheckDownloadedSubject(TWallSubject& subject)
{
    subject.Downloaded = SubjectFilePresent(subject, DownloadFolder);
    for (const auto& image : subject.Images) {
        // When closing stops the loop, the remaining images keep their earlier flags.
        if (Closing()) return;
        image->Downloaded = ImageFilePresent(*image, DownloadFolder);
    }
}

int DownloadedImageCount(const TWallSubject& subject)
{
    int count = 0;
    for (const auto& image : subject.Images)
        if (image->Downloaded) ++count;
    return count;
}
