#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "simplify/neighbour_links.h"

namespace
{

using vexa::simplify::Edge;
using vexa::simplify::kNoNeighbour;
using vexa::simplify::linkNeighbourRows;

// The links of the rows as a set of (smaller, larger) cloud indices, in order.
std::vector<Edge> linksBySet(const std::vector<uint32_t>& rows, size_t width, const std::vector<uint32_t>& treeToCloud)
{
    std::set<std::pair<uint32_t, uint32_t>> links;
    for (size_t t = 0; t < rows.size() / width; ++t)
        for (size_t r = 0; r < width && rows[t * width + r] != kNoNeighbour; ++r)
        {
            const uint32_t a = std::min(static_cast<uint32_t>(t), rows[t * width + r]);
            const uint32_t b = std::max(static_cast<uint32_t>(t), rows[t * width + r]);
            links.emplace(treeToCloud.empty() ? a : treeToCloud[a], treeToCloud.empty() ? b : treeToCloud[b]);
        }
    std::vector<Edge> edges;
    for (const auto& [a, b] : links)
        edges.push_back({a, b});
    return edges;
}

// Checks rows with a link listed by both ends, links listed by one end only (from the smaller and from
// the larger end), a short row, an empty row and a row pointing only down.
TEST(NeighbourLinks, MutualOneWayAndShortRows)
{
    constexpr uint32_t x = kNoNeighbour;
    const std::vector<uint32_t> rows = {
        4, 1, 2, // 0
        0, x, x, // 1: mutual with 0
        x, x, x, // 2: listed by 0 only
        2, 0, 5, // 3: down to 2 and 0 one way, up to 5 one way
        1, 3, 0, // 4: down, 0 mutual
        x, x, x, // 5
    };
    const std::vector<Edge> expected = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 3}, {3, 4}, {3, 5}};
    EXPECT_EQ(linkNeighbourRows(rows, 6, 3, {}), expected);
    EXPECT_EQ(linksBySet(rows, 3, {}), expected);
    const std::vector<uint32_t> toCloud = {1, 4, 5, 9, 10, 20};
    EXPECT_EQ(linkNeighbourRows(rows, 6, 3, toCloud), linksBySet(rows, 3, toCloud));
}

// Checks random rows over several buckets and chunks (near and far links, many of them one way, rows
// of every length) against the set of their links, on one thread and on four, with and without a map
// to cloud indices.
TEST(NeighbourLinks, RandomRowsMatchTheirLinkSet)
{
    constexpr size_t m = 40000;
    constexpr size_t width = 9;
    std::mt19937 random(41);
    std::vector<uint32_t> rows(m * width, kNoNeighbour);
    for (size_t t = 0; t < m; ++t)
    {
        const size_t length = random() % (width + 1);
        std::vector<uint32_t> row;
        while (row.size() < length)
        {
            const size_t spread = random() % 4 == 0 ? m : 64;
            const size_t j = (t + m + random() % (2 * spread + 1) - spread) % m;
            if (j != t && std::find(row.begin(), row.end(), j) == row.end())
                row.push_back(static_cast<uint32_t>(j));
        }
        std::copy(row.begin(), row.end(), rows.begin() + static_cast<std::ptrdiff_t>(t * width));
    }
    std::vector<uint32_t> toCloud(m);
    for (size_t t = 0; t < m; ++t)
        toCloud[t] = static_cast<uint32_t>(3 * t + random() % 3);

    const int previous = omp_get_max_threads();
    for (int threads : {1, 4})
    {
        omp_set_num_threads(threads);
        EXPECT_EQ(linkNeighbourRows(rows, m, width, {}), linksBySet(rows, width, {})) << threads;
        EXPECT_EQ(linkNeighbourRows(rows, m, width, toCloud), linksBySet(rows, width, toCloud)) << threads;
    }
    omp_set_num_threads(previous);
}

} // namespace
