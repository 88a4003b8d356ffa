#include "simplify/knn_graph.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "simplify/knn_adaptor.h"
#include "simplify/knn_queries.h"
#include "simplify/neighbour_links.h"
#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

std::vector<Edge> buildKnnGraph(std::span<const float> positions, int32_t n, int32_t k,
                                std::span<const uint8_t> eligible, ProgressReporter* progress)
{
    if (n < 2 || k < 1)
        return {};
    const size_t count = static_cast<size_t>(n);
    assert(positions.size() >= 3 * count && (eligible.empty() || eligible.size() >= count));

    // The tree holds the eligible splats only; treeToCloud maps its indices back (ascending, so
    // the edge order carries over).
    std::vector<uint32_t> treeToCloud;
    std::vector<float> treePositions;
    const float* points = positions.data();
    size_t m = count;
    if (!eligible.empty())
    {
        treeToCloud.reserve(count);
        for (size_t i = 0; i < count; ++i)
            if (eligible[i])
                treeToCloud.push_back(static_cast<uint32_t>(i));
        m = treeToCloud.size();
        treePositions = gatherTreePositions(positions, treeToCloud);
        points = treePositions.data();
    }
    if (m < 2 || !keepGoing(progress))
        return {};

    const size_t kClamped = std::min(m - 1, static_cast<size_t>(k));
    // Row t: splat t's neighbours, the unused end marked. Every row is written by its query, so the
    // rows are not filled first.
    const std::unique_ptr<uint32_t[]> neighbours(new uint32_t[m * kClamped]);
    const bool complete = forEachNearestOther(
        points, m, kClamped, progress, [&](size_t t, const uint32_t* found, const double*, size_t foundCount)
        { fillNeighbourRow(neighbours.get() + t * kClamped, kClamped, t, m, found, foundCount); });
    if (!complete)
        return {};
    return linkNeighbourRows({neighbours.get(), m * kClamped}, m, kClamped, treeToCloud, progress);
}

} // namespace vexa::simplify
