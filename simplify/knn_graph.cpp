#include "simplify/knn_graph.h"

#include <algorithm>
#include <cassert>
#include <thread>

#include <omp.h>

#include "simplify/knn_adaptor.h"
#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

namespace
{

// Reserving n * k keys for a huge k would ask for memory the graph never needs; beyond this many
// neighbours per splat the per-thread lists grow on demand.
constexpr size_t kMaxReservedNeighbours = 64;

uint64_t edgeKey(uint32_t a, uint32_t b)
{
    const uint64_t lo = std::min(a, b);
    const uint64_t hi = std::max(a, b);
    return (lo << 32) | hi;
}

} // namespace

std::vector<Edge> buildKnnGraph(std::span<const float> positions, int32_t n, int32_t k,
                                std::span<const uint8_t> eligible, ProgressReporter* progress)
{
    if (n < 2 || k < 1)
        return {};
    const size_t count = static_cast<size_t>(n);
    assert(positions.size() >= 3 * count && (eligible.empty() || eligible.size() >= count));

    // The tree holds the eligible splats only; treeToCloud maps its indices back.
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
        treePositions.resize(3 * m);
        for (size_t t = 0; t < m; ++t)
            std::copy_n(positions.data() + 3 * static_cast<size_t>(treeToCloud[t]), 3, treePositions.data() + 3 * t);
        points = treePositions.data();
    }
    if (m < 2)
        return {};

    const unsigned buildThreads = std::max(std::thread::hardware_concurrency(), 1u);
    const kx::knn::PointCloudAdaptor adaptor{points, m};
    const kx::knn::KdTree tree(3, adaptor,
                               nanoflann::KDTreeSingleIndexAdaptorParams(
                                   kx::knn::kLeafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::None, buildThreads));

    const size_t kClamped = std::min(m - 1, static_cast<size_t>(k));
    const size_t q = std::min(kClamped + 1, m);
    const size_t threads = static_cast<size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<std::vector<uint64_t>> threadKeys(threads);
    for (std::vector<uint64_t>& keys : threadKeys)
        keys.reserve(m * std::min(kClamped, kMaxReservedNeighbours) / threads + 64);
    std::vector<uint32_t> indexScratch(threads * q);
    std::vector<double> distanceScratch(threads * q);
    ParallelErrors errors;

    const bool complete = forEachChunk(m, progress, [&](size_t begin, size_t end) {
#pragma omp parallel for schedule(dynamic, 64) if (m >= kMinParallelQueries)
        for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
        {
            errors.run([&] {
                const size_t t = static_cast<size_t>(s);
                const size_t thread = static_cast<size_t>(omp_get_thread_num());
                uint32_t* found = indexScratch.data() + thread * q;
                double* squared = distanceScratch.data() + thread * q;
                const double query[3] = {points[3 * t], points[3 * t + 1], points[3 * t + 2]};
                const size_t foundCount = tree.knnSearch(query, q, found, squared);

                // One extra neighbour is asked for because the splat itself is among the results;
                // with duplicate positions it need not come first, so it is skipped wherever it is.
                std::vector<uint64_t>& keys = threadKeys[thread];
                size_t taken = 0;
                for (size_t r = 0; r < foundCount && taken < kClamped; ++r)
                {
                    const uint32_t j = found[r];
                    if (j == t || j >= m)
                        continue;
                    const uint32_t a = treeToCloud.empty() ? static_cast<uint32_t>(t) : treeToCloud[t];
                    const uint32_t b = treeToCloud.empty() ? j : treeToCloud[j];
                    keys.push_back(edgeKey(a, b));
                    ++taken;
                }
            });
        }
        errors.rethrowFirst();
    });
    if (!complete)
        return {};

    // A link found from both of its splats appears twice; sorting the keys and dropping repeats
    // lists it once and orders the graph by (first, second).
    size_t total = 0;
    for (const std::vector<uint64_t>& keys : threadKeys)
        total += keys.size();
    std::vector<uint64_t> allKeys;
    allKeys.reserve(total);
    for (std::vector<uint64_t>& keys : threadKeys)
    {
        allKeys.insert(allKeys.end(), keys.begin(), keys.end());
        std::vector<uint64_t>().swap(keys);
    }
    std::sort(allKeys.begin(), allKeys.end());
    allKeys.erase(std::unique(allKeys.begin(), allKeys.end()), allKeys.end());

    std::vector<Edge> edges(allKeys.size());
    for (size_t e = 0; e < allKeys.size(); ++e)
        edges[e] = {static_cast<uint32_t>(allKeys[e] >> 32), static_cast<uint32_t>(allKeys[e] & 0xFFFFFFFFu)};
    return edges;
}

} // namespace vexa::simplify
