/*
 * Keeps the download tasks as a vector of owned pointers, added at either end and reordered by
 * rotation. Every removal, including Clear and the destructor, goes through DeleteAt, which first
 * withdraws the task from a thread that may still hold it.
 */
#include "download/WallHttpTaskes.h"

#include "download/WallHttpThread.h"

#include <algorithm>

namespace {

// A task handed to a thread that still works on it is withdrawn from that
// thread, which aborts the transfer and never writes its file. A thread
// that has moved on to another task is left alone.
void StopTransfer(const TWallHttpTask& task)
{
    // A non-empty State means the task was handed to Worker; Withdraw itself checks that the
    // thread still holds this very task.
    if (!task.State.empty() && task.Worker) task.Worker->Withdraw(&task);
}

std::unique_ptr<TWallHttpTask> NewTask(const std::string& kind, const std::string& key, const std::string& url,
                                       const std::string& localFile)
{
    auto task = std::make_unique<TWallHttpTask>();
    task->Kind = kind;
    task->Key = key;
    task->URL = url;
    task->LocalFile = localFile;
    return task;
}

} // namespace

TWallHttpTaskes::~TWallHttpTaskes() { Clear(); }

TWallHttpTask* TWallHttpTaskes::Get(int index) const
{
    return InRange(index) ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TWallHttpTask* TWallHttpTaskes::Add(const std::string& kind, const std::string& key, const std::string& url,
                                    const std::string& localFile)
{
    items_.push_back(NewTask(kind, key, url, localFile));
    return items_.back().get();
}

TWallHttpTask* TWallHttpTaskes::AddFirst(const std::string& kind, const std::string& key, const std::string& url,
                                         const std::string& localFile)
{
    items_.insert(items_.begin(), NewTask(kind, key, url, localFile));
    return items_.front().get();
}

void TWallHttpTaskes::DeleteAt(int index)
{
    if (!InRange(index)) return;
    const auto at = items_.begin() + index;
    // Withdrawn before the erase frees the task, so the thread no longer holds its pointer.
    StopTransfer(**at);
    items_.erase(at);
}

void TWallHttpTaskes::DeleteKinds(const std::string& kinds)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    // "T," gives only "T": no empty piece is added after a final comma.
    for (size_t comma; (comma = kinds.find(',', from)) != std::string::npos; from = comma + 1)
        pieces.push_back(kinds.substr(from, comma - from));
    if (from < kinds.size()) pieces.push_back(kinds.substr(from));

    // Backwards, so erasing at i leaves the indices still to visit in place.
    for (int i = Count() - 1; i >= 0; --i)
        if (std::find(pieces.begin(), pieces.end(), items_[static_cast<size_t>(i)]->Kind) != pieces.end())
            DeleteAt(i);
}

void TWallHttpTaskes::MoveToEnd(int index)
{
    // The last task is already at the end; rotate shifts the tasks after index up by one.
    if (index < 0 || index >= Count() - 1) return;
    const auto at = items_.begin() + index;
    std::rotate(at, at + 1, items_.end());
}

void TWallHttpTaskes::MoveToFront(int index)
{
    if (!InRange(index)) return;
    const auto at = items_.begin() + index;
    // Index 0 leaves the order unchanged; otherwise the tasks before index shift down by one.
    std::rotate(items_.begin(), at, at + 1);
}

void TWallHttpTaskes::Clear()
{
    for (int i = Count() - 1; i >= 0; --i) DeleteAt(i);
}
