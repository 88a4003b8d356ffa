#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "simplify/pair_selection.h"
#include "tests/simplify/simplify_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::Edge;
using vexa::simplify::selectMergePairs;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

vexa::simplify::WorkingCloud lineCloud(const std::vector<float>& xs)
{
    std::vector<vexa::test::SplatSpec> splats(xs.size());
    for (size_t i = 0; i < xs.size(); ++i)
        splats[i].position = {xs[i], 0, 0};
    return vexa::test::makeWorkingCloud(splats);
}

std::vector<Edge> select(const std::vector<Edge>& edges, const std::vector<float>& costs, int32_t n, int32_t maxPairs,
                         const std::vector<uint8_t>& phantoms = {}, int32_t minPairs = 0)
{
    std::vector<uint64_t> order;
    std::vector<uint8_t> used;
    std::vector<Edge> pairs;
    selectMergePairs(edges, costs, phantoms, n, maxPairs, minPairs, order, used, pairs);
    return pairs;
}

// The greedy walk over a fully sorted candidate list (ordinary before phantom, cost, then edge index),
// phantoms taken only up to minPairs pairs.
std::vector<Edge> referenceSelect(const std::vector<Edge>& edges, const std::vector<float>& costs, int32_t n,
                                  int32_t maxPairs, const std::vector<uint8_t>& phantoms = {}, int32_t minPairs = 0)
{
    const auto phantom = [&phantoms](size_t e) { return !phantoms.empty() && phantoms[e] != 0; };
    std::vector<size_t> order;
    for (size_t e = 0; e < edges.size(); ++e)
        if (std::isfinite(costs[e]))
            order.push_back(e);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return phantom(a) != phantom(b) ? phantom(b) : costs[a] < costs[b]; });
    std::vector<bool> used(static_cast<size_t>(n), false);
    std::vector<Edge> pairs;
    for (size_t e : order)
    {
        if (maxPairs > 0 && pairs.size() >= static_cast<size_t>(maxPairs))
            break;
        if (phantom(e) && pairs.size() >= static_cast<size_t>(std::max(minPairs, 0)))
            break;
        if (used[edges[e].first] || used[edges[e].second])
            continue;
        used[edges[e].first] = used[edges[e].second] = true;
        pairs.push_back(edges[e]);
    }
    return pairs;
}

// Checks the line at 0, 1, 3, 6 (unit scales, opacity 0.5): the splats 3 apart would merge into one
// splat painting more than both did, so that link is a phantom, priced but ranked last; of the two
// overlapping links the one whose merge keeps what the pair painted, (1,2), goes first, and a budget
// of 2 then takes nothing else (both other links touch splat 1 or 2).
TEST(PairSelection, PointsOnALine)
{
    const vexa::simplify::WorkingCloud cloud = lineCloud({0, 1, 3, 6});
    const std::vector<Edge> edges = {{0, 1}, {1, 2}, {2, 3}};
    std::vector<float> costs;
    std::vector<uint8_t> phantoms;
    vexa::simplify::computeEdgeCosts(cloud, edges, {}, costs, phantoms);
    ASSERT_EQ(costs.size(), 3u);
    EXPECT_LT(costs[1], costs[0]);
    EXPECT_EQ(phantoms, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_TRUE(std::isfinite(costs[2]));
    EXPECT_LT(costs[2], costs[0]) << "the phantom must rank last by its flag, not by its cost";
    EXPECT_EQ(select(edges, costs, 4, 2, phantoms, 2), (std::vector<Edge>{{1, 2}}));
}

// Checks that phantoms are taken only once no ordinary pair is left, cheapest first among themselves
// whatever their costs against the ordinary ones, and only to make the pairs up to minPairs, within
// the budget.
TEST(PairSelection, PhantomsOnlyMakeUpTheMinimum)
{
    const std::vector<Edge> edges = {{0, 1}, {2, 3}, {4, 5}, {3, 4}, {6, 7}};
    const std::vector<float> costs = {0.1f, 9, 0.05f, 20, 0.2f};
    const std::vector<uint8_t> phantoms = {1, 0, 1, 0, 1};
    const struct
    {
        int32_t maxPairs;
        int32_t minPairs;
        std::vector<Edge> pairs;
    } cases[] = {
        {0, 0, {{2, 3}}},
        {0, 10, {{2, 3}, {4, 5}, {0, 1}, {6, 7}}},
        {0, 3, {{2, 3}, {4, 5}, {0, 1}}},
        {1, 1, {{2, 3}}},
        {3, 2, {{2, 3}, {4, 5}}},
        {3, 5, {{2, 3}, {4, 5}, {0, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(select(edges, costs, 8, c.maxPairs, phantoms, c.minPairs), c.pairs)
            << "budget " << c.maxPairs << ", minimum " << c.minPairs;
    // without the flags the same costs are all ordinary
    EXPECT_EQ(select(edges, costs, 8, 1), (std::vector<Edge>{{4, 5}}));
    // only phantoms: the minimum is what is taken
    EXPECT_EQ(select({{0, 1}, {2, 3}}, {3, 1}, 4, 5, {1, 1}, 1), (std::vector<Edge>{{2, 3}}));
}

// Checks the contribution criterion's costs: the smaller image contribution of the two splats times
// their distance, times the box weights as with distances.
TEST(PairSelection, ContributionCosts)
{
    std::vector<vexa::test::SplatSpec> splats(3);
    splats[0].position = {0, 0, 0};
    splats[0].opacity = 0.5f; // contribution 0.5 x 3 x 0.04 = 0.06
    splats[0].scale = {0.2f, 0.2f, 0.2f};
    splats[1].position = {2, 0, 0};
    splats[1].opacity = 1.0f; // 1 x 3 = 3
    splats[1].scale = {1, 1, 1};
    splats[2].position = {2, 4, 0};
    splats[2].opacity = 0.25f; // 0.25 x 12 = 3
    splats[2].scale = {2, 2, 2};
    const vexa::simplify::WorkingCloud cloud = vexa::test::makeWorkingCloud(splats);
    const std::vector<Edge> edges = {{0, 1}, {1, 2}};
    std::vector<float> costs;
    std::vector<uint8_t> phantoms;
    vexa::simplify::computeEdgeCosts(cloud, edges, {}, costs, phantoms, vexa::simplify::MergeCriterion::Contribution);
    ASSERT_EQ(costs.size(), 2u);
    EXPECT_NEAR(costs[0], 0.06f * 2.0f, 1e-6f);
    EXPECT_NEAR(costs[1], 3.0f * 4.0f, 1e-5f);
    const std::vector<float> weights = {3, 3, 1};
    vexa::simplify::computeEdgeCosts(cloud, edges, weights, costs, phantoms,
                                     vexa::simplify::MergeCriterion::Contribution);
    EXPECT_EQ(phantoms, (std::vector<uint8_t>{0, 0}));
    EXPECT_NEAR(costs[0], 0.06f * 2.0f * 3.0f, 1e-6f);
    EXPECT_NEAR(costs[1], 3.0f * 4.0f * 2.0f, 1e-5f);
}

// Checks box weights: a splat inside a box of weight 3 has weight 3 (a NaN position never is), so an
// edge with both ends inside costs three times as much and an edge with one end twice.
TEST(PairSelection, BoxWeightsRaiseCosts)
{
    const vexa::simplify::WorkingCloud cloud = lineCloud({0, 1, 3, 4, kNan});
    const vexa::simplify::SimplifyBox boxes[] = {{{-0.5f, -1, -1}, {3.5f, 1, 1}}, {{3.9f, -1, -1}, {7, 1, 1}}};
    const std::vector<float> weights = vexa::simplify::computeBoxWeights(cloud, boxes, 3.0f);
    EXPECT_EQ(weights, (std::vector<float>{3, 3, 3, 3, 1}));
    const std::vector<float> oneBox = vexa::simplify::computeBoxWeights(cloud, std::span(boxes, 1), 3.0f);
    EXPECT_EQ(oneBox, (std::vector<float>{3, 3, 3, 1, 1}));
    EXPECT_TRUE(vexa::simplify::computeBoxWeights(cloud, {}, 3.0f).empty());

    const std::vector<Edge> edges = {{0, 1}, {2, 3}};
    std::vector<float> plain;
    std::vector<uint8_t> phantoms;
    vexa::simplify::computeEdgeCosts(cloud, edges, {}, plain, phantoms);
    std::vector<float> costs;
    vexa::simplify::computeEdgeCosts(cloud, edges, oneBox, costs, phantoms);
    ASSERT_TRUE(std::isfinite(plain[0]) && std::isfinite(plain[1]));
    EXPECT_EQ(costs, (std::vector<float>{plain[0] * 3, plain[1] * 2}));
}

// Checks that infinite and NaN costs never merge, and that when every cost is so no pair is picked.
TEST(PairSelection, SkipsNonFiniteCosts)
{
    const std::vector<Edge> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    EXPECT_EQ(select(edges, {kNan, 5, kInf, 1}, 5, 0), (std::vector<Edge>{{3, 4}, {1, 2}}));
    EXPECT_TRUE(select(edges, {kNan, kInf, kNan, kInf}, 5, 0).empty());
}

// Checks that equal costs resolve by ascending edge index, with and without a budget.
TEST(PairSelection, TiesByEdgeIndex)
{
    const std::vector<Edge> edges = {{4, 5}, {0, 1}, {2, 3}, {6, 7}, {1, 2}};
    const std::vector<float> costs = {1, 1, 1, 1, 0.5f};
    EXPECT_EQ(select(edges, costs, 8, 0), (std::vector<Edge>{{1, 2}, {4, 5}, {6, 7}}));
    EXPECT_EQ(select(edges, costs, 8, 2), (std::vector<Edge>{{1, 2}, {4, 5}}));
}

// Checks that picking stays cheapest first after the first maxPairs candidates collide, for every
// budget on random graphs with many equal costs: the result equals the greedy walk over the fully
// sorted list.
TEST(PairSelection, CheapestFirstAfterCollisions)
{
    vexa::test::SeededRandom random(31);
    for (int trial = 0; trial < 20; ++trial)
    {
        const int32_t n = 40;
        std::vector<Edge> edges;
        for (uint32_t a = 0; a < static_cast<uint32_t>(n); ++a)
            for (uint32_t b = a + 1; b < static_cast<uint32_t>(n); ++b)
                if (random.below(6) == 0)
                    edges.push_back({a, b});
        std::vector<float> costs(edges.size());
        for (float& c : costs)
            c = static_cast<float>(random.below(8)); // many ties
        std::vector<uint8_t> phantoms(edges.size());
        for (uint8_t& p : phantoms)
            p = random.below(3) == 0 ? 1 : 0;
        for (int32_t budget = 0; budget <= n / 2 + 1; ++budget)
        {
            EXPECT_EQ(select(edges, costs, n, budget), referenceSelect(edges, costs, n, budget))
                << "trial " << trial << " budget " << budget;
            for (int32_t minimum : {0, budget / 2, budget})
                EXPECT_EQ(select(edges, costs, n, budget, phantoms, minimum),
                          referenceSelect(edges, costs, n, budget, phantoms, minimum))
                    << "trial " << trial << " budget " << budget << " minimum " << minimum << " with phantoms";
        }
    }
}

// Checks that graphs large enough for the parallel rounds give the serial walk's pairs, in its order:
// random kNN-like graphs with ties, repeated edges and non-finite costs, and a path whose costs fall
// along it (each round then takes only its last link, so the walk finishes the rest).
TEST(PairSelection, LargeGraphsMatchTheSerialWalk)
{
    struct Case
    {
        const char* name;
        int32_t n;
        bool path;
        uint32_t distinctCosts; // 0: random costs without ties
    };
    const Case cases[] = {
        {"random, few distinct costs", 30000, false, 5},
        {"random, distinct costs", 30000, false, 0},
        {"path of falling costs", 40000, true, 0},
    };
    for (const Case& c : cases)
    {
        vexa::test::SeededRandom random(77);
        std::vector<Edge> edges;
        std::vector<float> costs;
        const uint32_t n = static_cast<uint32_t>(c.n);
        for (uint32_t a = 0; a + 1 < n; ++a)
        {
            if (c.path)
            {
                edges.push_back({a, a + 1});
                costs.push_back(static_cast<float>(n - a));
                continue;
            }
            for (int j = 0; j < 6; ++j)
            {
                edges.push_back({a, a + 1 + random.below(std::min<uint32_t>(n - a - 1, 50))});
                const uint32_t r = random.below(1000);
                costs.push_back(r == 0            ? kNan
                                : r == 1          ? kInf
                                : c.distinctCosts ? static_cast<float>(random.below(c.distinctCosts))
                                                  : static_cast<float>(random.below(1u << 24)));
            }
        }
        std::vector<uint8_t> phantoms(edges.size());
        for (uint8_t& p : phantoms)
            p = random.below(4) == 0 ? 1 : 0;
        for (int32_t budget : {0, 1, c.n / 10, c.n / 3})
        {
            EXPECT_EQ(select(edges, costs, c.n, budget), referenceSelect(edges, costs, c.n, budget))
                << c.name << ", budget " << budget;
            EXPECT_EQ(select(edges, costs, c.n, budget, phantoms, budget),
                      referenceSelect(edges, costs, c.n, budget, phantoms, budget))
                << c.name << ", budget " << budget << ", with phantoms";
        }
    }
}

// Checks a case where the cheapest maxPairs candidates collide: with budget 2 the two cheapest edges
// share splat 0, so the second pair must be the cheapest of the rest, (5,6), not whichever candidate
// happens to come next.
TEST(PairSelection, ContinuesWithCheapestRemaining)
{
    const std::vector<Edge> edges = {{0, 1}, {0, 2}, {3, 4}, {7, 8}, {5, 6}, {9, 10}};
    const std::vector<float> costs = {1, 2, 9, 8, 3, 7};
    EXPECT_EQ(select(edges, costs, 11, 2), (std::vector<Edge>{{0, 1}, {5, 6}}));
}

// Checks that a stop request before the candidates are sorted leaves no pairs and sets the flag.
TEST(PairSelection, StopsBeforeSorting)
{
    const std::vector<Edge> edges = {{0, 1}, {1, 2}, {2, 3}};
    const std::vector<float> costs = {1.0f, 2.0f, 3.0f};
    vexa::simplify::ProgressReporter reporter([](float, const std::string&) { return false; });
    std::vector<uint64_t> order;
    std::vector<uint8_t> used;
    std::vector<Edge> pairs;
    selectMergePairs(edges, costs, {}, 4, 2, 0, order, used, pairs, &reporter);
    EXPECT_TRUE(reporter.stopRequested());
    EXPECT_TRUE(pairs.empty());
}

} // namespace
