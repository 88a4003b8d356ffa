#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "simplify/splat_filter.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::computeOpacityHistogram;
using vexa::simplify::computeScaleRange;
using vexa::simplify::estimateSplatVramMB;
using vexa::simplify::filterSampleValue;
using vexa::simplify::filterSplats;
using vexa::simplify::sanitizeFilterOptions;
using vexa::simplify::SplatFilterOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float logit(float opacity)
{
    return std::log(opacity / (1.0f - opacity));
}

// A degree-0 cloud of splats with the given linear opacities and isotropic linear scales.
tes::SplatCloud cloudOf(const std::vector<float>& opacities, const std::vector<float>& scales)
{
    tes::SplatCloud cloud;
    cloud.numPoints = static_cast<int32_t>(opacities.size());
    for (size_t i = 0; i < opacities.size(); ++i)
    {
        cloud.positions.insert(cloud.positions.end(), {float(i), 0.0f, 0.0f});
        const float s = std::log(scales[i]);
        cloud.scales.insert(cloud.scales.end(), {s, s - 1.0f, s - 2.0f}); // the first axis is the largest
        cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        cloud.alphas.push_back(logit(opacities[i]));
        cloud.colors.insert(cloud.colors.end(), {0.1f * float(i), 0.2f, 0.3f});
    }
    return cloud;
}

// The x positions of the kept splats, which are their source indices in cloudOf.
std::vector<float> keptIndices(const tes::SplatCloud& cloud)
{
    std::vector<float> indices;
    for (size_t i = 0; i + 2 < cloud.positions.size(); i += 3)
        indices.push_back(cloud.positions[i]);
    return indices;
}

// Checks the sample values of the first six splats and which of them ratios 0.5 and 0.75 keep.
TEST(SplatFilter, SampleValuesAndRatios)
{
    const float expected[] = {0.43285f, 0.53280f, 0.63092f, 0.73085f, 0.83092f, 0.92891f};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(filterSampleValue(i), expected[i], 5e-6f) << "splat " << i;

    const tes::SplatCloud cloud = cloudOf({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1, 1, 1});
    const struct
    {
        float ratio;
        std::vector<float> kept;
    } cases[] = {{0.5f, {0.0f}}, {0.75f, {0.0f, 1.0f, 2.0f, 3.0f}}, {1.0f, {0, 1, 2, 3, 4, 5}}};
    for (const auto& c : cases)
    {
        SplatFilterOptions options;
        options.sampleRatio = c.ratio;
        const auto result = filterSplats(cloud, options);
        EXPECT_EQ(keptIndices(result.cloud), c.kept) << "ratio " << c.ratio;
        EXPECT_EQ(result.keptCount, c.kept.size()) << "ratio " << c.ratio;
        EXPECT_EQ(result.sourceCount, 6u);
    }
}

// Checks that a lower ratio keeps a subset of what a higher one keeps, in the same order.
TEST(SplatFilter, LowerRatioKeepsSubset)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(2000, 0, 5);
    SplatFilterOptions options;
    options.sampleRatio = 0.3f;
    const auto low = filterSplats(cloud, options);
    options.sampleRatio = 0.6f;
    const auto high = filterSplats(cloud, options);
    ASSERT_LT(low.keptCount, high.keptCount);
    size_t h = 0;
    for (size_t l = 0; l < low.keptCount; ++l)
    {
        while (h < high.keptCount && high.cloud.positions[3 * h] != low.cloud.positions[3 * l])
            ++h;
        EXPECT_LT(h, high.keptCount) << "low splat " << l << " is not kept at the higher ratio";
    }
}

// Checks that ratio 1 with both ranges off copies every array unchanged but leaves the extras out.
TEST(SplatFilter, RatioOneCopiesEverything)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(500, 2, 3);
    cloud.antialiased = true;
    cloud.sourceFormat = "ply";
    cloud.extraAttributes["f_extra"] = std::vector<float>(500, 1.5f);
    const auto result = filterSplats(cloud, SplatFilterOptions{});

    tes::SplatCloud expected = cloud;
    expected.extraAttributes.clear();
    EXPECT_TRUE(vexa::test::sameBits(result.cloud, expected));
    EXPECT_EQ(result.keptCount, 500u);
    EXPECT_EQ(result.estimatedVramMB, estimateSplatVramMB(cloud));
}

// Checks the sanitising of each field: swaps, non-finite values and clamps.
TEST(SplatFilter, SanitizesOptions)
{
    const struct
    {
        const char* name;
        SplatFilterOptions in;
        SplatFilterOptions out;
    } cases[] = {
        {"defaults", {}, {}},
        {"swapped opacity",
         {true, 0.8f, 0.2f, false, 0.0f, 1000.0f, 1.0f},
         {true, 0.2f, 0.8f, false, 0.0f, 1000.0f, 1.0f}},
        {"NaN opacity", {false, kNaN, kNaN, false, 0.0f, 1000.0f, 1.0f}, {}},
        {"clamped opacity", {false, -2.0f, 3.0f, false, 0.0f, 1000.0f, 1.0f}, {}},
        {"swapped scale", {false, 0.0f, 1.0f, true, 5.0f, 2.0f, 1.0f}, {false, 0.0f, 1.0f, true, 2.0f, 5.0f, 1.0f}},
        {"non-finite scale",
         {false, 0.0f, 1.0f, false, kInf, kNaN, 1.0f},
         {false, 0.0f, 1.0f, false, 0.0f, 1000.0f, 1.0f}},
        {"negative scale",
         {false, 0.0f, 1.0f, false, -4.0f, -1.0f, 1.0f},
         {false, 0.0f, 1.0f, false, 0.0f, 0.0f, 1.0f}},
        {"zero sample",
         {false, 0.0f, 1.0f, false, 0.0f, 1000.0f, 0.0f},
         {false, 0.0f, 1.0f, false, 0.0f, 1000.0f, 0.001f}},
        {"NaN sample", {false, 0.0f, 1.0f, false, 0.0f, 1000.0f, kNaN}, {}},
        {"large sample", {false, 0.0f, 1.0f, false, 0.0f, 1000.0f, 7.0f}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeFilterOptions(c.in), c.out) << c.name;
}

// Checks the opacity and scale ranges: a swapped range acts as its ordered form, a NaN option
// becomes its default and NaN splat values fail their test.
TEST(SplatFilter, RangesSwappedAndNaN)
{
    tes::SplatCloud cloud = cloudOf({0.1f, 0.5f, 0.9f, 0.5f, 0.5f}, {0.5f, 1.0f, 2.0f, 4.0f, 1.0f});
    cloud.alphas[4] = kNaN; // splat 4: no opacity
    cloud.scales[9] = kNaN; // splat 3: no largest scale
    const struct
    {
        const char* name;
        SplatFilterOptions options;
        std::vector<float> kept;
    } cases[] = {
        {"swapped opacity", {true, 0.8f, 0.2f, false, 0.0f, 1000.0f, 1.0f}, {1.0f, 3.0f}},
        {"NaN minimum opacity", {true, kNaN, 0.6f, false, 0.0f, 1000.0f, 1.0f}, {0.0f, 1.0f, 3.0f}},
        {"swapped scale", {false, 0.0f, 1.0f, true, 3.0f, 0.8f, 1.0f}, {1.0f, 2.0f, 4.0f}},
        {"NaN maximum scale", {false, 0.0f, 1.0f, true, 1.5f, kNaN, 1.0f}, {2.0f}},
        {"both", {true, 0.3f, 1.0f, true, 0.0f, 1.5f, 1.0f}, {1.0f}},
    };
    for (const auto& c : cases)
    {
        const auto result = filterSplats(cloud, c.options);
        EXPECT_EQ(keptIndices(result.cloud), c.kept) << c.name;
        EXPECT_EQ(result.cloud.numPoints, static_cast<int32_t>(c.kept.size())) << c.name;
        EXPECT_EQ(result.cloud.alphas.size(), c.kept.size()) << c.name;
        EXPECT_EQ(result.cloud.colors.size(), 3 * c.kept.size()) << c.name;
    }
}

// Checks that the higher SH coefficients of the kept splats travel with them.
TEST(SplatFilter, GathersHigherCoefficients)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(6, 1, 9);
    SplatFilterOptions options;
    options.sampleRatio = 0.75f; // splats 0 to 3
    const auto result = filterSplats(cloud, options);
    ASSERT_EQ(result.keptCount, 4u);
    EXPECT_EQ(result.cloud.shDegree, 1);
    const std::vector<float> expected(cloud.sh.begin(), cloud.sh.begin() + 4 * 9);
    EXPECT_EQ(result.cloud.sh, expected);
    EXPECT_TRUE(result.cloud.extraAttributes.empty());
}

// Checks that a cloud whose arrays are shorter than its count is read only as far as they reach.
TEST(SplatFilter, ShortArraysAreReadAsFarAsTheyReach)
{
    tes::SplatCloud cloud = cloudOf({0.5f, 0.5f, 0.5f}, {1, 1, 1});
    cloud.numPoints = 1000; // positions hold 3 splats
    cloud.colors.resize(3); // colours hold 1
    const auto result = filterSplats(cloud, SplatFilterOptions{});
    EXPECT_EQ(result.sourceCount, 1000u);
    EXPECT_EQ(result.keptCount, 3u);
    EXPECT_EQ(result.cloud.positions.size(), 9u);
    EXPECT_EQ(result.cloud.colors.size(), 3u);
}

// Checks the VRAM estimate against hand-computed byte counts rounded up to whole MiB.
TEST(SplatFilter, EstimatesVram)
{
    const struct
    {
        int32_t count;
        int32_t degree;
        uint64_t megabytes;
    } cases[] = {
        {0, 0, 0},         // nothing
        {1, 0, 1},         // 56 bytes
        {1000000, 3, 226}, // 236 bytes each: 236,000,000 / 2^20 = 225.07
        {18724, 0, 1},     // 1,048,544 bytes: just under one MiB
        {18725, 0, 2},     // 1,048,600 bytes: just over
        {-5, 2, 0},        // a negative count counts as none
    };
    for (const auto& c : cases)
    {
        tes::SplatCloud cloud;
        cloud.numPoints = c.count;
        cloud.shDegree = c.degree;
        EXPECT_EQ(estimateSplatVramMB(cloud), c.megabytes) << c.count << " splats of degree " << c.degree;
    }
}

// Checks the histogram's bins: 1.0 in the last bin, 0.5 in the middle one, NaN in the first, and the
// bin count clamped to [1, 256].
TEST(SplatFilter, OpacityHistogramBins)
{
    tes::SplatCloud cloud = cloudOf({0.5f, 0.5f, 0.01f}, {1, 1, 1});
    cloud.alphas[0] = 40.0f; // sigmoid rounds to exactly 1
    cloud.alphas.push_back(kNaN);
    cloud.numPoints = 4;
    std::vector<uint32_t> expected(32, 0);
    expected[31] = 1;
    expected[16] = 1;
    expected[0] = 2; // 0.01 and NaN
    EXPECT_EQ(computeOpacityHistogram(cloud, 32), expected);
    EXPECT_EQ(computeOpacityHistogram(cloud, 0), std::vector<uint32_t>{4});
    EXPECT_EQ(computeOpacityHistogram(cloud, 300).size(), 256u);
    EXPECT_EQ(computeOpacityHistogram(tes::SplatCloud{}, 32), std::vector<uint32_t>(32, 0));
}

// Checks the largest-scale range and the clouds that have none.
TEST(SplatFilter, ScaleRange)
{
    const tes::SplatCloud cloud = cloudOf({0.5f, 0.5f, 0.5f}, {0.002f, 3.5f, 1.0f});
    const auto range = computeScaleRange(cloud);
    ASSERT_TRUE(range.has_value());
    EXPECT_FLOAT_EQ(range->min, 0.002f);
    EXPECT_FLOAT_EQ(range->max, 3.5f);

    tes::SplatCloud infinite = cloud;
    for (float& s : infinite.scales)
        s = kInf;
    EXPECT_FALSE(computeScaleRange(infinite).has_value());
    tes::SplatCloud tiny = cloud; // every exp underflows to 0: no positive maximum
    for (float& s : tiny.scales)
        s = -200.0f;
    EXPECT_FALSE(computeScaleRange(tiny).has_value());
    tes::SplatCloud shortScales = cloud;
    shortScales.scales.resize(8);
    EXPECT_FALSE(computeScaleRange(shortScales).has_value());
    EXPECT_FALSE(computeScaleRange(tes::SplatCloud{}).has_value());
}

} // namespace
