// The worker thread as one running system: a real TDownHttpThread, the test
// vendor server, and this test's thread as the main thread. The tests wait
// by pumping messages, so the worker's synchronised deliveries run here, as
// they run on the bar's thread in the program. A thread hook records each
// notification at the moment it is delivered and the bound events record
// themselves, so a test reads one sequence of what the windows' side saw.
#include "tests/catalog/CatalogTest.h"

#include "catalog/FileIndex.h"
#include "catalog/Planning.h"
#include "catalog/Rotation.h"
#include "core/Monitors.h"
#include "core/NameCode.h"
#include "core/md5.h"
#include "download/DownloadThread.h"
#include "download/WallHttpThread.h"
#include "tests/support/FakeDesktopWallpaper.h"
#include "tests/support/TracedProcess.h"
#include "tests/support/VendorServer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int CommandMs = 20;
// Long enough that no timed cycle falls into a test: only the first cycle
// after start-up and those that "CheckNew" asks for run.
constexpr int CheckMs = 600000;

const int Size1024 = SizeIndex("1024x768");
const char* const Summary = "wallfiles/filetotal.xmz";
const char* const ProgramList = "wallfiles/lastver.xmz";

std::string Dec(long long n) { return std::to_string(n); }

// The parts appended one after the other (GCC 12 warns falsely about a
// literal put before a temporary string).
template <typename... Parts>
std::string Cat(const Parts&... parts)
{
    std::string text;
    ((text += parts), ...);
    return text;
}

std::vector<int> Ids(const TWallSubjects& subjects)
{
    std::vector<int> ids;
    for (const auto& s : subjects) ids.push_back(s->Id);
    return ids;
}

// Bytes that pass the program's JPEG test (they start with FF D8), a
// different picture for each seed.
std::string JpegBytes(unsigned seed)
{
    std::string bytes("\xFF\xD8\xFF\xE0", 4);
    bytes += RandomBytes(700, seed);
    return bytes;
}

// Where the vendor keeps a subject's files: the catalog's subjects under
// "w/", the guide files' under "g/". No 0 is the preview.
std::string ServerName(char kind, int id, int no)
{
    std::string name = Cat(std::string(1, kind), "/", Dec(id));
    if (no == 0) name += Cat("/160/", std::string(1, kind == 'w' ? 'T' : 'G'), Dec(id), ".jpg");
    else name += Cat("/1024x768/", std::string(1, kind == 'w' ? 'p' : 'q'), Dec(no), ".jpg");
    return name;
}

std::string FileBytes(char kind, int id, int no)
{
    return JpegBytes(static_cast<unsigned>(kind * 100000 + id * 100 + no));
}

struct Album {
    int Id;
    int Images;
};

// One state of the vendor's catalog.
struct Catalog {
    std::string CategoryToken = "c1", FileToken = "f1", LastVerToken = "l1";
    std::string Version = "9.9";
    std::vector<Album> Albums;
    // Program files: name and the bytes of its container on the server.
    std::vector<std::pair<std::string, std::string>> Programs;
};

std::string ContainerName(const std::string& program)
{
    return Cat("wallfiles/lastver/", EncodeName(program), ".xyz");
}

// ---- Fixture -----------------------------------------------------------------

// The connection's cost as a test sets it.
class TestCost : public TNetworkCost {
public:
    explicit TestCost(const std::atomic<bool>& metered) : metered_(metered) {}
    bool Metered() const override { return metered_.load(); }

private:
    const std::atomic<bool>& metered_;
};

class Worker : public CatalogServerTest<> {
protected:
    void SetUp() override
    {
        CatalogServerTest::SetUp();
        if (!ServerUp()) return;
        savedVersion_ = strFileVersion;
        strFileVersion = "1.0.0.1";
        MainInbox = &inbox;
        MainSetupFiles = &view;
        WallFiles = &rotation;
        FileIndex = 0;
        SetWallpaperSetter([](const std::string&) {});   // the desktop stays as it is
        current_ = this;
        hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, DeliveryHook, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(hook_, nullptr);
    }

    void TearDown() override
    {
        if (worker) StopWorker();
        manager.reset();
        if (hook_) ::UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
        current_ = nullptr;
        MainInbox = nullptr;
        MainSetupFiles = nullptr;
        WallFiles = nullptr;
        FileIndex = 0;
        if (ServerUp()) {
            SetWallpaperSetter({});
            strFileVersion = savedVersion_;
        }
        CatalogServerTest::TearDown();
    }

    // The program's own time-outs: a stalled transfer would hold for tens
    // of seconds, so only the shutdown itself can end it in time.
    void ProgramTimeouts()
    {
        HttpSettings() = THttpSettings{};
        HttpSettings().OnlineCheck = AlwaysOnline;
    }

    // A run of its own inside one test: fresh data and download folders, a
    // fresh prefix on the server, nothing recorded.
    void FreshRun(const std::string& name)
    {
        ReceiveDir = Cat(root.Path(), name, "\\Receive\\");
        DownloadDir = Cat(root.Path(), name, "\\Download\\");
        ASSERT_TRUE(EnsureFolder(ReceiveDir));
        server = VendorServer();
        PointAtServer();
        TMainSetupFiles empty;
        view.Assign(empty);
        rotation.Clear();
        FileIndex = 0;
        trail.clear();
        deliveries = 0;
        updaterStarts = 0;
        AppClosing = false;
    }

    // The bar's creation handler: the catalog manager (unless the test made
    // one) and the worker, created suspended with the events bound.
    void Create(const std::string& firstArgument = "")
    {
        if (!manager) manager = std::make_unique<TDownLoadFiles>();
        worker = std::make_unique<TDownHttpThread>(*manager, CommandMs, CheckMs);
        worker->Events.OnSetupLoaded = [this] { Record("@SetupLoaded"); };
        worker->Events.OnParasChanged = [this] { Record("@ParasChanged"); };
        worker->Events.OnSubjectDownloaded = [this](char list, int id) {
            Record(Cat("@SubjectDownloaded:", std::string(1, list), ":", Dec(id)));
        };
        worker->Events.OnImageDownloaded = [this](char list, int id, int no) {
            Record(Cat("@ImageDownloaded:", std::string(1, list), ":", Dec(id), ".", Dec(no)));
        };
        worker->Events.OnCatalogChanged = [this] { Record("@CatalogChanged"); };
        worker->Events.OnRotationReady = [this] { Record("@RotationReady"); };
        worker->Events.OnDownloadsChanged = [this] { Record("@DownloadsChanged"); };
        worker->FirstArgument = firstArgument;
        worker->UpdaterStarter = [this](const std::string&, const std::string&) {
            ++updaterStarts;
            return true;
        };
        worker->NetworkCost = std::make_unique<TestCost>(metered);
    }
    // ... and then the worker let go.
    void Start(const std::string& firstArgument = "")
    {
        Create(firstArgument);
        worker->Resume();
    }

    // The bar's close handler, in its order: the closing flag, the shared
    // client cut, the worker told to end and waited for (this thread
    // serving its last delivery meanwhile), the shared client freed.
    void StopWorker()
    {
        AppClosing = true;
        DisconnectFetchClient();
        worker->Terminate();
        worker->WaitFor();
        worker.reset();
        ReleaseFetchClient();
    }

    // ---- What the windows' side saw ----------------------------------------

    // The worker's synchronised calls are the only messages another thread
    // sends to this one, and the worker waits inside them: its pending
    // notice can be read here, just before DeliverMessages takes it.
    static LRESULT CALLBACK DeliveryHook(int code, WPARAM wParam, LPARAM lParam)
    {
        Worker* self = current_;
        if (code == HC_ACTION && self && self->worker &&
            (::InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND) {
            ++self->deliveries;
            if (!self->worker->PendingNotice.empty()) self->Record(self->worker->PendingNotice);
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void Record(const std::string& entry)
    {
        trail.push_back(entry);
        if (probe) probe(entry);
    }
    int Count(const std::string& entry) const
    {
        int n = 0;
        for (const std::string& e : trail) n += e == entry;
        return n;
    }
    // Position of the first such entry; -1 when there is none.
    int Index(const std::string& entry) const
    {
        for (size_t i = 0; i < trail.size(); ++i)
            if (trail[i] == entry) return static_cast<int>(i);
        return -1;
    }

    // Bounded waits, pumping this thread's messages meanwhile.
    static bool Eventually(const std::function<bool()>& condition, int ms = 15000)
    {
        return WaitUntil(condition, std::chrono::milliseconds(ms));
    }
    bool Saw(const std::string& entry, int times = 1)
    {
        return Eventually([&] { return Count(entry) >= times; });
    }
    static void Pump(int ms)
    {
        WaitUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
    // Posts a command and waits for its delivery. Nothing is delivered
    // while the worker runs a refresh cycle or a command, so once this
    // returns, whatever the worker was doing when it was posted is over.
    bool Settle()
    {
        const int seen = Count("@ParasChanged");
        PostCommand("SetupToDownloadFiles");
        return Saw("@ParasChanged", seen + 1);
    }

    int Heads(const std::string& name) const { return static_cast<int>(server.Requests("HEAD", name).size()); }
    int Gets(const std::string& name) const { return static_cast<int>(server.Requests("GET", name).size()); }
    // Position in the server's log of the first request for a path under
    // the prefix; -1 when there is none.
    int FirstRequest(const std::vector<VendorRequest>& requests, const std::string& prefix) const
    {
        const std::string path = server.Path(prefix);
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].Path.compare(0, path.size(), path) == 0) return static_cast<int>(i);
        return -1;
    }

    // ---- The vendor's side ------------------------------------------------------

    std::string Md5(const std::string& bytes)
    {
        const std::string file = temp + "\\digest.bin";
        EXPECT_TRUE(WriteWholeFile(file, bytes));
        return DigestText(FileDigest(file));
    }

    // A subject element as the subject list and the guide files carry it;
    // every digest is that of the file the server holds.
    std::string SubjectElement(char kind, int id, int images)
    {
        const std::string n = Dec(id);
        const std::string prefix(1, kind);
        std::string xml = Cat("<S Id=\"", n, "\" Category=\"1\" Desc=\"专辑", n, "\" Counts=\"", Dec(images),
                              "\" SizeList=\"1024x768\" LocalPath=\"\\", prefix, n, "\\\" FileName=\"",
                              std::string(1, kind == 'w' ? 'T' : 'G'), n, ".jpg\" Total=\"",
                              Md5(FileBytes(kind, id, 0)), "\" WebPath=\"/", prefix, "/", n, "/\">");
        for (int no = 1; no <= images; ++no) {
            const std::string digest = Md5(FileBytes(kind, id, no));
            xml += Cat("<I No=\"", Dec(no), "\" Desc=\"图", Dec(no), "\" FileName=\"",
                       std::string(1, kind == 'w' ? 'p' : 'q'), Dec(no), ".jpg\"");
            for (int size = 0; size < SizeCount; ++size) xml += Cat(" Total", Dec(size), "=\"", digest, "\"");
            xml += "/>";
        }
        return xml + "</S>";
    }

    void PutSubjectFiles(char kind, int id, int images)
    {
        for (int no = 0; no <= images; ++no)
            ASSERT_TRUE(server.Put(ServerName(kind, id, no), FileBytes(kind, id, no))) << id << "." << no;
    }

    // The catalog documents and, with files, every preview, picture and
    // program container they name.
    void Publish(const Catalog& c, bool files = true)
    {
        Serve(FileTotalName, Cat("<Root><Total Category=\"", c.CategoryToken, "\" File=\"", c.FileToken,
                                 "\" LastVer=\"", c.LastVerToken,
                                 "\"/><Server><S IP=\"127.0.0.1\" Timeout=\"30\"/></Server></Root>"));
        Serve(CategoryName, "<Root><Category><C Id=\"1\" Desc=\"风景\"/></Category></Root>");
        std::string list = "<Root><Ad Interval=\"25\"/><Subject>";
        for (const Album& a : c.Albums) list += SubjectElement('w', a.Id, a.Images);
        Serve(FileListName, list + "</Subject></Root>");
        std::string programs = Cat("<Root><File LastVer=\"", c.Version, "\">");
        for (const auto& [name, bytes] : c.Programs) {
            const std::string digest = Md5(bytes);
            programs += Cat("<F Id=\"", EncodeName(name), "\" Total=\"", digest, "\" Totalxyz=\"", digest, "\"/>");
        }
        Serve(LastVerName, programs + "</File></Root>");
        if (!files) return;
        for (const Album& a : c.Albums) PutSubjectFiles('w', a.Id, a.Images);
        for (const auto& [name, bytes] : c.Programs) ASSERT_TRUE(server.Put(ContainerName(name), bytes)) << name;
    }

    // A download-guide file for one subject, its files on the server; its path.
    std::string WriteGuide(int id, int images)
    {
        const std::string path = Cat(root.Path(), "guide", Dec(id), ".tsl");
        EXPECT_TRUE(WriteContainer(path, Cat("<Root><Subject>", SubjectElement('g', id, images), "</Subject></Root>")));
        PutSubjectFiles('g', id, images);
        return path;
    }

    // What the last run left: a downloaded subject, and a folder of two
    // pictures on the wallpaper list.
    void SeedLocalState(const std::string& folder)
    {
        TDownLoadFiles seed;
        auto s = MakeSubject(77, 2);
        s->Marked = true;
        s->Size = Size1024;
        seed.DSubjects().Add(std::move(s));
        AddPaper(seed.Papers(), '0', folder, "mine");
        ASSERT_TRUE(seed.SaveDownloadList());
        ASSERT_TRUE(seed.SaveSetup());
        seed.ReleaseDocument();
    }

    // The same with two pictures in the folder and the stored position at
    // the second.
    void SeedTwoPictures()
    {
        const std::string folder = root.Path() + "mine";
        ASSERT_TRUE(EnsureFolder(folder));
        ASSERT_TRUE(WriteWholeFile(folder + "\\a.jpg", JpegBytes(1)));
        ASSERT_TRUE(WriteWholeFile(folder + "\\b.jpg", JpegBytes(2)));
        SeedLocalState(folder);
        WriteFileIndex(1);
    }

    std::string ReadFile(const std::string& path)
    {
        std::string bytes;
        return ReadWholeFile(path, bytes) ? bytes : std::string("<missing>");
    }

    TMessageList inbox;        // MainInbox
    TMainSetupFiles view;      // MainSetupFiles
    TWallFiles rotation;       // WallFiles
    std::unique_ptr<TDownLoadFiles> manager;   // outlives the worker, as the bar's does
    std::unique_ptr<TDownHttpThread> worker;

    // Main thread only: notices (as sent) and events ("@" and the event).
    std::vector<std::string> trail;
    std::function<void(const std::string& entry)> probe;   // called after each entry
    int deliveries = 0;                    // synchronised calls served
    std::atomic<int> updaterStarts{0};     // counted on the worker thread
    std::atomic<bool> metered{false};      // the connection's cost, as the worker is told

private:
    static inline Worker* current_ = nullptr;
    HHOOK hook_ = nullptr;
    std::string savedVersion_;
};

// ---- Message format ----------------------------------------------------------------

TEST(WorkerMessages, SplitMessageCutsAtTheFirstColon)
{
    struct Case {
        const char* message;
        const char* name;
        const char* argument;
    } const cases[] = {
        {"CheckNew", "CheckNew", ""},
        {"SubjectSetupSize:12", "SubjectSetupSize", "12"},
        {"WebDownload:C:\\a.tsl\r\nD:\\b.tsl\r\n", "WebDownload", "C:\\a.tsl\r\nD:\\b.tsl\r\n"},
        {"WebDownload:", "WebDownload", ""},
        {":5", "", "5"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string name = "stale", argument = "stale";
        SplitMessage(c.message, name, argument);
        EXPECT_EQ(name, c.name) << c.message;
        EXPECT_EQ(argument, c.argument) << c.message;
    }
}

TEST(WorkerMessages, SplitImageKeyNeedsTwoDecimalNumbers)
{
    struct Case {
        const char* key;
        bool ok;
        int id, no;
    } const cases[] = {
        {"12.3", true, 12, 3},
        {"51.10", true, 51, 10},
        {"0.0", true, 0, 0},
        {"12", false, 0, 0},
        {"12.", false, 0, 0},
        {".3", false, 0, 0},
        {"a.3", false, 0, 0},
        {"12.3.4", false, 0, 0},
        {"12.3 ", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        int id = -7, no = -7;
        const bool ok = SplitImageKey(c.key, id, no);
        EXPECT_EQ(ok, c.ok) << c.key;
        if (ok && c.ok) {
            EXPECT_EQ(id, c.id) << c.key;
            EXPECT_EQ(no, c.no) << c.key;
        }
    }
}

// ---- The windows' side of each message ----------------------------------------

TEST_F(Worker, DeliverMessagesActsOnEachNameAndForwardsOnlyTheWorkersCommands)
{
    // A worker that waits (never let go): DeliverMessages is called here
    // directly, as its synchronised call would.
    manager = std::make_unique<TDownLoadFiles>();
    manager->Subjects().Add(MakeSubject(10, 2));
    manager->DSubjects().Add(MakeSubject(20, 1));
    view.Assign(manager->Model);
    Create();
    struct Case {
        const char* message;
        bool notice;          // from the worker (PendingNotice) or the windows (MainInbox)
        const char* events;
        const char* forwarded;
        bool checkSoon;       // the next loop runs the refresh cycle
    } const cases[] = {
        // These two copy the worker's lists over the windows' ones: first.
        {"NewToMainSetupFiles", true, "@CatalogChanged", "NewToMainSetupFiles", false},
        {"DSubjectRefresh", true, "@DownloadsChanged", "", false},
        {"SubjectDownloaded:10", true, "@SubjectDownloaded:1:10", "", false},
        {"SubjectDownloaded:11", true, "", "", false},       // not in the windows' model
        {"DSubjectDownloaded:10", true, "", "", false},      // 10 is a latest subject
        {"ImageDownloaded:10.2", true, "@ImageDownloaded:1:10.2", "", false},
        {"ImageDownloaded:10.3", true, "", "", false},
        {"ImageDownloaded:10", true, "", "", false},
        {"DImageDownloaded:20.1", true, "@ImageDownloaded:2:20.1", "", false},
        {"DownloadEnd", true, "", "", false},
        {"SetupToDownloadFiles", false, "@ParasChanged", "SetupToDownloadFiles", false},
        {"DSubjectDelete:20", false, "", "DSubjectDelete:20", false},
        {"SubjectSetupSize:10", false, "", "SubjectSetupSize:10", false},
        {"WebDownload:", false, "", "", false},
        {"WebDownload:C:\\a.tsl\r\n", false, "", "WebDownload:C:\\a.tsl\r\n", false},
        {"checknew", false, "", "", false},
        {"CheckNew", false, "", "", true},
        {"Unknown:5", false, "", "", false},
    };
    for (const Case& c : cases) {
        trail.clear();
        worker->WorkerCommands.clear();
        worker->CheckCountdown = CheckMs;
        if (c.notice) worker->PendingNotice = c.message;
        else PostCommand(c.message);
        worker->DeliverMessages();
        EXPECT_EQ(Joined(trail), c.events) << c.message;
        EXPECT_EQ(Joined({worker->WorkerCommands.begin(), worker->WorkerCommands.end()}), c.forwarded) << c.message;
        EXPECT_EQ(worker->CheckCountdown == 0, c.checkSoon) << c.message;
        EXPECT_TRUE(inbox.empty()) << c.message;
        EXPECT_EQ(worker->PendingNotice, "") << c.message;
    }
    EXPECT_TRUE(view.Subjects.FindById(10)->Downloaded);
    EXPECT_FALSE(view.Subjects.FindImage(10, 1)->Downloaded);
    EXPECT_TRUE(view.Subjects.FindImage(10, 2)->Downloaded);
    EXPECT_TRUE(view.DSubjects.FindImage(20, 1)->Downloaded);
    EXPECT_FALSE(view.DSubjects.FindById(20)->Downloaded);
}

// The windows may leave commands before the settings are first loaded, made
// on their still empty model: the loaded model reaches them first, so such a
// command never copies emptiness over the stored wallpaper list and settings.
TEST_F(Worker, TheFirstHandOverComesBeforeTheCommandsLeftOnTheEmptyModel)
{
    manager = std::make_unique<TDownLoadFiles>();
    manager->Subjects().Add(MakeSubject(10, 1));
    auto stored = std::make_unique<TWallPaper>();
    stored->Type = '1';
    stored->Id = "10";
    manager->Papers().Add(std::move(stored));
    manager->Paras().Interval = 7;
    Create();
    PostCommand("WallPaperSetup");
    PostCommand("SetupToDownloadFiles");
    worker->PendingNotice = "InitMainSetupFiles";
    worker->DeliverMessages();
    ASSERT_EQ(manager->Papers().Count(), 1);
    EXPECT_EQ(manager->Papers().Get(0)->Id, "10");
    EXPECT_EQ(manager->Paras().Interval, 7);
    ASSERT_EQ(view.Papers.Count(), 1);
    EXPECT_EQ(view.Paras.Interval, 7);
}

// ---- Start-up --------------------------------------------------------------------

TEST_F(Worker, StartUpDeliversTheLocalStateFirstAndTheRotationBeforeAnyOtherEvent)
{
    SeedTwoPictures();
    Catalog c;
    c.Albums = {{10, 1}};
    Publish(c);
    ASSERT_FALSE(HasFatalFailure());

    // What the windows' model, the rotation list and its position hold when
    // each of the two start-up events is raised.
    struct Seen {
        int downloaded = -1, rotation = -1, index = -2;
    } atLoaded, atReady;
    probe = [&](const std::string& entry) {
        Seen* seen = entry == "@SetupLoaded" ? &atLoaded : entry == "@RotationReady" ? &atReady : nullptr;
        if (!seen) return;
        seen->downloaded = view.DSubjects.Count();
        seen->rotation = rotation.Count();
        seen->index = FileIndex;
    };
    Start();
    // The system goes on: the first refresh and a download.
    ASSERT_TRUE(Saw("@SubjectDownloaded:1:10")) << Joined(trail);

    ASSERT_GE(trail.size(), 3u);
    EXPECT_EQ(Joined({trail.begin(), trail.begin() + 3}), "InitMainSetupFiles @SetupLoaded @RotationReady");
    EXPECT_EQ(Count("InitMainSetupFiles"), 1);
    EXPECT_EQ(Count("@SetupLoaded"), 1);
    EXPECT_EQ(Count("@RotationReady"), 1);
    EXPECT_GT(Index("NewToMainSetupFiles"), 2);
    // The copy and the stored position come before the first event, the
    // rotation list before the second.
    EXPECT_EQ(atLoaded.downloaded, 1);
    EXPECT_EQ(atLoaded.index, 1);
    EXPECT_EQ(atLoaded.rotation, 0);
    EXPECT_EQ(atReady.rotation, 2);
    EXPECT_EQ(atReady.index, 1);
}

// On Windows 8 and later each monitor's picture goes to the desktop's
// per-monitor wallpaper object, a call into the desktop's process, which
// Windows refuses while a message another thread sent is being handled.
// The start-up's picture comes right after the hand-over, not inside it,
// so the desktop takes it (the bar's handler shows the current picture).
TEST_F(Worker, TheStartUpPictureIsShownAfterTheHandOverSoTheDesktopTakesIt)
{
    SeedTwoPictures();
    Publish(Catalog{});
    ASSERT_FALSE(HasFatalFailure());
    TMonitor primary, second;
    primary.Rect = {0, 0, 1024, 768};
    primary.Primary = true;
    second.Rect = {1024, 0, 2304, 1024};
    struct Restore {
        TMonitorLister Lister;
        ~Restore() { SetMonitorLister(std::move(Lister)); }
    } restore{SetMonitorLister([&] { return TMonitorList{primary, second}; })};
    FakeDesktopWallpaper desktop({second.Rect, primary.Rect});
    ASSERT_TRUE(desktop.Registered());

    Create();
    worker->Events.OnRotationReady = [this] {
        Record("@RotationReady");
        ShowCurrentWallpaper(rotation, FileIndex);
    };
    worker->Resume();
    ASSERT_TRUE(Saw("@RotationReady")) << Joined(trail);
    ASSERT_EQ(rotation.Count(), 2);
    EXPECT_EQ(desktop.Refused(), 0);
    EXPECT_EQ(desktop.Pictures(),
              (std::vector<FakeDesktopWallpaper::Picture>{
                  {FakeDesktopWallpaper::MonitorId(1), GbkToWide(rotation.Get(1)->FileName)},
                  {FakeDesktopWallpaper::MonitorId(0), GbkToWide(rotation.Get(0)->FileName)}}));
    EXPECT_EQ(FileIndex, 1);
}

TEST_F(Worker, TheFirstArgumentsGuideFileIsProcessedAtTheFirstPassThenTheDownloadsRefresh)
{
    Catalog c;
    c.Albums = {{10, 1}};
    Publish(c);
    const std::string guide = WriteGuide(500, 2);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> shown;   // the windows' downloaded subjects at OnDownloadsChanged
    probe = [&](const std::string& entry) {
        if (entry != "@DownloadsChanged") return;
        for (const auto& s : view.DSubjects) shown.push_back(Cat(Dec(s->Id), s->Marked ? ":marked" : ":unmarked"));
    };
    Start(guide);
    for (const char* notice : {"DSubjectDownloaded:500", "DImageDownloaded:500.1", "DImageDownloaded:500.2"})
        ASSERT_TRUE(Saw(notice)) << notice << ": " << Joined(trail);

    // The guide's notice comes right after the start-up hand-over (the
    // start's picture, from the message loop, may come before or after it).
    std::vector<std::string> handed;
    for (const std::string& entry : trail)
        if (entry != "@RotationReady") handed.push_back(entry);
    ASSERT_GE(handed.size(), 3u);
    EXPECT_EQ(handed[2], Cat("WebDownload:", guide));
    const int refresh = Index("DSubjectRefresh");
    ASSERT_GT(refresh, 3);
    EXPECT_EQ(Count("DSubjectRefresh"), 1);
    ASSERT_LT(static_cast<size_t>(refresh + 1), trail.size());
    EXPECT_EQ(trail[static_cast<size_t>(refresh + 1)], "@DownloadsChanged");
    EXPECT_EQ(shown, std::vector<std::string>{"500:marked"});
    EXPECT_LT(refresh, Index("DSubjectDownloaded:500"));
    EXPECT_LT(refresh, Index("DImageDownloaded:500.1"));
    for (const char* event : {"@SubjectDownloaded:2:500", "@ImageDownloaded:2:500.1", "@ImageDownloaded:2:500.2"})
        EXPECT_EQ(Count(event), 1) << event;

    // Processed at the first task pass: its files are the first the pool
    // asked for, ahead of the preview the first refresh queued.
    const std::vector<VendorRequest> requests = server.Log();
    const int guideFiles = FirstRequest(requests, "g/");
    ASSERT_GE(guideFiles, 0);
    const int catalogFiles = FirstRequest(requests, "w/");
    EXPECT_TRUE(catalogFiles < 0 || guideFiles < catalogFiles) << guideFiles << " " << catalogFiles;

    const TWallSubject* s = view.DSubjects.FindById(500);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Downloaded);
    EXPECT_EQ(DownloadedImageCount(*s), 2);
    EXPECT_EQ(ReadFile(SubjectFileDownload(*s)), FileBytes('g', 500, 0));
    for (const auto& image : s->Images) {
        EXPECT_EQ(ReadFile(ImageFileDownload(*image)), FileBytes('g', 500, image->No)) << image->No;
    }
}

// ---- Commands --------------------------------------------------------------------

TEST_F(Worker, CommandsPostedDuringARefreshWaitForItsEndAndRunInPostingOrder)
{
    Catalog c;
    c.Albums = {{10, 1}};
    Publish(c);
    const std::string guideA = WriteGuide(500, 1);
    const std::string guideB = WriteGuide(600, 1);
    // The summary trickles in: the first cycle lasts a couple of seconds.
    ASSERT_TRUE(server.Fault(Summary, "slow=150&chunk=16"));
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::vector<int>> shown;   // the windows' downloaded subjects at each OnDownloadsChanged
    std::vector<std::string> applied;      // the worker's applied program-list token at each DSubjectRefresh
    int deliveriesAtParas = -1;
    probe = [&](const std::string& entry) {
        if (entry == "@DownloadsChanged") shown.push_back(Ids(view.DSubjects));
        if (entry == "@ParasChanged") deliveriesAtParas = deliveries;
        // The worker waits while its notice is delivered: its state may be read.
        if (entry == "DSubjectRefresh") applied.push_back(manager->OldLastVerTotal);
    };
    Start();
    ASSERT_TRUE(Eventually([&] { return Gets(Summary) == 1; }));
    const int deliveriesAtPost = deliveries;
    PostCommand(Cat("WebDownload:", guideA, "\r\n"));
    PostCommand("SetupToDownloadFiles");
    PostCommand(Cat("WebDownload:", guideB, "\r\n"));
    PostCommand("DSubjectDelete:500");
    ASSERT_TRUE(Saw("DImageDownloaded:600.1")) << Joined(trail);
    ASSERT_TRUE(Saw("DSubjectDownloaded:600")) << Joined(trail);

    // Nothing was delivered while the cycle ran: the commands went with the
    // cycle's own notice, the first delivery after they were posted.
    EXPECT_EQ(deliveriesAtParas - deliveriesAtPost, 1);
    // The worker ran them once the cycle was over: its last step, taking
    // the program list's token as applied, had been done.
    EXPECT_LT(Index("NewToMainSetupFiles"), Index("DSubjectRefresh"));
    EXPECT_EQ(applied, (std::vector<std::string>{"l1", "l1"}));
    const std::vector<VendorRequest> requests = server.Log();
    // In posting order: A, then B, then A deleted before the pool could
    // fetch anything of it.
    EXPECT_EQ(shown, (std::vector<std::vector<int>>{{500}, {500, 600}}));
    EXPECT_EQ(FirstRequest(requests, "g/500/"), -1);

    StopWorker();
    EXPECT_EQ(Ids(manager->DSubjects()), std::vector<int>{600});
    TDownLoadFiles reader;
    ASSERT_TRUE(reader.ReadDownloadList(Data(DownloadFileName)));
    EXPECT_EQ(Ids(reader.DSubjects()), std::vector<int>{600});
}

// The wallpaper-list dialog's OK during the first refresh: its command is
// delivered with the cycle's notice, before the merge. It brings the
// windows' ticks, never their older subject list over the one just fetched.
TEST_F(Worker, AWallpaperListChangeDuringARefreshKeepsTheNewlyFetchedAlbums)
{
    const std::string folder = root.Path() + "mine";
    ASSERT_TRUE(EnsureFolder(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "\\a.jpg", JpegBytes(1)));
    Catalog c;
    c.Albums = {{10, 1}, {20, 1}};
    Publish(c);
    // The subject list trickles in: the cycle is still running when the
    // dialog's command comes.
    ASSERT_TRUE(server.Fault("wallfiles/file.xmz", "slow=200&chunk=128"));
    ASSERT_FALSE(HasFatalFailure());
    Start();
    ASSERT_TRUE(Eventually([&] { return Gets("wallfiles/file.xmz") == 1; }));
    ASSERT_EQ(Count("NewToMainSetupFiles"), 0);
    AddPaper(view.Papers, '0', folder, "mine");
    PostCommand("WallPaperSetup");
    ASSERT_TRUE(Saw("@CatalogChanged")) << Joined(trail);
    ASSERT_TRUE(Settle());

    EXPECT_EQ(Ids(view.Subjects), (std::vector<int>{10, 20}));
    EXPECT_EQ(Ids(manager->Subjects()), (std::vector<int>{10, 20}));
    EXPECT_EQ(PapersText(view.Papers), "0:" + folder);
    EXPECT_EQ(rotation.Count(), 1);
    // The new albums' previews are fetched in the same cycle.
    EXPECT_TRUE(Saw("SubjectDownloaded:20")) << Joined(trail);
    EXPECT_TRUE(Saw("SubjectDownloaded:10")) << Joined(trail);

    StopWorker();
    EXPECT_EQ(PapersText(manager->Papers()), "0:" + folder);
}

TEST_F(Worker, CheckNewTwiceBeforeADeliveryRunsOneCycle)
{
    Publish(Catalog{});
    ASSERT_FALSE(HasFatalFailure());
    Start();
    // The first cycle, right after start-up, and its end.
    ASSERT_TRUE(Eventually([&] { return Gets(ProgramList) == 1; }));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Gets(Summary), 1);

    PostCommand("CheckNew");
    PostCommand("CheckNew");
    ASSERT_TRUE(Eventually([&] { return Gets(Summary) >= 2; }));
    ASSERT_TRUE(Settle());
    Pump(300);
    EXPECT_EQ(Gets(Summary), 2);

    PostCommand("CheckNew");
    EXPECT_TRUE(Eventually([&] { return Gets(Summary) == 3; }));
}

// The first check comes right after start-up; each later one at the
// interval plus or minus a random tenth of it, never beyond.
TEST(WorkerTiming, SpreadIntervalStaysWithinATenthOfTheInterval)
{
    struct Case {
        double random;
        int wait;
    } const cases[] = {
        {0.0, 5400000}, {0.25, 5700000}, {0.5, 6000000}, {0.75, 6300000}, {0.9999999, 6600000},
        {-1.0, 5400000}, {7.0, 6600000},   // a source out of its range is held to it
    };
    for (const Case& c : cases) EXPECT_EQ(SpreadInterval(6000000, c.random), c.wait) << c.random;
    EXPECT_EQ(SpreadInterval(0, 0.7), 0);
}

TEST_F(Worker, EachLaterRefreshComesAtItsIntervalSpreadByTheRandomSourceAndTheFirstAtOnce)
{
    Publish(Catalog{});
    ASSERT_FALSE(HasFatalFailure());
    Create();
    std::vector<double> draws = {0.0, 0.9999999};
    std::atomic<int> drawn{0};
    worker->CheckRandom = [&] { return draws[static_cast<size_t>(std::min(drawn++, 1))]; };
    int countdown = -1;
    probe = [&](const std::string& entry) {
        if (entry == "@ParasChanged") countdown = worker->CheckCountdown;
    };
    const auto started = std::chrono::steady_clock::now();
    worker->Resume();
    ASSERT_TRUE(Eventually([&] { return Gets(Summary) == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the first check waits for nothing";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(drawn, 1);
    EXPECT_LE(countdown, SpreadInterval(CheckMs, 0.0));
    EXPECT_GT(countdown, SpreadInterval(CheckMs, 0.0) - 30000);

    PostCommand("CheckNew");
    ASSERT_TRUE(Eventually([&] { return Gets(Summary) == 2; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(drawn, 2);
    EXPECT_LE(countdown, SpreadInterval(CheckMs, 0.9999999));
    EXPECT_GT(countdown, CheckMs + CheckMs / 20);
}

// ---- Metered connections ---------------------------------------------------------------

// On a metered connection previews and pictures wait, the summary, the
// lists and program files go on; they come within moments of the
// connection being unmetered (the system's notice), and at once when the
// user turns the setting off.
TEST_F(Worker, OnAMeteredConnectionPicturesWaitTheSummaryAndProgramFilesGoOn)
{
    Catalog c;
    c.Albums = {{10, 1}, {11, 1}};
    c.Programs = {{"tessaly.exe", "program"}};
    Publish(c);
    ASSERT_FALSE(HasFatalFailure());
    metered = true;
    Start();
    ASSERT_TRUE(Eventually([&] { return Gets(ContainerName("tessaly.exe")) == 1; }));
    ASSERT_TRUE(Settle());
    Pump(1000);
    EXPECT_EQ(Gets(Summary), 1);
    EXPECT_EQ(Gets(ServerName('w', 10, 0)), 0);
    EXPECT_EQ(Gets(ServerName('w', 11, 0)), 0);
    EXPECT_EQ(Count("DownloadEnd"), 0) << "the previews still wait";
    PostCommand("CheckNew");
    EXPECT_TRUE(Eventually([&] { return Gets(Summary) == 2; })) << "the summary check goes on";

    metered = false;
    ::SetEvent(worker->CostChangedEvent());
    EXPECT_TRUE(Eventually([&] { return Count("SubjectDownloaded:10") == 1 && Count("SubjectDownloaded:11") == 1; },
                           5000))
        << Joined(trail);

    // Metered again, a picture selected: it waits, until the user says
    // downloads may go on over a metered connection.
    metered = true;
    ::SetEvent(worker->CostChangedEvent());
    TWallSubject* chosen = view.Subjects.FindById(10);
    ASSERT_NE(chosen, nullptr);
    chosen->Marked = true;
    chosen->Size = Size1024;
    PostCommand("SubjectSetupSize:10");
    ASSERT_TRUE(Settle());
    Pump(1000);
    EXPECT_EQ(Gets(ServerName('w', 10, 1)), 0);
    view.Paras.PauseOnMetered = false;
    PostCommand("SetupToDownloadFiles");
    EXPECT_TRUE(Eventually([&] { return Count("ImageDownloaded:10.1") == 1; }, 5000)) << Joined(trail);
    StopWorker();
    EXPECT_FALSE(manager->Model.Paras.PauseOnMetered);
}

// ---- The task result pass ------------------------------------------------------------

// A failing program file leaves the task list to wait for its retry: the
// downloads end without it, no updater starts for an incomplete version,
// and the server is asked again only after the wait.
TEST_F(Worker, APictureFailingSixTimesIsDroppedAndAFailingProgramFileWaitsOutsideTheList)
{
    Catalog c;
    c.Albums = {{10, 1}};
    c.Programs = {{"tessaly.exe", "program"}};
    Publish(c, false);   // neither the preview nor the container is there
    ASSERT_FALSE(HasFatalFailure());
    const std::string preview = ServerName('w', 10, 0);
    const std::string container = ContainerName("tessaly.exe");
    Start();
    ASSERT_TRUE(Eventually([&] { return Gets(preview) >= 6; }));
    ASSERT_TRUE(Saw("DownloadEnd")) << Joined(trail);
    const auto ended = std::chrono::steady_clock::now();
    // Each attempt is one GET answered 404.
    EXPECT_EQ(Gets(preview), 6);
    EXPECT_EQ(Heads(preview), 0);
    EXPECT_EQ(Gets(container), 1);

    // The retry comes after its wait (five seconds after the failure), and
    // its failure ends the downloads once more.
    ASSERT_TRUE(Eventually([&] { return Count("DownloadEnd") >= 2; })) << Joined(trail);
    EXPECT_GE(std::chrono::steady_clock::now() - ended, std::chrono::seconds(4));
    EXPECT_EQ(Gets(container), 2);
    EXPECT_EQ(updaterStarts, 0);

    StopWorker();
    EXPECT_EQ(QueueText(manager->Tasks()), "");
    EXPECT_TRUE(manager->ProgramRetry.Any());
    EXPECT_FALSE(manager->Subjects().FindById(10)->Downloaded);
    EXPECT_EQ(Count("SubjectDownloaded:10"), 0);
}

TEST_F(Worker, ASelectedSubjectDownloadsAndANonJpegPictureBecomesThePlaceholder)
{
    Catalog c;
    c.Albums = {{10, 2}};
    Publish(c);
    ASSERT_TRUE(server.Put(ServerName('w', 10, 1), "<html>no picture here</html>"));
    ASSERT_FALSE(HasFatalFailure());
    Start();
    ASSERT_TRUE(Saw("@CatalogChanged"));

    // The main window's download switch: the windows' model first, then
    // the command.
    TWallSubject* chosen = view.Subjects.FindById(10);
    ASSERT_NE(chosen, nullptr);
    chosen->Marked = true;
    chosen->InWallList = true;
    chosen->Size = Size1024;
    AddPaper(view.Papers, '1', "10", chosen->Desc);
    PostCommand("SubjectSetupSize:10");
    ASSERT_TRUE(Saw("@ImageDownloaded:1:10.1")) << Joined(trail);
    ASSERT_TRUE(Saw("@ImageDownloaded:1:10.2")) << Joined(trail);
    ASSERT_TRUE(Saw("DownloadEnd")) << Joined(trail);

    EXPECT_EQ(rotation.Count(), 2);   // refreshed when the command was delivered
    const TWallSubject& s = *view.Subjects.FindById(10);
    EXPECT_EQ(DownloadedImageCount(s), 2);
    const std::string placeholder = temp + "\\placeholder.jpg";
    ASSERT_TRUE(WriteBadPicture(placeholder));
    // Compared as flags: a picture's bytes make a long message.
    const std::string first = ReadFile(ImageFileNew(*s.Images.Get(0)));
    EXPECT_TRUE(first == ReadFile(placeholder)) << first.size() << " bytes: " << first.substr(0, 40);
    EXPECT_TRUE(ReadFile(ImageFileNew(*s.Images.Get(1))) == FileBytes('w', 10, 2));

    StopWorker();
    EXPECT_EQ(DownloadedImageCount(*manager->Subjects().FindById(10)), 2);
}

// ---- DownloadEnd ---------------------------------------------------------------------

TEST_F(Worker, DownloadEndFollowsOnlyAPassThatBeganWithTasksAndEndedWithNone)
{
    struct Case {
        const char* name;
        std::vector<Album> albums;
        int ends;
    } const cases[] = {
        {"never a task", {}, 0},
        {"one preview", {{10, 1}}, 1},
    };
    for (const Case& c : cases) {
        FreshRun(c.name);
        Catalog catalog;
        catalog.Albums = c.albums;
        Publish(catalog);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        Start();
        ASSERT_TRUE(Eventually([&] { return Gets(ProgramList) == 1; })) << c.name;
        ASSERT_TRUE(Settle()) << c.name;
        if (c.ends > 0) {
            ASSERT_TRUE(Saw("DownloadEnd")) << c.name;
        }
        // More cycles and passes, none of them with a task.
        PostCommand("CheckNew");
        ASSERT_TRUE(Eventually([&] { return Gets(Summary) == 2; })) << c.name;
        ASSERT_TRUE(Settle()) << c.name;
        Pump(100);

        EXPECT_EQ(Count("DownloadEnd"), c.ends) << c.name << ": " << Joined(trail);
        if (c.ends > 0) {
            EXPECT_LT(Index("SubjectDownloaded:10"), Index("DownloadEnd")) << c.name;
            EXPECT_TRUE(PathIsFile(Data(FileTotalOldName))) << c.name;   // the summary kept as applied
        }
        StopWorker();
        manager.reset();
    }
}

// ---- Self-update -----------------------------------------------------------------------

TEST_F(Worker, TheUpdaterStartsOnceWhenProgramFilesArriveAndNotAgainInTheSameRun)
{
    Catalog v1;
    v1.Programs = {{"tessaly.exe", "program one"}};
    Publish(v1);
    ASSERT_FALSE(HasFatalFailure());
    Start();
    ASSERT_TRUE(Saw("DownloadEnd")) << Joined(trail);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(updaterStarts, 1);

    // A newer version: its program file arrives too, the run's one start is spent.
    Catalog v2 = v1;
    v2.LastVerToken = "l2";
    v2.Version = "9.10";
    v2.Programs = {{"tessaly.exe", "program two"}};
    Publish(v2);
    PostCommand("CheckNew");
    ASSERT_TRUE(Saw("DownloadEnd", 2)) << Joined(trail);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Gets(ContainerName("tessaly.exe")), 2);
    EXPECT_EQ(updaterStarts, 1);
}

TEST_F(Worker, TheUpdaterStartsOnceAtTheFirstIdleMomentAndNotWhenProgramFilesArriveLater)
{
    Publish(Catalog{});
    ASSERT_FALSE(HasFatalFailure());
    Start();
    // No program file named and no task: the first idle pass starts it.
    ASSERT_TRUE(Eventually([&] { return updaterStarts >= 1; }));

    Catalog v2;
    v2.LastVerToken = "l2";
    v2.Programs = {{"tessaly.exe", "program two"}};
    Publish(v2);
    PostCommand("CheckNew");
    ASSERT_TRUE(Saw("DownloadEnd")) << Joined(trail);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Gets(ContainerName("tessaly.exe")), 1);
    EXPECT_EQ(updaterStarts, 1);
}

// ---- Shutdown --------------------------------------------------------------------------

TEST_F(Worker, ShutdownDuringARefreshOrATransferEndsPromptlyAndLeavesEveryDocumentLoadable)
{
    struct Case {
        const char* name;
        std::string stalled;   // the file whose transfer hangs when shutdown comes
    } const cases[] = {
        {"summary", Summary},
        {"subject list", "wallfiles/file.xmz"},
        {"preview", ServerName('w', 10, 0)},
    };
    for (const Case& c : cases) {
        FreshRun(c.name);
        ProgramTimeouts();
        const std::string folder = Cat(root.Path(), c.name, "\\mine");
        ASSERT_TRUE(EnsureFolder(folder));
        SeedLocalState(folder);
        Catalog catalog;
        catalog.Albums = {{10, 1}};
        Publish(catalog);
        ASSERT_TRUE(server.Fault(c.stalled, "stall=8"));
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        Start();
        ASSERT_TRUE(Eventually([&] { return Gets(c.stalled) == 1; })) << c.name;
        Pump(50);

        const ULONGLONG from = ::GetTickCount64();
        StopWorker();
        manager.reset();   // the task pool and its download threads
        const ULONGLONG took = ::GetTickCount64() - from;
        EXPECT_LT(took, 5000u) << c.name;

        // The next start finds every document whole, and nothing half-fetched.
        AppClosing = false;
        EXPECT_TRUE(PathIsFile(Data(SetupFileName))) << c.name;
        EXPECT_TRUE(PathIsFile(Data(DownloadFileName))) << c.name;
        TDownLoadFiles reader;
        for (const char* name : {SetupFileName, DownloadFileName, FileTotalOldName, FileTotalName, CategoryName,
                                 FileListName, LastVerName}) {
            if (PathIsFile(Data(name))) {
                EXPECT_TRUE(reader.LoadDocument(Data(name))) << c.name << ": " << name;
            }
        }
        EXPECT_TRUE(reader.ReadDownloadList(Data(DownloadFileName))) << c.name;
        EXPECT_EQ(Ids(reader.DSubjects()), std::vector<int>{77}) << c.name;
        EXPECT_FALSE(FileExists(Cat(DownloadDir, "new\\subject\\w10\\T10.jpg"))) << c.name;
        reader.ReleaseDocument();
    }
}

} // namespace
