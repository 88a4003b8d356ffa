#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "formats/half_float.h"

namespace
{

struct HalfCase
{
    uint16_t bits;
    float expected;
};

// Checks normal, subnormal, zero and infinite halfs against their exact single-precision values.
TEST(HalfFloat, ConvertsExactly)
{
    const HalfCase cases[] = {
        {0x3C00, 1.0f},
        {0xBC00, -1.0f},
        {0x4000, 2.0f},
        {0x3800, 0.5f},
        {0x4248, 3.140625f},
        {0x7BFF, 65504.0f},                 // largest normal
        {0x0400, std::ldexp(1.0f, -14)},    // smallest normal
        {0x0001, std::ldexp(1.0f, -24)},    // smallest subnormal
        {0x03FF, std::ldexp(1023.0f, -24)}, // largest subnormal
        {0x8001, -std::ldexp(1.0f, -24)},   // negative subnormal
        {0x7C00, INFINITY},
        {0xFC00, -INFINITY},
    };
    for (const HalfCase& test : cases)
        EXPECT_EQ(tes::halfToFloat(test.bits), test.expected) << std::hex << test.bits;
}

// Checks that both zeros keep their sign and every NaN pattern becomes the positive quiet NaN.
TEST(HalfFloat, SignedZerosAndNaN)
{
    EXPECT_EQ(std::bit_cast<uint32_t>(tes::halfToFloat(0x0000)), 0x00000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(tes::halfToFloat(0x8000)), 0x80000000u);
    for (uint16_t bits : {uint16_t(0x7C01), uint16_t(0x7E00), uint16_t(0xFFFF), uint16_t(0xFC01)})
    {
        const float value = tes::halfToFloat(bits);
        EXPECT_TRUE(std::isnan(value)) << std::hex << bits;
        EXPECT_FALSE(std::signbit(value)) << std::hex << bits;
        EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    }
}

// Checks every finite half against the value its fields define: (-1)^s x 2^(e-15) x (1 + m/1024).
TEST(HalfFloat, MatchesFieldFormulaForEveryFinitePattern)
{
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits)
    {
        const uint32_t exponent = (bits >> 10) & 0x1F;
        if (exponent == 0x1F)
            continue;
        const double mantissa = bits & 0x3FF;
        const double magnitude =
            exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1.0 + mantissa / 1024.0, int(exponent) - 15);
        const double expected = bits & 0x8000 ? -magnitude : magnitude;
        ASSERT_EQ(double(tes::halfToFloat(uint16_t(bits))), expected) << std::hex << bits;
    }
}

} // namespace
