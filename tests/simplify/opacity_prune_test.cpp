#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "simplify/opacity_prune.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::medianOf;
using vexa::simplify::pruneByOpacity;
using vexa::simplify::WorkingCloud;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

WorkingCloud cloudWithOpacities(const std::vector<float>& opacities)
{
    std::vector<vexa::test::SplatSpec> splats(opacities.size());
    for (size_t i = 0; i < splats.size(); ++i)
    {
        splats[i].position = {static_cast<float>(i), 0, 0};
        splats[i].opacity = opacities[i];
    }
    return vexa::test::makeWorkingCloud(splats);
}

// Checks the median of odd and even counts, and that non-finite values are left out instead of
// breaking the selection.
TEST(OpacityPrune, Median)
{
    const struct
    {
        std::vector<float> values;
        float median;
    } cases[] = {
        {{}, 0.0f},
        {{0.3f}, 0.3f},
        {{0.9f, 0.1f, 0.5f}, 0.5f},
        {{0.1f, 0.2f, 0.8f, 0.9f}, 0.5f},
        {{4, 1, 3, 2, 6, 5}, 3.5f},
        {{kNan, 0.9f, kNan, 0.1f, 0.5f}, 0.5f},
        {{0.2f, kInf, 0.4f, -kInf}, 0.3f},
        {{kNan, kNan}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(medianOf(c.values), c.median) << c.values.size();
}

// Checks that the threshold is capped by the median: with opacities 0.1, 0.2, 0.8, 0.9 and threshold
// 0.9 only the two splats below the median 0.5 go; equal opacities all survive any threshold.
TEST(OpacityPrune, CapsThresholdByMedian)
{
    std::vector<uint32_t> kept;
    const WorkingCloud pruned = pruneByOpacity(cloudWithOpacities({0.1f, 0.9f, 0.2f, 0.8f}), 0.9f, kept);
    EXPECT_EQ(kept, (std::vector<uint32_t>{1, 3}));
    ASSERT_EQ(pruned.count, 2);
    EXPECT_EQ(pruned.opacities, (std::vector<float>{0.9f, 0.8f}));
    EXPECT_EQ(pruned.positions[0], 1.0f);

    const WorkingCloud same = pruneByOpacity(cloudWithOpacities({0.3f, 0.3f, 0.3f}), 0.99f, kept);
    EXPECT_EQ(kept, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(same.count, 3);

    pruneByOpacity(cloudWithOpacities({0.05f, 0.5f, 0.6f, 0.7f, 0.02f}), 0.1f, kept);
    EXPECT_EQ(kept, (std::vector<uint32_t>{1, 2, 3}));
}

// Checks that a NaN opacity neither moves the median nor survives: the rest prune exactly as they
// would without it.
TEST(OpacityPrune, DropsNanOpacity)
{
    std::vector<uint32_t> kept;
    const WorkingCloud pruned = pruneByOpacity(cloudWithOpacities({0.1f, kNan, 0.2f, 0.8f, 0.9f}), 0.9f, kept);
    EXPECT_EQ(kept, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(pruned.count, 2);
}

// Checks that an empty cloud comes back empty and leaves the kept list untouched.
TEST(OpacityPrune, EmptyCloud)
{
    std::vector<uint32_t> kept = {7};
    const WorkingCloud pruned = pruneByOpacity(WorkingCloud(), 0.5f, kept);
    EXPECT_EQ(pruned.count, 0);
    EXPECT_EQ(kept, (std::vector<uint32_t>{7}));
}

} // namespace

namespace
{

// Checks that the kept rows are those at least min(median, threshold) for thresholds below, at and
// above the median (where the median need not be found), odd and even counts, many equal values,
// non-finite values and sizes that take the parallel passes.
TEST(OpacityPrune, KeptRowsMatchTheMedianRule)
{
    struct Case
    {
        size_t count;
        uint32_t levels; // distinct opacity values
        bool nonFinite;
    };
    const Case cases[] = {{7, 5, false}, {8, 3, true}, {9000, 4, false}, {150001, 1000, true}, {150000, 2, false}};
    vexa::test::SeededRandom random(17);
    for (const Case& c : cases)
    {
        std::vector<float> opacities(c.count);
        for (float& o : opacities)
        {
            const uint32_t r = random.below(100);
            o = c.nonFinite && r == 0   ? kNan
                : c.nonFinite && r == 1 ? kInf
                                        : static_cast<float>(random.below(c.levels)) / static_cast<float>(c.levels);
        }
        const float median = medianOf(opacities);
        for (float threshold : {-kInf, 0.0f, median * 0.5f, median, std::nextafter(median, 2.0f), 0.99f, kInf, kNan})
        {
            const float effective = std::min(median, threshold);
            std::vector<uint32_t> expected;
            for (size_t i = 0; i < c.count; ++i)
                if (effective <= opacities[i])
                    expected.push_back(static_cast<uint32_t>(i));
            EXPECT_EQ(vexa::simplify::opacityKeptRows(opacities, threshold), expected)
                << c.count << " splats, threshold " << threshold;
        }
    }
}

} // namespace
