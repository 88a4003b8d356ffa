#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_io.h"
#include "formats/spz/spz_attributes.h"

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A one-splat record of degree 2 with neutral values.
spz::UnpackedCloud oneSplat()
{
    spz::UnpackedCloud cloud;
    cloud.numPoints = 1;
    cloud.shDegree = 2;
    cloud.positions = {0, 0, 0};
    cloud.scales = {0, 0, 0};
    cloud.rotations = {0, 0, 0, 1};
    cloud.alphas = {0};
    cloud.colors = {0, 0, 0};
    cloud.sh.assign(24, 0.0f);
    return cloud;
}

std::array<std::vector<uint8_t>, spz::kArrayCount> pack(const spz::UnpackedCloud& cloud,
                                                        const spz::PackOptions& options = {})
{
    return spz::packArrays(spz::viewOf(cloud), options, spz::AxisSigns());
}

uint32_t field(double c)
{
    const uint32_t magnitude = uint32_t(std::floor(511.0 * std::fabs(c) / std::sqrt(0.5) + 0.5));
    return (c < 0 ? 0x200u : 0u) | magnitude;
}

struct RotationCase
{
    std::array<float, 4> xyzw;
    uint32_t packed;
};

// Checks "smallest three" packing: the largest component's index (ties to the lowest), the sign flip
// that makes it positive, the normalisation and the 10-bit fields from the top.
TEST(SpzAttributes, SmallestThreePacking)
{
    const RotationCase cases[] = {
        {{0, 0, 0, 1}, 3u << 30},
        {{0, 0, 0, -1}, 3u << 30},
        {{1, 0, 0, 0}, 0},
        {{0, 0, 2, 0}, 2u << 30},
        {{0, 0, 0, 0}, 3u << 30}, // degenerate: identity
        {{kNaN, 0, 0, 1}, 3u << 30},
        {{0.5f, -0.5f, 0.5f, -0.5f}, (field(-0.5) << 20) | (field(0.5) << 10) | field(-0.5)},
        {{-0.5f, 0.5f, 0.5f, 0.5f}, (field(-0.5) << 20) | (field(-0.5) << 10) | field(-0.5)},
        {{0.1f, -0.8f, 0.2f, 0.3f},
         (1u << 30) | (field(-0.1 / std::sqrt(0.78)) << 20) | (field(-0.2 / std::sqrt(0.78)) << 10) |
             field(-0.3 / std::sqrt(0.78))},
    };
    for (const RotationCase& test : cases)
    {
        spz::UnpackedCloud cloud = oneSplat();
        cloud.rotations.assign(test.xyzw.begin(), test.xyzw.end());
        const auto arrays = pack(cloud);
        EXPECT_EQ(tes::loadLittleEndian<uint32_t>(arrays[spz::kRotations].data()), test.packed)
            << test.xyzw[0] << " " << test.xyzw[1] << " " << test.xyzw[2] << " " << test.xyzw[3];
    }
}

// Checks "smallest three" unpacking: each field is +-m/511 x sqrt(1/2) and the largest is recomputed.
TEST(SpzAttributes, SmallestThreeUnpacking)
{
    const uint32_t packed = (2u << 30) | (0x200u | 100) << 20 | 511u << 10 | 0u;
    std::vector<uint8_t> rotation(4);
    tes::storeLittleEndian(rotation.data(), packed);
    const std::vector<uint8_t> positions(9, 0), one(1, 0), three(3, 0);
    spz::PayloadInfo info;
    info.version = 3;
    info.numPoints = 1;
    const spz::UnpackedCloud cloud =
        spz::unpackArrays({positions, one, three, three, rotation, std::span<const uint8_t>()}, info, spz::AxisSigns());
    const double x = -100.0 / 511.0 * std::sqrt(0.5);
    const double y = std::sqrt(0.5);
    EXPECT_FLOAT_EQ(cloud.rotations[0], float(x));
    EXPECT_FLOAT_EQ(cloud.rotations[1], float(y));
    EXPECT_FLOAT_EQ(cloud.rotations[2], float(std::sqrt(1.0 - x * x - y * y)));
    EXPECT_EQ(cloud.rotations[3], 0.0f);
}

struct PositionCase
{
    float value;
    std::array<uint8_t, 3> bytes;
};

// Checks 24-bit fixed-point positions: rounding half away from zero, two's complement, and clamping
// (NaN stores 0) where a plain cast would wrap or be undefined.
TEST(SpzAttributes, PositionBytes)
{
    const PositionCase cases[] = {
        {1.0f, {0x00, 0x10, 0x00}},         {-1.0f / 4096, {0xFF, 0xFF, 0xFF}}, {0.5f / 4096, {0x01, 0x00, 0x00}},
        {-0.5f / 4096, {0xFF, 0xFF, 0xFF}}, {3000.0f, {0xFF, 0xFF, 0x7F}},      {-3000.0f, {0x00, 0x00, 0x80}},
        {kNaN, {0x00, 0x00, 0x00}},         {-2048.0f, {0x00, 0x00, 0x80}},     {1e38f, {0xFF, 0xFF, 0x7F}},
    };
    for (const PositionCase& test : cases)
    {
        spz::UnpackedCloud cloud = oneSplat();
        cloud.positions[1] = test.value;
        const auto arrays = pack(cloud);
        for (size_t b = 0; b < 3; ++b)
            EXPECT_EQ(arrays[spz::kPositions][3 + b], test.bytes[b]) << test.value << " byte " << b;
    }
}

struct ByteCase
{
    float value;
    uint8_t alpha;
    uint8_t color;
    uint8_t scale;
    uint8_t sh1;       // band 1, 5 bits
    uint8_t shRest;    // band 2, 4 bits
    uint8_t shAllBits; // band 1 with 8 bits kept
};

// Checks the byte of each attribute for one input value, rounding half away from zero and clamping
// in floating point first (NaN gives 0), with SH bytes snapped to their buckets.
TEST(SpzAttributes, AttributeBytes)
{
    const ByteCase cases[] = {
        {0.0f, 128, 128, 160, 128, 128, 128},
        {0.05f, 131, 129, 161, 136, 128, 134},
        {0.1f, 134, 131, 162, 144, 144, 141},
        {-0.1f, 121, 124, 158, 112, 112, 115},
        {0.99f, 186, 165, 176, 255, 255, 255},
        {-1.0f, 69, 89, 144, 0, 0, 0},
        {5.9375f, 254, 255, 255, 255, 255, 255},
        {-10.0f, 0, 0, 0, 0, 0, 0},
        {kNaN, 0, 0, 0, 0, 0, 0},
        {1e30f, 255, 255, 255, 255, 255, 255},
    };
    for (const ByteCase& test : cases)
    {
        spz::UnpackedCloud cloud = oneSplat();
        cloud.alphas[0] = test.value;
        cloud.colors[0] = test.value;
        cloud.scales[0] = test.value;
        cloud.sh[0] = test.value; // coefficient 0, red: band 1
        cloud.sh[9] = test.value; // coefficient 3, red: band 2
        const auto arrays = pack(cloud);
        EXPECT_EQ(arrays[spz::kAlphas][0], test.alpha) << test.value;
        EXPECT_EQ(arrays[spz::kColors][0], test.color) << test.value;
        EXPECT_EQ(arrays[spz::kScales][0], test.scale) << test.value;
        EXPECT_EQ(arrays[spz::kSh][0], test.sh1) << test.value;
        EXPECT_EQ(arrays[spz::kSh][9], test.shRest) << test.value;
        spz::PackOptions allBits;
        allBits.sh1Bits = 8;
        EXPECT_EQ(pack(cloud, allBits)[spz::kSh][0], test.shAllBits) << test.value;
    }
}

// Checks the array sizes of every version and degree 0 to 4.
TEST(SpzAttributes, ArraySizes)
{
    const auto v1 = spz::packedArrayBytes(10, 0, 1);
    EXPECT_EQ(v1, (std::array<uint64_t, 6>{60, 10, 30, 30, 30, 0}));
    const auto v2 = spz::packedArrayBytes(10, 1, 2);
    EXPECT_EQ(v2, (std::array<uint64_t, 6>{90, 10, 30, 30, 30, 90}));
    const int coefficients[] = {0, 3, 8, 15, 24};
    for (int degree = 0; degree <= 4; ++degree)
    {
        const auto v4 = spz::packedArrayBytes(7, degree, 4);
        EXPECT_EQ(v4[spz::kRotations], 28u);
        EXPECT_EQ(v4[spz::kSh], uint64_t(7 * 3 * coefficients[degree])) << degree;
    }
    EXPECT_EQ(spz::packedArrayBytes(7, 5, 4)[spz::kSh], 0u);
}

} // namespace
