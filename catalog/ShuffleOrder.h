// The shuffled rotation: every picture of the wallpaper list once, in a
// random order, before any picture repeats (one "round"), and a way back
// through the pictures shown. Pictures are indices into the rotation list.
//
// Pure: no files and no windows. The random numbers come from a seed, so a
// run can be repeated; the state goes to and from text for "fileindex.ini".
// Owned by whoever walks the list (the main thread's rotation).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TShuffleOrder {
public:
    explicit TShuffleOrder(uint64_t seed = 0) : random_(seed) {}

    // A new round over count pictures. current, when inside the list,
    // counts as shown already: it is the first of the round.
    void Start(int count, int current);

    int Count() const { return count_; }
    // The picture the order stands at; -1 before anything was shown.
    int Current() const;

    // Whether a picture can be shown now; the steps pass over the others.
    using TReadable = std::function<bool(int index)>;
    // Forward: through pictures gone back over first, else the next picture
    // of the round not shown yet (one that cannot be shown now stays in the
    // rest of the round), else the first of a new round, which never starts
    // with the picture shown last when it has another. -1, with nothing
    // changed, when no picture can be shown.
    int Next(const TReadable& readable);
    // Back through the pictures shown, this round's and the last round's;
    // -1, with nothing changed, at the oldest one.
    int Previous(const TReadable& readable);
    // The picture was shown by other means (an album was chosen). A picture
    // the round has not shown yet counts as shown now; for any other, the
    // next step back returns to the order's own current picture.
    void Shown(int index);

    // The list changed: newIndex[i] is where old picture i went, -1 when it
    // left the list; count is the new size. Pictures that left leave the
    // order; new ones join the rest of the round at random places.
    void Remap(const std::vector<int>& newIndex, int count);

    // The state as text: the round's order, the last round's shown
    // pictures, and the position ("shown,back": how many pictures of the
    // round were shown, how many steps the user went back).
    struct TText {
        std::string Round;
        std::string Previous;
        std::string Position;
    };
    TText Save() const;
    // False, with nothing changed, when the text is no order over count
    // pictures.
    bool Load(const TText& text, int count);

private:
    // The pictures shown, oldest first: the last round's, then this round's.
    int ShownCount() const { return static_cast<int>(previous_.size()) + done_; }
    int ShownAt(int i) const;
    // Position of the current picture in that sequence, -1 for none.
    int Cursor() const { return ShownCount() - 1 - back_; }
    uint64_t Below(uint64_t bound);
    std::vector<int> Permutation(int count);

    uint64_t random_;
    int count_ = 0;
    std::vector<int> round_;      // every picture once; the first done_ were shown this round
    int done_ = 0;
    std::vector<int> previous_;   // what the last round showed, in order
    int back_ = 0;                // steps gone back from the latest picture shown
    int detached_ = -1;           // a picture shown by other means while the order stood elsewhere
};
