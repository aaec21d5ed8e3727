// "publish": a complete vendor server tree from a folder of albums, in the
// layout the program reads; "guide": a download-guide file for one subject
// of a published tree. The README describes both.
#include "tools/ToolCommands.h"

#include "tools/AlbumSource.h"
#include "tools/ToolOptions.h"
#include "tools/ToolPictures.h"
#include "tools/ToolText.h"
#include "tools/ToolXml.h"

#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/WallClass.h"
#include "core/comm.h"
#include "core/md5.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Below the server root.
constexpr const char* FilesFolder = "wallfiles";        // catalog documents; "lastver" below it
// Subject folders below this one are named by the bare decimal subject number; RemoveOldSubjects
// relies on that to tell them from anything else there.
constexpr const char* PicturesFolder = "wallpaper";     // one folder per subject
// Kept directly in the server root, beside the wallfiles and wallpaper folders, and rewritten only
// when its text changes.
constexpr const char* StateFileName = "publish.ini";    // numbers kept between publishes

constexpr int PreviewWidth = 160;
constexpr int PreviewHeight = 120;
// Previews go into a subfolder of this name inside each subject folder; full pictures go into one
// subfolder per size, named by SizeText.
constexpr const char* PreviewFolder = "160";
// Changing either quality should go with a change to PictureRecipe, because the fingerprint alone
// decides whether published pictures are reused.
constexpr int PictureQuality = 90;
constexpr int PreviewQuality = 85;

// A subject offers every size of the table whose shape is within this share
// of the first picture's shape and which that picture covers without
// growing; and at least MinSizes sizes, the nearest in shape.
constexpr double ShapeTolerance = 0.15;
// A subject always offers at least this many sizes, provided the size table has that many.
constexpr size_t MinSizes = 3;

// Automatic numbers start here unless the state or an explicit album Id is already higher;
// category numbers start at 1.
constexpr int FirstSubjectId = 1001;
constexpr int FirstCategoryId = 1;

// Part of every source fingerprint: a new way of making the pictures makes
// them all again.
constexpr const char* PictureRecipe = "cover/tent/q90/p85";

// ---- Numbers kept between publishes ----------------------------------------

// The state file: which album folder became which subject, which category
// name which category number, and what each subject's pictures were made
// from. Without it a republish would renumber everything.
struct TState {
    // Numbers of album folders that are gone stay here, so they are never handed to another album.
    std::map<int, std::string> Subjects;     // subject Id -> album folder
    std::map<int, std::string> Categories;   // category Id -> name
    // Value layout: the fingerprint, a blank, the comma-separated size names, a blank, the shape
    // class; ReuseSubject parses it in that order.
    std::map<int, std::string> Sources;      // subject Id -> "fingerprint sizelist"
};

// Only plain decimal digits, at most nine of them, so the value stays below 1,000,000,000 and
// cannot overflow an int; "", "0", "-5" and "12a" fail, while "007" gives 7.
bool ParseNumber(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

bool ReadState(const std::string& path, TState& state, std::string& error)
{
    state = TState{};
    std::string bytes, text;
    // A missing state file is not an error: the state stays empty and every album is numbered
    // afresh.
    if (::GetFileAttributesW(GbkToWide(path).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    std::vector<TIniLine> lines;
    if (!ReadFileBytes(path, bytes) || !DecodeTextFile(bytes, text, error) || !ParseIni(text, lines, error)) {
        // When the reader left no reason, a generic one is used; either way the path is put in
        // front.
        error = "\"" + path + "\": " + (error.empty() ? "cannot read it" : error);
        return false;
    }
    for (const TIniLine& line : lines) {
        int id = 0;
        std::map<int, std::string>* target = SameName(line.Section, "Subjects")     ? &state.Subjects
                                             : SameName(line.Section, "Categories") ? &state.Categories
                                             : SameName(line.Section, "Sources")    ? &state.Sources
                                                                                    : nullptr;
        // Any line outside the three sections, or with a key that is not a positive number, fails
        // the whole read, so a foreign file cannot quietly renumber subjects.
        if (!target || !ParseNumber(line.Key, id)) {
            error = "\"" + path + "\" line " + std::to_string(line.Line) + ": not written by this tool";
            return false;
        }
        (*target)[id] = line.Value;
    }
    return true;
}

std::string StateText(const TState& state)
{
    // Sections are written in map order with ascending ids, so an unchanged state gives the same
    // bytes again; Publish relies on that to skip rewriting the file.
    std::string text = "; Kept by tessaly-tool publish: album folders and category names with the\r\n"
                       "; numbers they were published under, so that a republish keeps them.\r\n";
    const auto section = [&](const char* name, const std::map<int, std::string>& entries) {
        text += std::string("\r\n[") + name + "]\r\n";
        for (const auto& [id, value] : entries) text += std::to_string(id) + "=" + value + "\r\n";
    };
    section("Subjects", state.Subjects);
    section("Categories", state.Categories);
    section("Sources", state.Sources);
    return GbkToUtf8(text);
}

// ---- Subjects ---------------------------------------------------------------

struct TSubject {
    // Points into the albums vector given to AssignNumbers, which must stay alive and unchanged
    // while subjects are in use.
    const TAlbum* Album = nullptr;
    int Id = 0;
    // Category number, never zero once AssignNumbers has run.
    int Category = 0;
    std::vector<int> Sizes;             // size-table indexes, ascending
    std::string SizeType;               // shape class of the first picture
    std::string Fingerprint;
    // Set by ReuseSubject; a reused subject's files are only read for their digests, never made
    // again.
    bool Reused = false;                // pictures kept from the last publish
    std::string PreviewDigest;
    // Sized by MakePictures to one array per picture, indexed by size-table index; only the
    // entries of Sizes are filled, the rest stay empty.
    std::vector<std::array<std::string, SizeCount>> Digests;   // per picture, per size
};

std::string Decimal(int value)
{
    return std::to_string(value);
}

// Subject 1005 gives "/wallpaper/1005/" here and "\1005\" from LocalPath.
std::string WebPath(const TSubject& s) { return std::string("/") + PicturesFolder + "/" + Decimal(s.Id) + "/"; }
std::string LocalPath(const TSubject& s)
{
    std::string path = "\\";
    path += Decimal(s.Id);
    path += '\\';
    return path;
}
std::string PreviewName(const TSubject& s) { return Decimal(s.Id) + ".jpg"; }

// Numbers count from 1 and are zero-padded to two digits, or three when the album has more than 99
// pictures, so names sort in picture order: picture 0 of subject 1005 is "1005_01.jpg", or
// "1005_001.jpg" in a 120-picture album.
std::string PictureName(const TSubject& s, size_t picture)
{
    char number[16];
    std::snprintf(number, sizeof number, s.Album->Pictures.size() > 99 ? "%03u" : "%02u",
                  static_cast<unsigned>(picture + 1));
    return Decimal(s.Id) + "_" + number + ".jpg";
}

std::string SubjectFolder(const std::string& root, const TSubject& s)
{
    return root + "\\" + PicturesFolder + "\\" + Decimal(s.Id);
}

// New pictures are made here and take the subject folder's place only when
// all of them are done, so a picture that cannot be read leaves the
// published ones alone.
std::string StagingFolder(const std::string& root, const TSubject& s)
{
    // For subject 1005 this is "...\wallpaper\1005.new"; ParseNumber rejects that name, so
    // RemoveOldSubjects never takes a staging folder for a subject.
    return SubjectFolder(root, s) + ".new";
}

std::string PreviewPath(const std::string& folder, const TSubject& s)
{
    return folder + "\\" + PreviewFolder + "\\" + PreviewName(s);
}

std::string PicturePath(const std::string& folder, const TSubject& s, size_t picture, int size)
{
    return folder + "\\" + SizeText(size) + "\\" + PictureName(s, picture);
}

// The same text goes into the state's Sources entry and into each subject's SizeList attribute.
std::string SizeList(const std::vector<int>& sizes)
{
    std::string list;
    for (const int size : sizes) {
        if (!list.empty()) list += ',';
        list += SizeText(size);
    }
    return list;
}

// What the pictures are made from: names, lengths and times of the sources.
// FNV-1a is enough to notice a change; nothing depends on it being secret.
std::string SourceFingerprint(const TAlbum& album)
{
    // Only names, byte lengths and write times enter, not picture bytes. The extra 0xFF after each
    // field marks its end, so name "ab" with length "1" hashes differently from name "a" with
    // length "b1". Picture order counts too.
    uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](const std::string& text) {
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        hash = (hash ^ 0xFF) * 0x100000001B3ull;
    };
    add(PictureRecipe);
    for (const TAlbumPicture& picture : album.Pictures) {
        add(picture.Name);
        add(std::to_string(picture.Size));
        add(std::to_string(picture.WriteTime));
    }
    char text[20];
    // Always 16 lower-case hex digits; the buffer has room for them and the terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The sizes a subject offers, from its first picture's shape and size.
std::vector<int> ChooseSizes(int width, int height)
{
    // Shape is height over width, and distance is relative to it. A 1920x1080 first picture has
    // shape 0.5625; a 1280x720 size has distance 0 and fits, so it is chosen, while a 1024x768
    // size has distance (0.75 - 0.5625) / 0.5625, about 0.33, and is only a fallback.
    const double shape = double(height) / double(width);
    struct TCandidate {
        int Index;
        double Distance;
        long long Area;
    };
    std::vector<int> chosen;
    std::vector<TCandidate> others;
    for (int i = 0; i < SizeCount; ++i) {
        int w = 0, h = 0;
        ParseSize(SizeText(i), w, h);
        const double distance = std::fabs(double(h) / double(w) - shape) / shape;
        // Both conditions must hold; a size of the right shape that is larger than the picture in
        // either dimension becomes a fallback.
        if (distance <= ShapeTolerance && w <= width && h <= height)
            chosen.push_back(i);
        else
            others.push_back({i, distance, (long long)w * h});
    }
    // Fallbacks rank by shape distance, ties by smaller area, so a small or oddly shaped picture
    // is topped up to MinSizes with the nearest shapes, smallest first.
    std::sort(others.begin(), others.end(), [](const TCandidate& a, const TCandidate& b) {
        return a.Distance != b.Distance ? a.Distance < b.Distance : a.Area < b.Area;
    });
    for (size_t k = 0; chosen.size() < MinSizes && k < others.size(); ++k) chosen.push_back(others[k].Index);
    // Ascending order keeps the Sizes rule and gives a stable size list for the state and the
    // catalog.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// The sizes and shape of the last publish, when its pictures can be used
// again: same sources, every file still there.
bool ReuseSubject(const std::string& root, const TState& state, TSubject& subject)
{
    const auto found = state.Sources.find(subject.Id);
    if (found == state.Sources.end()) return false;
    const std::string& value = found->second;
    const size_t blank = value.find(' ');
    // The fingerprint must match exactly; any change of recipe, picture name, length or time means
    // the pictures are made again.
    if (blank == std::string::npos || value.substr(0, blank) != subject.Fingerprint) return false;
    std::vector<int> sizes;
    std::string rest = value.substr(blank + 1);
    const size_t blank2 = rest.find(' ');
    const std::string list = rest.substr(0, blank2);
    // With only one blank after the fingerprint the shape stays empty.
    const std::string shape = blank2 == std::string::npos ? std::string() : rest.substr(blank2 + 1);
    size_t start = 0;
    // The <= lets the piece after the last comma be parsed as well: for "A,B" the pieces are "A"
    // (start 0) and "B" (start 2), and the loop stops when start passes the end. Any piece that
    // names no table size refuses reuse.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const int index = SizeIndex(list.substr(start, comma - start));
        if (index < 0) return false;
        sizes.push_back(index);
        start = comma + 1;
    }
    // Sizes and shape are set even if a file check below fails; MakePictures then replaces them
    // for a subject that is not reused.
    subject.Sizes = sizes;
    subject.SizeType = shape;
    const auto exists = [](const std::string& path) {
        const DWORD attributes = ::GetFileAttributesW(GbkToWide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    const std::string folder = SubjectFolder(root, subject);
    // One missing preview or picture file makes the whole subject be made again.
    if (!exists(PreviewPath(folder, subject))) return false;
    for (size_t p = 0; p < subject.Album->Pictures.size(); ++p)
        for (const int size : subject.Sizes)
            if (!exists(PicturePath(folder, subject, p, size))) return false;
    return true;
}

std::string SourceState(const TSubject& subject)
{
    // The exact inverse of the layout ReuseSubject parses.
    return subject.Fingerprint + " " + SizeList(subject.Sizes) + " " + subject.SizeType;
}

// One picture of a subject in every size it offers, and the preview from
// the first picture. Digests are taken from the files as written.
bool MakePicture(const std::string& root, TSubject& subject, size_t picture, std::string& error)
{
    // Runs on two threads at once. Each call writes only its own picture's Digests entry and, for
    // picture 0, PreviewDigest; Digests is sized beforehand and never reallocated here, so no lock
    // is needed.
    const TAlbumPicture& source = subject.Album->Pictures[picture];
    TPixels pixels;
    std::string reason;
    if (!LoadPicture(source.Path, pixels, reason)) {
        error = "album \"" + subject.Album->Folder + "\": picture \"" + source.Name + "\": " + reason;
        return false;
    }
    auto& digests = subject.Digests[picture];
    for (const int size : subject.Sizes) {
        int w = 0, h = 0;
        ParseSize(SizeText(size), w, h);
        // Written into the staging folder, never the published one.
        const std::string path = PicturePath(StagingFolder(root, subject), subject, picture, size);
        if (!SaveJpeg(ScaleCover(pixels, w, h), path, PictureQuality)) {
            error = "cannot write \"" + path + "\"";
            return false;
        }
        // The digest is read back from the written file, so it matches the bytes a client
        // downloads.
        digests[static_cast<size_t>(size)] = DigestText(FileDigest(path));
    }
    // Only the first picture makes the preview, just as it alone decides the sizes.
    if (picture == 0) {
        const std::string path = PreviewPath(StagingFolder(root, subject), subject);
        if (!SaveJpeg(ScaleCover(pixels, PreviewWidth, PreviewHeight), path, PreviewQuality)) {
            error = "cannot write \"" + path + "\"";
            return false;
        }
        subject.PreviewDigest = DigestText(FileDigest(path));
    }
    return true;
}

// Makes the pictures of every subject whose sources changed, two pictures
// at a time; takes the digests of the others from their files.
bool MakePictures(const std::string& root, std::vector<TSubject>& subjects, size_t& made, std::string& error)
{
    // One picture of one subject; the pointer stays valid because subjects is not resized during
    // the work.
    struct TJob {
        TSubject* Subject;
        size_t Picture;
    };
    std::vector<TJob> jobs;
    for (TSubject& subject : subjects) {
        // Sized before any thread starts, for every subject, reused or not.
        subject.Digests.assign(subject.Album->Pictures.size(), {});
        if (subject.Reused) {
            const std::string folder = SubjectFolder(root, subject);
            subject.PreviewDigest = DigestText(FileDigest(PreviewPath(folder, subject)));
            for (size_t p = 0; p < subject.Album->Pictures.size(); ++p)
                for (const int size : subject.Sizes)
                    subject.Digests[p][size_t(size)] = DigestText(FileDigest(PicturePath(folder, subject, p, size)));
            continue;
        }
        // The first picture decides the sizes.
        TPixels first;
        std::string reason;
        const TAlbumPicture& picture = subject.Album->Pictures.front();
        if (!LoadPicture(picture.Path, first, reason)) {
            error = "album \"" + subject.Album->Folder + "\": picture \"" + picture.Name + "\": " + reason;
            return false;
        }
        subject.Sizes = ChooseSizes(first.Width, first.Height);
        subject.SizeType = ShapeClass(first.Width, first.Height);
        // A staging folder left by an interrupted run is removed first, so files of sizes no
        // longer chosen cannot be moved in with the new ones.
        RemoveFolder(StagingFolder(root, subject));
        for (size_t p = 0; p < subject.Album->Pictures.size(); ++p) jobs.push_back({&subject, p});
    }
    // Counts pictures queued, not pictures finished; a failure makes the function return false
    // anyway.
    made = jobs.size();
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    const auto work = [&] {
        // next++ hands each index to exactly one thread. After a failure neither thread takes a
        // new job, though one already started finishes.
        for (size_t job = next++; job < jobs.size() && !failed; job = next++) {
            std::string reason;
            if (!MakePicture(root, *jobs[job].Subject, jobs[job].Picture, reason)) {
                const std::lock_guard<std::mutex> hold(errorLock);
                // Only the first failure's reason is kept.
                if (!failed.exchange(true)) error = reason;
            }
        }
    };
    // The calling thread works beside one helper, which gives the two pictures at a time.
    std::thread helper(work);
    work();
    helper.join();

    // All made: the new folders replace the old ones, whose sizes may no
    // longer be offered. After a failure nothing published is touched.
    for (TSubject& subject : subjects) {
        if (subject.Reused) continue;
        const std::string staging = StagingFolder(root, subject), folder = SubjectFolder(root, subject);
        // After any failure the staging folders of all made subjects are removed and published
        // folders are left as they were.
        if (failed) {
            RemoveFolder(staging);
            continue;
        }
        // Removing first is needed because MoveFileExW with no flags fails when the target exists;
        // it also drops sizes no longer offered.
        RemoveFolder(folder);
        if (!::MoveFileExW(GbkToWide(staging).c_str(), GbkToWide(folder).c_str(), 0)) {
            error = "cannot move \"" + staging + "\" to \"" + folder + "\"";
            // Later subjects then take the failed branch above and have their staging folders
            // removed instead of moved.
            failed = true;
        }
    }
    return !failed;
}

// ---- Numbers ----------------------------------------------------------------

bool AssignNumbers(const std::vector<TAlbum>& albums, TState& state, std::vector<TSubject>& subjects,
                   std::string& error)
{
    // Three passes: explicit Ids from descriptions, then each folder's old number, then new
    // numbers above the highest ever used.
    subjects.assign(albums.size(), {});
    std::map<int, const TAlbum*> taken;
    for (size_t i = 0; i < albums.size(); ++i) {
        subjects[i].Album = &albums[i];
        const int id = albums[i].Id;
        if (!id) continue;
        if (taken.count(id)) {
            error = "albums \"" + taken[id]->Folder + "\" and \"" + albums[i].Folder + "\" both take Id " + Decimal(id);
            return false;
        }
        taken[id] = &albums[i];
        subjects[i].Id = id;
    }
    // Starting at 1000 makes the first new number 1001. With 1001 to 1004 in the state and an
    // album declaring 1010, the next new album gets 1011.
    int highest = FirstSubjectId - 1;
    for (const auto& [id, folder] : state.Subjects) highest = std::max(highest, id);
    for (const auto& [id, album] : taken) highest = std::max(highest, id);
    for (TSubject& subject : subjects) {
        if (subject.Id) continue;
        for (const auto& [id, folder] : state.Subjects) {
            // A folder gets its old number back unless an explicit Id or an earlier album already
            // took it.
            if (folder == subject.Album->Folder && !taken.count(id)) {
                subject.Id = id;
                break;
            }
        }
        if (!subject.Id) subject.Id = ++highest;
        taken[subject.Id] = subject.Album;
    }
    // Folders that left keep their number in the state, so it is never
    // given to another album.
    for (const TSubject& subject : subjects) {
        // Entries that map this folder to another number are dropped, for example when its album
        // now declares an Id; entries of vanished folders stay.
        for (auto it = state.Subjects.begin(); it != state.Subjects.end();)
            it = it->second == subject.Album->Folder && it->first != subject.Id ? state.Subjects.erase(it) : ++it;
        state.Subjects[subject.Id] = subject.Album->Folder;
    }

    int highestCategory = FirstCategoryId - 1;
    for (const auto& [id, name] : state.Categories) highestCategory = std::max(highestCategory, id);
    for (TSubject& subject : subjects) {
        // Names are compared byte for byte; without a break, a name listed twice in the state
        // takes its highest number.
        for (const auto& [id, name] : state.Categories)
            if (name == subject.Album->Category) subject.Category = id;
        if (!subject.Category) {
            subject.Category = ++highestCategory;
            state.Categories[subject.Category] = subject.Album->Category;
        }
    }
    return true;
}

// ---- Documents --------------------------------------------------------------

TXmlElement SubjectElement(const TSubject& s)
{
    const TAlbum& a = *s.Album;
    TXmlElement element("T");
    // Total carries the preview digest; CRC is always empty.
    element.Set("Id", Decimal(s.Id))
        .Set("Desc", a.Title)
        .Set("Remark", a.Remark)
        .Set("Category", Decimal(s.Category))
        .Set("Total", s.PreviewDigest)
        .Set("GoURL", a.Link)
        .Set("Counts", Decimal(static_cast<int>(a.Pictures.size())))
        .Set("Date", a.Date)
        .Set("SizeType", s.SizeType)
        .Set("SizeList", SizeList(s.Sizes))
        .Set("Author", a.Author)
        .Set("LocalPath", LocalPath(s))
        .Set("FileName", PreviewName(s))
        .Set("CRC", "")
        .Set("WebPath", WebPath(s));
    for (size_t p = 0; p < a.Pictures.size(); ++p) {
        TXmlElement& image = element.Add(TXmlElement("I"));
        image.Set("No", Decimal(static_cast<int>(p + 1)))
            .Set("Desc", a.Pictures[p].Desc)
            .Set("FileName", PictureName(s, p))
            .Set("CRC", "");
        // Attribute names are "Total" followed by the size-table index, one for each offered size.
        for (const int size : s.Sizes) image.Set("Total" + Decimal(size), s.Digests[p][size_t(size)]);
    }
    return element;
}

std::string CategoryText(const std::vector<TSubject>& subjects, const TState& state, const TCatalogSource& source)
{
    // Only categories used by at least one subject are listed, in ascending number order; unused
    // numbers stay in the state.
    std::set<int> used;
    for (const TSubject& subject : subjects) used.insert(subject.Category);
    TXmlElement root("Root");
    TXmlElement& section = root.Add(TXmlElement("Category"));
    for (const int id : used) {
        // at() finds every id here because AssignNumbers put each subject's category into
        // state.Categories.
        const std::string& name = state.Categories.at(id);
        std::string remark;
        // A later remark line for the same category replaces an earlier one.
        for (const auto& [category, text] : source.CategoryRemarks)
            if (category == name) remark = text;
        section.Add(TXmlElement("C")).Set("Id", Decimal(id)).Set("Desc", name).Set("Remark", remark);
    }
    return XmlDocumentText(root);
}

std::string FileListText(const std::vector<TSubject>& subjects, const TCatalogSource& source)
{
    TXmlElement root("Root");
    TXmlElement& ads = root.Add(TXmlElement("Ad"));
    ads.Set("Interval", Decimal(source.AdInterval));
    for (const auto& [text, url] : source.Ads) ads.Add(TXmlElement("A")).Set("Text", text).Set("URL", url);
    // Newest subjects first.
    std::vector<const TSubject*> order;
    for (const TSubject& subject : subjects) order.push_back(&subject);
    // Descending number, so the most recently numbered subjects come first.
    std::sort(order.begin(), order.end(), [](const TSubject* a, const TSubject* b) { return a->Id > b->Id; });
    TXmlElement& list = root.Add(TXmlElement("Subject"));
    for (const TSubject* subject : order) list.Add(SubjectElement(*subject));
    return XmlDocumentText(root);
}

// ---- Program files ----------------------------------------------------------

struct TProgramFile {
    std::string Id;          // encoded name
    std::string Total;       // digest of the plain file
    std::string Totalxyz;    // digest of its container
};

// Cuts after the last backslash, slash or colon in wide characters, so a GBK character whose
// second byte equals the backslash byte is not split.
std::string FileNameOf(const std::string& path)
{
    const std::wstring wide = GbkToWide(path);
    const size_t cut = wide.find_last_of(L"\\/:");
    return WideToGbk(cut == std::wstring::npos ? wide : wide.substr(cut + 1));
}

std::string ToolFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Empty when the path cannot be read or was cut at MAX_PATH; a caller then looks for
    // "tessaly.exe" as a bare name.
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring wide(path, n);
    return WideToGbk(wide.substr(0, wide.find_last_of(L'\\') + 1));
}

// Packs each program file into its encoded container below the server's
// "lastver" folder; a container whose bytes would not change is left alone.
// Every program file exists and no two share a name (letters compared
// without regard to case, as the program's folder will).
bool CheckPrograms(const std::vector<std::string>& files, std::string& error)
{
    // Only ASCII A-Z are lowered, so "Tool.EXE" and "tool.exe" clash, while other letters must
    // match exactly.
    std::set<std::wstring> names;
    for (const std::string& file : files) {
        const DWORD attributes = ::GetFileAttributesW(GbkToWide(file).c_str());
        // A folder given as a program file is rejected as well.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = "no such program file \"" + file + "\"";
            return false;
        }
        std::wstring name = GbkToWide(FileNameOf(file));
        for (wchar_t& c : name)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (!names.insert(name).second) {
            error = "two program files are named \"" + FileNameOf(file) + "\"";
            return false;
        }
    }
    return true;
}

bool PublishPrograms(const TWorkFolder& work, const std::string& root, const std::vector<std::string>& files,
                     std::vector<TProgramFile>& programs, std::string& error)
{
    const std::string folder = root + "\\" + FilesFolder + "\\lastver\\";
    for (const std::string& file : files) {
        const std::string name = FileNameOf(file);
        TProgramFile program;
        program.Id = EncodeName(name);
        program.Total = DigestText(FileDigest(file));
        // Packed in the work folder first, so the container on the server is replaced only when
        // its digest changes.
        const std::string staged = work.Path() + program.Id + ".xyz";
        const std::string container = folder + program.Id + ".xyz";
        if (!TMyZip().Pack(file, staged)) {
            error = "cannot pack \"" + file + "\"";
            return false;
        }
        program.Totalxyz = DigestText(FileDigest(staged));
        const bool same = ::GetFileAttributesW(GbkToWide(container).c_str()) != INVALID_FILE_ATTRIBUTES &&
                          DigestText(FileDigest(container)) == program.Totalxyz;
        // COPY_ALLOWED because the work folder may be on another volume; REPLACE_EXISTING
        // overwrites a changed container. After a move the delete below finds nothing.
        if (!same && (!EnsureFolder(folder) || !::MoveFileExW(GbkToWide(staged).c_str(), GbkToWide(container).c_str(),
                                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))) {
            error = "cannot write \"" + container + "\"";
            return false;
        }
        ::DeleteFileW(GbkToWide(staged).c_str());
        programs.push_back(program);
    }
    return true;
}

// Containers of program files the new list does not name.
void RemoveOldPrograms(const std::string& root, const std::vector<TProgramFile>& programs)
{
    const std::string folder = root + "\\" + FilesFolder + "\\lastver";
    for (const std::string& name : FolderEntries(folder, false)) {
        bool listed = false;
        for (const TProgramFile& program : programs)
            if (name == program.Id + ".xyz") listed = true;
        // Only ".xyz" files are deleted; anything else in the folder is left.
        if (!listed && name.size() > 4 && name.compare(name.size() - 4, 4, ".xyz") == 0)
            ::DeleteFileW(GbkToWide(folder + "\\" + name).c_str());
    }
}

std::string LastVerText(const std::string& version, const std::vector<TProgramFile>& programs)
{
    TXmlElement root("Root");
    TXmlElement& section = root.Add(TXmlElement("File"));
    section.Set("LastVer", version);
    for (const TProgramFile& p : programs)
        section.Add(TXmlElement("F")).Set("Id", p.Id).Set("Total", p.Total).Set("Totalxyz", p.Totalxyz);
    return XmlDocumentText(root);
}

// ---- Publishing ---------------------------------------------------------------

struct TDocument {
    const char* Name;         // "category" -> "category.xmz"
    const char* TokenName;    // its token in the catalog summary
    std::string Text;
    // The summary's attribute for this document.
    std::string Token;
    bool Written = false;
};

// Writes the document when it differs from the one on the server. An
// unchanged document keeps the token the summary gives it; a changed one
// gets the digest of its new text, which no earlier version can share.
bool PublishDocument(const TWorkFolder& work, const std::string& root, const TXmlElement* oldTotal, TDocument& doc,
                     std::string& error)
{
    const std::string container = root + "\\" + FilesFolder + "\\" + doc.Name + ".xmz";
    std::string old;
    // A missing or unreadable container counts as changed.
    const bool same = ReadContainerBytes(work, container, old) && old == doc.Text;
    // The old token is kept only when the text is unchanged and the old summary gives one;
    // otherwise the digest of the new text is used.
    doc.Token = same && oldTotal ? oldTotal->Get(doc.TokenName) : std::string();
    if (doc.Token.empty()) doc.Token = BytesDigest(work, doc.Text);
    if (same) return true;
    if (!WriteContainer(work, container, std::string(doc.Name) + ".xml", doc.Text)) {
        error = "cannot write \"" + container + "\"";
        return false;
    }
    doc.Written = true;
    return true;
}

// Subject folders of numbers no longer published.
void RemoveOldSubjects(const std::string& root, const std::vector<TSubject>& subjects)
{
    // Only folders named by a plain positive number are candidates; staging folders and other
    // names stay.
    const std::string folder = root + "\\" + PicturesFolder;
    for (const std::string& name : FolderEntries(folder, true)) {
        int id = 0;
        if (!ParseNumber(name, id)) continue;
        bool listed = false;
        for (const TSubject& subject : subjects)
            if (subject.Id == id) listed = true;
        if (!listed) RemoveFolder(folder + "\\" + name);
    }
}

int Publish(const ToolArgs& args)
{
    TToolOptions options;
    // Two positional arguments; --version is read with Value and --program with All, so it may
    // repeat.
    if (!options.Parse(args, 2, {"--version"}, {"--program"})) return ExitWrongUsage;
    const std::string albumsFolder = WithoutTrailingSeparator(options.Positional[0]);
    const std::string root = WithoutTrailingSeparator(options.Positional[1]);

    ComApartment com;
    TWorkFolder work;
    if (!com.Ok() || !work.Ok() || !EnsureGdiplus()) {
        ToolError("cannot start COM, GDI+ or the temporary folder");
        return ExitFailed;
    }
    std::string error;
    std::vector<TAlbum> albums;
    TCatalogSource source;
    TState state;
    const std::string statePath = root + "\\" + StateFileName;
    const std::vector<std::string> programFiles = options.All("--program");
    // All inputs are read and checked before anything in the server tree is written.
    if (!ReadAlbums(albumsFolder, albums, error) || !ReadCatalogSource(albumsFolder, source, error) ||
        !ReadState(statePath, state, error) || !CheckPrograms(programFiles, error)) {
        ToolError(error);
        return ExitFailed;
    }
    if (!EnsureFolder(root + "\\" + FilesFolder)) {
        ToolError("cannot create \"" + root + "\\" + FilesFolder + "\"");
        return ExitFailed;
    }

    std::vector<TSubject> subjects;
    // Numbers come before fingerprints because ReuseSubject looks up the state's Sources entry by
    // subject number.
    if (!AssignNumbers(albums, state, subjects, error)) {
        ToolError(error);
        return ExitFailed;
    }
    for (TSubject& subject : subjects) {
        subject.Fingerprint = SourceFingerprint(*subject.Album);
        subject.Reused = ReuseSubject(root, state, subject);
    }
    size_t made = 0;
    if (!MakePictures(root, subjects, made, error)) {
        ToolError(error);
        return ExitFailed;
    }
    // Rebuilt from scratch, so subjects that left drop out of Sources while keeping their Subjects
    // entry.
    state.Sources.clear();
    for (const TSubject& subject : subjects) state.Sources[subject.Id] = SourceState(subject);

    // The summary on the server, for the tokens of unchanged lists.
    TXmlElement oldSummary, oldLastVer;
    std::string ignored;
    // A summary that cannot be read only means every document gets a fresh token.
    const bool hasSummary =
        ReadContainerXml(work, root + "\\" + FilesFolder + "\\filetotal.xmz", oldSummary, ignored);
    const bool hasLastVer =
        ReadContainerXml(work, root + "\\" + FilesFolder + "\\lastver.xmz", oldLastVer, ignored);
    const TXmlElement* oldTotal = hasSummary ? oldSummary.Find("Total") : nullptr;
    const TXmlElement* oldFiles = hasLastVer ? oldLastVer.Find("File") : nullptr;

    // Program files: the ones given, or those already published.
    std::vector<TProgramFile> programs;
    // Version order: --version, then the first program file with a version, then the published
    // lastver, then tessaly.exe beside the tool.
    std::string version = options.Value("--version");
    if (!programFiles.empty()) {
        if (!PublishPrograms(work, root, programFiles, programs, error)) {
            ToolError(error);
            return ExitFailed;
        }
        for (size_t i = 0; version.empty() && i < programFiles.size(); ++i) version = ProgramVersion(programFiles[i]);
    } else if (oldFiles) {
        // Without --program the published list is carried over unchanged, and the old containers
        // are left in place.
        for (const TXmlElement& entry : oldFiles->Children)
            programs.push_back({entry.Get("Id"), entry.Get("Total"), entry.Get("Totalxyz")});
    }
    if (version.empty() && oldFiles) version = oldFiles->Get("LastVer");
    if (version.empty()) version = ProgramVersion(ToolFolder() + "tessaly.exe");

    // Indexes 0 to 2 are used below for the summary's tokens, so the order matters.
    TDocument documents[] = {
        {"category", "Category", CategoryText(subjects, state, source), {}, false},
        {"file", "File", FileListText(subjects, source), {}, false},
        {"lastver", "LastVer", LastVerText(version, programs), {}, false},
    };
    for (TDocument& doc : documents) {
        if (!PublishDocument(work, root, oldTotal, doc, error)) {
            ToolError(error);
            return ExitFailed;
        }
    }
    // The summary goes last: a client that sees new tokens finds the new
    // lists in place.
    TXmlElement summaryRoot("Root");
    summaryRoot.Add(TXmlElement("Total"))
        .Set("Category", documents[0].Token)
        .Set("File", documents[1].Token)
        .Set("LastVer", documents[2].Token);
    summaryRoot.Add(TXmlElement("Server"));
    // No old summary is passed in, so the summary always gets the digest of its text.
    TDocument summary{"filetotal", "", XmlDocumentText(summaryRoot), {}, false};
    if (!PublishDocument(work, root, nullptr, summary, error)) {
        ToolError(error);
        return ExitFailed;
    }
    std::string oldState;
    const std::string stateText = StateText(state);
    // Written only when the file cannot be read or its bytes differ.
    if ((!ReadFileBytes(statePath, oldState) || oldState != stateText) && !WriteFileBytes(statePath, stateText)) {
        ToolError("cannot write \"" + statePath + "\"");
        return ExitFailed;
    }
    // Old subject folders and containers are removed only after the new documents, the summary and
    // the state are in place.
    RemoveOldSubjects(root, subjects);
    if (!programFiles.empty()) RemoveOldPrograms(root, programs);

    size_t pictures = 0;
    for (const TSubject& subject : subjects) pictures += subject.Album->Pictures.size();
    ToolPrintLine("published " + std::to_string(subjects.size()) + " subjects with " + std::to_string(pictures) +
                  " pictures (" + std::to_string(made) + " made anew) into \"" + root + "\"");
    for (const TDocument& doc : documents)
        ToolPrintLine(std::string("  ") + doc.Name + ".xmz " + (doc.Written ? "written" : "unchanged") + ", " +
                      doc.TokenName + " token " + doc.Token);
    ToolPrintLine(std::string("  filetotal.xmz ") + (summary.Written ? "written" : "unchanged"));
    return ExitDone;
}

// ---- Download guides ----------------------------------------------------------

int Guide(const ToolArgs& args)
{
    const std::string root = WithoutTrailingSeparator(args[0]);
    int id = 0;
    // The same rule as state numbers: a positive decimal number of at most nine digits.
    if (!ParseNumber(args[1], id)) {
        ToolError("a subject number is a positive decimal number, not \"" + args[1] + "\"");
        return ExitWrongUsage;
    }
    ComApartment com;
    TWorkFolder work;
    if (!com.Ok() || !work.Ok()) {
        ToolError("cannot start COM or the temporary folder");
        return ExitFailed;
    }
    const std::string list = root + "\\" + FilesFolder + "\\file.xmz";
    TXmlElement catalog;
    std::string error;
    if (!ReadContainerXml(work, list, catalog, error)) {
        ToolError("cannot read \"" + list + "\": " + error);
        return ExitFailed;
    }
    const TXmlElement* found = nullptr;
    if (const TXmlElement* subjects = catalog.Find("Subject"))
        for (const TXmlElement& subject : subjects->Children)
            if (!found && subject.Get("Id") == Decimal(id)) found = &subject;
    if (!found) {
        ToolError("subject " + Decimal(id) + " is not in \"" + list + "\"");
        return ExitFailed;
    }
    TXmlElement guide("Root");
    // The guide holds a copy of the subject's T element under Root/Subject, stored in the
    // container as "<id>.xml".
    guide.Add(TXmlElement("Subject")).Add(*found);
    if (!WriteContainer(work, args[2], Decimal(id) + ".xml", XmlDocumentText(guide))) {
        ToolError("cannot write \"" + args[2] + "\"");
        return ExitFailed;
    }
    ToolPrintLine("wrote the download guide of subject " + Decimal(id) + " (" + found->Get("Desc") + ") to \"" +
                  args[2] + "\"");
    return ExitDone;
}

// publish accepts up to 64 arguments, room for many --program options.
const TToolCommand Commands[] = {
    {"publish", "ALBUMS SERVERROOT [--version TEXT] [--program FILE]...",
     "build or update a vendor server tree from a folder of albums", 2, 64, Publish},
    {"guide", "SERVERROOT SUBJECTID OUT.tsl", "write the download guide of one published subject", 3, 3, Guide},
};

} // namespace

std::span<const TToolCommand> PublishCommands()
{
    return Commands;
}
