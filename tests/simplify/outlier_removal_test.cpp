#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "simplify/outlier_removal.h"
#include "tests/simplify/simplify_fixtures.h"

namespace
{

using vexa::simplify::ProgressReporter;
using vexa::simplify::removeStatisticalOutliers;
using vexa::simplify::WorkingCloud;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

WorkingCloud cloudAt(const std::vector<std::array<float, 3>>& positions)
{
    std::vector<vexa::test::SplatSpec> splats(positions.size());
    for (size_t i = 0; i < splats.size(); ++i)
    {
        splats[i].position = positions[i];
        splats[i].opacity = 0.1f * static_cast<float>(i + 1); // identifies the splat after filtering
    }
    return vexa::test::makeWorkingCloud(splats);
}

// Mean distance to the k nearest other splats by brute force.
std::vector<float> bruteForceMeanDistances(const WorkingCloud& cloud, size_t k)
{
    const size_t n = static_cast<size_t>(cloud.count);
    std::vector<float> result(n);
    for (size_t i = 0; i < n; ++i)
    {
        std::vector<double> d;
        for (size_t j = 0; j < n; ++j)
            if (j != i)
            {
                double s = 0;
                for (size_t c = 0; c < 3; ++c)
                {
                    const double a = cloud.positions[3 * i + c];
                    const double b = cloud.positions[3 * j + c];
                    const double diff = a - b;
                    s += diff * diff;
                }
                d.push_back(std::sqrt(s));
            }
        std::sort(d.begin(), d.end());
        double sum = 0;
        const size_t used = std::min(k, d.size());
        for (size_t r = 0; r < used; ++r)
            sum += d[r];
        result[i] = static_cast<float>(sum / static_cast<double>(used));
    }
    return result;
}

// Checks the three-splat case: two at the origin and one 10 away, k = 1. The mean distances are 0,
// 0 and 10; ratio 1 gives the limit 8.05 and removes the far splat, ratio 2 (12.76) keeps it.
TEST(OutlierRemoval, RemovesFarSplat)
{
    const WorkingCloud cloud = cloudAt({{0, 0, 0}, {0, 0, 0}, {10, 0, 0}});
    EXPECT_EQ(vexa::simplify::meanNeighbourDistances(cloud, 1), (std::vector<float>{0, 0, 10}));

    const WorkingCloud strict = removeStatisticalOutliers(cloud, 1, 1.0f);
    ASSERT_EQ(strict.count, 2);
    EXPECT_FLOAT_EQ(strict.opacities[0], 0.1f);
    EXPECT_FLOAT_EQ(strict.opacities[1], 0.2f);
    EXPECT_EQ(removeStatisticalOutliers(cloud, 1, 2.0f).count, 3);
}

// Checks the mean neighbour distances against brute force on random clouds for several k.
TEST(OutlierRemoval, MeanDistancesMatchBruteForce)
{
    for (int32_t k : {1, 4, 9, 200})
    {
        const WorkingCloud cloud(vexa::test::makeClusteredCloud(6, 20, 0, 11));
        const std::vector<float> expected = bruteForceMeanDistances(cloud, static_cast<size_t>(k));
        const std::vector<float> actual = vexa::simplify::meanNeighbourDistances(cloud, k);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5f * (1.0f + expected[i])) << "k " << k << " splat " << i;
    }
}

// Checks that with exact duplicates the splat itself is skipped wherever it falls among the
// results: three copies at one point and k = 2 give distance 0 for each copy, and a fourth splat's
// mean is its distance to two of the copies.
TEST(OutlierRemoval, SkipsSelfAmongDuplicates)
{
    const WorkingCloud cloud = cloudAt({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 4}});
    EXPECT_EQ(vexa::simplify::meanNeighbourDistances(cloud, 2), (std::vector<float>{0, 0, 0, 3}));
}

// Checks that a splat with a NaN position passes through and does not enter the statistics: the
// Checks mean distances with a repeated position: 5000 splats at one place have mean distance 0, and
// beside them a splat at 3 on x has its k = 4 nearest all in the group, at 3 each.
TEST(OutlierRemoval, RepeatedPositionDistances)
{
    std::vector<std::array<float, 3>> positions(5000, {1.0f, 1.0f, 1.0f});
    positions.push_back({4.0f, 1.0f, 1.0f});
    const std::vector<float> distances = vexa::simplify::meanNeighbourDistances(cloudAt(positions), 4);
    std::vector<float> expected(5000, 0.0f);
    expected.push_back(3.0f);
    EXPECT_EQ(distances, expected);
}

// other splats are filtered exactly as in the cloud without it.
TEST(OutlierRemoval, NanPositionPassesThrough)
{
    const WorkingCloud clean = cloudAt({{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0.5f, 0, 0}});
    const WorkingCloud dirty = cloudAt({{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0.5f, 0, 0}, {kNan, 0, 0}});
    const WorkingCloud cleanResult = removeStatisticalOutliers(clean, 1, 1.0f);
    const WorkingCloud dirtyResult = removeStatisticalOutliers(dirty, 1, 1.0f);
    ASSERT_EQ(cleanResult.count, 3);
    ASSERT_EQ(dirtyResult.count, 4);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(dirtyResult.opacities[i], cleanResult.opacities[i]);
    EXPECT_TRUE(std::isnan(dirtyResult.positions[9]));
}

// Checks that non-finite positions stay out of the KD-tree: in a cloud large enough for a deep tree,
// the other splats' mean distances equal those of the same cloud without the broken splats.
TEST(OutlierRemoval, NonFinitePositionsStayOutOfTree)
{
    const WorkingCloud clean(vexa::test::makeUniformCloud(600, 0, 13));
    WorkingCloud dirty(vexa::test::makeUniformCloud(600, 0, 13));
    const size_t broken[] = {5, 77, 300, 599};
    const float values[] = {kNan, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            kNan};
    for (size_t b = 0; b < 4; ++b)
        dirty.positions[3 * broken[b] + b % 3] = values[b];

    const std::vector<uint32_t> keep = [&]
    {
        std::vector<uint32_t> rows;
        for (uint32_t i = 0; i < 600; ++i)
            if (std::find(std::begin(broken), std::end(broken), i) == std::end(broken))
                rows.push_back(i);
        return rows;
    }();
    const std::vector<float> expected =
        vexa::simplify::meanNeighbourDistances(vexa::simplify::gatherSplats(clean, keep), 6);
    const std::vector<float> actual = vexa::simplify::meanNeighbourDistances(dirty, 6);
    ASSERT_EQ(actual.size(), 600u);
    for (size_t j = 0; j < keep.size(); ++j)
        EXPECT_EQ(actual[keep[j]], expected[j]) << keep[j];
    for (size_t b : broken)
        EXPECT_TRUE(std::isnan(actual[b])) << b;
}

// Checks that a stop request from the progress function ends the neighbour loop at the next chunk
// boundary instead of running it to the end.
TEST(OutlierRemoval, StopsBetweenChunks)
{
    const WorkingCloud cloud(vexa::test::makeUniformCloud(400, 0, 12));
    int calls = 0;
    ProgressReporter reporter([&calls](float, const std::string&) { return ++calls < 3; }, 50);
    ASSERT_TRUE(reporter.beginStage(0.0f, 1.0f, "sor"));
    const WorkingCloud result = removeStatisticalOutliers(cloud, 4, 1.0f, &reporter);
    EXPECT_TRUE(reporter.stopRequested());
    EXPECT_EQ(calls, 3); // the stage start, one chunk report, then the refusing one
    EXPECT_EQ(result.count, 0);
}

} // namespace
