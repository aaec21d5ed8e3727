#include "catalog/Refresh.h"

#include <unordered_map>

#include "catalog/CatalogFetch.h"
#include "catalog/CatalogPaths.h"
#include "catalog/Planning.h"
#include "core/MyFunc.h"
#include "core/PartialDownload.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool Stopping(const TTerminating& terminating)
{
    return AppClosing.load() || (terminating && terminating());
}

void Send(const TNotify& notify, const std::string& notice)
{
    if (notify) notify(notice);
}

// The picture a copy in another monitor's size stands beside, as a path
// key: "...\ALBUM\01.JPG" for "...\ALBUM\1280X1024\01.JPG"; empty when the
// file's folder is not named after a size of the table.
std::wstring SizedCopyOwner(const std::wstring& key)
{
    const size_t name = key.rfind(L'\\');
    if (name == std::wstring::npos || name == 0) return {};
    const size_t folder = key.rfind(L'\\', name - 1);
    if (folder == std::wstring::npos) return {};
    std::string size;
    for (size_t i = folder + 1; i < name; ++i) {
        const wchar_t c = key[i];
        if (c > 0x7F) return {};
        size += static_cast<char>(c == L'X' ? 'x' : c);
    }
    if (SizeIndex(size) < 0) return {};
    return key.substr(0, folder) + key.substr(name);
}

// Deletes every file below folder whose path is not among kept, and the
// kept pieces of downloads cut short whose target is not (those of kept
// targets stay for the next attempt). A picture's copies in the sizes other
// monitors need live and go with the picture itself. Only what the folder
// holds is listed, so nothing outside it is ever touched.
void PruneFolder(const std::string& folder, const std::vector<std::string>& kept)
{
    std::unordered_set<std::wstring> keep;
    for (const std::string& path : kept) {
        if (AppClosing) return;
        if (!path.empty()) keep.insert(PathKey(path));
    }
    TextList found;
    ListFiles(folder, found, true);
    for (const std::string& file : found) {
        if (AppClosing) return;
        std::string target;
        const std::wstring key = PathKey(PartialTargetOf(file, target) ? target : file);
        if (keep.count(key)) continue;
        const std::wstring owner = SizedCopyOwner(key);
        if (!owner.empty() && keep.count(owner)) continue;
        ::DeleteFileW(GbkToWide(file).c_str());
    }
}

// A changed subject list: the user's choices survive the new list, and the
// flags are settled from the disk.
bool ApplyNewSubjectList(TDownLoadFiles& files, const TTerminating& terminating)
{
    // The old list's downloads would write under names the new list may
    // no longer use; what is still missing is queued again after the merge.
    files.Tasks().DeleteKinds("T,I");
    auto snapshot = std::make_unique<TMainSetupFiles>();
    snapshot->Assign(files.Model);
    const bool fetched = FetchFileList(files);
    files.RestoreUserChoices(*snapshot);
    snapshot.reset();
    files.CheckLatestFiles(terminating);
    return fetched;
}

// First record of each Id, for lookups in a loop over another list (the
// lists' own FindById walks the list each time).
template <typename List>
auto FirstById(const List& list)
{
    std::unordered_map<int, decltype(list.Get(0))> index;
    index.reserve(static_cast<size_t>(list.Count()));
    for (const auto& record : list) index.emplace(record->Id, record.get());   // keeps the first
    return index;
}

// The same with the last record of each Id: where records of one Id are
// applied one after the other, the last one's values are what remains.
template <typename List>
auto LastById(const List& list)
{
    std::unordered_map<int, decltype(list.Get(0))> index;
    index.reserve(static_cast<size_t>(list.Count()));
    for (const auto& record : list) index[record->Id] = record.get();
    return index;
}

template <typename Index>
typename Index::mapped_type Lookup(const Index& index, int id)
{
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

} // namespace

// ---- Operations of the catalog manager ------------------------------------

void TDownLoadFiles::RestoreUserChoices(const TMainSetupFiles& snapshot)
{
    const auto categories = FirstById(Model.Categorys);
    for (const auto& old : snapshot.Categorys) {
        if (TWallCategory* category = Lookup(categories, old->Id)) category->AutoDownload = old->AutoDownload;
    }
    const auto subjects = FirstById(Model.Subjects);
    for (const auto& old : snapshot.Subjects) {
        TWallSubject* subject = Lookup(subjects, old->Id);
        if (!subject) continue;
        // The flags of the pictures hold only for the size they were
        // checked against.
        if (subject->Size == old->Size) {
            for (int j = 0; j < subject->Images.Count(); ++j) {
                TWallImage* image = subject->Images.Get(j);
                const TWallImage* before = old->Images.Get(j);
                if (before && before->No == image->No) image->Downloaded = before->Downloaded;
            }
        } else {
            for (const auto& image : subject->Images) image->Downloaded = false;
        }
        // The user's size wins over the one the new list would choose.
        subject->Marked = old->Marked;
        subject->Size = old->Size;
        subject->InWallList = old->InWallList;
        subject->Downloaded = old->Downloaded;
    }
    CopyUser(Model.User, snapshot.User);
    CopyParas(Model.Paras, snapshot.Paras);
    Model.Papers.Assign(snapshot.Papers);
}

void TDownLoadFiles::MergeIntoView(TMainSetupFiles& view, TMainSetupFiles* modelCopy)
{
    // Every change to Model's subjects and categories below is made to the
    // copy too, at the same position, so the copy stays equal to Model.
    auto copyOfSubject = [modelCopy](int i) { return modelCopy ? modelCopy->Subjects.Get(i) : nullptr; };
    const auto modelSubjects = FirstById(Model.Subjects);
    const auto viewSubjects = FirstById(view.Subjects);
    const auto viewCategories = FirstById(view.Categorys);

    // Wallpaper-list entries of subjects that left the catalog.
    for (int i = view.Papers.Count() - 1; i >= 0; --i) {
        const TWallPaper* paper = view.Papers.Get(i);
        if (paper->Type != '1') continue;
        int id = 0;
        if (!ParseDecimal(paper->Id, id) || !Lookup(modelSubjects, id)) view.Papers.DeleteAt(i);
    }

    // New subjects: selected and listed when the user preset their category.
    for (int i = 0; i < Model.Subjects.Count(); ++i) {
        TWallSubject* subject = Model.Subjects.Get(i);
        if (Lookup(viewSubjects, subject->Id)) continue;
        const TWallCategory* category = Lookup(viewCategories, subject->Category);
        const bool preset = category && category->AutoDownload;
        for (TWallSubject* s : {subject, copyOfSubject(i)}) {
            if (!s) continue;
            s->Marked = preset;
            s->InWallList = preset;
            if (!preset) s->Size = -1;   // its preview only
        }
        if (!preset) continue;
        const std::string id = SubjectKey(*subject);
        // An entry left over for this Id would show its pictures twice.
        if (view.Papers.Find('1', id)) continue;
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = '1';
        paper->Id = id;
        paper->Name = subject->Desc;
        view.Papers.Add(std::move(paper));
    }

    // The windows' choices win for what both models hold: each goes to the
    // first record of its Id, and of the windows' records of one Id the
    // last one's values remain.
    const auto modelCategories = FirstById(Model.Categorys);
    const auto viewCategoriesLast = LastById(view.Categorys);
    for (int i = 0; i < Model.Categorys.Count(); ++i) {
        TWallCategory* own = Model.Categorys.Get(i);
        const TWallCategory* theirs = Lookup(viewCategoriesLast, own->Id);
        if (!theirs || Lookup(modelCategories, own->Id) != own) continue;
        own->AutoDownload = theirs->AutoDownload;
        if (modelCopy) modelCopy->Categorys.Get(i)->AutoDownload = theirs->AutoDownload;
    }
    const auto viewSubjectsLast = LastById(view.Subjects);
    for (int i = 0; i < Model.Subjects.Count(); ++i) {
        TWallSubject* own = Model.Subjects.Get(i);
        const TWallSubject* theirs = Lookup(viewSubjectsLast, own->Id);
        if (!theirs || Lookup(modelSubjects, own->Id) != own) continue;
        for (TWallSubject* s : {own, copyOfSubject(i)}) {
            if (!s) continue;
            s->Marked = theirs->Marked;
            s->Size = theirs->Size;
            s->InWallList = theirs->InWallList;
        }
    }

    if (modelCopy) {
        // The view's old lists go to the copy, which the caller frees.
        view.Categorys.Swap(modelCopy->Categorys);
        view.Subjects.Swap(modelCopy->Subjects);
    } else {
        view.Categorys.Assign(Model.Categorys);
        view.Subjects.Assign(Model.Subjects);
    }
    Model.Papers.Assign(view.Papers);
    view.Ads.Assign(Model.Ads);
}

void TDownLoadFiles::CheckLatestFiles(const std::function<bool()>& terminating)
{
    for (const auto& subject : Model.Subjects) {
        if (Stopping(terminating)) return;
        subject->Downloaded = SubjectFilePresent(*subject, NewFolder);
        for (const auto& image : subject->Images) {
            if (Stopping(terminating)) return;
            image->Downloaded = ImageFilePresent(*image, NewFolder);
        }
    }
}

bool TDownLoadFiles::SaveOldFileTotal() { return WriteOldFileTotal(ReceiveFile(FileTotalOldName)); }

void TDownLoadFiles::PruneFiles()
{
    const std::string latest = DownloadDir + NewFolder;

    std::vector<std::string> kept;
    for (const auto& subject : Model.Subjects) kept.push_back(SubjectFileNew(*subject));
    PruneFolder(latest + "\\subject", kept);

    kept.clear();
    for (const auto& subject : Model.Subjects) {
        for (const auto& image : subject->Images) kept.push_back(ImageFileNew(*image));
    }
    PruneFolder(latest + "\\wallpaper", kept);

    kept.clear();
    for (const auto& entry : LastVers) kept.push_back(ProgramFileContainer(*entry));
    PruneFolder(ReceiveFile("update"), kept);
}

// ---- Worker entry points ------------------------------------------------

void CatalogStartUp(TDownLoadFiles& files, const TNotify& notify, const std::string& firstArgument,
                    const TTerminating& terminating)
{
    files.RemoveLeftoverTemps();
    files.LoadAll();
    // The local copy of the summary was read by LoadAll; the first summary
    // fetched must be processed even when it is the same text.
    files.FileTotalXml.clear();
    if (Stopping(terminating)) return;
    files.FixDownloadFolders();
    files.RemoveStoreLeftovers();
    if (Stopping(terminating)) return;
    Send(notify, NoticeSetupLoaded);
    if (Stopping(terminating)) return;
    if (!firstArgument.empty()) {
        Send(notify, msg::With(msg::WebDownload, firstArgument));
        if (Stopping(terminating)) return;
    }
    // Downloads the last run left unfinished resume now.
    QueueLatestPreviews(files);
    if (Stopping(terminating)) return;
    QueueLatestImages(files);
    if (Stopping(terminating)) return;
    QueueProgramFiles(files);
}

bool RefreshCycle(TDownLoadFiles& files, const TNotify& notify, const TTerminating& terminating)
{
    if (Stopping(terminating) || !FetchFileTotal(files)) return false;

    const bool categoriesChanged = files.OldCategoryTotal != files.CategoryTotal;
    const bool subjectsChanged = files.OldFileTotal != files.FileTotal;
    bool categoryOk = true;
    bool fileOk = true;

    if (Stopping(terminating)) return true;
    // Fresh categories come without the user's presets; the merge brings
    // them back from the windows' model.
    if (categoriesChanged) categoryOk = FetchCategories(files);

    if (Stopping(terminating)) return true;
    if (subjectsChanged) fileOk = ApplyNewSubjectList(files, terminating);

    if (Stopping(terminating)) return true;
    if (categoriesChanged || subjectsChanged) {
        Send(notify, NoticeCatalogChanged);
        // After the merge, so the new subjects it selected are queued too.
        if (subjectsChanged) {
            QueueLatestPreviews(files);
            QueueLatestImages(files);
        }
        if (categoryOk && fileOk) {
            files.OldCategoryTotal = files.CategoryTotal;
            files.OldFileTotal = files.FileTotal;
            files.SaveOldFileTotal();
        } else {
            // A list that could not be fetched or read whole is asked for
            // again by the next cycle, and the end of the downloads must
            // not keep this summary as the applied one.
            files.FileTotalXml.clear();
        }
    }

    if (Stopping(terminating)) return true;
    if (files.OldLastVerTotal != files.LastVerTotal) {
        files.Tasks().DeleteKinds("F");
        // When the list cannot be fetched the previous one stays in force,
        // and its missing containers are queued again below.
        FetchLastVersions(files);
        files.CheckProgramFiles();
        QueueProgramFiles(files);
        // In memory only: the kept copy takes it with its next save.
        files.OldLastVerTotal = files.LastVerTotal;
    }
    return true;
}

void DownloadsEnded(TDownLoadFiles& files, const TNotify& notify)
{
    files.SaveOldFileTotal();
    files.PruneFiles();
    Send(notify, NoticeDownloadEnd);
}
