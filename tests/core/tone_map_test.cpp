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

// The formula written out in double precision, as an independent reference.
int referenceByte(double c)
{
    const double v = std::clamp(1.0 - std::exp(-0.85 * std::max(c, 0.0)), 0.0, 1.0);
    return static_cast<int>(std::lround(std::pow(v, 1.0 / 2.2) * 255.0));
}

// Checks the fixed points: 0 gives 0, 1.0 gives 198, huge values 255, negatives and NaN count as 0.
TEST(ToneMap, FixedPoints)
{
    EXPECT_EQ(toneMapChannel(0.0f), 0);
    EXPECT_EQ(toneMapChannel(1.0f), 198);
    EXPECT_EQ(toneMapChannel(1.0e6f), 255);
    EXPECT_EQ(toneMapChannel(std::numeric_limits<float>::infinity()), 255);
    EXPECT_EQ(toneMapChannel(-3.0f), 0);
    EXPECT_EQ(toneMapChannel(-std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(toneMapChannel(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Checks a sweep of values against the double-precision formula (within one step for float rounding)
// and that the curve never decreases.
TEST(ToneMap, FollowsTheCurveMonotonically)
{
    int previous = 0;
    for (int i = 0; i <= 4000; ++i)
    {
        const float c = static_cast<float>(i) * 0.005f;
        const int got = toneMapChannel(c);
        EXPECT_NEAR(got, referenceByte(c), 1) << "c = " << c;
        EXPECT_GE(got, previous) << "c = " << c;
        previous = got;
    }
}

// Checks the per-pixel layout: RGB from the three channels, alpha 255.
TEST(ToneMap, WritesRgbaPerPixel)
{
    const std::vector<float> rgb = {0.0f, 1.0f, 1.0e6f, 1.0f, 0.0f, -1.0f};
    std::vector<uint8_t> rgba(8, 7);
    toneMapToRgba8(rgba, rgb);
    const std::vector<uint8_t> expected = {0, 198, 255, 255, 198, 0, 0, 255};
    EXPECT_EQ(rgba, expected);
}

} // namespace
