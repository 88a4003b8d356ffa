#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/tone_map.h"

namespace
{

using namespace vexa;

// The formula written out in double precision, as an independent reference (before rounding).
double referenceValue(double c)
{
    const double v = std::clamp(1.0 - std::exp(-0.85 * std::max(c, 0.0)), 0.0, 1.0);
    return std::pow(v, 1.0 / 2.2) * 255.0;
}

// Checks the fixed points: 0 gives 0, 1.0 gives 198, huge values 255, negatives and NaN count as 0.
TEST(ToneMap, FixedPoints)
{
    struct Case
    {
        float linear;
        uint8_t byte;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 198},
        {1.0e6f, 255},
        {1000.0f, 255},
        {std::numeric_limits<float>::infinity(), 255},
        {std::numeric_limits<float>::max(), 255},
        {-1.0f, 0},
        {-3.0f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toneMapChannel(c.linear), c.byte) << c.linear;
}

// Checks a sweep of values against the double-precision formula (within one step of its rounded byte
// for float rounding) and that the curve never decreases.
TEST(ToneMap, FollowsTheCurveMonotonically)
{
    int previous = 0;
    for (int i = 0; i <= 4000; ++i)
    {
        const float c = static_cast<float>(i) * 0.005f;
        const int got = toneMapChannel(c);
        EXPECT_NEAR(got, static_cast<int>(std::lround(referenceValue(c))), 1) << "c = " << c;
        EXPECT_GE(got, previous) << "c = " << c;
        previous = got;
    }
}

// Checks that the byte is the nearest one to the exact curve (no more than half a step off) over a sweep.
TEST(ToneMap, RoundsToTheNearestByte)
{
    for (int i = 1; i <= 400; ++i)
    {
        const float linear = static_cast<float>(i) * 0.025f;
        const int actual = toneMapChannel(linear);
        EXPECT_LE(std::fabs(actual - referenceValue(linear)), 0.5 + 1e-3) << linear;
    }
    // monotonic over a finer, longer range: a brighter input never gives a darker byte
    uint8_t previous = 0;
    for (int i = 0; i <= 2000; ++i)
    {
        const uint8_t byte = toneMapChannel(static_cast<float>(i) * 0.01f);
        EXPECT_GE(byte, previous);
        previous = byte;
    }
}

// Checks the per-pixel layout: RGB from the three channels, alpha 255, one pixel per RGB triple.
TEST(ToneMap, WritesRgbaPerPixel)
{
    const std::vector<float> rgb = {0.0f, 1.0f, 1.0e6f, 1.0f, 0.0f, -1.0f};
    std::vector<uint8_t> rgba(8, 7);
    ASSERT_EQ(toneMapToRgba8(rgba, rgb), 2u);
    const std::vector<uint8_t> expected = {0, 198, 255, 255, 198, 0, 0, 255};
    EXPECT_EQ(rgba, expected);
}

// Checks that the image conversion gives every channel the byte toneMapChannel gives it, over a sweep
// of a million values across the curve and the special values (NaN, infinities, negatives, zero).
TEST(ToneMap, ImageMatchesChannelEverywhere)
{
    std::vector<float> rgb;
    for (int i = 0; i < 1000000; ++i)
        rgb.push_back(std::pow(10.0f, -6.0f + 10.0f * static_cast<float>(i) / 1000000.0f));
    for (const float special : {0.0f, -0.0f, -1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()})
        rgb.push_back(special);
    while (rgb.size() % 3 != 0)
        rgb.push_back(0.5f);
    std::vector<uint8_t> rgba(rgb.size() / 3 * 4);
    toneMapToRgba8(rgba, rgb);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_EQ(rgba[i / 3 * 4 + i % 3], toneMapChannel(rgb[i])) << "value " << rgb[i];
}

} // namespace
