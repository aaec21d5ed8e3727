/*
 * Keeps a shuffled order over count list indices, one round at a time: round_ is a permutation
 * whose first done_ entries were shown this round, previous_ holds what the last round showed, and
 * back_ counts the steps the view stands behind the newest picture shown. Next and Previous walk
 * that history and then the rest of the round, passing over indices that readable rejects. Shown
 * fits in pictures shown by other means. Remap carries the order across a changed list, and Save
 * and Load turn it into comma-separated text and back, checking it against the list's size.
 */
#include "catalog/ShuffleOrder.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Joins at most count items with commas, so {3,0,2} becomes "3,0,2".
std::string Join(const std::vector<int>& items, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count && i < items.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(items[i]);
    }
    return text;
}

// Decimal numbers separated by commas; empty text is an empty list.
bool Split(const std::string& text, std::vector<int>& items)
{
    items.clear();
    if (text.empty()) return true;
    // A value of -1 means no digit yet, so an empty field (",5", "5,,6", "5,") fails; "12,5" gives
    // 12 then 5. A number above INT_MAX fails.
    long long value = -1;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            if (value < 0) return false;
            items.push_back(static_cast<int>(value));
            value = -1;
        } else if (text[i] >= '0' && text[i] <= '9') {
            value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
            if (value > INT_MAX) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Every item inside [0, count) and none twice.
bool Distinct(const std::vector<int>& items, int count)
{
    // Needs count >= 0; an item outside the range or seen twice fails.
    std::vector<bool> seen(static_cast<size_t>(count), false);
    for (const int item : items) {
        if (item < 0 || item >= count || seen[static_cast<size_t>(item)]) return false;
        seen[static_cast<size_t>(item)] = true;
    }
    return true;
}

} // namespace

uint64_t TShuffleOrder::Below(uint64_t bound)
{
    // splitmix64: the same numbers from the same seed on every build.
    uint64_t z = (random_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The bias of the remainder is below 2^-32 for any list that fits in memory.
    return z % bound;
}

std::vector<int> TShuffleOrder::Permutation(int count)
{
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    // Fisher–Yates shuffle: for count 3, i = 3 swaps slot 2 with a random slot in [0,3), then i =
    // 2 swaps slot 1 with one in [0,2).
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[Below(i)]);
    return order;
}

int TShuffleOrder::ShownAt(int i) const
{
    const int before = static_cast<int>(previous_.size());
    // Shown positions run through previous_ and then round_: with two in previous_, position 3 is
    // round_[1].
    return i < before ? previous_[static_cast<size_t>(i)] : round_[static_cast<size_t>(i - before)];
}

void TShuffleOrder::Start(int count, int current)
{
    count_ = std::max(count, 0);
    round_ = Permutation(count_);
    previous_.clear();
    done_ = 0;
    back_ = 0;
    detached_ = -1;
    // The current picture is moved to the front and counted as shown, so the first Next does not
    // repeat it.
    if (current >= 0 && current < count_) {
        std::iter_swap(round_.begin(), std::find(round_.begin(), round_.end(), current));
        done_ = 1;
    }
}

int TShuffleOrder::Current() const
{
    const int cursor = Cursor();
    return cursor >= 0 ? ShownAt(cursor) : -1;
}

int TShuffleOrder::Next(const TReadable& readable)
{
    const int shown = ShownCount();
    // Forward again over pictures gone back over.
    for (int i = Cursor() + 1; i < shown; ++i) {
        if (readable(ShownAt(i))) {
            back_ = shown - 1 - i;
            detached_ = -1;
            return ShownAt(i);
        }
    }
    // The rest of the round.
    for (int j = done_; j < count_; ++j) {
        // The picture taken is swapped to position done_, which grows the shown prefix. Unreadable
        // ones stay in the rest for a later step.
        if (readable(round_[static_cast<size_t>(j)])) {
            std::swap(round_[static_cast<size_t>(done_)], round_[static_cast<size_t>(j)]);
            ++done_;
            back_ = 0;
            detached_ = -1;
            return round_[static_cast<size_t>(done_ - 1)];
        }
    }
    // A new round; the picture shown last does not open it unless it is
    // the only one that can be shown.
    const int last = shown > 0 ? ShownAt(shown - 1) : -1;
    // Pass 0 avoids the last picture and pass 1 allows it. When nothing is readable, random_ is
    // restored, so a failed step leaves the sequence unchanged.
    const uint64_t saved = random_;
    std::vector<int> round = Permutation(count_);
    int first = -1;
    for (int pass = 0; pass < 2 && first < 0; ++pass)
        for (int j = 0; j < count_ && first < 0; ++j)
            if ((pass == 1 || round[static_cast<size_t>(j)] != last) && readable(round[static_cast<size_t>(j)]))
                first = j;
    if (first < 0) {
        random_ = saved;
        return -1;
    }
    std::swap(round[0], round[static_cast<size_t>(first)]);
    // Only the round just finished stays in history, so Previous can never go back further than
    // that round.
    previous_.assign(round_.begin(), round_.begin() + done_);
    round_ = std::move(round);
    done_ = 1;
    back_ = 0;
    detached_ = -1;
    return round_[0];
}

int TShuffleOrder::Previous(const TReadable& readable)
{
    const int shown = ShownCount();
    // Away from a picture shown by other means, the first step back is to
    // the order's own.
    for (int i = detached_ >= 0 ? Cursor() : Cursor() - 1; i >= 0; --i) {
        if (readable(ShownAt(i))) {
            back_ = shown - 1 - i;
            detached_ = -1;
            return ShownAt(i);
        }
    }
    return -1;
}

void TShuffleOrder::Shown(int index)
{
    if (index < 0 || index >= count_ || index == Current()) {
        detached_ = -1;
        return;
    }
    // A picture still ahead in this round joins the shown prefix and becomes current. A picture
    // already shown earlier only sets detached_ and leaves the cursor where it is.
    const auto rest = std::find(round_.begin() + done_, round_.end(), index);
    if (rest != round_.end()) {
        std::iter_swap(round_.begin() + done_, rest);
        ++done_;
        back_ = 0;
        detached_ = -1;
        return;
    }
    detached_ = index;
}

void TShuffleOrder::Remap(const std::vector<int>& newIndex, int count)
{
    count = std::max(count, 0);
    const auto map = [&](int old) {
        const int to = old >= 0 && old < static_cast<int>(newIndex.size()) ? newIndex[static_cast<size_t>(old)] : -1;
        return to >= 0 && to < count ? to : -1;
    };
    // Which shown pictures stay, in the order they were shown, to find the
    // current one's new place.
    const int cursor = Cursor();
    int newCursor = -1;
    int kept = 0;
    // newCursor becomes the number of kept shown entries up to the cursor, minus one. With shown
    // 5,7,9, the cursor on 9, and 9 removed, it becomes 1, which is 7.
    auto keep = [&](int position, bool stays) {
        if (stays) ++kept;
        if (position <= cursor) newCursor = kept - 1;
    };

    std::vector<bool> seen(static_cast<size_t>(count), false);
    std::vector<int> previous;
    {
        // previous_ has its own seen set, so one picture may sit both in it and in the round, just
        // as in a round carried over by Next.
        std::vector<bool> inPrevious(static_cast<size_t>(count), false);
        for (size_t i = 0; i < previous_.size(); ++i) {
            const int to = map(previous_[i]);
            const bool stays = to >= 0 && !inPrevious[static_cast<size_t>(to)];
            if (stays) {
                inPrevious[static_cast<size_t>(to)] = true;
                previous.push_back(to);
            }
            keep(static_cast<int>(i), stays);
        }
    }
    std::vector<int> shown, rest;
    for (int j = 0; j < count_; ++j) {
        const int to = map(round_[static_cast<size_t>(j)]);
        // Entries that map to an index already taken are dropped, and the first one is kept.
        const bool stays = to >= 0 && !seen[static_cast<size_t>(to)];
        if (stays) {
            seen[static_cast<size_t>(to)] = true;
            (j < done_ ? shown : rest).push_back(to);
        }
        if (j < done_) keep(static_cast<int>(previous_.size()) + j, stays);
    }
    // New pictures: each at a random place among those still to come.
    for (int to = 0; to < count; ++to) {
        if (seen[static_cast<size_t>(to)]) continue;
        rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(Below(rest.size() + 1)), to);
    }

    const int detached = detached_ >= 0 ? map(detached_) : -1;
    count_ = count;
    previous_ = std::move(previous);
    done_ = static_cast<int>(shown.size());
    round_ = std::move(shown);
    round_.insert(round_.end(), rest.begin(), rest.end());
    const int total = ShownCount();
    // The current picture left: the one shown before it stands for it.
    if (newCursor < 0 && total > 0) newCursor = 0;
    // When the list is empty, back_ is 0 and the cursor stays negative.
    back_ = total > 0 ? total - 1 - newCursor : 0;
    detached_ = detached;
}

TShuffleOrder::TText TShuffleOrder::Save() const
{
    TText text;
    text.Round = Join(round_, round_.size());
    text.Previous = Join(previous_, previous_.size());
    // Stored as "done,back", for example "4,1".
    text.Position = std::to_string(done_) + "," + std::to_string(back_);
    return text;
}

bool TShuffleOrder::Load(const TText& text, int count)
{
    std::vector<int> round, previous, position;
    if (count < 0 || !Split(text.Round, round) || !Split(text.Previous, previous) ||
        !Split(text.Position, position))
        return false;
    // Round must be a full permutation of count, previous must hold distinct in-range indices, and
    // position must hold exactly two numbers.
    if (static_cast<int>(round.size()) != count || !Distinct(round, count) || !Distinct(previous, count) ||
        position.size() != 2)
        return false;
    const int done = position[0], back = position[1];
    const int shown = static_cast<int>(previous.size()) + done;
    // back must stay below the shown count, or be 0 when nothing has been shown.
    if (done > count || (shown == 0 ? back != 0 : back >= shown)) return false;
    count_ = count;
    round_ = std::move(round);
    previous_ = std::move(previous);
    done_ = done;
    back_ = back;
    detached_ = -1;
    return true;
}
