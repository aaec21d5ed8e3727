#include "download/DownloadThread.h"

#include "catalog/CatalogPaths.h"
#include "catalog/FileIndex.h"
#include "catalog/GuideFiles.h"
#include "catalog/LocalPictures.h"
#include "catalog/Planning.h"
#include "catalog/Refresh.h"
#include "catalog/Rotation.h"
#include "core/MyFunc.h"
#include "core/Protocol.h"
#include "core/comm.h"
#include "download/ProxyResolver.h"
#include "download/WallHttpThread.h"

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <unordered_map>

TMessageList* MainInbox = nullptr;
TMainSetupFiles* MainSetupFiles = nullptr;

namespace {

// Sent by the worker to its message-only window on the main thread; lParam
// is the thread object. The send blocks the worker until DeliverMessages
// has run.
constexpr UINT WM_SYNCHRONIZE = WM_APP + 1;
// Posted by the start-up hand-over to the same window, so OnRotationReady
// runs from the main thread's message loop and not inside the worker's
// send; lParam is the thread object.
constexpr UINT WM_ROTATIONREADY = WM_APP + 2;
constexpr const wchar_t* SyncWindowClass = L"TessalyWorkerSync";

// The loop's tick while there is work about, in milliseconds: messages are
// delivered every tick and the task pass runs every CommandInterval.
constexpr int Tick = 10;

// The running worker's wake-up event, for PostCommand (main thread).
std::atomic<HANDLE> WorkerWake{nullptr};

// The program's periods: the task pass every 20 ms, the catalog check every
// 100 minutes.
constexpr int CommandInterval = 20;
constexpr int CheckInterval = 6000000;

// Least time between two saves of the setup for arrived pictures while
// downloads go on, in milliseconds; also at least ten times what the last
// such save took, so a large catalog is not saved after every picture.
constexpr ULONGLONG ArrivalSaveGap = 1000;

bool IsPictureKind(const std::string& kind)
{
    return kind == "T" || kind == "I" || kind == "DS" || kind == "DI";
}

// The windows' wallpaper-list ticks onto the worker's subjects of the same
// Id; subjects only one side holds keep theirs.
void CopyWallListTicks(TWallSubjects& mine, const TWallSubjects& theirs)
{
    std::unordered_map<int, const TWallSubject*> byId;
    byId.reserve(static_cast<size_t>(theirs.Count()));
    for (const auto& subject : theirs) byId[subject->Id] = subject.get();
    for (const auto& subject : mine) {
        const auto found = byId.find(subject->Id);
        if (found != byId.end()) subject->InWallList = found->second->InWallList;
    }
}

// A downloaded picture that is not a JPEG file is replaced by the
// placeholder and still counts.
void EnsureJpeg(const std::string& file)
{
    if (!IsJpegFile(file)) WriteBadPicture(file);
}

} // namespace

const std::string& ViewDownloadDir()
{
    static const std::string none;
    return MainSetupFiles ? MainSetupFiles->DownloadDir : none;
}

void PostCommand(const std::string& message)
{
    if (!MainInbox) return;
    Trace("MainInbox <- " + message);
    MainInbox->push_back(message);
    if (const HANDLE wake = WorkerWake.load()) ::SetEvent(wake);
}

void SplitMessage(const std::string& message, std::string& name, std::string& argument)
{
    const size_t colon = message.find(':');
    if (colon == std::string::npos) {
        name = message;
        argument.clear();
    } else {
        name = message.substr(0, colon);
        argument = message.substr(colon + 1);
    }
}

int SpreadInterval(int interval, double random)
{
    const double spread = interval / 10.0 * (std::clamp(random, 0.0, 1.0) * 2.0 - 1.0);
    return std::max(0, static_cast<int>(std::lround(interval + spread)));
}

bool SplitImageKey(const std::string& key, int& subjectId, int& no)
{
    const size_t dot = key.find('.');
    if (dot == std::string::npos) return false;
    return ParseDecimal(key.substr(0, dot), subjectId) && ParseDecimal(key.substr(dot + 1), no);
}

// ---- The worker as the bar holds it -------------------------------------------

namespace {

class TRunningWorker final : public TWorker {
public:
    TRunningWorker(const std::string& firstArgument, TWorkerEvents events)
        : files_(std::make_unique<TDownLoadFiles>()), inbox_(std::make_unique<TMessageList>())
    {
        MainInbox = inbox_.get();
        thread_ = std::make_unique<TDownHttpThread>(*files_, CommandInterval, CheckInterval);
        thread_->FirstArgument = firstArgument;
        thread_->Events = std::move(events);
        thread_->Resume();
    }
    ~TRunningWorker() override { Stop(); }

    void Stop() override
    {
        if (!thread_) return;
        // A fetch in progress fails at once; then the worker is stopped
        // before anything it uses goes.
        DisconnectFetchClient();
        thread_->Terminate();
        thread_->WaitFor();
        thread_.reset();
        ReleaseFetchClient();
        files_.reset();
        if (MainInbox == inbox_.get()) MainInbox = nullptr;
        inbox_.reset();
    }

private:
    std::unique_ptr<TDownLoadFiles> files_;   // used by the worker thread only
    std::unique_ptr<TMessageList> inbox_;
    std::unique_ptr<TDownHttpThread> thread_;
};

} // namespace

std::unique_ptr<TWorker> StartWorker(const std::string& firstArgument, TWorkerEvents events)
{
    return std::make_unique<TRunningWorker>(firstArgument, std::move(events));
}

// ---- Life -----------------------------------------------------------------

TDownHttpThread::TDownHttpThread(TDownLoadFiles& files, int commandInterval, int checkInterval)
    : CommandInterval(commandInterval),
      CheckInterval(checkInterval),
      CommandCountdown(commandInterval),
      CheckCountdown(checkInterval),
      files_(files),
      selfUpdate_(files, [this](const std::string& program, const std::string& commandLine) {
          return UpdaterStarter && UpdaterStarter(program, commandLine);
      }),
      wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    // Seeded apart for each start, so that programs started together draw
    // different waits.
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    auto engine = std::make_shared<std::mt19937>(static_cast<unsigned>(counter.QuadPart) ^
                                                 (::GetCurrentProcessId() << 16));
    CheckRandom = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    // A failing program file is tried at least once per refresh cycle.
    files_.ProgramRetry.SetLongestWait(static_cast<unsigned long long>(std::max(checkInterval, 0)));
    const HINSTANCE inst = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    if (!::GetClassInfoExW(inst, SyncWindowClass, &wc)) {
        wc.lpfnWndProc = SyncWindowProc;
        wc.hInstance = inst;
        wc.lpszClassName = SyncWindowClass;
        ::RegisterClassExW(&wc);
    }
    syncWindow_ = ::CreateWindowExW(0, SyncWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
    ::SetWindowLongPtrW(syncWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    WorkerWake = wake_.Get();
    DWORD id = 0;
    thread_.Reset(::CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &id));
}

TDownHttpThread::~TDownHttpThread()
{
    if (thread_) {
        Terminate();
        WaitFor();
    }
    if (syncWindow_) ::DestroyWindow(syncWindow_);
    HANDLE mine = wake_.Get();
    WorkerWake.compare_exchange_strong(mine, nullptr);
}

void TDownHttpThread::Terminate()
{
    terminated_ = true;
    ::SetEvent(wake_.Get());
}

void TDownHttpThread::Resume()
{
    if (thread_) ::ResumeThread(thread_.Get());
}

void TDownHttpThread::WaitFor()
{
    if (!thread_) return;
    // A thread that never ran ends at once once it is let go.
    while (::ResumeThread(thread_.Get()) > 1) {
    }
    const HANDLE handle = thread_.Get();
    while (::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        // Serves the worker's pending synchronised call; posted messages
        // stay queued for the message loop.
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    thread_.Reset();
}

unsigned long __stdcall TDownHttpThread::ThreadProc(void* self)
{
    try {
        static_cast<TDownHttpThread*>(self)->Execute();
    } catch (...) {
        Trace("worker: unexpected error");
    }
    return 0;
}

LRESULT CALLBACK TDownHttpThread::SyncWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SYNCHRONIZE) {
        try {
            reinterpret_cast<TDownHttpThread*>(lParam)->DeliverMessages();
        } catch (...) {
            Trace("DeliverMessages: unexpected error");
        }
        return 0;
    }
    if (msg == WM_ROTATIONREADY) {
        try {
            const TDownHttpThread* self = reinterpret_cast<TDownHttpThread*>(lParam);
            if (self->Events.OnRotationReady) self->Events.OnRotationReady();
        } catch (...) {
            Trace("OnRotationReady: unexpected error");
        }
        return 0;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

void TDownHttpThread::Synchronize()
{
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(syncWindow_, WM_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(this), SMTO_BLOCK, INFINITE,
                          &ignored);
}

void TDownHttpThread::Notify(const std::string& message)
{
    if (message == msg::SetupLoaded || message == msg::CatalogChanged) {
        staged_ = std::make_unique<TMainSetupFiles>();
        staged_->Assign(files_.Model);
    }
    PendingNotice = message;
    Synchronize();
    staged_.reset();
}

// ---- Worker body -----------------------------------------------------------

void TDownHttpThread::Execute()
{
    // Told to end before it ever ran (the bar failed half-way): nothing to
    // load, nothing to deliver.
    if (Terminated()) return;
    ComApartment com;   // the XML document object lives in this apartment
    const auto notify = [this](const std::string& message) { Notify(message); };
    const auto terminating = [this] { return Terminated(); };

    if (!NetworkCost) NetworkCost = std::make_unique<TSystemNetworkCost>(CostChangedEvent());
    CatalogStartUp(files_, notify, FirstArgument, terminating);
    // The first refresh cycle follows right after start-up.
    CheckCountdown = CommandCountdown;

    MainLoop();

    // A last notification and the inbox are still handled.
    Synchronize();
    SaveArrivals(true);
    files_.ReleaseDocument();
}

// The loop runs in rounds: deliver, count down, refresh when due, run the
// task pass when due. It does not poll while there is nothing to do: it
// waits for a command (PostCommand wakes it), for a download to end (the
// pool's event), for Terminate, or for the next refresh cycle, and the
// countdowns follow the clock. A command or an ended download makes the
// task pass run in that same round.
void TDownHttpThread::MainLoop()
{
    const auto notify = [this](const std::string& message) { Notify(message); };
    const auto terminating = [this] { return Terminated(); };
    const HANDLE events[] = {wake_.Get(), files_.TaskThread.FinishedEvent()};
    ULONGLONG last = ::GetTickCount64();
    while (!Terminated()) {
        const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, WaitTime());
        const ULONGLONG now = ::GetTickCount64();
        const int elapsed = static_cast<int>(std::min<ULONGLONG>(now - last, 0x7FFFFFFF));
        last = now;
        Synchronize();
        CommandCountdown -= elapsed;
        CheckCountdown -= elapsed;
        if (woke == WAIT_OBJECT_0 + 1 || !WorkerCommands.empty() || files_.ProgramRetry.NextDueIn(now) == 0)
            CommandCountdown = 0;
        if (CheckCountdown <= 0) {
            // The first cycle comes right after start-up; every later one
            // at the interval, spread.
            CheckCountdown = SpreadInterval(CheckInterval, CheckRandom ? CheckRandom() : 0.5);
            if (!Terminated()) RefreshCycle(files_, notify, terminating);
        }
        if (CommandCountdown > 0) continue;
        CommandCountdown = CommandInterval;
        TaskPass();
    }
}

DWORD TDownHttpThread::WaitTime() const
{
    if (!WorkerCommands.empty() || files_.TaskThread.HasWork() || arrivalsUnsaved_)
        return static_cast<DWORD>(std::clamp(std::min(CommandCountdown, Tick), 0, Tick));
    // Idle (or every task left is a picture held on a metered
    // connection): a task pass would find nothing to do; a command, a
    // download or a change of the connection's cost wakes the loop and
    // runs one at once, and so does a program file's retry falling due.
    long long wait = std::clamp(CheckCountdown, 0, 0x7FFFFFFE);
    const long long retry = files_.ProgramRetry.NextDueIn(::GetTickCount64());
    if (retry >= 0) wait = std::min(wait, retry);
    return static_cast<DWORD>(wait);
}

void TDownHttpThread::RunCommands()
{
    while (!WorkerCommands.empty()) {
        const std::string message = WorkerCommands.front();
        WorkerCommands.pop_front();
        std::string name, argument;
        SplitMessage(message, name, argument);
        const THandler* handler = Handler(name);
        if (handler && handler->Run) handler->Run(*this, argument);
    }
}

void TDownHttpThread::TaskPass()
{
    RunCommands();
    QueueDueProgramFiles(files_, ::GetTickCount64());
    // On a metered connection pictures wait, if the user wants so (the
    // default); the summary check and program files go on.
    const bool hold = files_.Model.Paras.PauseOnMetered && NetworkCost && NetworkCost->Metered();
    if (hold != files_.TaskThread.PicturesHeld())
        Trace(hold ? "Downloads: pictures wait while the connection is metered" : "Downloads: pictures go on");
    files_.TaskThread.HoldPictures(hold);
    files_.TaskThread.Schedule();
    TWallHttpTaskes& tasks = files_.Tasks();
    const int before = tasks.Count();
    const bool programFilesUnfinished = TSelfUpdate::ProgramFilesUnfinished(tasks);

    // Last to first: moving a task to the end or deleting it does not
    // disturb the walk.
    for (int i = tasks.Count() - 1; i >= 0; --i) {
        const TWallHttpTask* task = tasks.Get(i);
        if (task && task->State == "end") HandleFinishedTask(i);
    }

    SaveArrivals(tasks.Count() == 0);
    const auto notify = [this](const std::string& message) { Notify(message); };
    selfUpdate_.ProgramFilesArrived(programFilesUnfinished);
    if (before > 0 && tasks.Count() == 0) DownloadsEnded(files_, notify);
    if (tasks.Count() == 0) selfUpdate_.FirstIdle();
}

void TDownHttpThread::HandleFinishedTask(int index)
{
    TWallHttpTaskes& tasks = files_.Tasks();
    TWallHttpTask* task = tasks.Get(index);
    if (task->Kind == "F") {
        // A failed program file waits for its retry outside the list, so
        // it holds back neither the end of the downloads nor the server.
        if (task->Succeeded) files_.ProgramRetry.Forget(task->Key);
        else files_.ProgramRetry.Failed(task->Key, ::GetTickCount64());
        tasks.DeleteAt(index);
        return;
    }
    if (!IsPictureKind(task->Kind)) return;
    if (task->Succeeded) PictureArrived(*task);
    else task->State.clear();
    // A picture gets six attempts at most.
    if (task->TryCounts > 5 || task->Succeeded) tasks.DeleteAt(index);
    else tasks.MoveToEnd(index);
}

void TDownHttpThread::PictureArrived(const TWallHttpTask& task)
{
    const bool downloadedList = task.Kind == "DS" || task.Kind == "DI";
    TWallSubjects& subjects = downloadedList ? files_.DSubjects() : files_.Subjects();
    if (task.Kind == "T" || task.Kind == "DS") {
        int id = 0;
        TWallSubject* subject = ParseDecimal(task.Key, id) ? subjects.FindById(id) : nullptr;
        if (!subject) return;
        subject->Downloaded = true;
        EnsureJpeg(task.LocalFile);
        arrivalsUnsaved_ = true;
        Notify(msg::With(downloadedList ? msg::DSubjectDownloaded : msg::SubjectDownloaded, task.Key));
    } else {
        int id = 0, no = 0;
        TWallImage* image = SplitImageKey(task.Key, id, no) ? subjects.FindImage(id, no) : nullptr;
        if (!image) return;
        image->Downloaded = true;
        EnsureJpeg(task.LocalFile);
        arrivalsUnsaved_ = true;
        Notify(msg::With(downloadedList ? msg::DImageDownloaded : msg::ImageDownloaded, task.Key));
    }
}

// A picture's arrival is saved with the next save of the setup, at the
// latest when the downloads end, the gap has passed or the worker ends: a
// save writes the whole setup, which for a large catalog takes longer
// than a picture. A crash can lose at most the last gap's flags: those
// pictures are on disk and are fetched once more at the next start.
void TDownHttpThread::SaveArrivals(bool force)
{
    if (!arrivalsUnsaved_) return;
    const ULONGLONG now = ::GetTickCount64();
    if (!force && now - arrivalsSavedAt_ < std::max(ArrivalSaveGap, arrivalsSaveMs_ * 10)) return;
    files_.SaveSetup();
    arrivalsUnsaved_ = false;
    arrivalsSavedAt_ = ::GetTickCount64();
    arrivalsSaveMs_ = arrivalsSavedAt_ - now;
}

// ---- Main thread -------------------------------------------------------------

void TDownHttpThread::DeliverMessages()
{
    if (!MainInbox) return;
    modelTouched_ = false;
    if (!PendingNotice.empty()) {
        // The first hand-over goes before the windows' commands: those
        // copy parts of the windows' model into the worker's, and before
        // it the windows hold an empty model that would replace the
        // loaded wallpaper list and settings.
        if (PendingNotice == msg::SetupLoaded) MainInbox->push_front(PendingNotice);
        else MainInbox->push_back(PendingNotice);
        PendingNotice.clear();
    }
    while (MainInbox && !MainInbox->empty()) {
        // Handlers may post further commands; they join the end and are
        // delivered in this same round.
        const std::string message = MainInbox->front();
        MainInbox->pop_front();
        std::string name, argument;
        SplitMessage(message, name, argument);
        const THandler* handler = Handler(name);
        if (!handler) {
            Trace("DeliverMessages: unknown message " + name);
            continue;
        }
        if (!handler->Deliver(*this, argument)) continue;
        if (handler->ChangesModel) modelTouched_ = true;
        WorkerCommands.push_back(message);
    }
}

// Each message's two sides. Deliver runs on the main thread while the
// worker waits (the one place where both models are at hand) and says
// whether the message goes on to the worker, where Run handles it;
// ChangesModel: a forwarded command that changed the worker's model, so a
// copy of it staged before this delivery is out of date.
const TDownHttpThread::THandler* TDownHttpThread::Handler(const std::string& name)
{
    using T = TDownHttpThread;
    using Arg = const std::string&;
    static const auto save = [](T& t, Arg) { t.files_.SaveSetup(); };
    static const auto subjectChoice = [](T& t, Arg argument, bool downloaded, bool withSize) {
        t.CopySubjectChoice(downloaded, argument, withSize);
        return true;
    };
    static const auto replan = [](T& t, Arg argument, TPlanList list) {
        int id = 0;
        if (ParseDecimal(argument, id)) ReplanSubject(t.files_, list, id);
        t.files_.SaveSetup();
    };
    static const THandler table[] = {
        // ---- Commands of the windows.
        {msg::CategorySetup,
         [](T& t, Arg) {
             if (const TMainSetupFiles* view = MainSetupFiles) {
                 for (const auto& category : view->Categorys)
                     if (TWallCategory* mine = t.files_.Model.Categorys.FindById(category->Id))
                         mine->AutoDownload = category->AutoDownload;
             }
             return true;
         },
         save, true},
        {msg::SubjectSetup, [](T& t, Arg a) { return subjectChoice(t, a, false, false); }, save, true},
        {msg::DSubjectSetup, [](T& t, Arg a) { return subjectChoice(t, a, true, false); }, save, true},
        {msg::SubjectSetupSize, [](T& t, Arg a) { return subjectChoice(t, a, false, true); },
         [](T& t, Arg a) { replan(t, a, TPlanList::Subjects); }, true},
        {msg::DSubjectSetupSize, [](T& t, Arg a) { return subjectChoice(t, a, true, true); },
         [](T& t, Arg a) { replan(t, a, TPlanList::DSubjects); }, true},
        {msg::DSubjectDelete,
         [](T&, Arg a) {
             // The album's hidden pictures go with it.
             int id = 0;
             if (LocalPictures && ParseDecimal(a, id)) LocalPictures->Bans().ForgetSubject(id);
             return true;
         },
         [](T& t, Arg a) {
             int id = 0;
             if (ParseDecimal(a, id)) DeleteDownloadedSubject(t.files_, id);
         },
         false},
        {msg::WallPaperSetup,
         [](T& t, Arg) {
             if (const TMainSetupFiles* view = MainSetupFiles) {
                 t.files_.Model.Papers.Assign(view->Papers);
                 // Only the ticks the list dialog sets: a refresh may have
                 // fetched a newer subject list that the windows have not
                 // been handed yet, and copying theirs over it would lose
                 // the new albums.
                 CopyWallListTicks(t.files_.Model.Subjects, view->Subjects);
                 CopyWallListTicks(t.files_.Model.DSubjects, view->DSubjects);
             }
             t.RefreshRotation();
             return true;
         },
         save, true},
        {msg::SetupToDownloadFiles,
         [](T& t, Arg) {
             if (const TMainSetupFiles* view = MainSetupFiles) {
                 CopyUser(t.files_.Model.User, view->User);
                 CopyParas(t.files_.Model.Paras, view->Paras);
             }
             if (t.Events.OnParasChanged) t.Events.OnParasChanged();
             return true;
         },
         save, true},
        {msg::CheckNew,
         [](T& t, Arg) {
             t.CheckCountdown = 0;
             return false;
         },
         nullptr, false},
        {msg::WebDownload, [](T&, Arg a) { return !a.empty(); },
         [](T& t, Arg a) { WebDownload(t.files_, a, [&t](const std::string& m) { t.Notify(m); }); }, false},
        {msg::InternetSettingsChanged, [](T&, Arg) { return true; },
         [](T&, Arg) { TProxyResolver::Shared()->SettingsChanged(); }, false},

        // ---- Notices of the worker.
        {msg::SetupLoaded,
         [](T& t, Arg) {
             Trace("Hand-over: settings loaded");
             TMainSetupFiles* view = MainSetupFiles;
             FileIndex = ReadFileIndex();
             if (view && t.staged_ && !t.modelTouched_) view->Swap(*t.staged_);
             else if (view) view->Assign(t.files_.Model);
             t.modelTouched_ = true;   // the copy is used up
             if (t.Events.OnSetupLoaded) t.Events.OnSetupLoaded();
             if (WallFiles) BuildRotationList(*WallFiles, t.files_);
             // Showing the picture calls into the desktop, which on Windows
             // refuses a call made while a message another thread sent is
             // being handled: it follows once this delivery is over.
             ::PostMessageW(t.syncWindow_, WM_ROTATIONREADY, 0, reinterpret_cast<LPARAM>(&t));
             return false;
         },
         nullptr, false},
        {msg::CatalogChanged,
         [](T& t, Arg) {
             Trace("Hand-over: catalog changed");
             if (TMainSetupFiles* view = MainSetupFiles)
                 t.files_.MergeIntoView(*view, t.modelTouched_ ? nullptr : t.staged_.get());
             t.modelTouched_ = true;
             if (t.Events.OnCatalogChanged) t.Events.OnCatalogChanged();
             t.RefreshRotation();
             return true;   // the worker saves the merged choices
         },
         save, false},
        {msg::SubjectDownloaded,
         [](T& t, Arg a) {
             t.SubjectDownloaded('1', a);
             return false;
         },
         nullptr, false},
        {msg::DSubjectDownloaded,
         [](T& t, Arg a) {
             t.SubjectDownloaded('2', a);
             return false;
         },
         nullptr, false},
        {msg::ImageDownloaded,
         [](T& t, Arg a) {
             t.ImageDownloaded('1', a);
             return false;
         },
         nullptr, false},
        {msg::DImageDownloaded,
         [](T& t, Arg a) {
             t.ImageDownloaded('2', a);
             return false;
         },
         nullptr, false},
        {msg::DSubjectRefresh,
         [](T& t, Arg) {
             Trace("Hand-over: downloaded subjects");
             if (TMainSetupFiles* view = MainSetupFiles) view->DSubjects.Assign(t.files_.Model.DSubjects);
             if (t.Events.OnDownloadsChanged) t.Events.OnDownloadsChanged();
             return false;
         },
         nullptr, false},
        {msg::DownloadEnd, [](T&, Arg) { return false; }, nullptr, false},
    };
    for (const THandler& handler : table)
        if (name == handler.Name) return &handler;
    return nullptr;
}

void TDownHttpThread::CopySubjectChoice(bool downloadedList, const std::string& argument, bool withSize)
{
    TMainSetupFiles* view = MainSetupFiles;
    TMainSetupFiles& model = files_.Model;
    int id = 0;
    if (view && ParseDecimal(argument, id)) {
        const TWallSubject* theirs = (downloadedList ? view->DSubjects : view->Subjects).FindById(id);
        TWallSubject* mine = (downloadedList ? model.DSubjects : model.Subjects).FindById(id);
        if (theirs && mine) {
            mine->Marked = theirs->Marked;
            mine->InWallList = theirs->InWallList;
            if (withSize) {
                mine->Size = theirs->Size;
                mine->Downloaded = theirs->Downloaded;
                for (const auto& image : mine->Images)
                    if (const TWallImage* other = theirs->Images.FindByNo(image->No))
                        image->Downloaded = other->Downloaded;
            }
        }
    }
    if (view) model.Papers.Assign(view->Papers);
    RefreshRotation();
}

void TDownHttpThread::SubjectDownloaded(char list, const std::string& argument)
{
    int id = 0;
    if (!MainSetupFiles || !ParseDecimal(argument, id)) return;
    TWallSubject* subject = (list == '1' ? MainSetupFiles->Subjects : MainSetupFiles->DSubjects).FindById(id);
    if (!subject) return;
    subject->Downloaded = true;
    if (Events.OnSubjectDownloaded) Events.OnSubjectDownloaded(list, id);
}

void TDownHttpThread::ImageDownloaded(char list, const std::string& argument)
{
    int id = 0, no = 0;
    if (!MainSetupFiles || !SplitImageKey(argument, id, no)) return;
    TWallImage* image = (list == '1' ? MainSetupFiles->Subjects : MainSetupFiles->DSubjects).FindImage(id, no);
    if (!image) return;
    image->Downloaded = true;
    if (Events.OnImageDownloaded) Events.OnImageDownloaded(list, id, no);
}

void TDownHttpThread::RefreshRotation()
{
    if (WallFiles) RefreshRotationList(*WallFiles, files_, FileIndex);
}
