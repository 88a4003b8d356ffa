#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "simplify/merge_cost.h"
#include "simplify/pair_selection.h"
#include "simplify/simplify_settings.h"
#include "simplify/simplify_splats.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/capture_scenes.h"

namespace
{

using vexa::simplify::coverageMergePrice;
using vexa::simplify::Edge;
using vexa::simplify::MergePrice;
using vexa::simplify::WorkingCloud;
using vexa::test::SplatSpec;

constexpr float kInf = std::numeric_limits<float>::infinity();

SplatSpec splatAt(float x, float y, float scale, float opacity)
{
    SplatSpec s;
    s.position = {x, y, 0};
    s.scale = {scale, scale, scale};
    s.opacity = opacity;
    return s;
}

// A flat disc in the z = 0 plane: in-plane scales `scale`, a hundredth of that across.
SplatSpec discAt(float x, float y, float z, float scale, float opacity)
{
    SplatSpec s;
    s.position = {x, y, z};
    s.scale = {scale, scale, scale * 0.01f};
    s.opacity = opacity;
    return s;
}

MergePrice pairPrice(const SplatSpec& a, const SplatSpec& b)
{
    return coverageMergePrice(vexa::test::makeWorkingCloud({a, b}), 0, 1);
}

float pairCost(const SplatSpec& a, const SplatSpec& b)
{
    return pairPrice(a, b).cost;
}

// Checks which merges are phantoms: splats that overlap or touch, discs side by side in one surface or
// a little apart across it, are not; a pair with a gap between (which the merge would fill), a faint
// pair far apart, and a speck whose union opacity would turn a faint splat's whole footprint opaque
// are. Every one has a finite cost, so a pass can still take it once nothing else is left.
TEST(MergeCost, PhantomsPaintWhereThePairDidNot)
{
    struct Case
    {
        const char* name;
        SplatSpec a;
        SplatSpec b;
        bool phantom;
    };
    const Case cases[] = {
        {"opaque, one place", splatAt(0, 0, 1, 0.9f), splatAt(0, 0, 1, 0.9f), false},
        {"opaque, 1 apart", splatAt(0, 0, 1, 0.9f), splatAt(1, 0, 1, 0.9f), false},
        {"opaque, 3 apart", splatAt(0, 0, 1, 0.9f), splatAt(3, 0, 1, 0.9f), false},
        {"opaque, 4 apart", splatAt(0, 0, 1, 0.9f), splatAt(4, 0, 1, 0.9f), true},
        {"opaque, 20 apart", splatAt(0, 0, 1, 0.9f), splatAt(20, 0, 1, 0.9f), true},
        {"faint, 1 apart", splatAt(0, 0, 1, 0.2f), splatAt(1, 0, 1, 0.2f), false},
        {"faint, 8 apart", splatAt(0, 0, 1, 0.2f), splatAt(8, 0, 1, 0.2f), true},
        {"discs side by side", discAt(0, 0, 0, 1, 0.9f), discAt(0, 1.5f, 0, 1, 0.9f), false},
        {"discs a thickness apart", discAt(0, 0, 0, 1, 0.9f), discAt(0, 0.5f, 0.05f, 1, 0.9f), false},
        {"opaque speck on a faint splat", splatAt(0, 0, 1, 0.2f), splatAt(0.5f, 0, 0.05f, 0.9f), true},
    };
    for (const Case& c : cases)
    {
        const MergePrice price = pairPrice(c.a, c.b);
        EXPECT_EQ(price.phantom, c.phantom) << c.name << ": cost " << price.cost;
        EXPECT_TRUE(std::isfinite(price.cost)) << c.name;
        EXPECT_GE(price.cost, 0.0f) << c.name;
        const MergePrice swapped = pairPrice(c.b, c.a);
        EXPECT_EQ(swapped.cost, price.cost) << c.name << ": the cost depends on the order";
        EXPECT_EQ(swapped.phantom, price.phantom) << c.name;
    }
}

// Checks that phantoms are ranked by the new area they paint: of two opaque pairs with a gap between,
// the nearer costs less, and so does a pair of smaller splats the same number of sizes apart.
TEST(MergeCost, NearerPhantomsCostLess)
{
    const MergePrice near = pairPrice(splatAt(0, 0, 1, 0.9f), splatAt(5, 0, 1, 0.9f));
    const MergePrice far = pairPrice(splatAt(0, 0, 1, 0.9f), splatAt(12, 0, 1, 0.9f));
    const MergePrice small = pairPrice(splatAt(0, 0, 0.1f, 0.9f), splatAt(0.5f, 0, 0.1f, 0.9f));
    ASSERT_TRUE(near.phantom && far.phantom && small.phantom);
    EXPECT_LT(near.cost, far.cost);
    EXPECT_LT(small.cost, near.cost);
}

// Checks that overlapping neighbours merge first, through the pass's own steps (edge costs, then a
// budget of one pair): a pair of splats one standard deviation apart goes before a nearer pair that is
// apart for its size: small splats, or flat discs one above the other rather than side by side.
TEST(MergeCost, OverlappingNeighboursMergeFirst)
{
    struct Case
    {
        const char* name;
        std::array<SplatSpec, 4> splats; // the overlapping pair, then the nearer one
    };
    const Case cases[] = {
        {"large splats before small ones",
         {splatAt(0, 0, 1, 0.8f), splatAt(1, 0, 1, 0.8f), splatAt(0, 20, 0.1f, 0.8f), splatAt(0.6f, 20, 0.1f, 0.8f)}},
        {"discs side by side before discs stacked",
         {discAt(0, 0, 0, 1, 0.8f), discAt(1, 0, 0, 1, 0.8f), discAt(0, 20, 0, 1, 0.8f), discAt(0, 20, 0.6f, 1, 0.8f)}},
    };
    for (const Case& c : cases)
    {
        const WorkingCloud cloud = vexa::test::makeWorkingCloud({c.splats.begin(), c.splats.end()});
        const std::vector<Edge> edges = {{0, 1}, {2, 3}};
        std::vector<float> costs;
        std::vector<uint8_t> phantoms;
        vexa::simplify::computeEdgeCosts(cloud, edges, {}, costs, phantoms);
        std::vector<uint64_t> order;
        std::vector<uint8_t> used;
        std::vector<Edge> pairs;
        vexa::simplify::selectMergePairs(edges, costs, phantoms, 4, 1, 0, order, used, pairs);
        EXPECT_EQ(pairs, std::vector<Edge>{edges[0]}) << c.name << ": costs " << costs[0] << ", " << costs[1];
    }
}

// Checks that colour raises the cost: the same two discs cost more the more their colours differ,
// higher SH coefficients included.
TEST(MergeCost, ColourDifferenceRaisesTheCost)
{
    SplatSpec a = discAt(0, 0, 0, 1, 0.9f);
    SplatSpec b = discAt(1.2f, 0, 0, 1, 0.9f);
    const float same = pairCost(a, b);
    b.dc = {0.5f, 0, 0};
    const float red = pairCost(a, b);
    b.dc = {1.5f, 0, 0};
    const float redder = pairCost(a, b);
    EXPECT_LT(same, red);
    EXPECT_LT(red, redder);

    WorkingCloud cloud = vexa::test::makeWorkingCloud({discAt(0, 0, 0, 1, 0.9f), discAt(1.2f, 0, 0, 1, 0.9f)});
    cloud.restPerChannel = 3;
    cloud.rest.assign(18, 0.0f);
    const float flat = coverageMergePrice(cloud, 0, 1).cost;
    cloud.rest[9 + 4] = 0.8f; // second splat, coefficient 1, green
    EXPECT_EQ(flat, same);
    EXPECT_LT(flat, coverageMergePrice(cloud, 0, 1).cost);
}

// Checks that a pair whose cost overflows (colours far outside any real range) or would be NaN costs
// +infinity; that two splats far apart, whose only merge is a phantom, still merge; and that a cloud
// with no pair of finite splats stalls with the usual message.
TEST(MergeCost, NonFiniteCostsNeverMerge)
{
    SplatSpec a = discAt(0, 0, 0, 1, 0.9f);
    SplatSpec b = discAt(1, 0, 0, 1, 0.9f);
    b.dc = {3e30f, 0, 0};
    EXPECT_EQ(pairCost(a, b), kInf);
    SplatSpec unknown = discAt(1, 0, 0, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(pairCost(a, unknown), kInf);

    tes::SplatCloud cloud = tes::makeSizedCloud(2, 0, "");
    cloud.positions = {0, 0, 0, 50, 0, 0};
    cloud.rotations = {1, 0, 0, 0, 1, 0, 0, 0};
    const tes::ReadResult merged = vexa::simplify::simplifySplats(cloud, nullptr, {}, {});
    ASSERT_TRUE(merged.ok()) << *merged.error;
    EXPECT_EQ(merged.cloud->numPoints, 1);
    EXPECT_FLOAT_EQ(merged.cloud->positions[0], 25.0f);

    cloud.positions[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(vexa::simplify::simplifySplats(cloud, nullptr, {}, {}).error,
              "Splat simplify stalled at 2 gaussians (target 1)");
}

// Checks ties: two pairs alike but for a shift along y cost exactly the same, and the pair of the lower
// edge index goes first, whichever order the edges come in.
TEST(MergeCost, EqualCostsTieByEdgeIndex)
{
    const WorkingCloud cloud = vexa::test::makeWorkingCloud(
        {discAt(0, 0, 0, 1, 0.9f), discAt(1.5f, 0, 0, 1, 0.6f), discAt(0, 8, 0, 1, 0.9f), discAt(1.5f, 8, 0, 1, 0.6f)});
    for (const std::vector<Edge>& edges : {std::vector<Edge>{{0, 1}, {2, 3}}, std::vector<Edge>{{2, 3}, {0, 1}}})
    {
        std::vector<float> costs;
        std::vector<uint8_t> phantoms;
        vexa::simplify::computeEdgeCosts(cloud, edges, {}, costs, phantoms);
        ASSERT_TRUE(std::isfinite(costs[0]));
        EXPECT_EQ(costs[0], costs[1]);
        EXPECT_EQ(phantoms, (std::vector<uint8_t>{0, 0}));
        std::vector<uint64_t> order;
        std::vector<uint8_t> used;
        std::vector<Edge> pairs;
        vexa::simplify::selectMergePairs(edges, costs, phantoms, 4, 1, 0, order, used, pairs);
        EXPECT_EQ(pairs, std::vector<Edge>{edges[0]});
    }
}

// Checks the cost end to end with the Simplify panel's settings: a dense textured patch with a few
// floaters far above it and from each other, simplified to a count the patch alone can reach, keeps
// every floater exactly as it was, while the patch's neighbours merge.
TEST(MergeCost, DensePatchKeepsItsFloaters)
{
    constexpr size_t kPatch = 3000;
    const std::array<std::array<float, 3>, 5> floaters = {
        {{0.2f, -0.6f, 0.3f}, {1.4f, -0.9f, 1.1f}, {0.8f, -1.5f, 0.6f}, {1.7f, -0.5f, 1.8f}, {0.3f, -1.2f, 1.6f}}};
    tes::SplatCloud cloud = tes::makeSizedCloud(static_cast<int32_t>(kPatch + floaters.size()), 1, "");
    vexa::test::SeededRandom random(91);
    vexa::test::fillTexturedRect(cloud, 0, kPatch, {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}, 2}, std::sqrt(4.0f / kPatch),
                                 random);
    for (size_t f = 0; f < floaters.size(); ++f)
    {
        const size_t i = kPatch + f;
        std::copy(floaters[f].begin(), floaters[f].end(), cloud.positions.begin() + std::ptrdiff_t(3 * i));
        std::fill_n(cloud.scales.begin() + std::ptrdiff_t(3 * i), 3, std::log(0.06f));
        cloud.rotations[4 * i] = 1.0f;
        cloud.alphas[i] = -0.5f; // opacity 0.38
        cloud.colors[3 * i] = 1.0f;
    }

    vexa::simplify::SimplifySettings settings;
    settings.ratio = 0.3;
    vexa::simplify::SimplifyStats stats;
    const tes::ReadResult result =
        vexa::simplify::simplifySplats(cloud, &stats, vexa::simplify::toSimplifyOptions(settings), {});
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_EQ(result.cloud->numPoints, vexa::simplify::targetSplatCount(cloud.numPoints, 0.3));
    EXPECT_GE(stats.mergeRecords.size(), kPatch / 2);
    for (size_t f = 0; f < floaters.size(); ++f)
    {
        size_t found = 0;
        for (size_t j = 0; j < static_cast<size_t>(result.cloud->numPoints); ++j)
            if (std::equal(floaters[f].begin(), floaters[f].end(),
                           result.cloud->positions.begin() + std::ptrdiff_t(3 * j)) &&
                std::fabs(result.cloud->alphas[j] + 0.5f) < 1e-5f &&
                std::fabs(result.cloud->scales[3 * j] - std::log(0.06f)) < 1e-5f)
                ++found;
        EXPECT_EQ(found, 1u) << "floater " << f << " was merged";
    }
}

} // namespace
