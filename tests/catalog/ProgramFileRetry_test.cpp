// The retry waits of failing program files: doubling from five seconds up
// to the longest wait, each retry handed out once per failure.
#include "catalog/ProgramFileRetry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Take(TProgramFileRetry& retry, unsigned long long now)
{
    std::vector<std::string> due;
    retry.TakeDue(now, [&](const std::string& name) { due.push_back(name); });
    return due;
}

TEST(ProgramFileRetry, EachFailureDoublesTheWaitUpToTheLongest)
{
    TProgramFileRetry retry;
    retry.SetLongestWait(60000);
    EXPECT_FALSE(retry.Any());
    EXPECT_EQ(retry.NextDueIn(0), -1);

    // Each row: the failure at "at", the wait that follows it.
    const struct {
        unsigned long long at;
        long long wait;
    } rows[] = {{1000, 5000}, {6000, 10000}, {16000, 20000}, {36000, 40000}, {76000, 60000}, {136000, 60000}};
    for (const auto& row : rows) {
        retry.Failed("tessaly.exe", row.at);
        EXPECT_TRUE(retry.Any());
        EXPECT_EQ(retry.NextDueIn(row.at), row.wait) << row.at;
        EXPECT_EQ(Take(retry, row.at + row.wait - 1), std::vector<std::string>{}) << row.at;
        EXPECT_EQ(Take(retry, row.at + row.wait), std::vector<std::string>{"tessaly.exe"}) << row.at;
        // Handed out: nothing more is due until it fails again.
        EXPECT_EQ(Take(retry, row.at + row.wait + 100000), std::vector<std::string>{});
        EXPECT_EQ(retry.NextDueIn(row.at + row.wait), -1);
    }

    // Files wait apart; one that arrived is forgotten.
    retry.Failed("utils.dll", 200000);
    EXPECT_EQ(retry.NextDueIn(200000), 5000);
    retry.Forget("tessaly.exe");
    retry.Forget("utils.dll");
    EXPECT_FALSE(retry.Any());
}

} // namespace
