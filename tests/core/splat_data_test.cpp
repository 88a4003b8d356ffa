#include <cstring>

#include <gtest/gtest.h>

#include "src/core/gpu_resources.h"
#include "src/core/splat_data.h"
#include "src/core/splat_packing.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::test::GpuTest;
using vexa::test::LogCapture;

std::vector<uint8_t> bytesOf(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

using SplatDataTest = GpuTest;

// Checks that the three buffers read back byte for byte equal to the CPU packing, for each degree.
TEST_F(SplatDataTest, BuffersMatchCpuPacking)
{
    for (int degree = 0; degree <= 3; ++degree)
    {
        const tes::SplatCloud cloud = vexa::test::makeTestCloud(301, degree, 40 + degree);
        std::unique_ptr<vexa::SplatData> splats = vexa::SplatData::createFromIR(device(), cloud);
        ASSERT_NE(splats, nullptr);
        const vexa::PackedSplats packed = vexa::packSplats(cloud);
        EXPECT_EQ(splats->splatCount(), 301u);
        EXPECT_EQ(splats->shDegree(), static_cast<uint32_t>(degree));
        EXPECT_EQ(splats->radiusBound(), packed.radiusBound);
        EXPECT_EQ(wgpuBufferGetSize(splats->shBuffer()), 301u * 3 * (degree + 1) * (degree + 1) * 4);
        EXPECT_EQ(readBuffer(splats->transformBuffer(), 0, 301 * 40), bytesOf(packed.transforms));
        EXPECT_EQ(readBuffer(splats->opacityBuffer(), 0, 301 * 4), bytesOf(packed.opacities));
        EXPECT_EQ(readBuffer(splats->shBuffer(), 0, packed.sh.size() * 4), bytesOf(packed.sh));
    }
}

// Checks the refusals: null device, empty cloud, short SH data.
TEST_F(SplatDataTest, RefusesInvalidClouds)
{
    LogCapture log;
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(4, 3, 1);
    EXPECT_EQ(vexa::SplatData::createFromIR(nullptr, cloud), nullptr);
    EXPECT_TRUE(log.contains("SplatData::createFromIR: invalid args (device=0x0, N=4)")) << log.text();
    EXPECT_EQ(vexa::SplatData::createFromIR(device(), tes::SplatCloud{}), nullptr);
    EXPECT_TRUE(log.contains("N=0)"));
    tes::SplatCloud shortSh = cloud;
    shortSh.sh.pop_back();
    EXPECT_EQ(vexa::SplatData::createFromIR(device(), shortSh), nullptr);
    EXPECT_TRUE(log.contains("SplatData::createFromIR: SH data insufficient for degree 3"));
}

// Checks that a cloud whose SH buffer would exceed the storage binding limit fails with the sizes
// before any buffer exists, instead of producing invalid GPU objects.
TEST_F(SplatDataTest, OversizeCloudFailsClearly)
{
    const uint64_t maxBinding = vexa::deviceLimits(device()).maxStorageBufferBindingSize;
    const uint64_t splats = maxBinding / 192 + 1; // one degree-3 SH record more than fits
    ASSERT_LT(splats, 20'000'000u) << "the binding limit is too large for this test's memory";
    tes::SplatCloud cloud;
    cloud.numPoints = static_cast<int32_t>(splats);
    cloud.shDegree = 3;
    cloud.positions.assign(splats * 3, 0.0f);
    cloud.scales.assign(splats * 3, 0.0f);
    cloud.rotations.assign(splats * 4, 0.0f);
    cloud.alphas.assign(splats, 0.0f);
    cloud.colors.assign(splats * 3, 0.0f);
    cloud.sh.assign(splats * 45, 0.0f);
    LogCapture log;
    EXPECT_EQ(vexa::SplatData::createFromIR(device(), cloud), nullptr);
    EXPECT_TRUE(log.contains("buffer \"splat_sh\" size (" + std::to_string(splats * 192) +
                             " bytes) exceeds maxStorageBufferBindingSize"))
        << log.text();
}

} // namespace
