#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "src/core/splat_packing.h"
#include "tests/support/test_clouds.h"

namespace
{

// Checks the three records field by field against the cloud for every SH degree.
TEST(SplatPacking, PacksRecords)
{
    for (int degree = 0; degree <= 3; ++degree)
    {
        const tes::SplatCloud cloud = vexa::test::makeTestCloud(7, degree, 11 + degree);
        ASSERT_EQ(vexa::splatPackingProblem(cloud), "");
        const vexa::PackedSplats packed = vexa::packSplats(cloud);
        const size_t record = static_cast<size_t>(3 * (degree + 1) * (degree + 1));
        const size_t rest = record - 3;
        ASSERT_EQ(packed.transforms.size(), 70u);
        ASSERT_EQ(packed.opacities.size(), 7u);
        ASSERT_EQ(packed.sh.size(), 7 * record);
        EXPECT_EQ(packed.shDegree, static_cast<uint32_t>(degree));
        for (size_t i = 0; i < 7; ++i)
        {
            for (size_t k = 0; k < 3; ++k)
            {
                EXPECT_EQ(packed.transforms[i * 10 + k], cloud.positions[i * 3 + k]);
                EXPECT_EQ(packed.transforms[i * 10 + 7 + k], cloud.scales[i * 3 + k]); // still logarithms
                EXPECT_EQ(packed.sh[i * record + k], cloud.colors[i * 3 + k]);
            }
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(packed.transforms[i * 10 + 3 + k], cloud.rotations[i * 4 + k]); // not normalised
            EXPECT_EQ(packed.opacities[i], cloud.alphas[i]);
            for (size_t k = 0; k < rest; ++k)
                EXPECT_EQ(packed.sh[i * record + 3 + k], cloud.sh[i * rest + k]);
        }
    }
}

// Checks that packing at a lower degree keeps the colours and each splat's lowest coefficients.
TEST(SplatPacking, PacksLowerDegree)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(5, 3, 21);
    for (uint32_t degree = 0; degree <= 2; ++degree)
    {
        const vexa::PackedSplats packed = vexa::packSplats(cloud, degree);
        const size_t record = 3 * (degree + 1) * (degree + 1);
        ASSERT_EQ(packed.sh.size(), 5 * record);
        EXPECT_EQ(packed.shDegree, degree);
        for (size_t i = 0; i < 5; ++i)
        {
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(packed.sh[i * record + k], cloud.colors[i * 3 + k]);
            for (size_t k = 0; k + 3 < record; ++k)
                EXPECT_EQ(packed.sh[i * record + 3 + k], cloud.sh[i * 45 + k]) << "splat " << i << " value " << k;
        }
        EXPECT_EQ(packed.transforms, vexa::packSplats(cloud).transforms);
    }
}

// Checks that packing into caller-given memory (the mapped GPU buffers) writes every float of each
// destination, for clouds of several blocks, exactly as a serial pass over the layout would, also at a
// lower degree than the cloud's.
TEST(SplatPacking, PacksIntoGivenMemoryOnAllCores)
{
    struct Case
    {
        size_t splats;
        int cloudDegree;
        uint32_t degree;
    };
    const Case cases[] = {{1, 0, 0}, {16385, 3, 3}, {40001, 3, 1}, {33000, 2, 0}};
    for (const Case& c : cases)
    {
        const tes::SplatCloud cloud = vexa::test::makeTestCloud(static_cast<int>(c.splats), c.cloudDegree, 3);
        const vexa::PackedFloats floats = vexa::packedFloats(c.splats, c.degree);
        // what was in the memory before must not survive anywhere
        std::vector<float> transforms(floats.transforms, -1234.5f);
        std::vector<float> opacities(floats.opacities, -1234.5f);
        std::vector<float> sh(floats.sh, -1234.5f);
        const float radius = vexa::packSplatsInto(transforms, opacities, sh, cloud, c.degree);
        EXPECT_EQ(radius, vexa::splatRadiusBound(cloud.positions, c.splats));

        const size_t record = static_cast<size_t>(3 * (c.degree + 1) * (c.degree + 1));
        const size_t cloudRest = static_cast<size_t>(3 * (c.cloudDegree + 1) * (c.cloudDegree + 1) - 3);
        std::vector<float> expectedTransforms, expectedSh;
        for (size_t i = 0; i < c.splats; ++i)
        {
            expectedTransforms.insert(expectedTransforms.end(), cloud.positions.begin() + i * 3,
                                      cloud.positions.begin() + i * 3 + 3);
            expectedTransforms.insert(expectedTransforms.end(), cloud.rotations.begin() + i * 4,
                                      cloud.rotations.begin() + i * 4 + 4);
            expectedTransforms.insert(expectedTransforms.end(), cloud.scales.begin() + i * 3,
                                      cloud.scales.begin() + i * 3 + 3);
            expectedSh.insert(expectedSh.end(), cloud.colors.begin() + i * 3, cloud.colors.begin() + i * 3 + 3);
            expectedSh.insert(expectedSh.end(), cloud.sh.begin() + i * cloudRest,
                              cloud.sh.begin() + i * cloudRest + (record - 3));
        }
        EXPECT_TRUE(transforms == expectedTransforms) << c.splats << " splats";
        EXPECT_TRUE(opacities == std::vector<float>(cloud.alphas.begin(), cloud.alphas.begin() + c.splats))
            << c.splats << " splats";
        EXPECT_TRUE(sh == expectedSh) << c.splats << " splats, degree " << c.degree;
    }
}

// Checks the upload degree against the limits: the highest degree whose SH buffer fits, and a failure
// naming the buffer when the transforms do not fit (40 bytes a splat, more than degree-0 SH needs) or
// when the renderer could not draw the model: more splats than its prefix scan covers, or projected
// records (52 bytes a splat) beyond a storage binding.
TEST(SplatPacking, PlansUploadDegree)
{
    struct Case
    {
        uint64_t splats;
        uint32_t degree;
        uint64_t maxBuffer;
        uint64_t maxBinding;
        bool fits;
        uint32_t planned;
        std::string problem;
        uint64_t maxSplats = vexa::kMaxScannedElements;
    };
    constexpr uint64_t kMiB = 1 << 20;
    const Case cases[] = {
        // 1M degree-3 splats: 192 MB of SH, 108 MB at degree 2, under a 128 MiB binding
        {1000000, 3, 1ull << 40, 128 * kMiB, true, 2, ""},
        {1000000, 3, 1ull << 40, 192000000, true, 3, ""},
        {1000000, 3, 1ull << 40, 191999999, true, 2, ""},
        {1000, 2, 1ull << 40, 1000 * 52, true, 1, ""},         // degree 1 (48 bytes) fits beside the records
        {1000, 2, 1000 * 27 * 4 - 1, 1ull << 40, true, 1, ""}, // maxBufferSize decides as well
        {1000, 0, 1ull << 40, 1000 * 40 - 1, false, 0,
         "buffer \"splat_transforms\" size (40000 bytes) exceeds maxStorageBufferBindingSize (39999 bytes)"},
        {1000, 1, 3999, 1ull << 40, false, 0,
         "buffer \"splat_transforms\" size (40000 bytes) exceeds maxBufferSize (3999 bytes)"},
        // the colours would fit, but the renderer's projected records do not
        {1000, 2, 1ull << 40, 1000 * 48 - 1, false, 0,
         "Renderer: projected buffer (52000 bytes for 1000 splats) exceeds the storage binding limit (47999)"},
        {1000, 0, 51999, 1ull << 40, false, 0,
         "Renderer: projected buffer (52000 bytes for 1000 splats) exceeds the storage binding limit (51999)"},
        // the renderer's splat count limit, as it is and lowered
        {vexa::kMaxScannedElements, 0, 1ull << 40, 1ull << 40, true, 0, ""},
        {vexa::kMaxScannedElements + 1, 0, 1ull << 40, 1ull << 40, false, 0,
         "Renderer: splat count (16777217) exceeds the prefix-scan limit (16777216)"},
        {101, 3, 1ull << 40, 1ull << 40, false, 0, "Renderer: splat count (101) exceeds the prefix-scan limit (100)",
         100},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.splats << " splats of degree " << test.degree << ", limits "
                                        << test.maxBuffer << " / " << test.maxBinding << " / " << test.maxSplats);
        const vexa::SplatUploadPlan plan =
            vexa::planSplatUpload(test.splats, test.degree, {test.maxBuffer, test.maxBinding, test.maxSplats});
        EXPECT_EQ(plan.fits, test.fits);
        EXPECT_EQ(plan.shDegree, test.planned); // 0 when nothing fits
        EXPECT_EQ(plan.problem, test.problem);
    }
}

// Checks the most splats that go to the GPU at all: the largest count the plan fits, whichever buffer
// decides (the renderer's 52-byte projected records on lavapipe's 128 MiB binding or under a smaller
// buffer limit, the prefix scan, the switches' own cap), and none for a device without limits.
TEST(SplatPacking, MostSplatsAGpuTakes)
{
    constexpr uint64_t kMiB = 1 << 20;
    const struct
    {
        vexa::SplatUploadLimits limits;
        uint64_t expected;
    } cases[] = {
        {{1ull << 40, 128 * kMiB}, 128 * kMiB / 52},
        {{52 * 1000, 1ull << 40}, 1000},
        {{1ull << 40, 1ull << 40}, vexa::kMaxScannedElements},
        {{1ull << 40, 1ull << 40, 77}, 77},
        {{0, 0}, 0},
    };
    for (const auto& test : cases)
    {
        const uint64_t most = vexa::maxUploadSplatCount(test.limits);
        EXPECT_EQ(most, test.expected) << test.limits.maxBufferBytes << " / " << test.limits.maxBindingBytes;
        EXPECT_TRUE(vexa::planSplatUpload(most, 3, test.limits).fits);
        EXPECT_FALSE(vexa::planSplatUpload(most + 1, 0, test.limits).fits);
    }
}

// Checks that a negative degree packs as degree 0 and ignores the sh array.
TEST(SplatPacking, NegativeDegreeIsZero)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(3, 0, 2);
    cloud.shDegree = -2;
    cloud.sh.assign(5, 9.0f);
    ASSERT_EQ(vexa::splatPackingProblem(cloud), "");
    const vexa::PackedSplats packed = vexa::packSplats(cloud);
    EXPECT_EQ(packed.shDegree, 0u);
    EXPECT_EQ(packed.sh.size(), 9u);
}

// Checks the refusals in their order and texts.
TEST(SplatPacking, Problems)
{
    tes::SplatCloud empty;
    EXPECT_EQ(vexa::splatPackingProblem(empty), "SplatData::createFromIR: invalid args (N=0)");
    const char* incomplete = "SplatData::createFromIR: incomplete IR data";
    for (int field = 0; field < 5; ++field)
    {
        tes::SplatCloud cloud = vexa::test::makeTestCloud(4, 1, 3);
        std::vector<float>* arrays[] = {&cloud.positions, &cloud.rotations, &cloud.scales, &cloud.alphas,
                                        &cloud.colors};
        arrays[field]->pop_back();
        EXPECT_EQ(vexa::splatPackingProblem(cloud), incomplete) << field;
    }
    tes::SplatCloud cloud = vexa::test::makeTestCloud(4, 3, 3);
    cloud.sh.pop_back();
    EXPECT_EQ(vexa::splatPackingProblem(cloud), "SplatData::createFromIR: SH data insufficient for degree 3");
    cloud.shDegree = 1000000; // (d + 1)^2 computed in 64 bits: no wrap-around to a small record
    EXPECT_EQ(vexa::splatPackingProblem(cloud), "SplatData::createFromIR: SH data insufficient for degree 1000000");
}

// Checks the radius bound: the floor of 5, the 5 % margin, y ignored, non-finite splats skipped.
TEST(SplatPacking, RadiusBound)
{
    const std::vector<float> nearAxis = {0.5f, 300.0f, 0.5f, -0.7f, -80.0f, 0.2f};
    EXPECT_EQ(vexa::splatRadiusBound(nearAxis, 2), 5.0f);
    const std::vector<float> far = {100.0f, 0.0f, 0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f};
    EXPECT_FLOAT_EQ(vexa::splatRadiusBound(far, 2), 105.0f);
    EXPECT_EQ(vexa::splatRadiusBound({}, 0), 5.0f);
}

} // namespace
