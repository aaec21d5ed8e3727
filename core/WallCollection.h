// The shared part of every collection of the data model: an ordered list
// that owns its records. Records stay in the order they were added, index
// access is by position, and every lookup takes the first match.
#pragma once

#include <memory>
#include <utility>
#include <vector>

template <typename T>
class TWallList {
public:
    using Records = std::vector<std::unique_ptr<T>>;

    TWallList() = default;
    TWallList(const TWallList&) = delete;
    TWallList& operator=(const TWallList&) = delete;

    // Takes the record over and appends it; its index. A missing record is
    // not added (-1), so no lookup ever meets a null entry.
    int Add(std::unique_ptr<T> record)
    {
        if (!record) return -1;
        items_.push_back(std::move(record));
        return Count() - 1;
    }

    int Count() const { return static_cast<int>(items_.size()); }

    // The record at index, nullptr outside the list. The list keeps it.
    T* Get(int index) const
    {
        if (index < 0 || index >= Count()) return nullptr;
        return items_[static_cast<size_t>(index)].get();
    }

    // Frees every record.
    void Clear() { items_.clear(); }

    // First record for which match(record) is true, nullptr when none.
    template <typename Pred>
    T* FindFirst(Pred match) const
    {
        for (const auto& r : items_)
            if (match(*r)) return r.get();
        return nullptr;
    }

    // Exchanges the records of the two lists; nothing is copied.
    void Swap(TWallList& other) { items_.swap(other.items_); }

    typename Records::const_iterator begin() const { return items_.begin(); }
    typename Records::const_iterator end() const { return items_.end(); }

protected:
    // Replaces the content with copies of other's records, in its order.
    // The copies are made before anything is freed, so assigning a list to
    // itself keeps it as it is.
    void Assign(const TWallList& other)
    {
        if (&other == this) return;
        Records copies;
        copies.reserve(other.items_.size());
        for (const auto& r : other.items_) copies.push_back(std::make_unique<T>(*r));
        items_ = std::move(copies);
    }

    // Frees the record if this list holds it; anything else is ignored.
    void Delete(const T* record)
    {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->get() == record) {
                items_.erase(it);
                return;
            }
        }
    }

    // Frees the record at index; a bad index is ignored.
    void DeleteAt(int index)
    {
        if (index < 0 || index >= Count()) return;
        items_.erase(items_.begin() + index);
    }

    // Empties the list and hands its records to the caller.
    Records Detach() { return std::exchange(items_, Records{}); }

    // Takes these records in place of the list's own, which are freed.
    void Replace(Records records) noexcept { items_ = std::move(records); }

private:
    Records items_;
};
