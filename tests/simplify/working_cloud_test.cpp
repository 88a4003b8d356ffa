#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"
#include "simplify/working_cloud.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::WorkingCloud;

float logit(float p)
{
    return std::log(p / (1.0f - p));
}

// Checks that the conversion to linear space exponentiates scales, normalises quaternions, applies
// the sigmoid and copies colours, SH and extras with their component counts.
TEST(WorkingCloud, ConvertsToLinearSpace)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(5, 2, 3);
    cloud.extraAttributes["normal"] = std::vector<float>(15, 0.25f);
    cloud.extraAttributes["id"] = {1, 2, 3, 4, 5};
    const WorkingCloud working(cloud);

    ASSERT_EQ(working.count, 5);
    EXPECT_EQ(working.positions, cloud.positions);
    EXPECT_EQ(working.restPerChannel, 8);
    EXPECT_EQ(working.rest, cloud.sh);
    EXPECT_EQ(working.dc, cloud.colors);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_FLOAT_EQ(working.scales[i], std::exp(cloud.scales[i]));
    for (size_t i = 0; i < 5; ++i)
    {
        const float* q = working.rotations.data() + 4 * i;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
        EXPECT_NEAR(q[1] / q[0], cloud.rotations[4 * i + 1] / cloud.rotations[4 * i], 1e-4f);
        EXPECT_FLOAT_EQ(working.opacities[i], 1.0f / (1.0f + std::exp(-cloud.alphas[i])));
    }
    ASSERT_EQ(working.extras.size(), 2u);
    EXPECT_EQ(working.extras[0].name, "id"); // the map's order
    EXPECT_EQ(working.extras[0].components, 1);
    EXPECT_EQ(working.extras[1].name, "normal");
    EXPECT_EQ(working.extras[1].components, 3);
}

// Checks that extreme logits and log-scales stay finite: the sigmoid cannot overflow, log-scales are
// clamped to +-30 and a zero quaternion stays zero instead of turning into NaN.
TEST(WorkingCloud, ClampsExtremeValues)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(2, 0, 4);
    cloud.alphas = {1000.0f, -1000.0f};
    cloud.scales = {-1000.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    cloud.rotations = {0, 0, 0, 0, 2, 0, 0, 0};
    const WorkingCloud working(cloud);
    EXPECT_EQ(working.opacities[0], 1.0f);
    EXPECT_EQ(working.opacities[1], 0.0f);
    EXPECT_FLOAT_EQ(working.scales[0], 1e-12f); // exp(-30) lies below the floor
    EXPECT_FLOAT_EQ(working.scales[1], std::exp(30.0f));
    EXPECT_EQ(working.rotations[0], 0.0f);
    EXPECT_EQ(working.rotations[4], 1.0f);
}

// Checks that converting back restores the cloud's conventions (to float precision), carries the
// metadata of the input, and clamps opacities 0 and 1 to logit(1e-6) and logit(0.999999).
TEST(WorkingCloud, ConvertsBack)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(4, 3, 5);
    cloud.antialiased = true;
    cloud.sourceFormat = "spz";
    cloud.extraAttributes["w"] = {1, 2, 3, 4};
    WorkingCloud working(cloud);
    const tes::SplatCloud back = working.toSplatCloud(cloud);

    EXPECT_EQ(back.numPoints, 4);
    EXPECT_EQ(back.shDegree, 3);
    EXPECT_TRUE(back.antialiased);
    EXPECT_EQ(back.sourceFormat, "spz");
    EXPECT_EQ(back.sh, cloud.sh);
    EXPECT_EQ(back.extraAttributes.at("w"), cloud.extraAttributes.at("w"));
    for (size_t i = 0; i < back.scales.size(); ++i)
        EXPECT_NEAR(back.scales[i], cloud.scales[i], 1e-5f);
    for (size_t i = 0; i < back.alphas.size(); ++i)
        EXPECT_NEAR(back.alphas[i], cloud.alphas[i], 1e-3f);
    EXPECT_EQ(tes::validateSplatCloud(back, true), "");

    working.opacities[0] = 1.0f;
    working.opacities[1] = 0.0f;
    const tes::SplatCloud clamped = working.toSplatCloud(cloud);
    EXPECT_FLOAT_EQ(clamped.alphas[0], logit(0.999999f));
    EXPECT_FLOAT_EQ(clamped.alphas[1], logit(1e-6f));
}

// Checks the degree of every coefficient count: 0, 3, 8 and 15 map to 0..3, others to -1.
TEST(WorkingCloud, DegreeFromCoefficientCount)
{
    const struct
    {
        int32_t count;
        int32_t degree;
    } cases[] = {{-4, 0}, {0, 0}, {3, 1}, {8, 2}, {15, 3}, {24, 4}, {1, -1}, {2, -1}, {5, -1}, {14, -1}, {16, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(vexa::simplify::shDegreeFromCoefficientCount(c.count), c.degree) << c.count;
}

// Checks SH truncation: degree 3 to 1 keeps each splat's first 9 floats, target 0 empties the
// coefficients, and a target at or above the current degree or negative changes nothing.
TEST(WorkingCloud, TruncatesShDegree)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(3, 3, 6);

    WorkingCloud toOne(cloud);
    vexa::simplify::truncateShDegree(toOne, 1);
    ASSERT_EQ(toOne.restPerChannel, 3);
    ASSERT_EQ(toOne.rest.size(), 27u);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 9; ++j)
            EXPECT_EQ(toOne.rest[i * 9 + j], cloud.sh[i * 45 + j]);
    EXPECT_EQ(toOne.toSplatCloud(cloud).shDegree, 1);

    WorkingCloud toZero(cloud);
    vexa::simplify::truncateShDegree(toZero, 0);
    EXPECT_TRUE(toZero.rest.empty());
    EXPECT_EQ(toZero.toSplatCloud(cloud).shDegree, 0);
    EXPECT_TRUE(toZero.toSplatCloud(cloud).sh.empty());

    for (int32_t target : {-1, 3, 7})
    {
        WorkingCloud same(cloud);
        vexa::simplify::truncateShDegree(same, target);
        EXPECT_EQ(same.rest, cloud.sh) << target;
        EXPECT_EQ(same.restPerChannel, 15) << target;
    }

    const tes::SplatCloud degreeOne = vexa::test::makeTestCloud(2, 1, 7);
    WorkingCloud up(degreeOne);
    vexa::simplify::truncateShDegree(up, 3);
    EXPECT_EQ(up.rest, degreeOne.sh);
}

// Checks that gathering copies every array of the chosen splats, extras included, in row order.
TEST(WorkingCloud, GathersRows)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(4, 1, 8);
    cloud.extraAttributes["pair"] = {0, 1, 10, 11, 20, 21, 30, 31};
    const WorkingCloud working(cloud);
    const uint32_t rows[] = {3, 1};
    const WorkingCloud picked = vexa::simplify::gatherSplats(working, rows);

    ASSERT_EQ(picked.count, 2);
    EXPECT_EQ(picked.restPerChannel, 3);
    for (size_t j = 0; j < 2; ++j)
    {
        const size_t i = rows[j];
        for (size_t c = 0; c < 3; ++c)
        {
            EXPECT_EQ(picked.positions[3 * j + c], working.positions[3 * i + c]);
            EXPECT_EQ(picked.scales[3 * j + c], working.scales[3 * i + c]);
            EXPECT_EQ(picked.dc[3 * j + c], working.dc[3 * i + c]);
        }
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(picked.rotations[4 * j + c], working.rotations[4 * i + c]);
        for (size_t c = 0; c < 9; ++c)
            EXPECT_EQ(picked.rest[9 * j + c], working.rest[9 * i + c]);
        EXPECT_EQ(picked.opacities[j], working.opacities[i]);
    }
    ASSERT_EQ(picked.extras.size(), 1u);
    EXPECT_EQ(picked.extras[0].values, (std::vector<float>{30, 31, 10, 11}));
}

// Checks that converting only some rows, with the SH lowered, gives bit for bit the cloud of the
// conversion of everything, truncateShDegree and gatherSplats, for every target degree (keep included)
// and with extras; on a cloud large enough for the loop to run in parallel.
TEST(WorkingCloud, FromRowsMatchesConvertTruncateGather)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(20000, 3, 19);
    std::vector<float> pairs(2 * 20000);
    for (size_t v = 0; v < pairs.size(); ++v)
        pairs[v] = float(v);
    cloud.extraAttributes["pair"] = pairs;
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < 20000; i += 3)
        rows.push_back(i);
    for (const int32_t target : {-1, 0, 1, 2, 3})
    {
        WorkingCloud reference(cloud);
        vexa::simplify::truncateShDegree(reference, target);
        reference = vexa::simplify::gatherSplats(reference, rows);
        const WorkingCloud fused = WorkingCloud::fromRows(cloud, rows, target);
        EXPECT_EQ(fused.count, reference.count) << target;
        EXPECT_EQ(fused.restPerChannel, reference.restPerChannel) << target;
        EXPECT_TRUE(vexa::test::sameBits(fused.toSplatCloud(cloud), reference.toSplatCloud(cloud))) << target;
    }

    // chunk by chunk as a run with a reporter builds it, each chunk large enough to run in parallel
    std::vector<uint32_t> descending(20000);
    for (size_t j = 0; j < descending.size(); ++j)
        descending[j] = static_cast<uint32_t>(descending.size() - 1 - j);
    vexa::simplify::ProgressReporter reporter([](float, const std::string&) { return true; },
                                              vexa::simplify::kMinParallelCopies);
    const WorkingCloud chunked = WorkingCloud::fromRows(cloud, descending, 1, &reporter);
    WorkingCloud reference(cloud);
    vexa::simplify::truncateShDegree(reference, 1);
    reference = vexa::simplify::gatherSplats(reference, descending);
    EXPECT_FALSE(reporter.stopRequested());
    EXPECT_TRUE(vexa::test::sameBits(chunked.toSplatCloud(cloud), reference.toSplatCloud(cloud)));
}

// Checks that a splat with any non-finite value is marked unmergeable and that a fully finite cloud
// gives the empty mask.
TEST(WorkingCloud, FindsUnmergeableSplats)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(6, 1, 9);
    cloud.extraAttributes["e"] = std::vector<float>(6, 1.0f);
    EXPECT_TRUE(vexa::simplify::findMergeableSplats(WorkingCloud(cloud)).empty());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    cloud.positions[3] = inf;  // splat 1
    cloud.scales[6] = nan;     // splat 2
    cloud.rotations[12] = nan; // splat 3
    cloud.sh[4 * 9 + 5] = inf; // splat 4
    cloud.extraAttributes["e"][5] = nan;
    EXPECT_EQ(vexa::simplify::findMergeableSplats(WorkingCloud(cloud)), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
}

// A reporter with small chunks whose function answers "stop" from its `stopAt`-th call on (never
// when stopAt is 0); `calls` counts them.
vexa::simplify::ProgressReporter stoppingReporter(int& calls, int stopAt)
{
    return vexa::simplify::ProgressReporter([&calls, stopAt](float, const std::string&)
                                            { return stopAt == 0 || ++calls < stopAt; }, 64);
}

// Checks that the chunked conversion, gather, fused prune conversion and SH truncation give the same
// bits as the unchunked ones, and that a stop between chunks ends each of them early: the conversion
// and truncation answer false (the truncation leaves the cloud as it was), the gathers set the stop
// flag.
TEST(WorkingCloud, ChunkedStepsStopBetweenChunks)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(500, 3, 17);
    const WorkingCloud whole(cloud);
    int calls = 0;
    vexa::simplify::ProgressReporter never = stoppingReporter(calls, 0);
    WorkingCloud chunked;
    ASSERT_TRUE(vexa::simplify::convertToWorkingCloud(cloud, chunked, &never));
    EXPECT_EQ(chunked.positions, whole.positions);
    EXPECT_EQ(chunked.scales, whole.scales);
    EXPECT_EQ(chunked.rotations, whole.rotations);
    EXPECT_EQ(chunked.opacities, whole.opacities);
    EXPECT_EQ(chunked.rest, whole.rest);
    std::vector<uint32_t> rows(300);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint32_t>((i * 7) % 500);
    const WorkingCloud gathered = vexa::simplify::gatherSplats(whole, rows, &never);
    EXPECT_EQ(gathered.rest, vexa::simplify::gatherSplats(whole, rows).rest);
    EXPECT_EQ(gathered.positions, vexa::simplify::gatherSplats(whole, rows).positions);
    const WorkingCloud fused = WorkingCloud::fromRows(cloud, rows, 2, &never);
    EXPECT_TRUE(
        vexa::test::sameBits(fused.toSplatCloud(cloud), WorkingCloud::fromRows(cloud, rows, 2).toSplatCloud(cloud)));

    calls = 0;
    vexa::simplify::ProgressReporter convertStop = stoppingReporter(calls, 2);
    WorkingCloud partial;
    EXPECT_FALSE(vexa::simplify::convertToWorkingCloud(cloud, partial, &convertStop));
    EXPECT_EQ(calls, 2); // the first chunk's report went on, the second one stopped
    calls = 0;
    vexa::simplify::ProgressReporter gatherStop = stoppingReporter(calls, 1);
    vexa::simplify::gatherSplats(whole, rows, &gatherStop);
    EXPECT_TRUE(gatherStop.stopRequested());
    calls = 0;
    vexa::simplify::ProgressReporter fusedStop = stoppingReporter(calls, 2);
    WorkingCloud::fromRows(cloud, rows, 2, &fusedStop);
    EXPECT_TRUE(fusedStop.stopRequested());
    EXPECT_EQ(calls, 2);
    calls = 0;
    vexa::simplify::ProgressReporter truncateStop = stoppingReporter(calls, 1);
    WorkingCloud truncated = whole;
    EXPECT_FALSE(vexa::simplify::truncateShDegree(truncated, 1, &truncateStop));
    EXPECT_EQ(truncated.restPerChannel, whole.restPerChannel);
    EXPECT_EQ(truncated.rest, whole.rest);
}

} // namespace
