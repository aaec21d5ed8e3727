#include "catalog/Rotation.h"

#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/FolderLibrary.h"
#include "catalog/MonitorPictures.h"
#include "catalog/NoThrow.h"
#include "catalog/ShuffleOrder.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "utils/utils.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

TWallFiles* WallFiles = nullptr;
int FileIndex = 0;

namespace {

TWallpaperSetter DefaultSetter()
{
    // The result is not examined: the file was readable a moment ago, and a
    // picture the library cannot show leaves the desktop as it was.
    return [](const std::string& fileName) { ::ChangeWallpaper(fileName.c_str()); };
}

// Made on first use, so no other static's initialisation can meet it empty.
TWallpaperSetter& Setter()
{
    static TWallpaperSetter setter = DefaultSetter();
    return setter;
}

TMonitorWallpaperSetter DefaultMonitorSetter()
{
    return [](const std::vector<TMonitorPicture>& pictures) {
        std::vector<RECT> rects;
        std::vector<const char*> paths;
        for (const TMonitorPicture& picture : pictures) {
            rects.push_back(picture.Rect);
            paths.push_back(picture.FileName.c_str());
        }
        ::ChangeMonitorWallpapers(static_cast<int>(pictures.size()), rects.data(), paths.data());
    };
}

TMonitorWallpaperSetter& MonitorSetter()
{
    static TMonitorWallpaperSetter setter = DefaultMonitorSetter();
    return setter;
}

// A folder listed on the spot, in the order the system lists it.
class TListedFolder : public TFolderSource {
public:
    bool Folder(const TWallPaper& paper, std::vector<std::string>& pictures) override
    {
        TextList files;
        ListFiles(paper.Id, files, paper.HasSub == 'Y');
        for (std::string& file : files)
            if (IsRotationPicture(file)) pictures.push_back(std::move(file));
        return false;
    }
    void Built(const std::vector<std::string>&) override {}
};

TFolderSource*& InstalledFolderSource()
{
    static TFolderSource* source = nullptr;
    return source;
}

TFolderSource& FolderSource()
{
    static TListedFolder listed;
    TFolderSource* source = InstalledFolderSource();
    return source ? *source : listed;
}

TPictureCheck DefaultCheck()
{
    return [](const TWallFileInfo& entry) { return IsReadablePicture(entry.FileName); };
}

TPictureCheck& Check()
{
    static TPictureCheck check = DefaultCheck();
    return check;
}

TPictureHandOn DefaultHandOn()
{
    return [](std::vector<TMonitorPicture> pictures, TShowPictures show) { show(pictures); };
}

TPictureHandOn& HandOn()
{
    static TPictureHandOn handOn = DefaultHandOn();
    return handOn;
}

// A subject Id as the wallpaper list stores it: an optional sign and
// decimal digits, in int range. Only a damaged setup file has anything else.
bool ParseSubjectId(const std::string& text, int& id)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return false;
    id = static_cast<int>(value);
    return true;
}

void AddEntry(TWallFiles& list, std::string fileName, const TWallPaper& paper)
{
    auto entry = std::make_unique<TWallFileInfo>();
    entry->FileName = std::move(fileName);
    entry->GroupId = paper.Id;
    entry->GroupType = paper.Type;
    list.Add(std::move(entry));
}

void AddPicture(TWallFiles& list, const TWallImage& image, const TWallSubject& subject, const TWallPaper& paper,
                std::string (*imageFile)(const TWallImage&))
{
    AddEntry(list, imageFile(image), paper);
    TWallFileInfo& entry = *list.Get(list.Count() - 1);
    entry.SizeList = subject.SizeList;
    entry.Size = subject.Size;
}

// Every picture of the subject the entry names, present on disk or not: the
// steps skip the missing ones, and they count once they arrive.
void AddSubject(TWallFiles& list, const TWallPaper& paper, const TWallSubjects& subjects,
                std::string (*imageFile)(const TWallImage&))
{
    int id = 0;
    if (!ParseSubjectId(paper.Id, id)) return;
    const TWallSubject* subject = subjects.FindById(id);
    if (!subject) return;
    for (const auto& image : subject->Images) AddPicture(list, *image, *subject, paper, imageFile);
}

std::string KeyAt(const TWallFiles& list, int index)
{
    const TWallFileInfo* entry = list.Get(index);
    return entry ? RotationGroupKey(*entry) : std::string(NoGroupKey);
}

bool ReadableAt(const TWallFiles& list, int index)
{
    const TWallFileInfo* entry = list.Get(index);
    return entry && Check()(*entry);
}

// ---- The shuffled order of the run ----

uint64_t RunSeed()
{
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^
           ::GetTickCount64();
}

// Main thread only, like the list.
struct TShuffleRun {
    bool On = false;
    bool Ready = false;   // Order is an order over the list named by List
    std::string List;
    TShuffleOrder Order{RunSeed()};
};

TShuffleRun& ShuffleRun()
{
    static TShuffleRun run;
    return run;
}

// What a stored order must match: the number of files and a digest of
// their names in list order (FNV-1a).
std::string ListSignature(const TWallFiles& list)
{
    uint32_t hash = 2166136261u;
    for (const auto& entry : list) {
        for (const char c : entry->FileName) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        hash = (hash ^ '\n') * 16777619u;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(hash));
    return std::to_string(list.Count()) + ":" + text;
}

void SaveShuffle(const TShuffleRun& run)
{
    const TShuffleOrder::TText text = run.Order.Save();
    WriteShuffleRecord({run.List, text.Round, text.Previous, text.Position});
}

// The order for this list: the one in memory, else the stored one when it
// was made for this very list, else a new round that begins with current.
TShuffleOrder& ShuffleFor(const TWallFiles& list, int current)
{
    TShuffleRun& run = ShuffleRun();
    if (list.Count() == 0) {
        // Before the list is built nothing may replace the stored order.
        run.Ready = false;
        run.Order.Start(0, -1);
        return run.Order;
    }
    const std::string signature = ListSignature(list);
    if (run.Ready && run.List == signature) return run.Order;
    if (!run.Ready) {
        const TShuffleRecord stored = ReadShuffleRecord();
        if (stored.List == signature &&
            run.Order.Load({stored.Round, stored.Previous, stored.Position}, list.Count())) {
            run.Ready = true;
            run.List = signature;
            return run.Order;
        }
    }
    run.Order.Start(list.Count(), current);
    run.Ready = true;
    run.List = signature;
    SaveShuffle(run);
    return run.Order;
}

// The list was rebuilt: the order follows its pictures by name (a name
// listed twice matches in order).
void CarryShuffle(const std::vector<std::string>& before, const TWallFiles& list)
{
    TShuffleRun& run = ShuffleRun();
    std::unordered_map<std::string, std::vector<int>> places;
    for (int i = list.Count() - 1; i >= 0; --i) places[list.Get(i)->FileName].push_back(i);
    std::vector<int> newIndex(before.size(), -1);
    for (size_t i = 0; i < before.size(); ++i) {
        const auto found = places.find(before[i]);
        if (found == places.end() || found->second.empty()) continue;
        newIndex[i] = found->second.back();
        found->second.pop_back();
    }
    run.Order.Remap(newIndex, list.Count());
    run.List = ListSignature(list);
    if (list.Count() > 0) SaveShuffle(run);
}

// One step forward, wrapping; a position outside the list starts at 0.
int StepForward(int pos, int count) { return pos >= 0 && pos < count - 1 ? pos + 1 : 0; }

// One step back, wrapping; a position outside the list starts at the end.
int StepBack(int pos, int count) { return pos > 0 && pos < count ? pos - 1 : count - 1; }

// How the primary monitor got to its picture, which the others repeat.
enum class TMove { Forward, Back, Jump, Resume };

// The first readable picture from pos on in the step's direction (pos
// itself too when from is true); fallback when there is none.
int Readable(const TWallFiles& list, int pos, bool forward, bool from, int fallback)
{
    const int count = list.Count();
    if (from && ReadableAt(list, pos)) return pos;
    for (int i = 0; i < count; ++i) {
        pos = forward ? StepForward(pos, count) : StepBack(pos, count);
        if (ReadableAt(list, pos)) return pos;
    }
    return fallback;
}

// Where monitor (2, 3, ...) goes when the primary moves to index (a
// readable picture). A monitor without a stored position, or with one the
// list no longer has, takes the picture monitor - 1 readable steps after
// the primary's, so the screens start on consecutive pictures.
int MonitorPosition(const TWallFiles& list, int index, int monitor, TMove move)
{
    const int stored = ReadMonitorFileIndex(monitor);
    const bool valid = stored >= 0 && stored < list.Count();
    if (valid && move != TMove::Jump)
        return Readable(list, stored, move != TMove::Back, move == TMove::Resume, index);
    int at = index;
    for (int k = 1; k < monitor; ++k) at = Readable(list, at, true, false, index);
    return at;
}

// Where the entry named name is now: at, while it still is there, else its
// first place; -1 when the list no longer has it.
int FoundAgain(const TWallFiles& list, int at, const std::string& name)
{
    const TWallFileInfo* entry = list.Get(at);
    return entry && entry->FileName == name ? at : list.IndexOf(name);
}

void Apply(const TWallFiles& list, int index, int& pos, TMove move)
{
    const TMonitorList monitors = ListMonitors();
    std::vector<int> positions;
    // The entries shown, by name: index and positions are found again by
    // them after the hand-on.
    const bool single = monitors.size() <= 1;
    std::vector<std::string> names{list.Get(index)->FileName};
    std::vector<TMonitorPicture> pictures{{single ? RECT{} : monitors[0].Rect, names[0]}};
    for (size_t m = 1; m < monitors.size(); ++m) {
        const int monitor = static_cast<int>(m) + 1;
        const int at = MonitorPosition(list, index, monitor, move);
        positions.push_back(at);
        names.push_back(list.Get(at)->FileName);
        pictures.push_back(
            {monitors[m].Rect, MonitorPictureFile(*list.Get(at), monitors[m].Width(), monitors[m].Height())});
    }
    HandOn()(std::move(pictures), [single](const std::vector<TMonitorPicture>& shown) {
        if (shown.empty()) return;
        if (single) Setter()(shown[0].FileName);
        else MonitorSetter()(shown);
    });
    // Setting a wallpaper waits on the desktop (a call into its process,
    // whose modal loop serves the messages other threads send; a broadcast
    // of the setting), and a delivery of the worker served meanwhile may
    // have rebuilt the list and moved pos with it. A picture the list has
    // lost leaves pos where that rebuild put it, and a monitor's without a
    // place, so its next step starts beside the primary's.
    const int found = FoundAgain(list, index, names[0]);
    index = found >= 0 ? found : std::clamp(pos, 0, std::max(list.Count() - 1, 0));
    for (size_t m = 0; m < positions.size(); ++m) positions[m] = FoundAgain(list, positions[m], names[m + 1]);
    pos = index;
    TShuffleRecord shuffle;
    if (ShuffleRun().On) {
        ShuffleFor(list, index).Shown(index);
        const TShuffleOrder::TText text = ShuffleRun().Order.Save();
        shuffle = {ShuffleRun().List, text.Round, text.Previous, text.Position};
    }
    WriteRotationStep(index, positions, ShuffleRun().On ? &shuffle : nullptr);
}

bool ShuffledStep(const TWallFiles& list, int& pos, bool forward)
{
    TShuffleOrder& order = ShuffleFor(list, pos);
    const auto readable = [&list](int index) { return ReadableAt(list, index); };
    const int index = forward ? order.Next(readable) : order.Previous(readable);
    if (index < 0) return false;
    Apply(list, index, pos, forward ? TMove::Forward : TMove::Back);
    return true;
}

} // namespace

std::string RotationGroupKey(const TWallFileInfo& entry)
{
    std::string key(1, entry.GroupType);
    key += ':';
    key += entry.GroupId;
    return key;
}

bool IsReadablePicture(const std::string& fileName)
{
    if (fileName.empty()) return false;
    // Shared for reading only: a file someone is still writing is not ready.
    ScopedFile file(::CreateFileW(GbkToWide(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool IsRotationPicture(const std::string& fileName)
{
    return TakesLocalPicture(fileName);
}

TWallpaperSetter SetWallpaperSetter(TWallpaperSetter setter)
{
    TWallpaperSetter previous = std::move(Setter());
    Setter() = setter ? std::move(setter) : DefaultSetter();
    return previous;
}

TMonitorWallpaperSetter SetMonitorWallpaperSetter(TMonitorWallpaperSetter setter)
{
    TMonitorWallpaperSetter previous = std::move(MonitorSetter());
    MonitorSetter() = setter ? std::move(setter) : DefaultMonitorSetter();
    return previous;
}

TFolderSource* SetFolderSource(TFolderSource* source)
{
    return std::exchange(InstalledFolderSource(), source);
}

TPictureCheck SetPictureCheck(TPictureCheck check)
{
    TPictureCheck previous = std::move(Check());
    Check() = check ? std::move(check) : DefaultCheck();
    return previous;
}

TPictureHandOn SetPictureHandOn(TPictureHandOn handOn)
{
    TPictureHandOn previous = std::move(HandOn());
    HandOn() = handOn ? std::move(handOn) : DefaultHandOn();
    return previous;
}

bool BuildRotationList(TWallFiles& list, const TDownLoadFiles& manager)
{
    return NoThrow([&] {
        // Each entry's part is made first, apart from the list the bar is
        // walking; a folder's part may be the entries the list already
        // holds for it. Only then is the list taken apart, without a step
        // that could fail, so a failure keeps it whole.
        struct TPart {
            TWallFiles own;
            std::string keepId;   // a folder whose entries in the list stay
        };
        TFolderSource& source = FolderSource();
        const TMainSetupFiles& model = manager.Model;
        std::deque<TPart> parts;
        std::vector<std::string> keys;
        std::set<std::string> folders;
        for (const auto& paper : model.Papers) {
            TPart& part = parts.emplace_back();
            keys.push_back(std::string(1, paper->Type) + ":" + paper->Id);
            switch (paper->Type) {
            case '0': {
                if (!folders.insert(keys.back()).second) break;   // the same folder once
                std::vector<std::string> pictures;
                if (source.Folder(*paper, pictures)) part.keepId = paper->Id;
                for (std::string& file : pictures) AddEntry(part.own, std::move(file), *paper);
                break;
            }
            case '1': AddSubject(part.own, *paper, model.Subjects, ImageFileNew); break;
            case '2': AddSubject(part.own, *paper, model.DSubjects, ImageFileDownload); break;
            default: break;
            }
        }
        // By folder: a large folder's entries are not given a key each.
        std::unordered_map<std::string, std::vector<int>> keptAt;
        for (const TPart& part : parts)
            if (!part.keepId.empty()) keptAt[part.keepId];
        size_t total = 0;
        for (int i = 0, end = 0; i < list.Count(); i = end) {
            const TWallFileInfo& entry = *list.Get(i);
            end = GroupRunEnd(list, i);
            const auto at = entry.GroupType == '0' ? keptAt.find(entry.GroupId) : keptAt.end();
            if (at == keptAt.end()) continue;
            for (int k = i; k < end; ++k) at->second.push_back(k);
            total += static_cast<size_t>(end - i);
        }
        for (const TPart& part : parts) total += static_cast<size_t>(part.own.Count());
        TWallFiles::Records records;
        records.reserve(total);
        TWallFiles::Records old = list.Detach();
        for (TPart& part : parts) {
            const auto keep = part.keepId.empty() ? keptAt.end() : keptAt.find(part.keepId);
            if (keep != keptAt.end())
                for (int i : keep->second) records.push_back(std::move(old[static_cast<size_t>(i)]));
            for (auto& entry : part.own.Detach()) records.push_back(std::move(entry));
        }
        list.Replace(std::move(records));
        source.Built(keys);
        return true;
    });
}

bool RefreshRotationList(TWallFiles& list, const TDownLoadFiles& manager, int& pos)
{
    const TWallFileInfo* entry = list.Get(pos);
    const std::string current = entry ? entry->FileName : std::string();
    // The shuffled order is read for the old list before it changes.
    if (ShuffleRun().On) ShuffleFor(list, pos);
    std::vector<std::string> before;
    if (ShuffleRun().Ready)
        for (const auto& file : list) before.push_back(file->FileName);
    const int was = pos;
    const bool built = BuildRotationList(list, manager);
    // Most rebuilds leave the current picture where it was: then no walk
    // through the whole list is needed.
    const TWallFileInfo* same = list.Get(was);
    pos = same && !current.empty() && same->FileName == current ? was : FindRotationPosition(current, list);
    if (ShuffleRun().Ready) CarryShuffle(before, list);
    return built;
}

void SetRotationShuffled(bool on)
{
    TShuffleRun& run = ShuffleRun();
    run.On = on;
    if (!on) run.Ready = false;
}

int GroupRunEnd(const TWallFiles& list, int begin)
{
    const int count = list.Count();
    if (begin < 0 || begin >= count) return begin;
    const TWallFileInfo& first = *list.Get(begin);
    const auto same = [&](int i) {
        const TWallFileInfo& entry = *list.Get(i);
        return entry.GroupType == first.GroupType && entry.GroupId == first.GroupId;
    };
    int known = begin, step = 1;
    while (known + step < count && same(known + step)) {
        known += step;
        step *= 2;
    }
    int low = known + 1, high = std::min(known + step, count);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (same(middle)) low = middle + 1;
        else high = middle;
    }
    return low;
}

void RotationEntriesMoved(const TWallFiles& list, const std::vector<int>& moved, int& pos)
{
    if (pos >= 0 && pos < static_cast<int>(moved.size())) {
        int now = -1;
        for (size_t i = static_cast<size_t>(pos); i < moved.size() && now < 0; ++i) now = moved[i];
        pos = now < 0 ? 0 : now;
    }
    TShuffleRun& run = ShuffleRun();
    if (!run.Ready) return;
    run.Order.Remap(moved, list.Count());
    run.List = ListSignature(list);
}

int FindRotationPosition(const std::string& fileName, const TWallFiles& list)
{
    if (fileName.empty()) return 0;
    const int index = list.IndexOf(fileName);
    return index < 0 ? 0 : index;
}

bool NextWallpaper(const TWallFiles& list, int& pos)
{
    if (ShuffleRun().On) return ShuffledStep(list, pos, true);
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        pos = StepForward(pos, count);
        if (ReadableAt(list, pos)) {
            Apply(list, pos, pos, TMove::Forward);
            return true;
        }
    }
    return false;
}

bool PreviousWallpaper(const TWallFiles& list, int& pos)
{
    if (ShuffleRun().On) return ShuffledStep(list, pos, false);
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        pos = StepBack(pos, count);
        if (ReadableAt(list, pos)) {
            Apply(list, pos, pos, TMove::Back);
            return true;
        }
    }
    return false;
}

bool NextGroup(const TWallFiles& list, int& pos)
{
    const int count = list.Count();
    if (count == 0) return false;
    const std::string currentKey = KeyAt(list, pos);
    for (int i = 0; i < count; ++i) {
        pos = StepForward(pos, count);
        if (KeyAt(list, pos) != currentKey && ReadableAt(list, pos)) {
            Apply(list, pos, pos, TMove::Jump);
            return true;
        }
    }
    return false;
}

bool PreviousGroup(const TWallFiles& list, int& pos)
{
    const int count = list.Count();
    if (count == 0) return false;
    const std::string currentKey = KeyAt(list, pos);
    std::string foundKey = NoGroupKey;
    int candidate = -1;
    // Walk back over the current group into the previous one; the walk
    // ends where a third group begins, so the last readable picture met is
    // the one nearest to the previous group's beginning.
    for (int i = 0; i < count; ++i) {
        pos = StepBack(pos, count);
        const std::string key = KeyAt(list, pos);
        if (key == currentKey) continue;
        if (foundKey != NoGroupKey && key != foundKey) break;
        if (ReadableAt(list, pos)) {
            if (foundKey == NoGroupKey) foundKey = key;
            candidate = pos;
        }
    }
    if (foundKey == NoGroupKey) return false;
    Apply(list, candidate, pos, TMove::Jump);
    return true;
}

bool ShowGroup(const std::string& key, const TWallFiles& list, int& pos)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (KeyAt(list, i) == key && ReadableAt(list, i)) {
            Apply(list, i, pos, TMove::Jump);
            return true;
        }
    }
    return false;
}

bool ShowCurrentWallpaper(const TWallFiles& list, int& pos)
{
    const int count = list.Count();
    if (count == 0) return false;
    // A stale position (the list got shorter since it was stored) starts
    // over at the beginning.
    if (pos < 0 || pos > count - 1) pos = 0;
    for (int i = 0; i < count; ++i) {
        if (ReadableAt(list, pos)) {
            Apply(list, pos, pos, TMove::Resume);
            return true;
        }
        pos = pos < count - 1 ? pos + 1 : 0;
    }
    return false;
}
