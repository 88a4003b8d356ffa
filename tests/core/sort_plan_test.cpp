#include <gtest/gtest.h>

#include "src/core/sort_plan.h"

namespace
{

// Checks the pass-count rounding: 0 means all 8, odd counts round up, large ones stop at 8.
TEST(SortPlan, PassCount)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 8}, {1, 2}, {2, 2}, {3, 4}, {7, 8}, {8, 8}, {12, 8}};
    for (const auto& [requested, expected] : cases)
        EXPECT_EQ(vexa::sortPassCount(requested), expected) << requested;
}

// Checks the scratch sizes: 64 bytes per block of 1024 keys and per group of 1024 blocks.
TEST(SortPlan, ScratchSizes)
{
    EXPECT_EQ(vexa::sortCountsBytes(1000), 64u);
    EXPECT_EQ(vexa::sortCountsBytes(1025), 128u);
    EXPECT_EQ(vexa::sortReducedBytes(1048576), 64u);
    EXPECT_EQ(vexa::sortReducedBytes(1048577), 128u);
    EXPECT_EQ(vexa::sortCountsBytes(uint64_t(1) << 32), 64u * 4194304u); // computed in 64 bits
}

// Checks that wide dispatches use rows and are refused once the rows exceed the limit.
TEST(SortPlan, DispatchFitsLimits)
{
    const uint64_t rowKeys = uint64_t(65535) * 1024;
    EXPECT_EQ(vexa::sortDispatchProblem(rowKeys * 3, 65535), "");
    EXPECT_EQ(vexa::sortDispatchProblem(uint64_t(UINT32_MAX), 65535), "");
    EXPECT_NE(vexa::sortDispatchProblem(rowKeys * 3, 2), "");
    EXPECT_EQ(vexa::sortDispatchProblem(1024 * 100, 100), "");
    EXPECT_EQ(vexa::sortDispatchProblem(1024 * 101, 100),
              "SortEngine: 101 workgroups per row exceed maxComputeWorkgroupsPerDimension (100)");
}

// Checks the VEXA_FORCE_PORTABLE_SORT value rule.
TEST(SortPlan, ForcePortableRule)
{
    EXPECT_FALSE(vexa::forcePortableSort(nullptr));
    EXPECT_FALSE(vexa::forcePortableSort(""));
    EXPECT_FALSE(vexa::forcePortableSort("0"));
    EXPECT_FALSE(vexa::forcePortableSort("0x"));
    EXPECT_TRUE(vexa::forcePortableSort("1"));
    EXPECT_TRUE(vexa::forcePortableSort("yes"));
}

// Checks the source assembly: subgroup line first, helpers, a newline, then the kernel; empty parts
// give an empty source.
TEST(SortPlan, AssemblesSources)
{
    EXPECT_EQ(vexa::assembleSortSource("H", "K", true), "enable subgroups;\nH\nK");
    EXPECT_EQ(vexa::assembleSortSource("H", "K", false), "H\nK");
    EXPECT_EQ(vexa::assembleSortSource("", "K", false), "");
    EXPECT_EQ(vexa::assembleSortSource("H", "", true), "");
}

} // namespace
