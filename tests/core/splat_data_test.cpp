#include <cstring>
#include <string>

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

// Checks that buffers packed straight into their mapped memory read back equal to the CPU packing for
// a cloud of several packing blocks, also when the SH is uploaded at a lower degree than the cloud's.
TEST_F(SplatDataTest, MappedUploadOfManyBlocksMatchesCpuPacking)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(40001, 3, 9);
    vexa::SplatUploadLimits limits = vexa::splatUploadLimits(device());
    limits.maxBindingBytes = 40001ull * 52; // the projected records fit; degree 1 (48 bytes) is the highest SH
    std::unique_ptr<vexa::SplatData> splats = vexa::SplatData::createFromIR(device(), cloud, limits);
    ASSERT_NE(splats, nullptr);
    ASSERT_EQ(splats->shDegree(), 1u);
    const vexa::PackedSplats packed = vexa::packSplats(cloud, 1);
    EXPECT_EQ(splats->radiusBound(), packed.radiusBound);
    EXPECT_TRUE(readBuffer(splats->transformBuffer(), 0, 40001 * 40) == bytesOf(packed.transforms));
    EXPECT_TRUE(readBuffer(splats->opacityBuffer(), 0, 40001 * 4) == bytesOf(packed.opacities));
    EXPECT_TRUE(readBuffer(splats->shBuffer(), 0, packed.sh.size() * 4) == bytesOf(packed.sh));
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

// Checks that a cloud whose SH does not fit the binding limit is uploaded at the highest degree that
// fits, its SH buffer holding the colours and the lowest coefficients of each splat, while the cloud's
// own transforms and opacities are uploaded whole.
TEST_F(SplatDataTest, UploadsHighestShDegreeThatFits)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(257, 3, 9);
    const vexa::SplatUploadLimits real = vexa::splatUploadLimits(device());
    struct Case
    {
        uint64_t maxBinding;
        uint32_t degree;
    };
    // degree 0 is never left: once the renderer's projected records (52 bytes a splat) fit, so does degree 1
    const Case cases[] = {{257 * 192, 3}, {257 * 192 - 4, 2}, {257 * 108 - 1, 1}, {257 * 52, 1}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "binding limit " << test.maxBinding);
        LogCapture log;
        std::string failure;
        std::unique_ptr<vexa::SplatData> splats =
            vexa::SplatData::createFromIR(device(), cloud, {real.maxBufferBytes, test.maxBinding}, &failure);
        ASSERT_NE(splats, nullptr) << failure;
        EXPECT_EQ(failure, "");
        EXPECT_EQ(splats->shDegree(), test.degree);
        EXPECT_EQ(log.contains("uploading degree"), test.degree < 3) << log.text();
        const vexa::PackedSplats packed = vexa::packSplats(cloud, test.degree);
        EXPECT_EQ(readBuffer(splats->shBuffer(), 0, packed.sh.size() * 4), bytesOf(packed.sh));
        EXPECT_EQ(readBuffer(splats->transformBuffer(), 0, 257 * 40), bytesOf(packed.transforms));
    }
}

// Checks that a cloud that cannot go to the GPU fails with the sizes before any buffer exists, and
// that the failure text reaches the caller: transforms beyond the binding limit, and a cloud whose own
// buffers fit but which the renderer would refuse (its projected records, or more splats than it takes).
TEST_F(SplatDataTest, FailsWhenEvenDegreeZeroDoesNotFit)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(100, 3, 9);
    struct Case
    {
        vexa::SplatUploadLimits limits;
        const char* problem;
    };
    const Case cases[] = {
        {{1 << 20, 3999},
         "buffer \"splat_transforms\" size (4000 bytes) exceeds maxStorageBufferBindingSize (3999 bytes)"},
        {{1 << 20, 5199},
         "Renderer: projected buffer (5200 bytes for 100 splats) exceeds the storage binding limit (5199)"},
        {{1 << 20, 1 << 20, 99}, "Renderer: splat count (100) exceeds the prefix-scan limit (99)"},
    };
    for (const Case& test : cases)
    {
        LogCapture log;
        std::string failure;
        EXPECT_EQ(vexa::SplatData::createFromIR(device(), cloud, test.limits, &failure), nullptr) << test.problem;
        const std::string expected =
            std::string("SplatData::createFromIR: 100 splats do not fit even at SH degree 0: ") + test.problem;
        EXPECT_EQ(failure, expected);
        EXPECT_TRUE(log.contains(expected)) << log.text();
    }
}

// Checks that the device's own limits are the ones a plain upload plans with: a degree-3 cloud one
// splat too large for the binding limit goes up at degree 2 (planned only, without the large upload).
TEST_F(SplatDataTest, PlansWithDeviceLimits)
{
    const vexa::SplatUploadLimits limits = vexa::splatUploadLimits(device());
    EXPECT_EQ(limits.maxBindingBytes, vexa::deviceLimits(device()).maxStorageBufferBindingSize);
    EXPECT_EQ(limits.maxBufferBytes, vexa::deviceLimits(device()).maxBufferSize);
    const uint64_t splats = limits.maxBindingBytes / 192 + 1;
    const vexa::SplatUploadPlan plan = vexa::planSplatUpload(splats, 3, limits);
    EXPECT_TRUE(plan.fits) << plan.problem;
    EXPECT_EQ(plan.shDegree, 2u);
}

} // namespace
