#include <vector>

#include <gtest/gtest.h>

#include "simplify/position_groups.h"

namespace
{

using vexa::simplify::groupEqualPositions;
using vexa::simplify::PositionGroups;

} // namespace

// Checks the groups of a small set with repeats: groups in the order of their lowest member, members
// ascending, -0 and +0 one position, and a position differing in one bit its own group.
TEST(PositionGroups, GroupsRepeatedPositions)
{
    const float next = 1.0000001f; // one bit above 1
    const std::vector<float> points = {
        1,     2, 3, // 0: group 0
        0,     0, 0, // 1: group 1
        1,     2, 3, // 2: group 0
        -0.0f, 0, 0, // 3: group 1 (-0 is +0)
        next,  2, 3, // 4: group 2
        0,     0, 0, // 5: group 1
    };
    PositionGroups groups;
    ASSERT_TRUE(groupEqualPositions(points.data(), 6, groups));
    EXPECT_EQ(groups.groupCount(), 3u);
    EXPECT_EQ(groups.members, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4}));
    EXPECT_EQ(groups.groupStart, (std::vector<uint32_t>{0, 2, 5, 6}));
    EXPECT_EQ(groups.groupOf, (std::vector<uint32_t>{0, 1, 0, 1, 2, 1}));
}

// Checks that distinct positions (and fewer than two points) give no groups, and that one position
// repeated everywhere is one group of every point.
TEST(PositionGroups, DistinctAndAllEqual)
{
    PositionGroups groups;
    const std::vector<float> distinct = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_FALSE(groupEqualPositions(distinct.data(), 4, groups));
    EXPECT_EQ(groups.groupCount(), 0u);
    EXPECT_FALSE(groupEqualPositions(distinct.data(), 1, groups));

    const std::vector<float> same(3 * 20000, 0.25f);
    ASSERT_TRUE(groupEqualPositions(same.data(), 20000, groups));
    ASSERT_EQ(groups.groupCount(), 1u);
    for (uint32_t i = 0; i < 20000; ++i)
        ASSERT_EQ(groups.members[i], i);
    EXPECT_EQ(groups.groupOf, std::vector<uint32_t>(20000, 0));
}
