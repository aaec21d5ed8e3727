// The download task pool: the task list and up to three HTTP threads. Not
// a thread itself: the worker thread calls Schedule on every task pass to
// record finished attempts and hand waiting tasks to idle threads. Used on
// the worker thread only, and destroyed after it has ended.
#pragma once

#include "download/WallHttpTaskes.h"
#include "download/WallHttpThread.h"

#include <memory>
#include <vector>

class TWallTaskThread {
public:
    static constexpr int MaxThreads = 3;
    static constexpr int MaxRunningFiles = 1;      // program files ("F")
    // Every other kind: all threads while no program file waits or runs,
    // else all but the one kept for program files.
    static constexpr int MaxRunningPictures = MaxThreads;
    static constexpr int MaxPicturesBesideFiles = MaxThreads - MaxRunningFiles;

    TWallTaskThread();
    // Withdraws every running transfer and frees the tasks, then stops,
    // waits for and frees the threads.
    ~TWallTaskThread();
    TWallTaskThread(const TWallTaskThread&) = delete;
    TWallTaskThread& operator=(const TWallTaskThread&) = delete;

    // One step: finished attempts are recorded in their tasks ("end",
    // Succeeded, TryCounts), program files move ahead of the other tasks,
    // and waiting tasks go to idle threads within the limits above. A
    // program file that finds every thread taken by pictures takes one
    // back: the picture started last is withdrawn and waits again where it
    // is, as if never started (no try counted), and the program file gets
    // the thread at the step after it has let go (the finished event is
    // set). The picture continues later from the piece it kept.
    void Schedule();

    // Pictures and previews wait while held (a metered connection): none
    // starts, and the next Schedule withdraws those running, each keeping
    // its piece and counting no try, as a pre-empted one does. Program
    // files go on.
    void HoldPictures(bool held) { picturesHeld_ = held; }
    bool PicturesHeld() const { return picturesHeld_; }
    // Something runs, or waits and may start now; false when every task
    // left is a held picture (or there is none).
    bool HasWork() const;

    TWallHttpTaskes& Taskes() { return taskes_; }
    const TWallHttpTaskes& Taskes() const { return taskes_; }
    int ThreadCount() const { return static_cast<int>(threads_.size()); }
    TWallHttpThread* Thread(int index) const;
    int IdleThreadCount() const { return static_cast<int>(idleThreads_.size()); }
    // Recomputed by every Schedule.
    int RunningFiles() const { return runningFiles_; }
    int RunningPictures() const { return runningPictures_; }
    // Set (auto-reset) whenever one of the threads ends an attempt: the
    // worker waits on it instead of looking every few milliseconds.
    HANDLE FinishedEvent() const { return finished_.Get(); }

private:
    TWallHttpThread* TakeThread();
    void Started(TWallHttpThread* thread);
    bool PreemptNewestPicture();
    void WithdrawPictures();

    ScopedHandle finished_;                                   // outlives the threads, which set it
    std::vector<std::unique_ptr<TWallHttpThread>> threads_;   // owned; at most MaxThreads
    std::vector<TWallHttpThread*> idleThreads_;               // threads of threads_ waiting for a task
    std::vector<TWallHttpThread*> startOrder_;                // threads_ by their last hand-off, oldest first
    TWallHttpTaskes taskes_;                                  // owned; destroyed before the threads
    int runningFiles_ = 0;
    int runningPictures_ = 0;
    bool picturesHeld_ = false;
};
