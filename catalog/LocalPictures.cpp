/*
 * Joins the rotation to the local folders on the wallpaper list. The constructor installs this
 * object as the rotation's folder source, picture check and picture hand-on, and the destructor
 * puts the previous ones back. While the list is built, Folder records each named folder and Built
 * passes the set to the TFolderLibrary. Pump, on the main thread after Wake, takes the library's
 * changes and splices them into WallFiles, and takes the preparer's results to finish a pending
 * hand-on or a favourite copy. Ready and WhenReady hold back the start until the folders up to the
 * stored position are listed, or ReadyLimit has passed.
 */
#include "catalog/LocalPictures.h"

#include "catalog/CatalogPaths.h"
#include "catalog/FolderIndex.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

#include <algorithm>
#include <unordered_map>

TLocalPictures* LocalPictures = nullptr;

namespace {

// Any kind but Fixed is a removable disk or a share that can vanish; pictures there are never read
// on this thread, only through the preparer.
bool Awayable(TDiskKind kind) { return kind != TDiskKind::Fixed; }

// Results of favourite copies carry this bit; those of the steps carry their
// generation and the picture's place.
constexpr uint64_t FavouriteBit = 1ULL << 63;

// The root with one trailing separator, tested on the wide form so that a GBK trail byte equal to
// '\\' is not taken for one: "D:\Pics" gives "D:\Pics\", and "D:\Pics\" stays as it is.
std::string PrefixOf(const std::string& root)
{
    const std::wstring wide = GbkToWide(root);
    return root + (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/') ? "" : "\\");
}

// Starts Explorer with the file selected and does not wait for it; false only when the process
// could not be started.
bool StartExplorer(const std::string& file)
{
    std::wstring command = L"explorer.exe /select,\"" + GbkToWide(file) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

// A function-local static, so an adjustment set once applies to every later DefaultOptions call;
// empty means none.
std::function<void(TLocalPictures::TOptions&)>& Adjustment()
{
    static std::function<void(TLocalPictures::TOptions&)> adjust;
    return adjust;
}

TLocalPictures::TFolderOpener& Opener()
{
    static TLocalPictures::TFolderOpener opener = StartExplorer;
    return opener;
}

} // namespace

// The adjustment runs last, so it can override any field set here, the prepared folder's trailing
// backslash included.
TLocalPictures::TOptions TLocalPictures::DefaultOptions(std::function<void()> wake)
{
    TOptions options;
    options.IndexFile = ReceiveFile(FolderIndexName);
    options.PreparedFolder = ReceiveFile(PreparedFolderName) + "\\";
    options.BansFile = ReceiveFile(HiddenPicturesName);
    options.Wake = std::move(wake);
    if (Adjustment()) Adjustment()(options);
    return options;
}

void TLocalPictures::SetOptionsAdjustment(std::function<void(TOptions&)> adjust)
{
    Adjustment() = std::move(adjust);
}

// The preparer and the library share the one Wake callback, so either can ask for a Pump; the
// hooks go in only after both exist, since Check and HandOn use them.
TLocalPictures::TLocalPictures(TOptions options) : options_(std::move(options)), bans_(options_.BansFile)
{
    preparer_ = std::make_unique<TPicturePreparer>(options_.PreparedFolder, options_.Wake);
    library_ = std::make_unique<TFolderLibrary>(options_.IndexFile, options_.Disk, options_.Wake, options_.Times);
    previousSource_ = SetFolderSource(this);
    previousCheck_ = SetPictureCheck([this](const TWallFileInfo& entry) { return Check(entry); });
    previousHandOn_ = SetPictureHandOn(
        [this](std::vector<TMonitorPicture> pictures, TShowPictures show) { HandOn(std::move(pictures), show); });
}

// The previous hooks go back before the library and preparer are destroyed, so the rotation cannot
// reach this object through a hook while it is torn down.
TLocalPictures::~TLocalPictures()
{
    SetFolderSource(previousSource_);
    SetPictureCheck(std::move(previousCheck_));
    SetPictureHandOn(std::move(previousHandOn_));
    library_.reset();
    preparer_.reset();
}

// For example "E:\Store" gives "E:\Store\favorites\".
std::string TLocalPictures::FavouritesFolder(const std::string& pictureStore)
{
    return PrefixOf(pictureStore) + "favorites\\";
}

// An empty opener puts StartExplorer back; the opener it replaces is returned so it can be
// restored.
TLocalPictures::TFolderOpener TLocalPictures::SetFolderOpener(TFolderOpener opener)
{
    TFolderOpener previous = std::move(Opener());
    Opener() = opener ? std::move(opener) : TFolderOpener(StartExplorer);
    return previous;
}

const TLocalPictures::TFolder* TLocalPictures::FolderOf(const std::string& root) const
{
    const auto found = folders_.find(root);
    return found == folders_.end() ? nullptr : &found->second;
}

// The first folder whose prefix matches is taken, so with nested roots the result depends on the
// order of folders_; the file must be longer than the prefix, so the root itself matches nothing.
const TLocalPictures::TFolder* TLocalPictures::FolderOfFile(const std::string& file, std::string* root) const
{
    for (const auto& [id, folder] : folders_) {
        const std::string prefix = PrefixOf(id);
        if (file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0) {
            if (root) *root = id;
            return &folder;
        }
    }
    return nullptr;
}

// ---- The rotation's folder source -----------------------------------------------

bool TLocalPictures::Folder(const TWallPaper& paper, std::vector<std::string>&)
{
    // True keeps the list's entries for the folder. A new folder, or one whose Sub changed, gets a
    // fresh record and Serial, which Built passes on so the library hands over every picture
    // again.
    const bool sub = paper.HasSub == 'Y';
    auto [at, made] = folders_.try_emplace(paper.Id);
    TFolder& folder = at->second;
    // The list's entries for the folder are the library's own, as long as
    // it lists the folder the same way.
    const bool keep = !made && folder.Sub == sub;
    if (!keep) {
        // Its entries go: the library hands all of its pictures over again.
        folder = TFolder{};
        folder.Serial = ++serials_;
    }
    folder.Sub = sub;
    folder.Named = true;
    namedNow_.insert(paper.Id);
    return keep;
}

// Folders not named since the last Built leave folders_. SetFolders is called only when the asked
// list differs, order included, so a rebuild with the same folders does not disturb the library.
void TLocalPictures::Built(const std::vector<std::string>& groupKeys)
{
    groupKeys_ = groupKeys;
    std::vector<TFolderAsked> choices;
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (!namedNow_.count(it->first)) {
            it = folders_.erase(it);
            continue;
        }
        choices.push_back(TFolderAsked{it->first, it->second.Sub, it->second.Serial});
        ++it;
    }
    namedNow_.clear();
    const auto same = [](const TFolderAsked& a, const TFolderAsked& b) {
        return a.Root == b.Root && a.Sub == b.Sub && a.Serial == b.Serial;
    };
    if (choices.size() != specs_.size() || !std::equal(choices.begin(), choices.end(), specs_.begin(), same)) {
        specs_ = choices;
        library_->SetFolders(choices);
    }
    // Set only by the first Built; Ready's ReadyLimit counts from here.
    if (firstBuilt_ == 0) firstBuilt_ = ::GetTickCount64();
    CheckReady();
}

// ---- News from the threads --------------------------------------------------------

void TLocalPictures::Pump()
{
    // A change counts when pictures moved or the folder's state differs from before Apply;
    // OnListChanged fires at most once per Pump, after the preparer's results and CheckReady.
    std::vector<TFolderChange> changes = library_->TakeChanges();
    bool changed = false;
    for (TFolderChange& change : changes) {
        const bool moves = change.Reset || !change.Added.empty() || !change.Removed.empty();
        const TFolder* before = FolderOf(change.Root);
        const TFolderState state = before ? before->State : TFolderState::Unknown;
        Apply(change);
        const TFolder* after = FolderOf(change.Root);
        changed = changed || moves || (after && after->State != state);
    }
    for (const TPicturePreparer::TResult& result : preparer_->TakeResults()) Prepared(result);
    CheckReady();
    if (changed && OnListChanged) OnListChanged();
}

void TLocalPictures::CheckDisks()
{
    library_->CheckDisks();
}

void TLocalPictures::Apply(TFolderChange& change)
{
    const auto found = folders_.find(change.Root);
    // A folder that left the list, or is now listed another way: its news
    // is old.
    if (found == folders_.end() || found->second.Sub != change.Sub) return;
    TFolder& folder = found->second;
    folder.Kind = change.Kind;
    folder.State = change.State;
    folder.Listed = change.Listed;
    // A path that left its folder is no longer held unreadable, and the preparer is told its
    // source is gone.
    for (const std::string& gone : change.Removed) {
        unreadable_.erase(gone);
        preparer_->SourceGone(gone);
    }
    if (change.Reset || !change.Added.empty() || !change.Removed.empty()) Splice(change);
}

// Rebuilds the whole record list in one pass, keeping the folder's run in picture order, and
// reports each entry's move so the rotation's references follow.
void TLocalPictures::Splice(TFolderChange& change)
{
    if (!WallFiles) return;
    TWallFiles& list = *WallFiles;
    const std::string& root = change.Root;
    // The folder's run in the list (one, contiguous: a folder is listed
    // once), or where it belongs when it has none yet; walked run by run,
    // never entry by entry.
    const int count = list.Count();
    int begin = 0, end = 0;
    std::unordered_map<std::string, size_t> order;
    for (size_t i = 0; i < groupKeys_.size(); ++i) order.try_emplace(groupKeys_[i], i);
    const auto own = order.find("0:" + root);
    const size_t place = own == order.end() ? groupKeys_.size() : own->second;
    bool found = false;
    // When the folder has no run yet, begin and end land after the last run whose group comes
    // earlier in groupKeys_. With keys ["2:5", "0:D:\A", "0:D:\B"] and no run for D:\B, it goes
    // after the run of D:\A, or after that of 2:5 when D:\A has none.
    for (int i = 0, next = 0; i < count && !found; i = next) {
        next = GroupRunEnd(list, i);
        const TWallFileInfo& entry = *list.Get(i);
        if (entry.GroupType == '0' && entry.GroupId == root) {
            begin = i;
            end = next;
            found = true;
        } else {
            const auto at = order.find(RotationGroupKey(entry));
            if ((at == order.end() ? groupKeys_.size() : at->second) < place) begin = end = next;
        }
    }

    // Where each new picture goes and which old ones go, found by binary
    // search in the run (both are in picture order): a batch costs its own
    // size in comparisons, not the folder's.
    const auto byName = [](const std::unique_ptr<TWallFileInfo>& entry, const std::string& file) {
        return PictureOrderLess(entry->FileName, file);
    };
    std::vector<std::unique_ptr<TWallFileInfo>>& added = change.Added;
    std::vector<char> gone(static_cast<size_t>(end - begin), 0);
    std::vector<int> insertAt(added.size(), end);
    // The list is empty from here until Replace; old keeps every record, and moved tells where
    // each one went.
    TWallFiles::Records old = list.Detach();
    const auto runBegin = old.begin() + begin, runEnd = old.begin() + end;
    // On Reset, Removed is not looked at: the whole run goes and Added takes its place, in its own
    // order.
    if (!change.Reset) {
        for (const std::string& file : change.Removed) {
            const auto at = std::lower_bound(runBegin, runEnd, file, byName);
            if (at != runEnd && (*at)->FileName == file) gone[static_cast<size_t>(at - runBegin)] = 1;
        }
        // Added is in picture order, so each search starts where the last one ended.
        auto from = runBegin;
        for (size_t j = 0; j < added.size(); ++j) {
            from = std::lower_bound(from, runEnd, added[j]->FileName, byName);
            // Already there: the new entry is not needed, and the old one
            // stays even if the same batch also said it went.
            if (from != runEnd && (*from)->FileName == added[j]->FileName) {
                insertAt[j] = -1;
                gone[static_cast<size_t>(from - runBegin)] = 0;
            } else {
                insertAt[j] = static_cast<int>(from - old.begin());
            }
        }
    }

    // moved maps every old index to its new one, or to -1 for an entry that went.
    std::vector<int> moved(old.size(), -1);
    TWallFiles::Records records;
    records.reserve(old.size() + added.size());
    const auto keep = [&](int i) {
        moved[static_cast<size_t>(i)] = static_cast<int>(records.size());
        records.push_back(std::move(old[static_cast<size_t>(i)]));
    };
    for (int i = 0; i < begin; ++i) keep(i);
    if (change.Reset) {
        // The folder's entries go; the new ones take their place.
        for (auto& entry : added) records.push_back(std::move(entry));
    } else {
        int i = begin;
        for (size_t j = 0; j < added.size(); ++j) {
            if (insertAt[j] < 0) continue;
            // A merge of the run and Added. Run [a, c, e] with Removed [c] and Added [b, d]: b
            // goes before c, d before e, c is dropped, giving [a, b, d, e].
            for (; i < insertAt[j]; ++i)
                if (!gone[static_cast<size_t>(i - begin)]) keep(i);
            records.push_back(std::move(added[j]));
        }
        for (; i < end; ++i)
            if (!gone[static_cast<size_t>(i - begin)]) keep(i);
    }
    for (int i = end; i < static_cast<int>(old.size()); ++i) keep(i);
    list.Replace(std::move(records));
    int ignored = -1;
    // Until the first hand-on, FileIndex is left as it is: the stored position counts entries,
    // which Ready relies on.
    RotationEntriesMoved(list, moved, positionLive_ ? FileIndex : ignored);
}

void TLocalPictures::Prepared(const TPicturePreparer::TResult& result)
{
    if (result.Id & FavouriteBit) {
        if (result.File.empty()) Trace("Favourites: " + result.Source + " could not be copied");
        else Trace("Favourites: " + result.Source + " copied to " + result.File);
        if (OnFavourite) OnFavourite(result.File);
        return;
    }
    // Any other Id holds the generation above bit 8 and the picture's place in the low 8 bits;
    // results of an older hand-on, or of a place no longer waiting, are ignored.
    if (!pending_ || (result.Id >> 8) != pending_->Generation) return;
    const size_t at = static_cast<size_t>(result.Id & 0xFF);
    if (!pending_->Waiting.erase(at) || at >= pending_->Pictures.size()) return;
    if (result.File.empty()) pending_->Failed[at] = true;
    else pending_->Pictures[at].FileName = result.File;
    if (!pending_->Waiting.empty()) return;
    const std::unique_ptr<TPending> done = std::move(pending_);
    // When the first picture fails, the whole set is dropped and its source is held unreadable, so
    // Check refuses it and the rotation takes the next one; a later picture that failed is shown
    // with the first one's file.
    if (done->Failed[0]) {
        unreadable_.insert(done->Sources[0]);
        Trace("Local pictures: " + done->Sources[0] + " cannot be shown; the next one is taken");
        if (OnPictureFailed) OnPictureFailed();
        return;
    }
    for (size_t k = 1; k < done->Pictures.size(); ++k)
        if (done->Failed[k]) done->Pictures[k].FileName = done->Pictures[0].FileName;
    done->Show(done->Pictures);
}

// ---- The rotation's hooks ----------------------------------------------------------

bool TLocalPictures::Check(const TWallFileInfo& entry)
{
    // Bans come first. A picture of a known local folder waits while the folder is not Present or
    // the picture is unreadable; on an awayable disk it is accepted unread.
    if (bans_.Has(entry)) return false;
    if (entry.GroupType == '0') {
        if (const TFolder* folder = FolderOf(entry.GroupId)) {
            // Away, or not looked for yet: its pictures wait.
            if (folder->State != TFolderState::Present || unreadable_.count(entry.FileName)) return false;
            // Read by the preparer, never here.
            if (Awayable(folder->Kind)) return true;
        }
    }
    return previousCheck_ ? previousCheck_(entry) : IsReadablePicture(entry.FileName);
}

void TLocalPictures::HandOn(std::vector<TMonitorPicture> pictures, TShowPictures show)
{
    // A new generation makes Prepared ignore every result of the previous hand-on.
    positionLive_ = true;
    pending_.reset();
    const uint64_t generation = ++generation_;
    auto pending = std::make_unique<TPending>();
    pending->Generation = generation;
    pending->Failed.assign(pictures.size(), false);
    // At most 255 pictures, at places 0 to 254, so a place fits the low 8 bits of the Id; later
    // ones are shown as they are. A picture on a fixed disk that needs no conversion is shown as
    // it is, and a kept conversion is reused; every other picture waits for the preparer.
    for (size_t i = 0; i < pictures.size() && i < 0xFF; ++i) {
        const std::string file = pictures[i].FileName;
        pending->Sources.push_back(file);
        const TFolder* folder = FolderOfFile(file);
        const bool awayable = folder && Awayable(folder->Kind);
        if (!awayable) {
            if (!NeedsConversion(file)) continue;
            const std::string kept = preparer_->KeptFor(file);
            if (!kept.empty()) {
                pictures[i].FileName = kept;
                continue;
            }
        }
        pending->Waiting.insert(i);
        preparer_->Prepare(generation << 8 | i, file, awayable);
    }
    // When nothing waits, the pictures are shown at once, inside this call.
    if (pending->Waiting.empty()) {
        show(pictures);
        return;
    }
    pending->Pictures = std::move(pictures);
    pending->Show = std::move(show);
    pending_ = std::move(pending);
}

// ---- Ready at the start ------------------------------------------------------------

bool TLocalPictures::Ready() const
{
    // Once reached, always true.
    if (readyReached_) return true;
    if (firstBuilt_ != 0 && ::GetTickCount64() - firstBuilt_ >= options_.ReadyLimit) return true;
    const auto complete = [this](const std::string& root) {
        const TFolder* folder = FolderOf(root);
        return !folder || (folder->Listed && folder->State != TFolderState::Unknown);
    };
    // The stored position counts the entries before it: once every folder
    // up to the one it falls in has all its pictures, it points where it
    // did, whatever the folders after it still do.
    std::unordered_map<std::string, int> counts;
    // Entries per group, counted run by run.
    if (WallFiles)
        for (int i = 0, next = 0; i < WallFiles->Count(); i = next) {
            next = GroupRunEnd(*WallFiles, i);
            counts[RotationGroupKey(*WallFiles->Get(i))] += next - i;
        }
    int counted = 0;
    std::set<std::string> seen;
    for (const std::string& key : groupKeys_) {
        if (!seen.insert(key).second) continue;   // a folder named twice counts once
        // Keys "0:" + root are local folders. Example: FileIndex 5, groups A with 4 entries and B
        // with 3: A must be complete, 4 is not above 5, B must be complete too, and 7 is. With
        // FileIndex 2, A alone suffices.
        if (key.size() > 2 && key[0] == '0' && !complete(key.substr(2))) return false;
        counted += counts[key];
        if (FileIndex >= 0 && counted > FileIndex) return true;
    }
    // With no stored position inside the listed runs, every folder must be complete.
    for (const auto& [root, folder] : folders_)
        if (!complete(root)) return false;
    return true;
}

void TLocalPictures::WhenReady(std::function<void()> done)
{
    whenReady_.push_back(std::move(done));
    CheckReady();
    // OnWaitForReady fires only when the callback could not run at once.
    if (!whenReady_.empty() && OnWaitForReady) OnWaitForReady();
}

void TLocalPictures::CheckReady()
{
    if (!readyReached_) {
        if (!Ready()) return;
        readyReached_ = true;
    }
    // The callbacks are moved out before they run, so one that calls WhenReady again does not
    // disturb this loop.
    std::vector<std::function<void()>> waiting = std::move(whenReady_);
    whenReady_.clear();
    for (auto& done : waiting) done();
}

// ---- The bar's commands ----------------------------------------------------------------

bool TLocalPictures::Hide(const TWallFileInfo& entry)
{
    TPictureBan ban;
    // False when no ban can be made for the entry; the ban itself is made from the entry by Add.
    if (!TPictureBans::BanOf(entry, ban)) return false;
    bans_.Add(entry);
    Trace("Hidden pictures: " + entry.FileName);
    return true;
}

bool TLocalPictures::Favourite(const TWallFileInfo& entry, const std::string& pictureStore)
{
    if (entry.FileName.empty() || pictureStore.empty()) return false;
    const TFolder* folder = FolderOfFile(entry.FileName);
    // The copy is done by the preparer; its result comes back through Prepared, which passes
    // OnFavourite the new file, or an empty one when the copy failed.
    preparer_->CopyInto(FavouriteBit | ++favourites_, entry.FileName, FavouritesFolder(pictureStore),
                        folder && Awayable(folder->Kind));
    return true;
}

bool TLocalPictures::OpenFolder(const TWallFileInfo& entry)
{
    // False for an entry without a file, when no opener is set, or when the opener fails.
    return !entry.FileName.empty() && Opener() && Opener()(entry.FileName);
}
