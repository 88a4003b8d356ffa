#include <algorithm>
#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <omp.h>

#include "simplify/knn_graph.h"
#include "tests/simplify/simplify_fixtures.h"

namespace
{

using vexa::simplify::buildKnnGraph;
using vexa::simplify::Edge;

double squaredDistance(const std::vector<float>& p, size_t i, size_t j)
{
    double s = 0;
    for (size_t c = 0; c < 3; ++c)
    {
        const double d = static_cast<double>(p[3 * i + c]) - static_cast<double>(p[3 * j + c]);
        s += d * d;
    }
    return s;
}

// Every splat's k nearest other splats by brute force (ties by index), merged into sorted edges.
std::vector<Edge> bruteForceGraph(const std::vector<float>& positions, size_t n, size_t k)
{
    std::set<std::pair<uint32_t, uint32_t>> links;
    for (size_t i = 0; i < n; ++i)
    {
        std::vector<std::pair<double, size_t>> others;
        for (size_t j = 0; j < n; ++j)
            if (j != i)
                others.emplace_back(squaredDistance(positions, i, j), j);
        std::sort(others.begin(), others.end());
        for (size_t r = 0; r < std::min(k, others.size()); ++r)
            links.emplace(static_cast<uint32_t>(std::min(i, others[r].second)),
                          static_cast<uint32_t>(std::max(i, others[r].second)));
    }
    std::vector<Edge> edges;
    for (const auto& [a, b] : links)
        edges.push_back({a, b});
    return edges;
}

// Checks that the graph equals the brute-force kNN graph on uniform and clustered clouds (no
// distance ties there) for several k, including k above n - 1.
TEST(KnnGraph, MatchesBruteForce)
{
    const tes::SplatCloud clouds[] = {vexa::test::makeUniformCloud(300, 0, 21),
                                      vexa::test::makeClusteredCloud(8, 30, 0, 22)};
    for (const tes::SplatCloud& cloud : clouds)
        for (int32_t k : {1, 2, 5, 16})
        {
            const std::vector<Edge> edges = buildKnnGraph(cloud.positions, cloud.numPoints, k);
            EXPECT_EQ(edges,
                      bruteForceGraph(cloud.positions, static_cast<size_t>(cloud.numPoints), static_cast<size_t>(k)))
                << "k " << k;
        }
    const tes::SplatCloud tiny = vexa::test::makeUniformCloud(5, 0, 23);
    EXPECT_EQ(buildKnnGraph(tiny.positions, 5, 100), bruteForceGraph(tiny.positions, 5, 4));
}

// Checks the graph on a grid, where many neighbours are equally far: every splat links to at least
// k others, to every splat strictly nearer than its k-th distance, and to nothing farther than the
// k-th distance of either end.
TEST(KnnGraph, GridLinksNearestWithTies)
{
    const tes::SplatCloud cloud = vexa::test::makeGridCloud(5, 0, 24);
    const size_t n = static_cast<size_t>(cloud.numPoints);
    for (size_t k : {1u, 6u, 7u})
    {
        const std::vector<Edge> edges = buildKnnGraph(cloud.positions, cloud.numPoints, static_cast<int32_t>(k));
        std::vector<double> kth(n);
        for (size_t i = 0; i < n; ++i)
        {
            std::vector<double> d;
            for (size_t j = 0; j < n; ++j)
                if (j != i)
                    d.push_back(squaredDistance(cloud.positions, i, j));
            std::sort(d.begin(), d.end());
            kth[i] = d[k - 1];
        }
        std::set<std::pair<size_t, size_t>> linked;
        std::vector<size_t> degree(n, 0);
        for (const Edge& e : edges)
        {
            ASSERT_LT(e.first, e.second);
            linked.emplace(e.first, e.second);
            ++degree[e.first];
            ++degree[e.second];
            const double d = squaredDistance(cloud.positions, e.first, e.second);
            EXPECT_TRUE(d <= kth[e.first] || d <= kth[e.second]) << e.first << "-" << e.second;
        }
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_GE(degree[i], k) << i;
            for (size_t j = 0; j < n; ++j)
                if (j != i && squaredDistance(cloud.positions, i, j) < kth[i])
                {
                    EXPECT_TRUE(linked.count({std::min(i, j), std::max(i, j)})) << i << "-" << j;
                }
        }
    }
}

// Checks that splats at identical positions link to each other even when the tree returns a twin
// before the splat itself: with pairs of duplicates and k = 1 every twin pair is an edge, and with
// 40 copies of one point and k = 3 every splat still gets three links.
TEST(KnnGraph, LinksExactDuplicates)
{
    const tes::SplatCloud twins = vexa::test::makeDuplicateCloud(60, 2, 0, 25);
    const std::vector<Edge> edges = buildKnnGraph(twins.positions, twins.numPoints, 1);
    EXPECT_EQ(edges.size(), 60u);
    for (uint32_t m = 0; m < 60; ++m)
        EXPECT_NE(std::find(edges.begin(), edges.end(), Edge{2 * m, 2 * m + 1}), edges.end()) << m;

    const std::vector<float> same(3 * 40, 2.5f);
    const std::vector<Edge> crowd = buildKnnGraph(same, 40, 3);
    std::vector<size_t> degree(40, 0);
    for (const Edge& e : crowd)
    {
        EXPECT_LT(e.first, e.second);
        ++degree[e.first];
        ++degree[e.second];
    }
    for (size_t i = 0; i < 40; ++i)
        EXPECT_GE(degree[i], 3u) << i;
}

// Checks the graph of one position repeated 1000 times with k = 4: a ring in which every splat links
// to the four after it (cyclically), so no splat becomes a hub that every other one links to.
TEST(KnnGraph, IdenticalPositionsLinkAsARing)
{
    constexpr uint32_t n = 1000;
    const std::vector<float> same(3 * n, -4.0f);
    std::set<std::pair<uint32_t, uint32_t>> ring;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t step = 1; step <= 4; ++step)
            ring.insert(std::minmax(i, (i + step) % n));
    std::vector<Edge> expected;
    for (const auto& [first, second] : ring)
        expected.push_back({first, second});
    EXPECT_EQ(buildKnnGraph(same, n, 4), expected);
}

// Checks a group of three splats at the origin beside single splats at 1, 2.5 and 6 on x, with k = 3
// (no ties outside the group): each member links to the two others and to the splat at 1; the splat
// at 1 to the three members; the one at 2.5 to the splat at 1 and the group's two lowest members;
// the one at 6 to the splats at 2.5 and 1 and the group's lowest member.
TEST(KnnGraph, RepeatedPositionAmongOthers)
{
    // splats 0, 2 and 4 at the origin; 1 at 6; 3 at 1; 5 at 2.5
    const std::vector<float> positions = {0, 0, 0, 6, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2.5f, 0, 0};
    EXPECT_EQ(buildKnnGraph(positions, 6, 3),
              (std::vector<Edge>{
                  {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}}));
}

// Checks the four points on a line at 0, 1, 3 and 6 with k = 1: edges (0,1), (1,2), (2,3), each once.
TEST(KnnGraph, PointsOnALine)
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 3, 0, 0, 6, 0, 0};
    EXPECT_EQ(buildKnnGraph(positions, 4, 1), (std::vector<Edge>{{0, 1}, {1, 2}, {2, 3}}));
}

// Checks the empty cases: one splat, k = 0, and fewer than two eligible splats.
TEST(KnnGraph, EmptyCases)
{
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 3, 0, 0};
    EXPECT_TRUE(buildKnnGraph(positions, 1, 4).empty());
    EXPECT_TRUE(buildKnnGraph(positions, 3, 0).empty());
    EXPECT_TRUE(buildKnnGraph(positions, 3, -2).empty());
    const std::vector<uint8_t> onlyOne = {0, 1, 0};
    EXPECT_TRUE(buildKnnGraph(positions, 3, 2, onlyOne).empty());
}

// Checks that ineligible splats stay out of the tree: they get no links and do not take a neighbour
// slot from anyone, so the graph equals that of the eligible splats alone, in the original indices.
TEST(KnnGraph, SkipsIneligibleSplats)
{
    const std::vector<float> positions = {0, 0, 0, 0.1f, 0, 0, 1, 0, 0, 5, 0, 0, 5.2f, 0, 0};
    const std::vector<uint8_t> eligible = {1, 0, 1, 1, 1};
    EXPECT_EQ(buildKnnGraph(positions, 5, 1, eligible), (std::vector<Edge>{{0, 2}, {3, 4}}));
}

// Checks that the graph does not depend on the number of OpenMP threads (the cloud is large enough
// for the query loop and the bucket sort of the links to run in parallel).
TEST(KnnGraph, SameForAnyThreadCount)
{
    const tes::SplatCloud cloud = vexa::test::makeDuplicateCloud(3500, 3, 0, 26);
    const int previous = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<Edge> one = buildKnnGraph(cloud.positions, cloud.numPoints, 8);
    omp_set_num_threads(4);
    const std::vector<Edge> four = buildKnnGraph(cloud.positions, cloud.numPoints, 8);
    omp_set_num_threads(previous);
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, four);
}

// Checks that a stop request ends the query loop at the next chunk and yields no edges.
TEST(KnnGraph, StopsBetweenChunks)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(500, 0, 27);
    int calls = 0;
    vexa::simplify::ProgressReporter reporter([&calls](float, const std::string&) { return ++calls < 2; }, 100);
    ASSERT_TRUE(reporter.beginStage(0.0f, 1.0f, "graph"));
    EXPECT_TRUE(buildKnnGraph(cloud.positions, cloud.numPoints, 4, {}, &reporter).empty());
    EXPECT_TRUE(reporter.stopRequested());
    EXPECT_EQ(calls, 2);
}

} // namespace
