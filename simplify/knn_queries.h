#pragma once

// The simplifier's k-nearest-neighbour query loop over a KD-tree of packed positions, shared by the
// neighbour graph and the outlier statistics.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <omp.h>

#include "simplify/knn_adaptor.h"
#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

// The x, y, z of the splats `treeToCloud` lists, packed in that order.
inline std::vector<float> gatherTreePositions(std::span<const float> positions, std::span<const uint32_t> treeToCloud)
{
    std::vector<float> packed(3 * treeToCloud.size());
    for (size_t t = 0; t < treeToCloud.size(); ++t)
        std::copy_n(positions.data() + 3 * static_cast<size_t>(treeToCloud[t]), 3, packed.data() + 3 * t);
    return packed;
}

// Asks the tree for the `q` nearest neighbours of each of its `m` points and hands every answer to
// visit(t, found, squared, foundCount): t is the tree index of the point, found and squared hold the
// tree indices and squared distances of the answer. The queries run in parallel chunks reported to
// `progress`; false when the run was asked to stop. An exception from visit is rethrown on the calling
// thread after its chunk.
template <typename Visit>
bool forEachNearestQuery(const kx::knn::KdTree& tree, const float* points, size_t m, size_t q,
                         ProgressReporter* progress, Visit&& visit)
{
    const size_t threads = static_cast<size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<uint32_t> indexScratch(threads * q);
    std::vector<double> distanceScratch(threads * q);
    ParallelErrors errors;

    return forEachChunk(m, progress, [&](size_t begin, size_t end) {
#pragma omp parallel for schedule(dynamic, 64) if (m >= kMinParallelQueries)
        for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
        {
            errors.run([&] {
                // Points are visited in the tree's leaf order: neighbouring queries then walk nearly
                // the same nodes, which halves the cost of the loop against index order.
                const size_t t = tree.vAcc_[static_cast<size_t>(s)];
                const size_t thread = static_cast<size_t>(omp_get_thread_num());
                uint32_t* found = indexScratch.data() + thread * q;
                double* squared = distanceScratch.data() + thread * q;
                const double query[3] = {points[3 * t], points[3 * t + 1], points[3 * t + 2]};
                const size_t foundCount = tree.knnSearch(query, q, found, squared);
                visit(t, found, squared, foundCount);
            });
        }
        errors.rethrowFirst();
    });
}

} // namespace vexa::simplify
