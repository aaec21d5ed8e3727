// The system's disk for the folder library's tests: it counts listings,
// notes the threads that call it, and makes the folders below one prefix
// a removable disk or a share that hangs on request.
#pragma once

#include "catalog/FolderDisk.h"
#include "core/Scoped.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The folders below the special prefix count as the Kind given and hang
// while Hang() holds, like a share that stopped answering.
class TWatchedDisk : public TFolderDisk {
public:
    TWatchedDisk() : release_(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

    std::atomic<TDiskKind> Kind{TDiskKind::Fixed};
    void SetSpecial(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(lock_);
        special_ = prefix;
    }

    void Hang() { ::ResetEvent(release_.Get()); }
    void Release() { ::SetEvent(release_.Get()); }
    std::map<std::string, int> Listings() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return listings_;
    }
    void ClearListings()
    {
        std::lock_guard<std::mutex> lock(lock_);
        listings_.clear();
    }
    bool CalledOn(DWORD thread) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return threads_.count(thread) > 0;
    }

    TDiskKind KindOf(const std::string& folder) override
    {
        return Enter(folder) ? Kind.load() : TDiskKind::Fixed;
    }
    bool Exists(const std::string& folder) override
    {
        Enter(folder);
        return TFolderDisk::Exists(folder);
    }
    bool FolderTime(const std::string& folder, unsigned long long& time) override
    {
        Enter(folder);
        return TFolderDisk::FolderTime(folder, time);
    }
    TListResult List(const std::string& folder, TFolderListing& listing) override
    {
        Enter(folder);
        {
            std::lock_guard<std::mutex> lock(lock_);
            ++listings_[folder];
        }
        return TFolderDisk::List(folder, listing);
    }
    HANDLE OpenWatch(const std::string& folder) override
    {
        Enter(folder);
        return TFolderDisk::OpenWatch(folder);
    }

private:
    // True for a folder of the special disk, after waiting while it hangs.
    bool Enter(const std::string& folder)
    {
        bool special = false;
        {
            std::lock_guard<std::mutex> lock(lock_);
            threads_.insert(::GetCurrentThreadId());
            special = !special_.empty() && folder.compare(0, special_.size(), special_) == 0;
        }
        if (special) ::WaitForSingleObject(release_.Get(), INFINITE);
        return special;
    }

    ScopedHandle release_;
    mutable std::mutex lock_;
    std::string special_;
    std::map<std::string, int> listings_;
    std::set<DWORD> threads_;
};

