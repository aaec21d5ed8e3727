// The download tasks of the background pool, in the order the scheduler
// considers them. Used on the worker thread only (and destroyed at
// shutdown after the worker has ended).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TWallHttpThread;

// One download. Owned by TWallHttpTaskes; the HTTP threads never read it.
struct TWallHttpTask {
    std::string Kind;        // "T", "I", "DS", "DI" (pictures) or "F" (program file)
    std::string Key;         // subject Id, "Id.No" of an image, or a program file's name
    std::string URL;
    std::string LocalFile;   // full path
    bool Succeeded = false;  // the last finished attempt wrote the file
    std::string State;       // "" waiting, "create" handed to a thread, "end" attempt finished
    TWallHttpThread* Worker = nullptr;   // thread it was last handed to; not owned
    int32_t TryCounts = 0;   // finished attempts
};

class TWallHttpTaskes {
public:
    TWallHttpTaskes() = default;
    // Stops every running transfer, then frees the tasks.
    ~TWallHttpTaskes();
    TWallHttpTaskes(const TWallHttpTaskes&) = delete;
    TWallHttpTaskes& operator=(const TWallHttpTaskes&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Nothing when the index is out of range.
    TWallHttpTask* Get(int index) const;
    TWallHttpTask* Add(const std::string& kind, const std::string& key, const std::string& url,
                       const std::string& localFile);
    TWallHttpTask* AddFirst(const std::string& kind, const std::string& key, const std::string& url,
                            const std::string& localFile);
    // Stops the task's transfer if one runs, then frees and removes it.
    void DeleteAt(int index);
    // kinds: comma-separated, e.g. "T,I"; a task matches a piece exactly.
    void DeleteKinds(const std::string& kinds);
    // Below 0 or at or after the last position: nothing.
    void MoveToEnd(int index);
    void MoveToFront(int index);
    // DeleteAt every task, last to first.
    void Clear();

private:
    bool InRange(int index) const { return index >= 0 && index < Count(); }
    std::vector<std::unique_ptr<TWallHttpTask>> items_;
};
