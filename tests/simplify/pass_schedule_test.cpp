#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "simplify/pass_schedule.h"

namespace
{

using vexa::simplify::kSparePasses;
using vexa::simplify::scheduledPassPairs;

// Checks that passes taking exactly the scheduled pairs (at least one) reach the target in
// ceil(log2(start / target)) + kSparePasses passes, never take more than half their splats (disjoint
// pairs cannot), and never ask for pairs once the count is at the target.
TEST(PassSchedule, ReachesTheTargetInThePlannedPasses)
{
    const struct
    {
        int64_t start;
        int64_t target;
    } cases[] = {{8000, 800}, {195112, 19512}, {1000, 999}, {2, 1}, {1000000, 1}, {16777216, 8388608}, {137, 20}};
    for (const auto& c : cases)
    {
        const uint32_t planned =
            static_cast<uint32_t>(std::ceil(std::log2(double(c.start) / double(c.target)))) + kSparePasses;
        int64_t count = c.start;
        uint32_t pass = 0;
        while (count > c.target && pass < 100)
        {
            ++pass;
            const int64_t pairs = std::max<int64_t>(scheduledPassPairs(c.start, count, c.target, pass), 1);
            EXPECT_LE(pairs, count / 2) << c.start << " to " << c.target << ", pass " << pass;
            count -= pairs;
        }
        EXPECT_EQ(count, c.target) << c.start << " to " << c.target;
        EXPECT_LE(pass, planned) << c.start << " to " << c.target;
        EXPECT_EQ(scheduledPassPairs(c.start, c.target, c.target, pass + 1), 0);
    }
}

// Checks that a pass ahead of the plan (earlier passes merged more pairs that paint no new space) is
// asked for nothing, and that every pass after the planned ones is asked for the whole way.
TEST(PassSchedule, FollowsTheCountNotThePassNumber)
{
    EXPECT_EQ(scheduledPassPairs(100000, 30000, 10000, 1), 0);
    EXPECT_GT(scheduledPassPairs(100000, 100000, 10000, 1), 0);
    EXPECT_EQ(scheduledPassPairs(100000, 30000, 10000, 7), 20000);
    EXPECT_EQ(scheduledPassPairs(100000, 30000, 10000, 40), 20000);
    EXPECT_EQ(scheduledPassPairs(100000, 9000, 10000, 2), 0);
}

} // namespace
