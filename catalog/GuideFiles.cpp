#include "catalog/GuideFiles.h"

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogXml.h"
#include "catalog/NoThrow.h"
#include "catalog/Planning.h"
#include "catalog/StorePaths.h"
#include "catalog/SubjectXml.h"
#include "core/Protocol.h"
#include "core/comm.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using TSubjectRecords = std::vector<std::unique_ptr<TWallSubject>>;

bool Closing() { return AppClosing.load(); }

// Every file the subject names stays inside the picture store.
bool StaysInStore(const TWallSubject& subject)
{
    if (!SubjectPathSafe(subject)) return false;
    for (const auto& image : subject.Images)
        if (!ImagePathSafe(*image)) return false;
    return true;
}

// The subjects of a guide file as ReadGuideFiles adds them. False, and
// none, when the path names no file or the file is not a readable
// container of an XML document.
bool ReadGuideSubjects(TDownLoadFiles& files, const std::string& path, TSubjectRecords& subjects)
{
    subjects.clear();
    return NoThrow([&] {
        if (path.empty() || !PathIsFile(path) || !files.LoadDocument(path)) return false;
        TXmlNodes children;
        if (!ChildElements(FindSection(files.Document(), "Subject").Get(), children)) return true;
        for (const ComPtr<IXMLDOMNode>& child : children) {
            if (Closing()) break;
            std::unique_ptr<TWallSubject> subject;
            if (!ReadSubjectElement(child.Get(), true, subject)) break;
            if (!StaysInStore(*subject)) {
                std::string line = "guide file: subject ";
                line += std::to_string(subject->Id);
                line += " names a path outside the picture store; refused";
                Trace(line);
                continue;
            }
            subject->Marked = true;
            subject->Downloaded = false;
            subject->InWallList = false;
            subject->Size = BestSize(subject->SizeList);
            subjects.push_back(std::move(subject));
        }
        return true;
    });
}

// Decimal subject numbers of the lines; lines that are none are left out.
std::vector<int> LineIds(const TextList& lines)
{
    std::vector<int> ids;
    for (const std::string& line : lines) {
        int id = 0;
        if (ParseDecimal(line, id)) ids.push_back(id);
    }
    return ids;
}

// Drops the "DS" and "DI" tasks of the subjects; last to first, so a
// removal does not move the tasks still to see.
void RemoveDownloadedSubjectTasks(TWallHttpTaskes& tasks, const std::vector<int>& ids)
{
    if (ids.empty()) return;
    for (int i = tasks.Count() - 1; i >= 0; --i) {
        const TWallHttpTask* task = tasks.Get(i);
        if (task->Kind != "DS" && task->Kind != "DI") continue;
        int id = 0;
        if (KeySubjectId(task->Key, id) && std::find(ids.begin(), ids.end(), id) != ids.end()) tasks.DeleteAt(i);
    }
}

// Puts the subjects' missing files at the front of the queue: first every
// subject's pictures, then every subject's preview, so the previews come
// first.
void QueueGuideSubjects(TDownLoadFiles& files, const std::vector<int>& ids)
{
    for (int id : ids) {
        TWallSubject* subject = files.DSubjects().FindById(id);
        if (!subject) continue;
        // Pictures already on disk (an earlier download of the same
        // subject) are found here and not fetched again.
        CheckDownloadedSubject(*subject);
        if (!subject->Marked || subject->Size < 0) continue;
        for (const auto& image : subject->Images) {
            if (Closing()) break;
            if (!image->Downloaded) QueueImageFile(files.Tasks(), TPlanList::DSubjects, *image, true);
        }
    }
    for (int id : ids) {
        const TWallSubject* subject = files.DSubjects().FindById(id);
        if (subject && !subject->Downloaded) QueueSubjectFile(files.Tasks(), TPlanList::DSubjects, *subject, true);
    }
}

} // namespace

TextList SplitCommandLines(const std::string& text)
{
    TextList lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        from = end + 1;
    }
    return lines;
}

void ScanGuideFiles(TDownLoadFiles& files, TextList& lines)
{
    TextList ids;
    TSubjectRecords subjects;
    for (const std::string& line : lines) {
        if (Closing()) break;
        // A line that names no readable file is dropped too: kept, a line
        // such as "42" would drop subject 42's tasks with nothing to
        // replace them.
        if (!ReadGuideSubjects(files, line, subjects)) continue;
        for (const auto& subject : subjects)
            if (files.DSubjects().FindById(subject->Id)) ids.push_back(std::to_string(subject->Id));
    }
    lines = std::move(ids);
}

void ReadGuideFiles(TDownLoadFiles& files, TextList& lines)
{
    std::vector<int> added;
    TSubjectRecords subjects;
    for (const std::string& line : lines) {
        if (Closing()) break;
        if (!ReadGuideSubjects(files, line, subjects)) continue;
        for (auto& subject : subjects) {
            const int id = subject->Id;
            // An album downloaded before keeps its wallpaper-list entry;
            // the flag follows the list, so ticking the box cannot add
            // the album a second time.
            subject->InWallList = files.Papers().Find('2', std::to_string(id)) != nullptr;
            if (TWallSubject* old = files.DSubjects().FindById(id)) files.DSubjects().Delete(old);
            files.DSubjects().Add(std::move(subject));
            // The same subject twice (the same file opened twice): its
            // tasks are queued once, in the place of the record that stays.
            added.erase(std::remove(added.begin(), added.end(), id), added.end());
            added.push_back(id);
        }
    }
    lines.clear();
    for (int id : added) lines.push_back(std::to_string(id));
}

void WebDownload(TDownLoadFiles& files, const std::string& argument, const TNotifySender& notify)
{
    TextList lines = SplitCommandLines(argument);
    ScanGuideFiles(files, lines);
    RemoveDownloadedSubjectTasks(files.Tasks(), LineIds(lines));

    lines = SplitCommandLines(argument);
    ReadGuideFiles(files, lines);
    QueueGuideSubjects(files, LineIds(lines));

    files.SaveDownloadList();
    if (notify) notify(msg::DSubjectRefresh);
}
