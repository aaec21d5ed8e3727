#include "download/WallTaskThread.h"

#include <algorithm>

TWallTaskThread::TWallTaskThread() : finished_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

TWallTaskThread::~TWallTaskThread()
{
    taskes_.Clear();
    idleThreads_.clear();
    startOrder_.clear();
    // Tell every thread first, so their transfers wind down together.
    for (auto& thread : threads_) {
        thread->Terminate();
        thread->Abort();
        thread->Start();
    }
    threads_.clear();   // each waits for its thread
}

TWallHttpThread* TWallTaskThread::Thread(int index) const
{
    return index >= 0 && index < ThreadCount() ? threads_[static_cast<size_t>(index)].get() : nullptr;
}

TWallHttpThread* TWallTaskThread::TakeThread()
{
    if (!idleThreads_.empty()) {
        TWallHttpThread* thread = idleThreads_.front();
        idleThreads_.erase(idleThreads_.begin());
        return thread;
    }
    if (ThreadCount() < MaxThreads) {
        threads_.push_back(std::make_unique<TWallHttpThread>(finished_.Get()));
        return threads_.back().get();
    }
    return nullptr;
}

void TWallTaskThread::Started(TWallHttpThread* thread)
{
    startOrder_.erase(std::remove(startOrder_.begin(), startOrder_.end(), thread), startOrder_.end());
    startOrder_.push_back(thread);
}

bool TWallTaskThread::PreemptNewestPicture()
{
    for (auto it = startOrder_.rbegin(); it != startOrder_.rend(); ++it) {
        const TWallHttpThread::TSnapshot now = (*it)->Snapshot();
        if (now.Idle || !now.Task || now.Task->Kind == "F") continue;
        TWallHttpTask* task = now.Task;
        // Refused when the attempt ended or got its whole body meanwhile:
        // it frees its thread by itself then.
        if (!(*it)->Preempt(task)) return false;
        task->State.clear();
        task->Worker = nullptr;
        return true;
    }
    return false;
}

void TWallTaskThread::WithdrawPictures()
{
    for (TWallHttpThread* thread : startOrder_) {
        const TWallHttpThread::TSnapshot now = thread->Snapshot();
        if (now.Idle || !now.Task || now.Task->Kind == "F") continue;
        // An attempt that has its whole body is left to end.
        if (!thread->Preempt(now.Task)) continue;
        now.Task->State.clear();
        now.Task->Worker = nullptr;
        ::SetEvent(finished_.Get());   // the next step finds the thread free
    }
}

bool TWallTaskThread::HasWork() const
{
    for (int i = 0; i < taskes_.Count(); ++i) {
        const TWallHttpTask* task = taskes_.Get(i);
        if (!task->State.empty() || task->Kind == "F" || !picturesHeld_) return true;
    }
    return false;
}

void TWallTaskThread::Schedule()
{
    if (picturesHeld_) WithdrawPictures();

    runningFiles_ = 0;
    runningPictures_ = 0;

    // Record finished attempts; count the transfers still running.
    for (int i = ThreadCount() - 1; i >= 0; --i) {
        TWallHttpThread* thread = threads_[static_cast<size_t>(i)].get();
        const TWallHttpThread::TSnapshot now = thread->Snapshot();
        if (now.Idle) {
            // A thread joins the idle list once per attempt, so an attempt
            // is counted once.
            if (std::find(idleThreads_.begin(), idleThreads_.end(), thread) == idleThreads_.end()) {
                idleThreads_.push_back(thread);
                if (now.Task) {
                    now.Task->Succeeded = now.State == "endsuccess";
                    now.Task->State = "end";
                    ++now.Task->TryCounts;
                }
            }
        } else if (now.Task) {
            ++(now.Task->Kind == "F" ? runningFiles_ : runningPictures_);
        }
    }

    bool fileWaiting = false;
    for (int i = 0; i < taskes_.Count() && !fileWaiting; ++i) {
        const TWallHttpTask* task = taskes_.Get(i);
        fileWaiting = task->Kind == "F" && task->State.empty();
    }
    // Pictures use the thread kept for program files only while none
    // waits or runs.
    const int pictureLimit =
        fileWaiting || runningFiles_ > 0 ? MaxPicturesBesideFiles : MaxRunningPictures;

    int inUse = ThreadCount() - IdleThreadCount();
    if (inUse >= MaxThreads) {
        // Every thread is taken. A waiting program file takes one back from
        // the pictures if they hold the thread kept for it; a thread still
        // letting go of a withdrawn picture counts for nothing, so one
        // program file withdraws one picture.
        if (fileWaiting && runningFiles_ < MaxRunningFiles && runningPictures_ > pictureLimit &&
            PreemptNewestPicture()) {
            --runningPictures_;
            ::SetEvent(finished_.Get());   // the next step hands its thread over
        }
        return;
    }

    // Program files first, ahead of every other task.
    for (int i = 0, files = 0; i < taskes_.Count(); ++i) {
        if (taskes_.Get(i)->Kind != "F") continue;
        if (i > files) taskes_.MoveToFront(i);
        ++files;
    }

    for (int i = 0; i < taskes_.Count(); ++i) {
        TWallHttpTask* task = taskes_.Get(i);
        if (!task->State.empty()) continue;
        if (task->Kind == "F") {
            if (runningFiles_ >= MaxRunningFiles) continue;
            ++runningFiles_;
        } else {
            if (picturesHeld_ || runningPictures_ >= pictureLimit) continue;
            ++runningPictures_;
        }
        if (TWallHttpThread* thread = TakeThread()) {
            thread->AssignTask(task);
            Started(thread);
            thread->Start();
        }
        if (++inUse > MaxThreads) break;
    }
}
