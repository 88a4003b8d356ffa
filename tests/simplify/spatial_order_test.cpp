#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "simplify/spatial_order.h"

namespace
{

using vexa::simplify::mortonOrder;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(MortonOrder, CornersOfABoxFollowTheCurveWithXLowest)
{
    // the eight corners of a box, listed with z changing fastest: the curve visits x first
    std::vector<float> corners;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z)
                corners.insert(corners.end(), {2.0f * x - 1.0f, 5.0f * y, 0.5f * z});
    EXPECT_EQ(mortonOrder(corners.data(), 8), (std::vector<uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(MortonOrder, EdgeCasesKeepEveryIndexOnce)
{
    struct Case
    {
        const char* name;
        std::vector<float> points;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one point", {1, 2, 3}, {0}},
        // no extent on any axis: one cell, index order
        {"one position", {4, 4, 4, 4, 4, 4, 4, 4, 4}, {0, 1, 2}},
        // NaN goes to the low end, +inf to the far end; neither stretches the box of the finite points
        {"non-finite coordinates", {1, 0, 0, kNaN, kNaN, kNaN, 0, 0, 0, kInf, 0, 0, 1, 1, 1}, {1, 2, 0, 3, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mortonOrder(c.points.data(), c.points.size() / 3), c.expected) << c.name;
}

TEST(MortonOrder, NeighboursInSpaceStayNearInTheOrder)
{
    // a shuffled 32^3 grid: along the curve, consecutive points are mostly one grid step apart
    constexpr int kSide = 32;
    std::vector<float> points;
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y)
            for (int z = 0; z < kSide; ++z)
                points.insert(points.end(), {float(x), float(y), float(z)});
    const size_t n = points.size() / 3;
    std::vector<uint32_t> shuffle(n);
    std::iota(shuffle.begin(), shuffle.end(), 0u);
    std::shuffle(shuffle.begin(), shuffle.end(), std::mt19937(3));
    std::vector<float> shuffled(3 * n);
    for (size_t i = 0; i < n; ++i)
        std::copy_n(points.data() + 3 * shuffle[i], 3, shuffled.data() + 3 * i);

    const std::vector<uint32_t> order = mortonOrder(shuffled.data(), n);
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(sorted[i], i) << "not a permutation";

    double travelled = 0.0;
    for (size_t i = 1; i < n; ++i)
    {
        const float* a = shuffled.data() + 3 * order[i - 1];
        const float* b = shuffled.data() + 3 * order[i];
        travelled += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }
    // grid steps from one point to the next: about 2 along the curve, about 32 in a shuffle
    EXPECT_LT(travelled / double(n - 1), 4.0);
}

} // namespace
