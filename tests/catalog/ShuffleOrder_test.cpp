// The shuffled order on its own: rounds that show every picture once, the
// way back, changes of the list in mid-round, pictures that cannot be shown
// yet, and the state written and read back.
#include "catalog/ShuffleOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

bool Any(int) { return true; }

std::vector<int> Forward(TShuffleOrder& order, int steps, const TShuffleOrder::TReadable& readable = Any)
{
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) seen.push_back(order.Next(readable));
    return seen;
}

std::vector<int> Back(TShuffleOrder& order, int steps)
{
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) seen.push_back(order.Previous(Any));
    return seen;
}

bool IsRoundOf(std::vector<int> pictures, int count)
{
    std::sort(pictures.begin(), pictures.end());
    std::vector<int> all(static_cast<size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    return pictures == all;
}

std::string Text(const std::vector<int>& pictures)
{
    std::string text;
    for (const int p : pictures) text += std::to_string(p) + " ";
    return text;
}

// Rounds over lists of every size that matters: each round shows every
// picture once, a new round never opens with the picture just shown, the
// rounds differ, and going back retraces what was shown as far as the
// last round's first picture.
TEST(ShuffleOrder, EveryPictureOnceARoundAndBackThroughWhatWasShown)
{
    for (const int count : {1, 2, 7, 500}) {
        for (const uint64_t seed : {1ULL, 20261216ULL}) {
            SCOPED_TRACE("count " + std::to_string(count) + ", seed " + std::to_string(seed));
            TShuffleOrder order(seed);
            order.Start(count, count / 2);
            EXPECT_EQ(count / 2, order.Current());
            std::vector<int> shown{count / 2};
            const std::vector<int> more = Forward(order, 3 * count - 1 + count / 2);
            shown.insert(shown.end(), more.begin(), more.end());

            std::vector<std::vector<int>> rounds;
            for (size_t at = 0; at + static_cast<size_t>(count) <= shown.size(); at += static_cast<size_t>(count))
                rounds.emplace_back(shown.begin() + static_cast<std::ptrdiff_t>(at),
                                    shown.begin() + static_cast<std::ptrdiff_t>(at) + count);
            ASSERT_EQ(3u, rounds.size());
            for (const auto& round : rounds) EXPECT_TRUE(IsRoundOf(round, count)) << Text(round);
            if (count > 1) {
                for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i - 1], shown[i]) << "at " << i;
            }
            if (count >= 7) {
                EXPECT_NE(rounds[1], rounds[2]);
                std::vector<int> sorted = rounds[1];
                std::sort(sorted.begin(), sorted.end());
                EXPECT_NE(sorted, rounds[1]) << "the list's own order";
            }

            // Back: this round's pictures, then the whole of the last round,
            // then nothing more, with the order left where it was.
            // (With one picture the round just ended, so two whole rounds.)
            const size_t remembered = static_cast<size_t>(count) + static_cast<size_t>(count / 2 > 0 ? count / 2 : count);
            std::vector<int> expected(shown.rbegin() + 1, shown.rbegin() + static_cast<std::ptrdiff_t>(remembered));
            EXPECT_EQ(expected, Back(order, static_cast<int>(remembered) - 1));
            EXPECT_EQ(-1, order.Previous(Any));
            EXPECT_EQ(shown[shown.size() - remembered], order.Current());
            // Forward again retraces the same pictures, then goes on with
            // the round's rest.
            const std::vector<int> again = Forward(order, static_cast<int>(remembered) - 1);
            EXPECT_EQ(std::vector<int>(shown.end() - static_cast<std::ptrdiff_t>(remembered) + 1, shown.end()), again);
            std::vector<int> round3(shown.begin() + 3 * count, shown.end());
            const std::vector<int> rest = Forward(order, count - static_cast<int>(round3.size()));
            round3.insert(round3.end(), rest.begin(), rest.end());
            EXPECT_TRUE(IsRoundOf(round3, count)) << Text(round3);
        }
    }
}

// The list changes after three pictures of a round of seven were shown.
// newIndex maps the old pictures; the round still shows every picture of
// the new list exactly once (those shown before the change under their new
// numbers), added ones within this round, and the way back keeps the
// pictures that stayed.
TEST(ShuffleOrder, ChangesOfTheListInMidRound)
{
    struct {
        const char* Name;
        std::vector<int> NewIndex;   // old picture i goes to NewIndex[i]; -1: removed
        int Count;
    } const table[] = {
        {"two added at the end", {0, 1, 2, 3, 4, 5, 6}, 9},
        {"one added at the front", {1, 2, 3, 4, 5, 6, 7}, 8},
        {"two removed", {0, -1, 1, 2, -1, 3, 4}, 5},
        {"all but one removed", {-1, -1, -1, 0, -1, -1, -1}, 1},
        {"reordered, one removed, two added", {6, 5, -1, 3, 2, 1, 0}, 8},
        {"emptied", {-1, -1, -1, -1, -1, -1, -1}, 0},
    };
    for (const auto& row : table) {
        for (const uint64_t seed : {3ULL, 4ULL, 5ULL}) {
            SCOPED_TRACE(std::string(row.Name) + ", seed " + std::to_string(seed));
            TShuffleOrder order(seed);
            order.Start(7, -1);
            const std::vector<int> before = Forward(order, 3);
            order.Remap(row.NewIndex, row.Count);
            EXPECT_EQ(row.Count, order.Count());

            std::vector<int> round;   // this round's pictures under their new numbers
            for (const int p : before)
                if (row.NewIndex[static_cast<size_t>(p)] >= 0) round.push_back(row.NewIndex[static_cast<size_t>(p)]);
            const int rest = row.Count - static_cast<int>(round.size());
            const std::vector<int> after = Forward(order, rest);
            round.insert(round.end(), after.begin(), after.end());
            EXPECT_TRUE(IsRoundOf(round, row.Count)) << Text(round);
            if (row.Count == 0) {
                EXPECT_EQ(-1, order.Next(Any));
                continue;
            }

            // The way back: the round's pictures, newest first.
            const std::vector<int> back = Back(order, static_cast<int>(round.size()) - 1);
            EXPECT_EQ(std::vector<int>(round.rbegin() + 1, round.rend()), back);
            EXPECT_EQ(-1, order.Previous(Any));
            // The next round is whole as well.
            Forward(order, static_cast<int>(round.size()) - 1);
            EXPECT_TRUE(IsRoundOf(Forward(order, row.Count), row.Count));
        }
    }
}

TEST(ShuffleOrder, TheCurrentPictureLeavingPutsTheOrderOnTheOneBefore)
{
    TShuffleOrder order(9);
    order.Start(5, 0);
    const std::vector<int> shown = Forward(order, 2);
    std::vector<int> newIndex{0, 1, 2, 3, 4};
    newIndex[static_cast<size_t>(shown[1])] = -1;
    for (int& to : newIndex)
        if (to > shown[1]) --to;
    order.Remap(newIndex, 4);
    EXPECT_EQ(newIndex[static_cast<size_t>(shown[0])], order.Current());
    EXPECT_EQ(0, order.Previous(Any));
}

// A picture that cannot be shown yet (still downloading) stays in the rest
// of the round and shows once it can; when only such pictures are left, a
// new round begins; when none can be shown, nothing moves.
TEST(ShuffleOrder, PicturesThatCannotBeShownWaitInTheRound)
{
    for (const uint64_t seed : {11ULL, 12ULL, 13ULL}) {
        SCOPED_TRACE(seed);
        TShuffleOrder order(seed);
        order.Start(7, -1);
        bool ready = false;
        const auto readable = [&ready](int p) { return p != 4 || ready; };
        std::vector<int> round = Forward(order, 3, readable);
        EXPECT_EQ(round.end(), std::find(round.begin(), round.end(), 4));
        ready = true;
        const std::vector<int> rest = Forward(order, 4, readable);
        round.insert(round.end(), rest.begin(), rest.end());
        EXPECT_TRUE(IsRoundOf(round, 7)) << Text(round);

        ready = false;
        round = Forward(order, 6, readable);
        EXPECT_TRUE(IsRoundOf([&] { auto r = round; r.push_back(4); return r; }(), 7)) << Text(round);
        const int next = order.Next(readable);
        EXPECT_NE(4, next);
        EXPECT_NE(round.back(), next) << "a new round began";
    }

    // Nothing at all can be shown: no step, no change of state.
    TShuffleOrder stuck(12);
    stuck.Start(3, -1);
    const TShuffleOrder::TText before = stuck.Save();
    EXPECT_EQ(-1, stuck.Next([](int) { return false; }));
    EXPECT_EQ(-1, stuck.Previous([](int) { return false; }));
    EXPECT_EQ(before.Round, stuck.Save().Round);
    EXPECT_EQ(before.Position, stuck.Save().Position);
}

// An album chosen by hand: a picture the round has not shown counts as
// shown, and the step back returns to the order's picture.
TEST(ShuffleOrder, APictureShownByOtherMeans)
{
    TShuffleOrder order(13);
    order.Start(6, -1);
    const std::vector<int> first = Forward(order, 2);
    const TShuffleOrder::TText text = order.Save();
    std::vector<int> round(first);
    // A picture not shown yet this round.
    int chosen = 0;
    while (std::find(round.begin(), round.end(), chosen) != round.end()) ++chosen;
    order.Shown(chosen);
    round.push_back(chosen);
    EXPECT_EQ(chosen, order.Current());
    const std::vector<int> rest = Forward(order, 3);
    round.insert(round.end(), rest.begin(), rest.end());
    EXPECT_TRUE(IsRoundOf(round, 6)) << Text(round);

    // A picture shown before: the order stays, and back leads to its
    // current picture first.
    TShuffleOrder again(13);
    ASSERT_TRUE(again.Load(text, 6));
    again.Shown(first[0]);
    EXPECT_EQ(first[1], again.Current());
    EXPECT_EQ(first[1], again.Previous(Any));
    EXPECT_EQ(first[0], again.Previous(Any));
}

// What a restart reads back: the same round, the same position and the
// same way back; the rounds after it are new.
TEST(ShuffleOrder, TheStateWrittenAndReadBackGoesOnTheSame)
{
    for (const int count : {1, 2, 7, 500}) {
        SCOPED_TRACE(count);
        TShuffleOrder order(21);
        order.Start(count, 0);
        Forward(order, count + count / 2);
        Back(order, count / 3);
        const TShuffleOrder::TText text = order.Save();

        TShuffleOrder restored(99);
        ASSERT_TRUE(restored.Load(text, count));
        EXPECT_EQ(order.Current(), restored.Current());
        TShuffleOrder copy = order;
        EXPECT_EQ(Back(copy, count), Back(restored, count));
        ASSERT_TRUE(restored.Load(text, count));
        // Up to the end of the round both go the same way: forward over
        // what was gone back over, then the round's rest.
        const int left = count / 3 + (count - count / 2 - 1);
        EXPECT_EQ(Forward(order, left), Forward(restored, left));
    }
}

TEST(ShuffleOrder, TextThatIsNoOrderIsRefused)
{
    TShuffleOrder order(5);
    order.Start(3, 1);
    const TShuffleOrder::TText good = order.Save();
    struct {
        const char* Round;
        const char* Previous;
        const char* Position;
    } const bad[] = {
        {"0,1", "", "1,0"},          // too short for three pictures
        {"0,1,2,3", "", "1,0"},      // too long
        {"0,1,1", "", "1,0"},        // a picture twice
        {"0,1,3", "", "1,0"},        // outside the list
        {"0,1,-2", "", "1,0"},
        {"0,,1", "", "1,0"},
        {"0,1,2,", "", "1,0"},
        {"0,1,x", "", "1,0"},
        {"0,1,2", "1,1", "1,0"},     // the last round with a picture twice
        {"0,1,2", "7", "1,0"},
        {"0,1,2", "", "4,0"},        // more shown than the round holds
        {"0,1,2", "", "1,1"},        // further back than what was shown
        {"0,1,2", "", "0,1"},
        {"0,1,2", "", "1"},
        {"0,1,2", "", ""},
        {"0,1,2", "", "99999999999,0"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(std::string(row.Round) + " / " + row.Previous + " / " + row.Position);
        EXPECT_FALSE(order.Load({row.Round, row.Previous, row.Position}, 3));
        EXPECT_EQ(good.Round, order.Save().Round) << "nothing changed";
        EXPECT_EQ(good.Position, order.Save().Position);
    }
    // Shown: 1 0 (the last round), then 2 0 1; two steps back stands on 2.
    EXPECT_TRUE(order.Load({"2,0,1", "1,0", "3,2"}, 3));
    EXPECT_EQ(2, order.Current());
    EXPECT_FALSE(order.Load(good, 4)) << "an order for another list size";
    EXPECT_TRUE(order.Load({"", "", "0,0"}, 0));
    EXPECT_EQ(-1, order.Current());
}

} // namespace
