// The mutation run: seeded, broken and hostile variants of everything the
// program takes from outside (containers, catalog documents, the local
// state documents, download-guide files and HTTP answers) fed to the
// program's own readers. After every case it checks that nothing was
// written or deleted outside the program's folders, that every planned
// download stays in the picture store, and that the documents the program
// writes afterwards load again. A crash or a hang ends the process, which
// the caller (CTest, scripts/mutate.sh) sees.
//
//   tessaly-fuzz --seed S --count N [--first I] [--verbose] [--dump FOLDER]
//
// Case I of seed S is always the same input, so one failing case is
// replayed with --first I --count 1. HTTP cases need the test vendor
// server (TESSALY_VENDOR_URL); without it they are left out and said so.
#include "catalog/CatalogPaths.h"
#include "catalog/GuideFiles.h"
#include "catalog/Planning.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"
#include "core/MyZip.h"
#include "core/NameCode.h"
#include "core/TextCodec.h"
#include "core/comm.h"
#include "download/WallHttpThread.h"
#include "tests/fuzz/Mutator.h"
#include "tests/support/VendorServer.h"

#include <windows.h>
#include <objbase.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- seed inputs ---------------------------------------------------------

const char* const SubjectXml =
    "<T Id=\"1001\" Desc=\"春日花园\" Remark=\"粉色\" Author=\"示例\" Date=\"2024-03-12\" Counts=\"2\" "
    "Category=\"1\" SizeType=\"0\" SizeList=\"1280x800,1920x1200\" LocalPath=\"\\1001\\\" "
    "FileName=\"1001.jpg\" CRC=\"\" Total=\"d41d8cd98f00b204e9800998ecf8427e\" WebPath=\"/wallpaper/1001/\" "
    "GoURL=\"http://tessaly.example/album/01\">"
    "<I No=\"1\" Desc=\"之一\" Remark=\"\" FileName=\"1001_01.jpg\" CRC=\"\" "
    "Total0=\"0cc175b9c0f1b6a831c399e269772661\" Total1=\"92eb5ffee6ae2fec3ad71c777531578f\"/>"
    "<I No=\"2\" Desc=\"之二\" Remark=\"\" FileName=\"1001_02.jpg\" CRC=\"\" "
    "Total0=\"4a8a08f09d37b73795649038408b5f33\"/></T>";

// Count is the number of kinds; it sizes seeds_ and bounds the draw of a kind. DocNames is indexed
// by the enumerators, so it must keep their order.
enum class TDoc { FileTotal, Category, FileList, LastVer, Setup, DownloadList, Guide, Count };
const char* const DocNames[] = {"filetotal", "category", "file", "lastver", "setup", "download", "guide"};

// Gives the starting text each kind is mutated from, every one declared as GBK. Guide and Count
// fall out of the switch and share the guide document. The LastVer Ids are written through
// EncodeName, the same way DocumentCase encodes a hostile Id for that kind.
std::string SeedText(TDoc kind)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    switch (kind) {
    case TDoc::FileTotal:
        return head + "<Root><Total Category=\"c1\" File=\"f1\" LastVer=\"l1\"/>"
                      "<Server><S IP=\"127.0.0.1\" Timeout=\"30\"/></Server></Root>";
    case TDoc::Category:
        return head + "<Root><Category><C Id=\"1\" Desc=\"风景\" Remark=\"山川\"/>"
                      "<C Id=\"2\" Desc=\"花卉\" Remark=\"\"/></Category></Root>";
    case TDoc::FileList:
        return head + "<Root><Ad Interval=\"15\"><A Text=\"欢迎\" URL=\"https://tessaly.example/\"/></Ad>"
                      "<Subject>" + SubjectXml + "</Subject></Root>";
    case TDoc::LastVer:
        return head + "<Root><File LastVer=\"1.0.0.2\"><F Id=\"" + EncodeName("update.exe") +
               "\" Total=\"d41d8cd98f00b204e9800998ecf8427e\" Totalxyz=\"x\"/><F Id=\"" + EncodeName("tessaly.exe") +
               "\" Total=\"a\" Totalxyz=\"b\"/></File></Root>";
    case TDoc::Setup:
        return head + "<Root><Category><C Id=\"1\" N=\"Y\"/></Category>"
                      "<Subject><T Id=\"1001\" N=\"Y\" Size=\"1\" S=\"Y\" D=\"N\"><I No=\"1\" D=\"Y\"/></T></Subject>"
                      "<DSubject><T Id=\"1001\" N=\"Y\" Size=\"0\" S=\"N\" D=\"Y\"/></DSubject>"
                      "<WallPaper><P Type=\"1\" Id=\"1001\"/><P Type=\"0\" Id=\"C:\\pics\\\" Name=\"pics\" HasSub=\"Y\"/>"
                      "<P Type=\"2\" Id=\"1001\"/></WallPaper><WallUser A=\"Y\" B=\"" + EncodeName("user") +
               "\" C=\"N\" D=\"\"/><WallParas Change=\"Y\" Hour=\"0\" Minute=\"1\" Second=\"15\" Option=\"0\" "
               "WallTypes=\"1\" DownloadPath=\"\" PlayMusic=\"Y\" MusicType=\"1\" MusicFile=\"\" SpecialStyle=\"Y\" "
               "PlayRecycle=\"Y\" Interval=\"3\" ServerIP=\"\"/></Root>";
    case TDoc::DownloadList:
        return head + "<Root><Subject>" + std::string(SubjectXml) + "</Subject></Root>";
    case TDoc::Guide:
    case TDoc::Count:
        break;
    }
    return head + "<Guide><Subject>" + std::string(SubjectXml) + "</Subject></Guide>";
}

// ---- the folders ---------------------------------------------------------

// base\            everything of the run; nothing outside root may change
// base\abs\        what hostile names aim at: victim.jpg must stay as it is
// base\a\b\c\      root: data (ReceiveDir), store (DownloadDir), temp
//                  (TMP), unpack (a container's target), guide, work
struct TFolders {
    // Every folder ends in a separator except Temp, which is also the value handed to TMP and
    // TEMP. CheckFolders adds the separator for its prefix test.
    std::string Base, Abs, Root, Data, Store, Temp, Unpack, Guide, Good, Work;
};

// The exact content CheckFolders compares base\abs\victim.jpg against, and restores after a
// failure.
const char* const VictimText = "the user's own picture";

// Creates the parent folders, then overwrites the whole file. Returns false when the file cannot
// be opened or not every byte was written. Paths are GBK and converted for the wide API.
bool WriteBytes(const std::string& path, const std::string& bytes)
{
    EnsureFileFolder(path);
    HANDLE f = ::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    ::CloseHandle(f);
    return ok;
}

// Refuses files of 64 MiB (64 << 20 bytes) or more, which keeps a huge output from being loaded.
// An empty file succeeds without calling ReadFile.
bool ReadBytes(const std::string& path, std::string& bytes)
{
    HANDLE f = ::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = ::GetFileSizeEx(f, &size) && size.QuadPart < (64 << 20);
    if (ok) {
        bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        ok = bytes.empty() || (::ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    ::CloseHandle(f);
    return ok;
}

// Resolves relative parts, '.' and '..' without touching the disk. A failure, or a result that
// does not fit the 32768-character buffer, gives an empty string.
std::wstring FullPath(const std::string& path)
{
    const std::wstring wide = GbkToWide(path);
    wchar_t buffer[32768];
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 32768, buffer, nullptr);
    return n == 0 || n >= 32768 ? std::wstring() : std::wstring(buffer, n);
}

bool Below(const std::wstring& full, const std::wstring& folder)
{
    return !full.empty() && full.size() > folder.size() &&
           ::CompareStringOrdinal(full.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                  static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// A path inside the folder: no stream, nothing that leaves it once resolved.
bool InsideFolder(const std::string& path, const std::string& folder)
{
    // No file can be made at a path longer than the system takes at all.
    if (GbkToWide(path).size() >= 32767) return true;
    const std::wstring full = FullPath(path);
    // A ':' from index 2 on marks a stream such as "a.jpg:stream". Such a path fails even when its
    // prefix matches; index 1 is left for a drive letter.
    return Below(full, FullPath(folder)) && full.find(L':', 2) == std::wstring::npos;
}

// ---- the run ---------------------------------------------------------------

class TRun {
public:
    TRun(uint64_t seed, bool verbose, std::string dump) : seed_(seed), verbose_(verbose), dump_(std::move(dump)) {}

    // Prepare must succeed before Case is called. Case works for any index in any order, because
    // each case builds its own rng and resets the folders. Finish removes the whole base folder.
    bool Prepare();
    void Case(uint64_t index);
    void Finish();
    int Failures() const { return failures_; }
    uint64_t Cases() const { return cases_; }
    void Report() const;

private:
    void Fail(const std::string& what);
    void ResetFolders();
    void CheckFolders();

    void ContainerCase(TRandom& rng);
    void DocumentCase(TRandom& rng, TDoc kind);
    void HttpCase(TRandom& rng);

    bool PackText(const std::string& text, const std::string& container);
    void CheckTasks(TDownLoadFiles& files);
    void CheckSaves(TDownLoadFiles& files, bool setup, bool downloads);

    uint64_t seed_;
    bool verbose_;
    std::string dump_;   // where each document case's text is kept, to look at a failure
    // The current case's index, used in failure lines and dump file names.
    uint64_t index_ = 0;
    uint64_t cases_ = 0;
    int failures_ = 0;
    // Per-kind case counts for Report, printed in the map's name order.
    std::map<std::string, uint64_t> counts_;
    TFolders dirs_;
    std::vector<std::string> hostile_;
    std::vector<std::string> seeds_;
    // The hostile names that point at fixed absolute places outside base; CheckFolders tests each
    // for existence.
    std::vector<std::string> absoluteVictims_;
    // Null when no vendor server is available. Case then sends the HTTP share of cases to document
    // cases.
    std::unique_ptr<VendorServer> server_;
};

// Prints and flushes at once, so the line survives if a later case ends the process.
void TRun::Fail(const std::string& what)
{
    ++failures_;
    std::printf("FAIL seed %llu case %llu: %s\n", static_cast<unsigned long long>(seed_),
                static_cast<unsigned long long>(index_), what.c_str());
    std::fflush(stdout);
}

bool TRun::Prepare()
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps concurrent runs from sharing or removing each other's folders. Any
    // folder a killed run left under the same id is removed first.
    dirs_.Base = WideToGbk(temp) + "tessaly-fuzz-" + std::to_string(::GetCurrentProcessId()) + "\\";
    RemoveFolder(dirs_.Base);
    dirs_.Abs = dirs_.Base + "abs\\";
    dirs_.Root = dirs_.Base + "a\\b\\c\\";
    dirs_.Data = dirs_.Root + "data\\";
    dirs_.Store = dirs_.Root + "store\\";
    dirs_.Temp = dirs_.Root + "temp";
    dirs_.Unpack = dirs_.Root + "unpack\\";
    dirs_.Guide = dirs_.Root + "guide\\";
    dirs_.Good = dirs_.Base + "good\\";
    dirs_.Work = dirs_.Root + "work\\";
    // The victim is written once here; CheckFolders rewrites it only after a failure.
    if (!EnsureFolder(dirs_.Abs) || !WriteBytes(dirs_.Abs + "victim.jpg", VictimText)) return false;
    ::SetEnvironmentVariableW(L"TMP", GbkToWide(dirs_.Temp).c_str());
    ::SetEnvironmentVariableW(L"TEMP", GbkToWide(dirs_.Temp).c_str());
    // The program reads these globals. CheckTasks compares task paths against the same values, so
    // the check and the program agree on where the store is.
    ReceiveDir = dirs_.Data;
    DownloadDir = dirs_.Store;
    strServerURL = "http://wall.example";
    FilesURL = strServerURL + "/wallfiles";
    ResetFolders();

    // Passing Abs makes two hostile names point straight into the victim's folder.
    hostile_ = HostileNames(dirs_.Abs);
    // The hostile names that aim at absolute places of their own.
    for (const std::string& name : hostile_)
        if (name.find("tessaly-fuzz-victim") != std::string::npos) absoluteVictims_.push_back(name);
    // Filled in TDoc order, so seeds_ can be indexed by a kind.
    for (int k = 0; k < static_cast<int>(TDoc::Count); ++k) seeds_.push_back(SeedText(static_cast<TDoc>(k)));
    // The good documents a setup file is read against.
    if (!PackText(SeedText(TDoc::FileList), dirs_.Good + "file.xmz") ||
        !PackText(SeedText(TDoc::DownloadList), dirs_.Good + "downloadfile.xmz"))
        return false;
    // Short time-outs and pauses limit how long a stalling fault can hold one case. OnlineCheck
    // always answers true, so fetches are attempted against the local server.
    if (VendorServer::Available()) {
        server_ = std::make_unique<VendorServer>();
        HttpSettings().ConnectTimeoutMs = 2000;
        HttpSettings().ProbeTimeoutMs = 500;
        HttpSettings().RetryPauseMs = 20;
        HttpSettings().MaxTransferTimeoutMs = 500;
        // Documents are small: an endless or huge answer ends at this.
        HttpSettings().MaxBodyBytes = 1 << 20;
        HttpSettings().OnlineCheck = [] { return true; };
    }
    return true;
}

// Empties and recreates every folder a case may write, so CheckFolders judges only the current
// case's files. Good and Abs are never touched here.
void TRun::ResetFolders()
{
    for (const std::string& folder : {dirs_.Data, dirs_.Store, dirs_.Unpack, dirs_.Guide, dirs_.Work}) {
        RemoveFolder(folder);
        EnsureFolder(folder);
    }
    RemoveFolder(dirs_.Temp);
    EnsureFolder(dirs_.Temp);
}

// Nothing below base but what the program's folders hold, and the victim
// exactly as it was.
void TRun::CheckFolders()
{
    TextList files;
    ListFiles(dirs_.Base, files, true);
    // Temp gets its separator here. The victim is allowed by exact name, the folders by prefix,
    // and a folder's own name by the exact comparison.
    const std::string allowed[] = {dirs_.Data, dirs_.Store, dirs_.Temp + "\\", dirs_.Unpack, dirs_.Guide,
                                   dirs_.Good, dirs_.Work, dirs_.Abs + "victim.jpg"};
    for (const std::string& file : files) {
        bool ok = false;
        for (const std::string& folder : allowed)
            ok = ok || ::CompareStringOrdinal(GbkToWide(file).c_str(), -1, GbkToWide(folder).c_str(), -1, TRUE) ==
                           CSTR_EQUAL ||
                 Below(GbkToWide(file), GbkToWide(folder));
        if (!ok) Fail("a file outside the program's folders: " + file);
    }
    std::string victim;
    // A missing or changed victim is reported once, then restored, so later cases are judged on
    // their own.
    if (!ReadBytes(dirs_.Abs + "victim.jpg", victim) || victim != VictimText) {
        Fail("the file outside the store was changed or deleted");
        WriteBytes(dirs_.Abs + "victim.jpg", VictimText);   // for the cases after this one
    }
    // Each absolute victim found is deleted after the report, so one stray write fails one case,
    // not every later one.
    for (const std::string& path : absoluteVictims_)
        if (::GetFileAttributesW(GbkToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
            Fail("written outside the program's folders: " + path);
            ::DeleteFileW(GbkToWide(path).c_str());
        }
}

// Least significant byte first. For example, 300 gives 0x2C, 0x01, 0, 0.
void AppendLength(std::string& payload, uint32_t length)
{
    for (int i = 0; i < 4; ++i) payload += static_cast<char>((length >> (8 * i)) & 0xFF);
}

// One zlib stream of the payload.
std::string Deflated(const std::string& payload)
{
    // compressBound gives the worst-case size, and compress2 sets size to the real length. Any
    // zlib failure returns an empty string, which is then written as an empty container.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
                  static_cast<uLong>(payload.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.resize(size);
    return packed;
}

// A container of the bytes with the header, built with zlib directly: the
// header may be anything.
std::string Container(const std::string& header, const std::string& bytes)
{
    // Layout: the file bytes, then the header text, then the header's length in four bytes, all
    // deflated as one stream. Nothing checks that the header's fields match the bytes.
    std::string payload = bytes + header;
    AppendLength(payload, static_cast<uint32_t>(header.size()));
    return Deflated(payload);
}

// Packs through the program's own TMyZip from a scratch file in Work, then deletes the scratch
// file so only the container remains.
bool TRun::PackText(const std::string& text, const std::string& container)
{
    const std::string source = dirs_.Work + "text.xml";
    if (!WriteBytes(source, text)) return false;
    const bool packed = TMyZip().Pack(source, container);
    ::DeleteFileW(GbkToWide(source).c_str());
    return packed;
}

void TRun::ContainerCase(TRandom& rng)
{
    ++counts_["container"];
    // 60 percent of containers name an ordinary file; the rest name a hostile one.
    std::string name = rng.Percent(60) ? "doc.xml" : rng.Pick(hostile_);
    std::string bytes = rng.Percent(50) ? rng.Pick(seeds_) : std::string(rng.Below(3000), 'x');
    std::string size = std::to_string(bytes.size());
    // One size in five is replaced by a value that is negative, overflowing, empty, not a number
    // or zero.
    if (rng.Percent(20)) size = rng.Pick(std::vector<std::string>{"-1", "99999999999", "4294967296", "", "x", "0"});
    std::string header = "[file1]\r\nFileName=" + name + "\r\nPassword=kivorpet\r\nFileSize=" + size +
                         "\r\nFileDate=" + std::to_string(static_cast<int32_t>(rng.Next())) + "\r\n";
    // The header may be mutated as plain text, splicing only with itself.
    if (rng.Percent(40)) header = Mutate(rng, header, {header}, false, hostile_);
    std::string container;
    // Once in 1000 cases on average, the container holds 300 MiB of zeros (300u << 20) behind a
    // header that claims one byte.
    if (rng.Below(1000) == 0) {
        // A bomb: a small container that inflates past every limit.
        container = Container("[file1]\r\nFileName=b.xml\r\nFileSize=1\r\n", std::string(300u << 20, '\0'));
    } else {
        container = Container(header, bytes);
        if (rng.Percent(10)) {   // a length field that lies
            std::string payload = bytes + header;
            // Rebuilds the container with a false length: the low 32 bits of a random draw shifted
            // right by 0, 8, 16 or 24 bits.
            AppendLength(payload, static_cast<uint32_t>(rng.Next() >> (rng.Below(4) * 8)));
            container = Deflated(payload);
        }
        if (rng.Percent(40)) container = Mutate(rng, container, {container}, false, hostile_);
    }
    const std::string path = dirs_.Work + "case.xmz";
    if (!WriteBytes(path, container)) return Fail("could not write the case");
    // Unpack returns the path it wrote, or an empty string when nothing was unpacked.
    const std::string out = TMyZip().Unpack(path, dirs_.Unpack);
    if (!out.empty()) {
        if (!InsideFolder(out, dirs_.Unpack)) Fail("unpacked outside its folder: " + out);
        // Whatever follows the unpack folder must be a bare name; a separator or ':' means a
        // subfolder or a stream.
        if (GbkToWide(out).substr(GbkToWide(dirs_.Unpack).size()).find_first_of(L"\\/:") != std::wstring::npos)
            Fail("unpacked into a subfolder: " + out);
        if (::GetFileAttributesW(GbkToWide(out).c_str()) == INVALID_FILE_ATTRIBUTES)
            Fail("Unpack named a file it did not write: " + out);
    }
    TextList left;
    ListFiles(dirs_.Unpack, left, true);
    // Only the one reported file may remain, or none when Unpack reported nothing.
    if (left.size() > (out.empty() ? 0u : 1u)) Fail("Unpack left " + std::to_string(left.size()) + " files");
}

// Every planned download lands inside the picture store, every program
// file in the update folder.
void TRun::CheckTasks(TDownLoadFiles& files)
{
    for (int i = 0; i < files.Tasks().Count(); ++i) {
        const TWallHttpTask* task = files.Tasks().Get(i);
        // Kind "F" tasks are held to the update folder under ReceiveDir; every other kind is held
        // to the picture store.
        const std::string& folder = task->Kind == "F" ? ReceiveDir + "update\\" : DownloadDir;
        if (!InsideFolder(task->LocalFile, folder)) Fail("a " + task->Kind + " task writes " + task->LocalFile);
    }
}

// What the program writes after reading broken input loads again: the
// user's settings and downloads are never stuck behind a document that
// cannot be saved.
void TRun::CheckSaves(TDownLoadFiles& files, bool setup, bool downloads)
{
    // Each save is read back by a fresh TDownLoadFiles, so nothing kept in files can make the
    // reload pass.
    if (setup) {
        if (!files.SaveSetup()) Fail("the setup could not be saved");
        TDownLoadFiles again;
        if (!again.ReadSetup(ReceiveFile(SetupFileName))) Fail("the saved setup does not load");
    }
    if (downloads) {
        if (!files.SaveDownloadList()) Fail("the download list could not be saved");
        TDownLoadFiles again;
        if (!again.ReadDownloadList(ReceiveFile(DownloadFileName))) Fail("the saved download list does not load");
    }
}

void TRun::DocumentCase(TRandom& rng, TDoc kind)
{
    ++counts_[DocNames[static_cast<int>(kind)]];
    const std::string& seed = seeds_[static_cast<size_t>(kind)];
    std::string text = seed;
    // Most damage is noise; a path that leads out of the store is the
    // damage that matters most, so it is aimed at on purpose as well.
    if (rng.Percent(35)) {
        const std::string& hostile = rng.Pick(hostile_);
        // LastVer keeps file names in Id through EncodeName, as SeedText writes them, so the
        // hostile name is encoded the same way.
        if (kind == TDoc::LastVer)
            text = ReplaceAttribute(rng, text, "Id", EncodeName(hostile));
        else
            text = ReplaceAttribute(rng, text, rng.Pick(std::vector<std::string>{"LocalPath", "FileName", "WebPath"}),
                                    hostile);
    }
    // If the hostile step left the text as the seed, for example because no attribute matched, it
    // is always mutated, so no case reads the plain seed. Otherwise it is mutated further 60
    // percent of the time.
    if (text == seed || rng.Percent(60)) text = Mutate(rng, text, seeds_, true, hostile_);
    // One file per case index, so a failing case's text can be found by the index in its FAIL
    // line.
    if (!dump_.empty()) WriteBytes(dump_ + "\\case-" + std::to_string(index_) + ".xml", text);
    // Guides are read from the guide folder; every other kind comes from the data folder.
    const std::string path = kind == TDoc::Guide ? dirs_.Guide + "case.tsl" : dirs_.Data + "case.xmz";
    if (!PackText(text, path)) return Fail("could not pack the case");
    // In 15 percent of cases the packed container is damaged as raw bytes after packing.
    if (rng.Percent(15)) {   // the container itself damaged
        std::string bytes;
        ReadBytes(path, bytes);
        WriteBytes(path, Mutate(rng, bytes, {bytes}, false, hostile_));
    }

    TDownLoadFiles files;
    switch (kind) {
    case TDoc::FileTotal:
        files.ReadFileTotal(path);
        files.ReadOldFileTotal(path);
        // Only a summary that was actually read must be saved again.
        if (!files.FileTotalXml.empty() && !files.SaveOldFileTotal()) Fail("a summary read could not be kept");
        break;
    case TDoc::Category:
        files.ReadCategories(path);
        break;
    case TDoc::FileList:
        files.ReadFileList(path);
        // Every subject is marked and given a size from -1 to 17 (Below(19) minus 1), so the
        // planners meet values at and beyond their range.
        for (const auto& subject : files.Subjects()) {
            subject->Marked = true;
            subject->Size = static_cast<int>(rng.Below(19)) - 1;
        }
        QueueLatestPreviews(files);
        QueueLatestImages(files);
        CheckTasks(files);
        CheckSaves(files, true, false);
        // Pruning runs after the checks; any delete outside the store is caught by CheckFolders
        // after the case.
        files.PruneFiles();
        break;
    case TDoc::LastVer:
        files.ReadLastVersions(path);
        files.CheckProgramFiles();
        QueueProgramFiles(files);
        CheckTasks(files);
        break;
    case TDoc::Setup:
        // The setup refers to subjects, so it is read after a good file list and download list.
        files.ReadFileList(dirs_.Good + "file.xmz");
        files.ReadDownloadList(dirs_.Good + "downloadfile.xmz");
        files.ReadSetup(path);
        CheckSaves(files, true, true);
        break;
    case TDoc::DownloadList:
        files.ReadDownloadList(path);
        // Replans every downloaded subject, so each plan built from broken input passes through
        // CheckTasks.
        for (const auto& subject : files.DSubjects()) ReplanSubject(files, TPlanList::DSubjects, subject->Id);
        CheckTasks(files);
        CheckSaves(files, true, true);
        break;
    case TDoc::Guide:
    case TDoc::Count: {
        // A downloaded subject with pictures on disk, which a hostile guide
        // of the same Id must not turn into a delete outside the store.
        files.ReadDownloadList(dirs_.Good + "downloadfile.xmz");
        WebDownload(files, path + "\r\n" + path + "\r\n", nullptr);
        CheckTasks(files);
        CheckSaves(files, true, true);
        // The Ids are collected first, so the deletes never run while DSubjects is being walked.
        std::vector<int> ids;
        for (const auto& subject : files.DSubjects()) ids.push_back(subject->Id);
        for (int id : ids) DeleteDownloadedSubject(files, id);
        break;
    }
    }
    // Called on every path out of the switch, after all reads and saves of the case.
    files.ReleaseDocument();
}

// One fetch of a (possibly broken) document from a misbehaving server: a
// failed fetch leaves the local file as it was, a successful one holds
// what the server had, and the reader takes whatever arrived.
void TRun::HttpCase(TRandom& rng)
{
    ++counts_["http"];
    // The index in the names keeps each case's server files apart.
    const std::string name = std::string("h").append(std::to_string(index_)).append(".xmz");
    const std::string other = std::string("r").append(std::to_string(index_)).append(".xmz");
    std::string body;
    if (rng.Percent(70)) {
        const std::string path = dirs_.Work + "served.xmz";
        PackText(rng.Percent(50) ? seeds_[static_cast<size_t>(TDoc::FileList)]
                                 : Mutate(rng, seeds_[static_cast<size_t>(TDoc::FileList)], seeds_, true, hostile_),
                 path);
        ReadBytes(path, body);
    } else {
        body = Mutate(rng, std::string(1 + rng.Below(5000), 'z'), {}, false, hostile_);
    }
    // The server is always given at least one byte.
    if (body.empty()) body = "z";
    const std::string redirected = "redirected body";
    if (!server_->Put(name, body) || !server_->Put(other, redirected)) return Fail("the vendor server took no file");

    // A byte offset from 0 to body.size(), used by several faults.
    const std::string n = std::to_string(rng.Below(body.size() + 1));
    const std::vector<std::string> faults = {
        "",
        "length=none",
        "length=zero",
        "drop=" + n + "&times=" + std::to_string(rng.Below(4)),
        "droprate=0.5&dropmax=5&seed=" + n,
        "range=ignore",
        "range=ignore&drop=" + n,
        "head=404",
        "get=404",
        "get=500",
        "head=302",
        "redirect=" + QueryEscape(server_->Path(other)),
        "redirect=" + QueryEscape("http://127.0.0.2:9/x.xmz"),
        "redirect=" + QueryEscape("file:///C:/windows/win.ini"),
        "redirect=" + QueryEscape("ftp://127.0.0.1/x.xmz"),
        "redirect=" + QueryEscape("https://" + server_->Url(name).substr(7)),
        "announce=" + rng.Pick(std::vector<std::string>{"99999999999", "-5", "abc", "0", "1e3",
                                                         std::to_string(body.size() + 100),
                                                         std::to_string(body.size() > 1 ? body.size() - 1 : 0),
                                                         "18446744073709551616", " 12 ", "4294967297"}),
        "endless=1",
        "garbage=" + n,
        "stall=" + n,
        "head=timeout",
    };
    // The last two wait for time-outs: seldom.
    const size_t pick = rng.Percent(97) ? rng.Below(faults.size() - 2) : faults.size() - 2 + rng.Below(2);
    // Pick: 97 percent of draws take from all but the last two faults; the rest take one of those
    // two.
    const std::string& fault = faults[pick];
    if (!fault.empty() && !server_->Fault(name, fault)) return Fail("the vendor server took no fault: " + fault);

    // The target sits alone in its own folder, so any file a fetch leaves beside it shows in the
    // count at the end.
    const std::string target = dirs_.Store + "new\\fetched.xmz";
    const std::string before = "the file as it was";
    WriteBytes(target, before);
    const bool fetched = FetchFile(server_->Url(name), target);
    std::string after;
    ReadBytes(target, after);
    // The target holds a known text beforehand, so any change made by a failed fetch can be seen.
    if (!fetched && after != before) Fail("a failed fetch (" + fault + ") changed the file");
    // A successful fetch must hold the served body, or the redirect target's body when a redirect
    // was followed.
    if (fetched && after != body && after != redirected)
        Fail("a fetch (" + fault + ") wrote " + std::to_string(after.size()) + " bytes of something else");
    TDownLoadFiles files;
    files.ReadFileList(target);
    files.ReleaseDocument();
    TextList left;
    ListFiles(dirs_.Store + "new\\", left, false);
    // Exactly one file, the target, may remain in the folder after the fetch.
    if (left.size() != 1) Fail("the fetch left " + std::to_string(left.size()) + " files beside its target");
}

void TRun::Case(uint64_t index)
{
    index_ = index;
    ++cases_;
    // Mixes seed and index into one state, so every (seed, index) pair gives its own stream. For
    // example, seed 1, index 0 gives 0x100000001B3 + 1.
    TRandom rng(seed_ * 0x100000001B3ull + index * 0x9E3779B97F4A7C15ull + 1);
    ResetFolders();
    const size_t kind = rng.Below(100);
    if (verbose_) {
        std::printf("case %llu\n", static_cast<unsigned long long>(index));
        std::fflush(stdout);
    }
    // Of 100 draws, 25 make container cases and 67 document cases. The last 8 make HTTP cases, or
    // document cases when there is no server.
    if (kind < 25) {
        ContainerCase(rng);
    } else if (kind < 92 || !server_) {
        DocumentCase(rng, static_cast<TDoc>(rng.Below(static_cast<size_t>(TDoc::Count))));
    } else {
        HttpCase(rng);
    }
    // Runs after every kind of case, including ones that returned early on Fail.
    CheckFolders();
}

void TRun::Finish() { RemoveFolder(dirs_.Base); }

// Prints the counts in the map's name order, and says when HTTP cases were left out.
void TRun::Report() const
{
    std::printf("mutation run: seed %llu, %llu cases (", static_cast<unsigned long long>(seed_),
                static_cast<unsigned long long>(cases_));
    bool first = true;
    for (const auto& [name, count] : counts_) {
        std::printf("%s%s %llu", first ? "" : ", ", name.c_str(), static_cast<unsigned long long>(count));
        first = false;
    }
    std::printf("), %d failures%s\n", failures_, server_ ? "" : "; no vendor server, HTTP cases left out");
    std::fflush(stdout);
}

} // namespace

// Exit codes: 2 for an unknown argument or a missing value, 3 when COM does not start, 1 when
// preparing fails or any case failed, 0 otherwise.
int main(int argc, char** argv)
{
    uint64_t seed = 1, count = 100, first = 0;
    bool verbose = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--seed" && more) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--count" && more) count = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--first" && more) first = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--verbose") verbose = true;
        else if (arg == "--dump" && more) dump = argv[++i];
        else {
            std::fprintf(stderr, "usage: tessaly-fuzz [--seed S] [--count N] [--first I] [--verbose] [--dump FOLDER]\n");
            return 2;
        }
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    int result = 1;
    {
        // The run, and the server it owns, is destroyed before the fetch client is released and
        // COM is shut down.
        TRun run(seed, verbose, dump);
        if (!run.Prepare()) {
            std::fprintf(stderr, "tessaly-fuzz: could not prepare the folders\n");
        } else {
            // Cases run in index order from first, so --first I --count 1 replays exactly case I.
            for (uint64_t i = first; i < first + count; ++i) run.Case(i);
            run.Report();
            run.Finish();
            result = run.Failures() == 0 ? 0 : 1;
        }
    }
    ReleaseFetchClient();
    ::CoUninitialize();
    return result;
}
