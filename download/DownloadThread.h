// The worker thread: loads the local state, runs the catalog refresh, runs
// the windows' commands and drives the download task pool. The windows and
// the worker talk only in short text messages:
//   windows -> MainInbox -> DeliverMessages (main thread) -> WorkerCommands
//   worker  -> PendingNotice -> DeliverMessages (main thread) -> events
// DeliverMessages runs on the main thread while the worker waits for it;
// it is the one place where the windows' model and the worker's meet. The
// windows' side of it is core/MeetingPlace.h, which this implements.
#pragma once

#include "catalog/SelfUpdate.h"
#include "catalog/WallDownloadFiles.h"
#include "core/MeetingPlace.h"
#include "core/Scoped.h"
#include "download/NetworkCost.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

using TMessageList = std::deque<std::string>;

// The commands the windows leave for the worker (PostCommand appends to
// it). Made and freed with the worker (StartWorker); main thread only.
extern TMessageList* MainInbox;

// The wait before a later refresh: the interval plus or minus a tenth of
// it, placed by random (in [0, 1): 0 gives nine tenths of the interval,
// 0.5 the interval, towards 1 eleven tenths). Programs started at the same
// moment thus drift apart instead of asking the server together forever.
int SpreadInterval(int interval, double random);

// Cuts a message at its first ":" into name and argument.
void SplitMessage(const std::string& message, std::string& name, std::string& argument);
// Cuts an image key "Id.No"; false when either part is not a number.
bool SplitImageKey(const std::string& key, int& subjectId, int& no);

class TDownHttpThread {
public:
    // Created suspended, on the main thread, which it will call back on.
    // files is the worker's catalog manager; it outlives the thread.
    TDownHttpThread(TDownLoadFiles& files, int commandInterval, int checkInterval);
    // Terminates and waits when still running.
    ~TDownHttpThread();
    TDownHttpThread(const TDownHttpThread&) = delete;
    TDownHttpThread& operator=(const TDownHttpThread&) = delete;

    // Events, called on the main thread from DeliverMessages; any may be
    // unbound. Bound before Resume. OnRotationReady alone comes from the
    // main thread's message loop right after the start-up hand-over, not
    // inside it: its handler sets the wallpaper.
    TWorkerEvents Events;

    // The program's first command-line argument (a guide file); set before
    // Resume.
    std::string FirstArgument;
    // How the updater is started; tests replace it.
    TProgramStarter UpdaterStarter = StartProgram;
    // Whether the connection is metered. Made by the worker from the
    // system's answer when none was given; tests give their own before
    // Resume and set CostChangedEvent() when its answer changes.
    std::unique_ptr<TNetworkCost> NetworkCost;
    HANDLE CostChangedEvent() const { return files_.TaskThread.FinishedEvent(); }
    // The random source that spreads the refreshes (values in [0, 1)),
    // called on the worker; tests replace it before Resume.
    std::function<double()> CheckRandom;

    // Lets the suspended thread run.
    void Resume();
    // Asks the thread to end after its current step.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Main thread: waits for the end, serving the worker's synchronised
    // calls meanwhile (its last act is one), so this never deadlocks.
    void WaitFor();

    // Main thread, while the worker waits: delivers the pending
    // notification and drains MainInbox.
    void DeliverMessages();

    // Periods and countdowns, in milliseconds.
    const int CommandInterval;
    const int CheckInterval;
    int CommandCountdown;
    int CheckCountdown;

    // Worker's command list, oldest first: appended by DeliverMessages
    // (worker waiting), drained by the worker.
    TMessageList WorkerCommands;
    // One notification waiting for delivery: written by the worker right
    // before it runs DeliverMessages.
    std::string PendingNotice;

private:
    static unsigned long __stdcall ThreadProc(void* self);
    static LRESULT CALLBACK SyncWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    void Execute();
    void MainLoop();
    // How long the loop may wait before its next round: one tick while
    // commands or tasks are about, else until the next refresh cycle.
    DWORD WaitTime() const;
    // Worker: runs DeliverMessages on the main thread and waits for it.
    void Synchronize();
    // Worker: sends one notification at once.
    void Notify(const std::string& message);
    void RunCommands();
    void TaskPass();
    void HandleFinishedTask(int index);
    void PictureArrived(const TWallHttpTask& task);
    // Saves the setup that arrived pictures changed, unless the last such
    // save was too recent and downloads go on (force: save anyway).
    void SaveArrivals(bool force);

    // One message's handlers: Deliver on the main thread during
    // DeliverMessages (true: forward it to the worker), Run on the worker
    // (may be null). The table in DownloadThread.cpp holds one per name.
    struct THandler {
        const char* Name;
        bool (*Deliver)(TDownHttpThread& self, const std::string& argument);
        void (*Run)(TDownHttpThread& self, const std::string& argument);
        bool ChangesModel;   // a forwarded command that changed the worker's model
    };
    // The handlers of a message name; nullptr for an unknown name.
    static const THandler* Handler(const std::string& name);
    void CopySubjectChoice(bool downloadedList, const std::string& argument, bool withSize);
    void SubjectDownloaded(char list, const std::string& argument);
    void ImageDownloaded(char list, const std::string& argument);
    void RefreshRotation();

    TDownLoadFiles& files_;
    TSelfUpdate selfUpdate_;           // worker only
    ScopedHandle thread_;
    HWND syncWindow_ = nullptr;        // message-only window of the main thread
    std::atomic<bool> terminated_{false};
    ScopedHandle wake_;                // set by PostCommand and Terminate
    // Pictures arrived since the setup was last saved for them (worker
    // only), when that save was and how long it took.
    bool arrivalsUnsaved_ = false;
    // A copy of the worker's model made on the worker right before it sends
    // a notice that hands the whole model to the windows, so the main
    // thread swaps lists instead of copying them; the windows' old lists
    // come back in it and are freed on the worker. Used only while no
    // command of the same delivery changed the model first (modelTouched_).
    std::unique_ptr<TMainSetupFiles> staged_;
    bool modelTouched_ = false;
    ULONGLONG arrivalsSavedAt_ = 0;
    ULONGLONG arrivalsSaveMs_ = 0;
};
