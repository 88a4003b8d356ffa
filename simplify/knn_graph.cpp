#include "simplify/knn_graph.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>
#include <memory>

#include "simplify/knn_adaptor.h"
#include "simplify/knn_queries.h"
#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

namespace
{

// Marks the unused end of a neighbour row (a query found fewer than k other splats).
constexpr uint32_t kNoNeighbour = std::numeric_limits<uint32_t>::max();

// Turns the neighbour rows (`width` tree indices per splat) into the sorted, duplicate-free edge
// list, in cloud indices. Every link is bucketed by its smaller end (a counting sort), then each
// bucket's larger ends are sorted and deduplicated: the graph comes out ordered by (first, second)
// without sorting all n * k links at once, and a link found from both ends is listed once.
// Empty when `progress` asked to stop between the phases.
std::vector<Edge> linkNeighbourRows(std::span<const uint32_t> rows, size_t m, size_t width,
                                    std::span<const uint32_t> treeToCloud, ProgressReporter* progress)
{
    // bucket sizes and places, counted on all cores (a bucket's order is fixed by its sort below)
    std::vector<std::atomic<size_t>> counts(m + 1);
#pragma omp parallel for schedule(static) if (m >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(m); ++s)
    {
        const size_t t = static_cast<size_t>(s);
        for (size_t r = 0; r < width && rows[t * width + r] != kNoNeighbour; ++r)
            counts[std::min<size_t>(t, rows[t * width + r]) + 1].fetch_add(1, std::memory_order_relaxed);
    }
    std::vector<size_t> start(m + 1, 0);
    for (size_t b = 0; b < m; ++b)
        start[b + 1] = start[b] + counts[b + 1].load(std::memory_order_relaxed);
    for (size_t b = 0; b < m; ++b)
        counts[b].store(start[b], std::memory_order_relaxed); // now each bucket's next free place
    if (!keepGoing(progress))
        return {};

    // Uninitialised: every place is written by the scatter below, on all cores (a zero-fill here
    // would touch the pages on this thread alone).
    const std::unique_ptr<uint32_t[]> larger(new uint32_t[start[m]]);
#pragma omp parallel for schedule(static) if (m >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(m); ++s)
    {
        const size_t t = static_cast<size_t>(s);
        for (size_t r = 0; r < width && rows[t * width + r] != kNoNeighbour; ++r)
        {
            const size_t j = rows[t * width + r];
            larger[counts[std::min(t, j)].fetch_add(1, std::memory_order_relaxed)] =
                static_cast<uint32_t>(std::max(t, j));
        }
    }
    std::vector<std::atomic<size_t>>().swap(counts);
    if (!keepGoing(progress))
        return {};

    std::vector<size_t> uniqueCount(m);
#pragma omp parallel for schedule(dynamic, 1024) if (m >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(m); ++s)
    {
        const size_t b = static_cast<size_t>(s);
        uint32_t* first = larger.get() + start[b];
        uint32_t* last = larger.get() + start[b + 1];
        std::sort(first, last);
        uniqueCount[b] = static_cast<size_t>(std::unique(first, last) - first);
    }

    if (!keepGoing(progress))
        return {};
    std::vector<size_t> output(m + 1, 0);
    for (size_t b = 0; b < m; ++b)
        output[b + 1] = output[b] + uniqueCount[b];
    std::vector<Edge> edges(output[m]);
    const auto toCloud = [&treeToCloud](size_t t)
    { return treeToCloud.empty() ? static_cast<uint32_t>(t) : treeToCloud[t]; };
#pragma omp parallel for schedule(static) if (m >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(m); ++s)
    {
        const size_t b = static_cast<size_t>(s);
        for (size_t u = 0; u < uniqueCount[b]; ++u)
            edges[output[b] + u] = {toCloud(b), toCloud(larger[start[b] + u])};
    }
    return edges;
}

} // namespace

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
    const bool complete = forEachNearestOther(points, m, kClamped, progress,
                                              [&](size_t t, const uint32_t* found, const double*, size_t foundCount)
                                              {
                                                  // One extra neighbour is asked for because the splat itself is among
                                                  // the results; with duplicate positions it need not come first, so it
                                                  // is skipped wherever it is.
                                                  uint32_t* row = neighbours.get() + t * kClamped;
                                                  size_t taken = 0;
                                                  for (size_t r = 0; r < foundCount && taken < kClamped; ++r)
                                                      if (found[r] != t && found[r] < m)
                                                          row[taken++] = found[r];
                                                  std::fill(row + taken, row + kClamped, kNoNeighbour);
                                              });
    if (!complete)
        return {};
    return linkNeighbourRows({neighbours.get(), m * kClamped}, m, kClamped, treeToCloud, progress);
}

} // namespace vexa::simplify
