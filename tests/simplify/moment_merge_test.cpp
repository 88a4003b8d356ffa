#include <cmath>

#include <gtest/gtest.h>

#include "simplify/moment_merge.h"
#include "simplify/rotation_math.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::Edge;
using vexa::simplify::Matrix3;
using vexa::simplify::WorkingCloud;
using vexa::test::SplatSpec;

using Matrix3d = std::array<double, 9>;

Matrix3d covarianceOf(const std::array<float, 4>& q, const std::array<float, 3>& s)
{
    const Matrix3 r = vexa::simplify::rotationFromQuaternion(q);
    Matrix3d m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[3 * i + j] += static_cast<double>(r[3 * i + k]) * static_cast<double>(s[k]) *
                                static_cast<double>(s[k]) * static_cast<double>(r[3 * j + k]);
    return m;
}

struct Moments
{
    std::array<double, 3> mean{};
    Matrix3d covariance{};
};

// The weighted moments of two splats in double precision: weights o * (2 pi)^1.5 * sx sy sz, mean
// and covariance sum w (R diag(s^2) R^T + d d^T) / W.
Moments referenceMoments(const SplatSpec& a, const SplatSpec& b)
{
    const auto weight = [](const SplatSpec& s)
    { return static_cast<double>(s.opacity) * 15.749609945722419 * s.scale[0] * s.scale[1] * s.scale[2]; };
    const double wa = weight(a);
    const double wb = weight(b);
    Moments m;
    for (int i = 0; i < 3; ++i)
        m.mean[i] = (wa * a.position[i] + wb * b.position[i]) / (wa + wb);
    const Matrix3d sa = covarianceOf(a.rotation, a.scale);
    const Matrix3d sb = covarianceOf(b.rotation, b.scale);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const double dai = a.position[i] - m.mean[i], daj = a.position[j] - m.mean[j];
            const double dbi = b.position[i] - m.mean[i], dbj = b.position[j] - m.mean[j];
            m.covariance[3 * i + j] = (wa * (sa[3 * i + j] + dai * daj) + wb * (sb[3 * i + j] + dbi * dbj)) / (wa + wb);
        }
    return m;
}

WorkingCloud mergeTwo(const SplatSpec& a, const SplatSpec& b,
                      vexa::simplify::MergeCriterion criterion = vexa::simplify::MergeCriterion::Coverage)
{
    const WorkingCloud cloud = vexa::test::makeWorkingCloud({a, b});
    WorkingCloud out;
    std::vector<uint8_t> used;
    std::vector<uint32_t> unmatched;
    const Edge pair[] = {{0, 1}};
    EXPECT_TRUE(vexa::simplify::mergePairs(cloud, pair, used, unmatched, out, nullptr, criterion));
    return out;
}

Moments momentsOfSplat(const WorkingCloud& cloud, size_t i)
{
    Moments m;
    for (int c = 0; c < 3; ++c)
        m.mean[c] = cloud.positions[3 * i + c];
    const float* q = cloud.rotations.data() + 4 * i;
    const float* s = cloud.scales.data() + 3 * i;
    m.covariance = covarianceOf({q[0], q[1], q[2], q[3]}, {s[0], s[1], s[2]});
    return m;
}

SplatSpec randomSplat(vexa::test::SeededRandom& random, float unit)
{
    SplatSpec s;
    for (float& p : s.position)
        p = random.uniform(-1, 1) * unit;
    for (float& v : s.scale)
        v = random.uniform(0.05f, 1.0f) * unit;
    s.rotation = vexa::test::randomUnitQuaternion(random);
    s.opacity = random.uniform(0.05f, 1.0f);
    s.dc = {random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)};
    return s;
}

void expectMomentsNear(const Moments& actual, const Moments& expected, double unit, const std::string& label)
{
    const double trace = expected.covariance[0] + expected.covariance[4] + expected.covariance[8];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual.mean[c], expected.mean[c], 1e-6 * unit) << label;
    for (int e = 0; e < 9; ++e)
        EXPECT_NEAR(actual.covariance[e], expected.covariance[e], 2e-5 * trace) << label << " entry " << e;
}

// Checks that a merged splat's weight-averaged mean and its covariance R diag(s^2) R^T equal the
// pair's weighted moments, for random pairs in metres and in micrometres (epsilons are relative, so
// small units keep their shapes, orientations and weights).
TEST(MomentMerge, MatchesWeightedMoments)
{
    for (double unit : {1.0, 1e-6, 1e4})
    {
        vexa::test::SeededRandom random(41);
        for (int trial = 0; trial < 50; ++trial)
        {
            const SplatSpec a = randomSplat(random, static_cast<float>(unit));
            const SplatSpec b = randomSplat(random, static_cast<float>(unit));
            const WorkingCloud out = mergeTwo(a, b);
            ASSERT_EQ(out.count, 1);
            expectMomentsNear(momentsOfSplat(out, 0), referenceMoments(a, b), unit,
                              "unit " + std::to_string(unit) + " trial " + std::to_string(trial));
            EXPECT_FLOAT_EQ(out.opacities[0], a.opacity + b.opacity - a.opacity * b.opacity);
            EXPECT_GE(out.scales[0], out.scales[1]);
            EXPECT_GE(out.scales[1], out.scales[2]);
        }
    }
}

// Checks the weighted colour of a merge: the splat with more opacity-weighted volume dominates, in
// the same proportion in small units.
TEST(MomentMerge, BlendsColoursByWeight)
{
    for (float unit : {1.0f, 1e-6f})
    {
        SplatSpec a;
        a.scale = {unit, unit, unit};
        a.opacity = 0.9f;
        a.dc = {1, 0, 0};
        SplatSpec b = a;
        b.position = {unit, 0, 0};
        b.opacity = 0.1f;
        b.dc = {0, 1, 0};
        const WorkingCloud out = mergeTwo(a, b);
        EXPECT_NEAR(out.dc[0], 0.9f, 1e-6f) << unit;
        EXPECT_NEAR(out.dc[1], 0.1f, 1e-6f) << unit;
        EXPECT_NEAR(out.positions[0], 0.1f * unit, 1e-6f * unit) << unit;
    }
}

// Checks the contribution criterion's merge: weights opacity x (sx sy + sy sz + sz sx), so a flat
// splat (one scale near 0) keeps its share, and the weighted mean opacity instead of the union.
TEST(MomentMerge, ContributionWeightsAndMeanOpacity)
{
    SplatSpec a;
    a.scale = {1.0f, 2.0f, 1e-6f}; // flat: no volume, an area of 2
    a.opacity = 0.8f;
    a.dc = {1, 0, 0};
    SplatSpec b;
    b.position = {3, 0, 0};
    b.scale = {1.0f, 1.0f, 1.0f}; // an area sum of 3
    b.opacity = 0.2f;
    b.dc = {0, 1, 0};
    const WorkingCloud cloud = vexa::test::makeWorkingCloud({a, b});
    // the opacities are floats: 0.8f and 0.2f widened
    EXPECT_NEAR(vexa::simplify::imageContribution(cloud, 0), double(0.8f) * (2.0 + 2e-6 + 1e-6), 1e-9);
    EXPECT_NEAR(vexa::simplify::imageContribution(cloud, 1), double(0.2f) * 3.0, 1e-9);

    const WorkingCloud out = mergeTwo(a, b, vexa::simplify::MergeCriterion::Contribution);
    const float wa = 1.6f / 2.2f; // 0.8 x 2 against 0.2 x 3, the flat splat's tiny terms aside
    EXPECT_NEAR(out.dc[0], wa, 1e-5f);
    EXPECT_NEAR(out.dc[1], 1.0f - wa, 1e-5f);
    EXPECT_NEAR(out.positions[0], (1.0f - wa) * 3.0f, 1e-5f);
    EXPECT_NEAR(out.opacities[0], wa * 0.8f + (1.0f - wa) * 0.2f, 1e-6f);

    // by distance the flat splat weighs nothing and the opacities unite
    const WorkingCloud byDistance = mergeTwo(a, b);
    EXPECT_NEAR(byDistance.positions[0], 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(byDistance.opacities[0], 0.8f + 0.2f - 0.8f * 0.2f);
}

// Checks two identical splats with scales (1, 2, 3), identity rotation and opacity 0.5: the merge
// sits at the same place with scales 3, 2, 1, rotation (0.7071068, 0, -0.7071068, 0) and opacity 0.75.
TEST(MomentMerge, IdenticalSplats)
{
    SplatSpec s;
    s.position = {1, 2, 3};
    s.scale = {1, 2, 3};
    const WorkingCloud out = mergeTwo(s, s);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(out.positions[static_cast<size_t>(c)], s.position[static_cast<size_t>(c)]);
    EXPECT_NEAR(out.scales[0], 3.0f, 1e-6f);
    EXPECT_NEAR(out.scales[1], 2.0f, 1e-6f);
    EXPECT_NEAR(out.scales[2], 1.0f, 1e-6f);
    EXPECT_NEAR(out.rotations[0], 0.7071068f, 1e-6f);
    EXPECT_NEAR(out.rotations[1], 0.0f, 1e-6f);
    EXPECT_NEAR(out.rotations[2], -0.7071068f, 1e-6f);
    EXPECT_NEAR(out.rotations[3], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out.opacities[0], 0.75f);
}

// Checks two equal splats at x = -1 and +1 with scales 0.1: the merge sits at 0 with an x variance
// of 0.01 + 1, so its largest scale is about 1.005 along x.
TEST(MomentMerge, SpreadAlongSeparation)
{
    SplatSpec a;
    a.position = {-1, 0, 0};
    a.scale = {0.1f, 0.1f, 0.1f};
    SplatSpec b = a;
    b.position = {1, 0, 0};
    const WorkingCloud out = mergeTwo(a, b);
    EXPECT_NEAR(out.positions[0], 0.0f, 1e-7f);
    EXPECT_NEAR(out.scales[0], std::sqrt(1.01f), 1e-6f);
    EXPECT_NEAR(out.scales[1], 0.1f, 1e-6f);
    const Matrix3 r = vexa::simplify::rotationFromQuaternion(
        {out.rotations[0], out.rotations[1], out.rotations[2], out.rotations[3]});
    EXPECT_NEAR(std::fabs(r[0]), 1.0f, 1e-6f); // local x axis along world x
}

// Checks the output layout: unmatched splats first in ascending order, then one merge per pair in
// pair order; extras and SH are carried and blended. On the line 0, 1, 3, 6 with pairs (0,1) and
// (2,3) the two merges sit in slots 0 and 1.
TEST(MomentMerge, OutputLayout)
{
    std::vector<SplatSpec> splats(6);
    const float xs[] = {0, 1, 3, 6, 10, 20};
    for (size_t i = 0; i < 6; ++i)
    {
        splats[i].position = {xs[i], 0, 0};
        splats[i].opacity = 0.5f;
    }
    WorkingCloud cloud = vexa::test::makeWorkingCloud(splats);
    cloud.restPerChannel = 3;
    cloud.rest.resize(6 * 9);
    for (size_t i = 0; i < cloud.rest.size(); ++i)
        cloud.rest[i] = static_cast<float>(i / 9);
    cloud.extras.push_back({"id", 1, {0, 1, 2, 3, 4, 5}});

    WorkingCloud out;
    std::vector<uint8_t> used;
    std::vector<uint32_t> unmatched;
    const Edge pairs[] = {{2, 3}, {0, 1}};
    ASSERT_TRUE(vexa::simplify::mergePairs(cloud, pairs, used, unmatched, out));
    ASSERT_EQ(out.count, 4);
    EXPECT_EQ(unmatched, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(out.positions[0], 10.0f);
    EXPECT_EQ(out.positions[3], 20.0f);
    EXPECT_FLOAT_EQ(out.positions[6], 4.5f);
    EXPECT_FLOAT_EQ(out.positions[9], 0.5f);
    EXPECT_EQ(out.restPerChannel, 3);
    ASSERT_EQ(out.rest.size(), 36u);
    EXPECT_EQ(out.rest[0], 4.0f);
    EXPECT_FLOAT_EQ(out.rest[2 * 9 + 4], 2.5f);
    EXPECT_FLOAT_EQ(out.rest[3 * 9 + 8], 0.5f);
    ASSERT_EQ(out.extras.size(), 1u);
    EXPECT_EQ(out.extras[0].name, "id");
    EXPECT_EQ(out.extras[0].values[0], 4.0f);
    EXPECT_FLOAT_EQ(out.extras[0].values[2], 2.5f);
    EXPECT_FLOAT_EQ(out.extras[0].values[3], 0.5f);

    WorkingCloud copy;
    ASSERT_TRUE(vexa::simplify::mergePairs(cloud, {}, used, unmatched, copy));
    EXPECT_EQ(copy.positions, cloud.positions);
    EXPECT_EQ(copy.rest, cloud.rest);
}

// Checks quaternionFromMatrix on the identity, a half turn about z (the fourth branch), and the
// round trip through rotationFromQuaternion for random rotations (up to the quaternion's sign).
TEST(MomentMerge, QuaternionFromMatrix)
{
    EXPECT_EQ(vexa::simplify::quaternionFromMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1}), (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(vexa::simplify::quaternionFromMatrix({-1, 0, 0, 0, -1, 0, 0, 0, 1}), (std::array<float, 4>{0, 0, 0, 1}));
    vexa::test::SeededRandom random(43);
    for (int trial = 0; trial < 200; ++trial)
    {
        const std::array<float, 4> q = vexa::test::randomUnitQuaternion(random);
        const std::array<float, 4> back =
            vexa::simplify::quaternionFromMatrix(vexa::simplify::rotationFromQuaternion(q));
        const float sign = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3] < 0 ? -1.0f : 1.0f;
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(back[c] * sign, q[c], 2e-6f) << trial;
    }
}

// Checks that a stop request ends the merge loop between chunks.
TEST(MomentMerge, StopsBetweenChunks)
{
    vexa::test::SeededRandom random(44);
    std::vector<SplatSpec> splats(200);
    for (SplatSpec& s : splats)
        s = randomSplat(random, 1.0f);
    const WorkingCloud cloud = vexa::test::makeWorkingCloud(splats);
    std::vector<Edge> pairs;
    for (uint32_t i = 0; i < 200; i += 2)
        pairs.push_back({i, i + 1});
    int calls = 0;
    vexa::simplify::ProgressReporter reporter([&calls](float, const std::string&) { return ++calls < 3; }, 10);
    ASSERT_TRUE(reporter.beginStage(0.0f, 1.0f, "merge"));
    WorkingCloud out;
    std::vector<uint8_t> used;
    std::vector<uint32_t> unmatched;
    EXPECT_FALSE(vexa::simplify::mergePairs(cloud, pairs, used, unmatched, out, &reporter));
    EXPECT_EQ(calls, 3);
}

} // namespace
