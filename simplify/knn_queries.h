#pragma once

// The simplifier's k-nearest-neighbour query loop over a KD-tree of packed positions, shared by the
// neighbour graph and the outlier statistics.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/parallel_blocks.h"
#include "simplify/knn_adaptor.h"
#include "simplify/parallel_kd_tree.h"
#include "simplify/parallel_loops.h"
#include "simplify/position_groups.h"
#include "simplify/progress_reporter.h"
#include "simplify/spatial_order.h"

namespace vexa::simplify
{

// The x, y, z of the splats `treeToCloud` lists, packed in that order.
inline std::vector<float> gatherTreePositions(std::span<const float> positions, std::span<const uint32_t> treeToCloud)
{
    std::vector<float> packed(3 * treeToCloud.size());
    const int64_t count = static_cast<int64_t>(treeToCloud.size());
#pragma omp parallel for schedule(static) if (treeToCloud.size() >= kMinParallelCopies)
    for (int64_t s = 0; s < count; ++s)
    {
        const size_t t = static_cast<size_t>(s);
        std::copy_n(positions.data() + 3 * static_cast<size_t>(treeToCloud[t]), 3, packed.data() + 3 * t);
    }
    return packed;
}

// Entries between two threads' answer slices: at least `q`, rounded up to whole 64-byte lines plus one,
// so no two threads write to one cache line (a search writes its answer slice at every candidate).
inline size_t paddedStride(size_t q)
{
    constexpr size_t kLineDoubles = 64 / sizeof(double);
    return (std::max<size_t>(q, 1) + kLineDoubles - 1) / kLineDoubles * kLineDoubles + kLineDoubles;
}

// Asks the tree for the `q` nearest neighbours of each of its `m` points and hands every answer to
// visit(t, found, squared, foundCount): t is the index of the point, found and squared hold the
// indices and squared distances of the answer. Indices are the tree's, or, when `originalOf` is not
// empty, originalOf[tree index]. The queries run in parallel chunks reported to
// `progress`; false when the run was asked to stop. An exception from visit is rethrown on the calling
// thread after its chunk.
template <typename Visit>
bool forEachNearestQuery(const kx::knn::KdTree& tree, const float* points, size_t m, size_t q,
                         ProgressReporter* progress, Visit&& visit, std::span<const uint32_t> originalOf = {})
{
    const size_t threads = static_cast<size_t>(std::max(tes::parallelThreadCount(), 1));
    const size_t stride = paddedStride(q);
    std::vector<uint32_t> indexScratch(threads * stride);
    std::vector<double> distanceScratch(threads * stride);
    ParallelErrors errors;

    return forEachChunk(m, progress,
                        [&](size_t begin, size_t end)
                        {
#pragma omp parallel for schedule(dynamic, 64) if (m >= kMinParallelQueries)
                            for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
                            {
                                errors.run(
                                    [&]
                                    {
                                        // Points are visited in the tree's leaf order: neighbouring queries then walk
                                        // nearly the same nodes, which halves the cost of the loop against index order.
                                        const size_t t = tree.vAcc_[static_cast<size_t>(s)];
                                        const size_t thread = static_cast<size_t>(tes::parallelThreadIndex());
                                        uint32_t* found = indexScratch.data() + thread * stride;
                                        double* squared = distanceScratch.data() + thread * stride;
                                        const double query[3] = {points[3 * t], points[3 * t + 1], points[3 * t + 2]};
                                        const size_t foundCount = tree.knnSearch(query, q, found, squared);
                                        if (originalOf.empty())
                                        {
                                            visit(t, found, squared, foundCount);
                                            return;
                                        }
                                        for (size_t r = 0; r < foundCount; ++r)
                                            found[r] = originalOf[found[r]];
                                        visit(static_cast<size_t>(originalOf[t]), found, squared, foundCount);
                                    });
                            }
                            errors.rethrowFirst();
                        });
}

// The nearest neighbours of each of the `m` points at `points` (3 floats each), over a KD-tree the
// function builds on the threads the OpenMP loops are allowed: visit(t, found, squared, foundCount) as above, where
// found may hold t itself (callers skip it) and holds at most k others. When positions repeat, the
// tree holds each position once and each group of points at one position is answered from one query
// of its k + 1 nearest positions: first the group's other members, taken cyclically after t (so a
// large group links as a ring, not a star), then the members of the nearer positions in index order.
// Without repeats it is forEachNearestQuery with k + 1 answers per point. The tree holds its points in
// Morton order: a search then reads a few cache lines of neighbouring points instead of one line per
// point anywhere in the array, which takes about a third off the searches of a shuffled cloud.
template <typename Visit>
bool forEachNearestOther(const float* points, size_t m, size_t k, ProgressReporter* progress, Visit&& visit)
{
    PositionGroups groups;
    if (!groupEqualPositions(points, m, groups))
    {
        const std::vector<uint32_t> order = mortonOrder(points, m);
        const std::vector<float> ordered = gatherTreePositions({points, 3 * m}, order);
        const kx::knn::PointCloudAdaptor adaptor{ordered.data(), m};
        const ParallelKdTree tree(adaptor, tes::parallelThreadCount());
        return keepGoing(progress) &&
               forEachNearestQuery(tree.tree(), ordered.data(), m, std::min(k + 1, m), progress, visit, order);
    }

    // one point per position: the group's lowest member
    const size_t groupCount = groups.groupCount();
    std::vector<float> unique(3 * groupCount);
    for (size_t g = 0; g < groupCount; ++g)
        std::copy_n(points + 3 * size_t(groups.members[groups.groupStart[g]]), 3, unique.data() + 3 * g);
    const std::vector<uint32_t> order = mortonOrder(unique.data(), groupCount);
    const std::vector<float> ordered = gatherTreePositions(unique, order);
    std::vector<float>().swap(unique);
    const kx::knn::PointCloudAdaptor adaptor{ordered.data(), groupCount};
    const ParallelKdTree tree(adaptor, tes::parallelThreadCount());
    if (!keepGoing(progress))
        return false;

    const size_t threads = static_cast<size_t>(std::max(tes::parallelThreadCount(), 1));
    const size_t stride = paddedStride(k);
    std::vector<uint32_t> foundScratch(threads * stride);
    std::vector<double> squaredScratch(threads * stride);
    return forEachNearestQuery(
        tree.tree(), ordered.data(), groupCount, std::min(k + 1, groupCount), progress,
        [&](size_t g, const uint32_t* nearGroups, const double* nearSquared, size_t nearCount)
        {
            const size_t thread = static_cast<size_t>(tes::parallelThreadIndex());
            uint32_t* found = foundScratch.data() + thread * stride;
            double* squared = squaredScratch.data() + thread * stride;
            const uint32_t* members = groups.members.data() + groups.groupStart[g];
            const size_t size = groups.groupStart[g + 1] - groups.groupStart[g];
            for (size_t rank = 0; rank < size; ++rank)
            {
                size_t taken = 0;
                for (size_t step = 1; step < size && taken < k; ++step)
                {
                    found[taken] = members[(rank + step) % size];
                    squared[taken++] = 0.0;
                }
                for (size_t r = 0; r < nearCount && taken < k; ++r)
                {
                    if (nearGroups[r] == g)
                        continue;
                    const size_t begin = groups.groupStart[nearGroups[r]];
                    const size_t end = groups.groupStart[nearGroups[r] + 1];
                    for (size_t j = begin; j < end && taken < k; ++j)
                    {
                        found[taken] = groups.members[j];
                        squared[taken++] = nearSquared[r];
                    }
                }
                visit(members[rank], found, squared, taken);
            }
        },
        order);
}

} // namespace vexa::simplify
