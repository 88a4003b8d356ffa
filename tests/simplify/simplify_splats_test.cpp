#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>
#include <omp.h>

#include "simplify/simplify_splats.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/capture_scenes.h"
#include "tests/support/sparse_clouds.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::SimplifyOptions;
using vexa::simplify::simplifySplats;
using vexa::simplify::SimplifyStats;
using vexa::simplify::targetSplatCount;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

struct Recorded
{
    float value;
    std::string stage;
};

vexa::simplify::SimplifyProgressFn recordInto(std::vector<Recorded>& calls)
{
    return [&calls](float value, const std::string& stage)
    {
        calls.push_back({value, stage});
        return true;
    };
}

SimplifyOptions optionsWithRatio(double ratio)
{
    SimplifyOptions options;
    options.ratio = ratio;
    return options;
}

size_t countNonFinitePositions(const tes::SplatCloud& cloud)
{
    size_t count = 0;
    for (size_t i = 0; i < static_cast<size_t>(cloud.numPoints); ++i)
        if (!std::isfinite(cloud.positions[3 * i]) || !std::isfinite(cloud.positions[3 * i + 1]) ||
            !std::isfinite(cloud.positions[3 * i + 2]))
            ++count;
    return count;
}

// Checks that an empty input fails with "Splat simplify: input is empty" before any progress call.
TEST(SimplifySplats, RejectsEmptyInput)
{
    std::vector<Recorded> calls;
    tes::SplatCloud empty;
    tes::ReadResult result = simplifySplats(empty, nullptr, {}, recordInto(calls));
    EXPECT_EQ(result.error, "Splat simplify: input is empty");

    tes::SplatCloud noPositions = vexa::test::makeTestCloud(4, 0, 1);
    noPositions.positions.clear();
    result = simplifySplats(noPositions, nullptr, {}, recordInto(calls));
    EXPECT_EQ(result.error, "Splat simplify: input is empty");
    EXPECT_FALSE(result.cloud.has_value());
    EXPECT_TRUE(calls.empty());
}

// Checks that arrays that disagree with numPoints are reported before anything is read from them.
TEST(SimplifySplats, RejectsInconsistentArrays)
{
    const struct
    {
        void (*corrupt)(tes::SplatCloud&);
        const char* message;
    } cases[] = {
        {[](tes::SplatCloud& c) { c.positions.pop_back(); },
         "Splat simplify: positions size mismatch, got 8, expect 9"},
        {[](tes::SplatCloud& c) { c.scales.push_back(0); }, "Splat simplify: scales size mismatch, got 10, expect 9"},
        {[](tes::SplatCloud& c) { c.rotations.resize(4); },
         "Splat simplify: rotations size mismatch, got 4, expect 12"},
        {[](tes::SplatCloud& c) { c.alphas.clear(); }, "Splat simplify: alphas size mismatch, got 0, expect 3"},
        {[](tes::SplatCloud& c) { c.colors.resize(2); }, "Splat simplify: colors size mismatch, got 2, expect 9"},
        {[](tes::SplatCloud& c) { c.shDegree = 2; }, "Splat simplify: sh size mismatch, got 27, expect 72"},
        {[](tes::SplatCloud& c) { c.numPoints = 4; }, "Splat simplify: positions size mismatch, got 9, expect 12"},
        {[](tes::SplatCloud& c) { c.extraAttributes["bad"] = {1, 2, 3, 4}; },
         "Splat simplify: extra attribute \"bad\" size mismatch, got 4, expect a multiple of 3"},
    };
    for (const auto& c : cases)
    {
        tes::SplatCloud cloud = vexa::test::makeTestCloud(3, 1, 2);
        c.corrupt(cloud);
        std::vector<Recorded> calls;
        const tes::ReadResult result = simplifySplats(cloud, nullptr, {}, recordInto(calls));
        EXPECT_EQ(result.error, c.message);
        EXPECT_TRUE(calls.empty()) << c.message;
    }
}

// Checks the target count: the ceiling of n * ratio within [1, n], with NaN counting as 0.5; a ratio
// that went through a 32-bit float (as the Simplify panel's slider stores it) or a decimal double whose
// product rounds just above a whole number gives the count the ratio means, and a product just above
// half a splat is never rounded down, however large n.
TEST(SimplifySplats, TargetCount)
{
    const struct
    {
        int32_t n;
        double ratio;
        int32_t target;
    } cases[] = {{10, 0.0, 1},
                 {10, 0.25, 3},
                 {10, 1.0, 10},
                 {10, 2.0, 10},
                 {10, -1.0, 1},
                 {7, 0.5, 4},
                 {0, 0.5, 1},
                 {-5, 0.5, 1},
                 {10, std::nan(""), 5},
                 {INT32_MAX, 1.0, INT32_MAX},
                 {1000, 0.1, 100},
                 {100000, static_cast<double>(0.1f), 10000},
                 {200000, static_cast<double>(0.1f), 20000},
                 {20000, static_cast<double>(0.1f), 2000},
                 {100, 0.07, 7},
                 {10, static_cast<double>(0.25f), 3},
                 {7, static_cast<double>(0.5f), 4},
                 {3, static_cast<double>(0.3f), 1},
                 {1000001, 0.5, 500001},
                 {10000001, 0.5, 5000001},
                 {10000001, static_cast<double>(0.5f), 5000001},
                 {16777217, static_cast<double>(0.1f), 1677722},
                 {INT32_MAX, static_cast<double>(0.1f), 214748365},
                 {INT32_MAX, 1e-300, 1},
                 {3, 0.3333333333333333, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(targetSplatCount(c.n, c.ratio), c.target) << c.n << " " << c.ratio;
}

// Checks that the output count equals the target on uniform, clustered, grid and duplicate clouds,
// that the output is a consistent finite cloud, and that the statistics add up.
TEST(SimplifySplats, ReachesTarget)
{
    const struct
    {
        const char* name;
        tes::SplatCloud cloud;
    } clouds[] = {
        {"uniform", vexa::test::makeUniformCloud(400, 1, 61)},
        {"clustered", vexa::test::makeClusteredCloud(10, 40, 2, 62)},
        {"grid", vexa::test::makeGridCloud(7, 0, 63)},
        {"duplicates", vexa::test::makeDuplicateCloud(100, 4, 3, 64)},
        {"one point", vexa::test::makeDuplicateCloud(1, 120, 0, 65)},
    };
    for (const auto& [name, cloud] : clouds)
        for (double ratio : {0.1, 0.5, 0.9})
        {
            SimplifyStats stats;
            const tes::ReadResult result = simplifySplats(cloud, &stats, optionsWithRatio(ratio), {});
            ASSERT_TRUE(result.ok()) << name << " " << ratio << ": " << *result.error;
            const int32_t target = targetSplatCount(cloud.numPoints, ratio);
            EXPECT_EQ(result.cloud->numPoints, target) << name << " " << ratio;
            EXPECT_EQ(tes::validateSplatCloud(*result.cloud, true), "") << name;
            EXPECT_EQ(result.cloud->shDegree, cloud.shDegree);
            EXPECT_EQ(stats.inputCount, static_cast<uint32_t>(cloud.numPoints));
            EXPECT_EQ(stats.afterPruneCount, static_cast<uint32_t>(cloud.numPoints)); // all logits >= 0
            EXPECT_EQ(stats.outputCount, static_cast<uint32_t>(target));
            EXPECT_EQ(stats.mergeRecords.size(), stats.afterPruneCount - stats.outputCount) << name;
            for (const auto& record : stats.mergeRecords)
                EXPECT_LT(record.first, record.second);
        }
}

// Checks that clouds whose neighbours barely touch reach the target too: grids of round splats 2, 4
// and 6 sigmas apart, faint and opaque (sparse scans, point clouds turned into splats), tiny opaque
// splats scattered in a volume and a capture-like room, at the panel's ratios. Every output splat is
// finite, and each pass takes as many pairs as its budget allows: about log2(1 / ratio) passes, not
// hundreds.
TEST(SimplifySplats, ReachesTargetOnSparseClouds)
{
    const auto grid = [](float spacingSigmas, float opacity)
    {
        vexa::test::SplatGridOptions options;
        options.side = 12;
        options.spacingSigmas = spacingSigmas;
        options.opacity = opacity;
        options.shDegree = 1;
        return vexa::test::makeSplatGrid(options);
    };
    vexa::test::CaptureSceneOptions room;
    room.numPoints = 3000;
    room.shDegree = 1;
    const struct
    {
        const char* name;
        tes::SplatCloud cloud;
    } clouds[] = {
        {"grid 2 sigma faint", grid(2, 0.15f)},
        {"grid 2 sigma opaque", grid(2, 0.9f)},
        {"grid 4 sigma faint", grid(4, 0.15f)},
        {"grid 4 sigma opaque", grid(4, 0.9f)},
        {"grid 6 sigma faint", grid(6, 0.15f)},
        {"grid 6 sigma opaque", grid(6, 0.99f)},
        {"tiny opaque", vexa::test::makeTinyOpaqueCloud(2000, 1, 81)},
        {"room", vexa::test::makeCaptureScene(vexa::test::CaptureScene::Room, room)},
    };
    for (const auto& [name, cloud] : clouds)
        for (double ratio : {0.1, 0.5, 0.9})
        {
            SimplifyStats stats;
            const tes::ReadResult result = simplifySplats(cloud, &stats, optionsWithRatio(ratio), {});
            ASSERT_TRUE(result.ok()) << name << " " << ratio << ": " << *result.error;
            EXPECT_EQ(result.cloud->numPoints, targetSplatCount(cloud.numPoints, ratio)) << name << " " << ratio;
            EXPECT_EQ(tes::validateSplatCloud(*result.cloud, true), "") << name;
            const tes::SplatCloud& out = *result.cloud;
            for (const std::vector<float>* values :
                 {&out.positions, &out.scales, &out.rotations, &out.alphas, &out.colors, &out.sh})
                EXPECT_TRUE(std::all_of(values->begin(), values->end(), [](float v) { return std::isfinite(v); }))
                    << name << " " << ratio << ": a non-finite output value";
            const uint32_t passes = stats.mergeRecords.empty() ? 0 : stats.mergeRecords.back().pass + 1;
            EXPECT_LE(passes, static_cast<uint32_t>(std::ceil(std::log2(1.0 / ratio))) + 3) << name << " " << ratio;
        }
}

// Checks that ratio 1 goes straight to "Complete" with the pruned count, and that pruning follows
// the median cap with its kept indices recorded.
TEST(SimplifySplats, RatioOneKeepsPrunedCount)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(9, 0, 66);
    const float alphas[] = {-3, 2, -4, 1, 0, 3, -5, 4, -2}; // median 0 -> opacity 0.5
    std::copy(std::begin(alphas), std::end(alphas), cloud.alphas.begin());
    SimplifyOptions options = optionsWithRatio(1.0);
    options.opacityPruneThreshold = 0.9f;
    SimplifyStats stats;
    std::vector<Recorded> calls;
    const tes::ReadResult result = simplifySplats(cloud, &stats, options, recordInto(calls));
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_EQ(result.cloud->numPoints, 5);
    EXPECT_EQ(stats.keptIndices, (std::vector<uint32_t>{1, 3, 4, 5, 7}));
    EXPECT_TRUE(stats.mergeRecords.empty());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].stage, "Activating");
    EXPECT_EQ(calls[1].stage, "Pruning opacity");
    EXPECT_EQ(calls[2].stage, "Complete");
    for (size_t j = 0; j < 5; ++j)
        EXPECT_NEAR(result.cloud->alphas[j], alphas[stats.keptIndices[j]], 1e-5f);
}

// Checks that stopping at any progress call before "Complete" gives "Cancelled" and no further call,
// while the answer to "Complete" is ignored (outlier removal and SH reduction on, so every step that
// asks takes part).
TEST(SimplifySplats, CancelAtEveryCall)
{
    const tes::SplatCloud cloud = vexa::test::makeClusteredCloud(6, 30, 2, 67);
    SimplifyOptions options = optionsWithRatio(0.2);
    options.sorNeighbors = 4;
    options.targetShDegree = 1;
    std::vector<Recorded> all;
    ASSERT_TRUE(simplifySplats(cloud, nullptr, options, recordInto(all)).ok());
    ASSERT_GT(all.size(), 8u);

    for (size_t stopAt = 0; stopAt < all.size(); ++stopAt)
    {
        size_t calls = 0;
        const tes::ReadResult result =
            simplifySplats(cloud, nullptr, options, [&](float, const std::string&) { return calls++ != stopAt; });
        if (stopAt + 1 < all.size())
        {
            EXPECT_EQ(result.error, "Cancelled") << all[stopAt].stage;
            EXPECT_EQ(calls, stopAt + 1) << all[stopAt].stage;
        }
        else
        {
            EXPECT_TRUE(result.ok()) << "a refused \"Complete\" still succeeds";
        }
    }
}

// Checks that an exception from the progress function becomes a failed result, not a crash.
TEST(SimplifySplats, ExceptionsBecomeFailures)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(50, 0, 68);
    int calls = 0;
    tes::ReadResult result = simplifySplats(cloud, nullptr, {},
                                            [&calls](float, const std::string&) -> bool
                                            {
                                                if (++calls == 4)
                                                    throw std::runtime_error("boom");
                                                return true;
                                            });
    EXPECT_EQ(result.error, "Splat simplify failed: boom");
    result = simplifySplats(cloud, nullptr, {}, [](float, const std::string&) -> bool { throw 7; });
    EXPECT_EQ(result.error, "Splat simplify failed: unknown exception");
}

// Checks the progress values and texts: within [0, 1], never decreasing, ending at 1 with
// "Complete", and every pass's four stage texts in order with the pair count of the merge.
TEST(SimplifySplats, ProgressRisesToComplete)
{
    const tes::SplatCloud cloud = vexa::test::makeClusteredCloud(12, 30, 0, 69);
    SimplifyOptions options = optionsWithRatio(0.05);
    options.mergeCap = 0.1; // many small passes, each far below its share of the bar
    SimplifyStats stats;
    std::vector<Recorded> calls;
    ASSERT_TRUE(simplifySplats(cloud, &stats, options, recordInto(calls)).ok());

    ASSERT_FALSE(calls.empty());
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_GE(calls[i].value, 0.0f);
        EXPECT_LE(calls[i].value, 1.0f);
        if (i > 0)
        {
            EXPECT_GE(calls[i].value, calls[i - 1].value) << calls[i].stage;
        }
    }
    EXPECT_EQ(calls.back().value, 1.0f);
    EXPECT_EQ(calls.back().stage, "Complete");

    // the stages in order; long steps report their stage more than once between their phases
    std::vector<std::string> stages;
    for (const Recorded& call : calls)
        if (stages.empty() || stages.back() != call.stage)
            stages.push_back(call.stage);
    const uint32_t passes = stats.mergeRecords.back().pass + 1;
    ASSERT_GE(passes, 3u);
    ASSERT_EQ(stages.size(), 2 + 4 * passes + 1);
    for (uint32_t p = 0; p < passes; ++p)
    {
        const size_t pairs = static_cast<size_t>(std::count_if(stats.mergeRecords.begin(), stats.mergeRecords.end(),
                                                               [p](const auto& r) { return r.pass == p; }));
        const std::string prefix = "Pass " + std::to_string(p + 1) + ": ";
        EXPECT_EQ(stages[2 + 4 * p], prefix + "building kNN graph");
        EXPECT_EQ(stages[3 + 4 * p], prefix + "computing edge costs");
        EXPECT_EQ(stages[4 + 4 * p], prefix + "selecting pairs");
        EXPECT_EQ(stages[5 + 4 * p], prefix + "merging " + std::to_string(pairs) + " pairs");
    }
}

// Checks that the output is byte-identical with one and with four OpenMP threads, with and
// without outlier removal, on clusters and on a capture-like scene (both large enough for the query
// and merge loops to run in parallel).
TEST(SimplifySplats, SameBytesForAnyThreadCount)
{
    vexa::test::CaptureSceneOptions scene;
    scene.numPoints = 6000;
    scene.seed = 71;
    const struct
    {
        const char* name;
        tes::SplatCloud cloud;
    } clouds[] = {
        {"clusters", vexa::test::makeClusteredCloud(30, 100, 3, 70)},
        {"room", vexa::test::makeCaptureScene(vexa::test::CaptureScene::Room, scene)},
    };
    const int previous = omp_get_max_threads();
    for (const auto& [name, cloud] : clouds)
        for (int32_t sor : {0, 6})
        {
            SimplifyOptions options = optionsWithRatio(0.15);
            options.sorNeighbors = sor;
            options.sorStdRatio = 1.0f;
            omp_set_num_threads(1);
            const tes::ReadResult one = simplifySplats(cloud, nullptr, options, {});
            omp_set_num_threads(4);
            const tes::ReadResult four = simplifySplats(cloud, nullptr, options, {});
            omp_set_num_threads(previous);
            ASSERT_TRUE(one.ok() && four.ok()) << name;
            EXPECT_EQ(one.cloud->numPoints, targetSplatCount(cloud.numPoints, 0.15)) << name;
            EXPECT_TRUE(vexa::test::sameBits(*one.cloud, *four.cloud)) << name << ", sor " << sor;
        }
}

// Checks the contribution criterion end to end: the run reaches its target, faint specks fold into
// the bright splat beside each of them, which stays where it was with its opacity, and the output
// does not depend on the thread count.
TEST(SimplifySplats, ContributionCriterionFoldsFaintSplatsIntoBrightOnes)
{
    tes::SplatCloud cloud = tes::makeSizedCloud(2000, 0, "");
    for (size_t i = 0; i < 2000; ++i)
    {
        const bool bright = i % 2 == 0;
        const float x = float(i / 2) * 3.0f; // pairs 3 apart: a bright splat and a speck 0.3 beside it
        const float position[3] = {bright ? x : x + 0.3f, 0.0f, 0.0f};
        std::copy_n(position, 3, cloud.positions.begin() + std::ptrdiff_t(3 * i));
        std::fill_n(cloud.scales.begin() + std::ptrdiff_t(3 * i), 3, std::log(bright ? 0.5f : 0.01f));
        cloud.rotations[4 * i] = 1.0f;
        cloud.alphas[i] = bright ? 3.0f : -2.0f;
    }
    SimplifyOptions options = optionsWithRatio(0.5);
    options.opacityPruneThreshold = 0.0f;
    options.mergeCriterion = vexa::simplify::MergeCriterion::Contribution;
    const int previous = omp_get_max_threads();
    omp_set_num_threads(1);
    const tes::ReadResult one = simplifySplats(cloud, nullptr, options, {});
    omp_set_num_threads(4);
    const tes::ReadResult four = simplifySplats(cloud, nullptr, options, {});
    omp_set_num_threads(previous);
    ASSERT_TRUE(one.ok() && four.ok()) << one.error.value_or("") << four.error.value_or("");
    EXPECT_TRUE(vexa::test::sameBits(*one.cloud, *four.cloud));
    ASSERT_EQ(one.cloud->numPoints, 1000);
    for (size_t i = 0; i < 1000; ++i)
    {
        // every merged splat sits within 0.3 of its bright splat's place, nearly on it
        const float x = one.cloud->positions[3 * i];
        const float nearest = std::round(x / 3.0f) * 3.0f;
        EXPECT_LT(std::fabs(x - nearest), 0.01f) << i;
        EXPECT_NEAR(one.cloud->alphas[i], 3.0f, 0.05f) << i;
    }
}

// Checks that extra attributes survive pruning, outlier removal and merging with their names and
// component counts, and that a merge of constant values keeps the constant.
TEST(SimplifySplats, KeepsExtraAttributes)
{
    tes::SplatCloud cloud = vexa::test::makeClusteredCloud(8, 25, 1, 71);
    cloud.extraAttributes["normal"] = std::vector<float>(3 * 200, 0.5f);
    cloud.extraAttributes["id"].resize(200);
    for (size_t i = 0; i < 200; ++i)
        cloud.extraAttributes["id"][i] = static_cast<float>(i);
    SimplifyOptions options = optionsWithRatio(0.3);
    options.sorNeighbors = 5;
    const tes::ReadResult result = simplifySplats(cloud, nullptr, options, {});
    ASSERT_TRUE(result.ok()) << *result.error;
    const tes::SplatCloud& out = *result.cloud;
    ASSERT_EQ(out.extraAttributes.size(), 2u);
    ASSERT_EQ(out.extraAttributes.at("normal").size(), 3 * static_cast<size_t>(out.numPoints));
    ASSERT_EQ(out.extraAttributes.at("id").size(), static_cast<size_t>(out.numPoints));
    for (float v : out.extraAttributes.at("normal"))
        EXPECT_FLOAT_EQ(v, 0.5f);
    for (float v : out.extraAttributes.at("id"))
    {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 199.0f);
    }
}

// Checks that the input cloud is left exactly as it was.
TEST(SimplifySplats, LeavesInputUnchanged)
{
    tes::SplatCloud cloud = vexa::test::makeClusteredCloud(5, 30, 2, 72);
    cloud.extraAttributes["e"] = std::vector<float>(150, 1.0f);
    cloud.sourceFormat = "ply";
    const tes::SplatCloud before = cloud;
    SimplifyOptions options = optionsWithRatio(0.2);
    options.sorNeighbors = 3;
    options.targetShDegree = 1;
    ASSERT_TRUE(simplifySplats(cloud, nullptr, options, {}).ok());
    EXPECT_TRUE(vexa::test::sameBits(cloud, before));
}

// Checks that splats with a NaN position or scale pass through unmerged while the rest still reach
// the target, that a NaN opacity is pruned without moving the median, and that a cloud whose
// positions are all NaN stalls with a message instead of crashing.
TEST(SimplifySplats, NonFiniteSplatsPassThrough)
{
    tes::SplatCloud cloud = vexa::test::makeUniformCloud(200, 1, 73);
    cloud.positions[3 * 10 + 1] = kNan;
    cloud.positions[3 * 20] = std::numeric_limits<float>::infinity();
    cloud.scales[3 * 30 + 2] = kNan;
    cloud.alphas[40] = kNan;
    SimplifyStats stats;
    SimplifyOptions options = optionsWithRatio(0.25);
    options.sorNeighbors = 4;
    options.sorStdRatio = 10.0f;
    const tes::ReadResult result = simplifySplats(cloud, &stats, options, {});
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_EQ(result.cloud->numPoints, 50);
    EXPECT_EQ(stats.afterPruneCount, 199u);
    EXPECT_EQ(std::find(stats.keptIndices.begin(), stats.keptIndices.end(), 40u), stats.keptIndices.end());
    EXPECT_EQ(countNonFinitePositions(*result.cloud), 2u);
    // Each of them is an exact copy of its input splat (same position and colour bits), so none was
    // merged into a neighbour; every other splat is finite.
    const tes::SplatCloud& out = *result.cloud;
    for (size_t i : {10u, 20u, 30u})
    {
        bool copied = false;
        for (size_t j = 0; j < static_cast<size_t>(out.numPoints) && !copied; ++j)
            copied = std::memcmp(&out.positions[3 * j], &cloud.positions[3 * i], 3 * sizeof(float)) == 0 &&
                     std::memcmp(&out.colors[3 * j], &cloud.colors[3 * i], 3 * sizeof(float)) == 0;
        EXPECT_TRUE(copied) << "splat " << i;
    }
    size_t nonFiniteScales = 0;
    for (float s : out.scales)
        nonFiniteScales += std::isfinite(s) ? 0 : 1;
    EXPECT_EQ(nonFiniteScales, 1u);
    for (float r : out.rotations)
        EXPECT_TRUE(std::isfinite(r));

    tes::SplatCloud allNan = vexa::test::makeUniformCloud(20, 0, 74);
    std::fill(allNan.positions.begin(), allNan.positions.end(), kNan);
    EXPECT_EQ(simplifySplats(allNan, nullptr, optionsWithRatio(0.5), {}).error,
              "Splat simplify stalled at 20 gaussians (target 10)");
}

// Checks the remaining failure messages: every opacity NaN, outlier removal removing everything,
// and a graph without edges.
TEST(SimplifySplats, FailureMessages)
{
    tes::SplatCloud invisible = vexa::test::makeUniformCloud(10, 0, 75);
    std::fill(invisible.alphas.begin(), invisible.alphas.end(), kNan);
    EXPECT_EQ(simplifySplats(invisible, nullptr, {}, {}).error, "Splat simplify: no visible gaussians after pruning");

    SimplifyOptions harsh;
    harsh.sorNeighbors = 3;
    harsh.sorStdRatio = -100.0f;
    EXPECT_EQ(simplifySplats(vexa::test::makeUniformCloud(30, 0, 76), nullptr, harsh, {}).error,
              "Splat simplify: no gaussians left after statistical outlier removal");

    SimplifyOptions noNeighbours;
    noNeighbours.knnNeighbors = 0;
    EXPECT_EQ(simplifySplats(vexa::test::makeUniformCloud(20, 0, 77), nullptr, noNeighbours, {}).error,
              "Splat simplify stalled at 20 gaussians (target 10)");
}

// Checks the outlier statistics: left at 0 when the step is off, filled when it runs.
TEST(SimplifySplats, OutlierStatistics)
{
    tes::SplatCloud cloud = vexa::test::makeClusteredCloud(4, 30, 0, 78);
    cloud.positions[0] = 500.0f; // one far-away splat
    SimplifyStats off;
    ASSERT_TRUE(simplifySplats(cloud, &off, optionsWithRatio(0.5), {}).ok());
    EXPECT_EQ(off.afterOutlierCount, 0u);
    EXPECT_EQ(off.removedByOutliers, 0u);

    SimplifyOptions options = optionsWithRatio(0.5);
    options.sorNeighbors = 4;
    SimplifyStats on;
    ASSERT_TRUE(simplifySplats(cloud, &on, options, {}).ok());
    EXPECT_GE(on.removedByOutliers, 1u);
    EXPECT_EQ(on.afterOutlierCount + on.removedByOutliers, on.afterPruneCount);
    EXPECT_EQ(on.mergeRecords.size(), on.afterOutlierCount - on.outputCount);
}

// Checks that an infinite box weight keeps every splat inside the box out of all merges, pass after
// pass (the weights follow the splats as indices change).
TEST(SimplifySplats, InfiniteBoxWeightProtectsBox)
{
    tes::SplatCloud cloud = vexa::test::makeUniformCloud(300, 0, 79);
    SimplifyOptions options = optionsWithRatio(0.6);
    options.boxWeight = std::numeric_limits<float>::infinity();
    options.boxes.push_back({{-10, -10, -10}, {-5, 10, 10}});
    const tes::ReadResult result = simplifySplats(cloud, nullptr, options, {});
    ASSERT_TRUE(result.ok()) << *result.error;

    size_t inside = 0;
    for (size_t i = 0; i < 300; ++i)
        if (cloud.positions[3 * i] <= -5.0f)
        {
            ++inside;
            bool found = false;
            for (size_t j = 0; j < static_cast<size_t>(result.cloud->numPoints) && !found; ++j)
                found = std::equal(cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * i),
                                   cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * i + 3),
                                   result.cloud->positions.begin() + static_cast<std::ptrdiff_t>(3 * j));
            EXPECT_TRUE(found) << "splat " << i << " was merged";
        }
    EXPECT_GT(inside, 40u);
    EXPECT_EQ(result.cloud->numPoints, 180);
}

} // namespace
