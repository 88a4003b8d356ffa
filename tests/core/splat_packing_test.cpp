#include <cstring>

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
