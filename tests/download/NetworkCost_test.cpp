// The connection's cost: which of the system's cost flags make a metered
// connection, and the system's own answer where these tests run.
#include "download/NetworkCost.h"

#include <gtest/gtest.h>
#include <netlistmgr.h>

namespace {

TEST(NetworkCost, MeteredAreCappedOrPaidPlansRoamingAndPlansOverTheirLimit)
{
    struct Case {
        unsigned long cost;
        bool metered;
    } const cases[] = {
        {NLM_CONNECTION_COST_UNKNOWN, false},
        {NLM_CONNECTION_COST_UNRESTRICTED, false},
        {NLM_CONNECTION_COST_UNRESTRICTED | NLM_CONNECTION_COST_CONGESTED, false},
        {NLM_CONNECTION_COST_FIXED, true},
        {NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_APPROACHINGDATALIMIT, true},
        {NLM_CONNECTION_COST_VARIABLE, true},
        {NLM_CONNECTION_COST_UNRESTRICTED | NLM_CONNECTION_COST_ROAMING, true},
        {NLM_CONNECTION_COST_UNRESTRICTED | NLM_CONNECTION_COST_OVERDATALIMIT, true},
    };
    for (const Case& c : cases) EXPECT_EQ(CostIsMetered(c.cost), c.metered) << std::hex << c.cost;
}

// Wine answers the cost interface with "unrestricted" (Windows 7 has no
// cost interface at all): never metered, and the watcher ends cleanly.
TEST(NetworkCost, TheSystemsAnswerHereIsNotMetered)
{
    ScopedHandle changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    {
        TSystemNetworkCost cost(changed.Get());
        EXPECT_FALSE(cost.Metered());
    }
    EXPECT_NE(::WaitForSingleObject(changed.Get(), 0), WAIT_OBJECT_0) << "no change was told";
}

} // namespace
