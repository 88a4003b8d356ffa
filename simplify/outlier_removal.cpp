#include "simplify/outlier_removal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <omp.h>

#include "simplify/knn_adaptor.h"
#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

namespace
{

bool positionFinite(const WorkingCloud& cloud, size_t i)
{
    const float* p = cloud.positions.data() + 3 * i;
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

} // namespace

std::vector<float> meanNeighbourDistances(const WorkingCloud& cloud, int32_t k, ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    std::vector<float> distances(n, std::numeric_limits<float>::quiet_NaN());

    // A NaN or infinite coordinate would corrupt the tree's splits, so such splats stay out of it.
    std::vector<uint32_t> treeToCloud;
    treeToCloud.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (positionFinite(cloud, i))
            treeToCloud.push_back(static_cast<uint32_t>(i));
    const size_t m = treeToCloud.size();
    if (m == 0)
        return distances;

    std::vector<float> treePositions;
    const float* points = cloud.positions.data();
    if (m < n)
    {
        treePositions.resize(3 * m);
        for (size_t t = 0; t < m; ++t)
            std::copy_n(cloud.positions.data() + 3 * static_cast<size_t>(treeToCloud[t]), 3,
                        treePositions.data() + 3 * t);
        points = treePositions.data();
    }

    const kx::knn::PointCloudAdaptor adaptor{points, m};
    const kx::knn::KdTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(kx::knn::kLeafSize));

    const size_t kClamped = std::min(std::max<size_t>(m - 1, 1), static_cast<size_t>(std::max(k, 1)));
    const size_t q = std::min(kClamped + 1, m);
    const size_t threads = static_cast<size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<uint32_t> indexScratch(threads * q);
    std::vector<double> distanceScratch(threads * q);
    ParallelErrors errors;

    const bool complete = forEachChunk(m, progress, [&](size_t begin, size_t end) {
#pragma omp parallel for schedule(dynamic, 64) if (m >= kMinParallelQueries)
        for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
        {
            errors.run([&] {
                // Splats are visited in the tree's leaf order: neighbouring queries then walk nearly
                // the same nodes, which halves the cost of the loop against index order.
                const size_t t = tree.vAcc_[static_cast<size_t>(s)];
                const size_t thread = static_cast<size_t>(omp_get_thread_num());
                uint32_t* found = indexScratch.data() + thread * q;
                double* squared = distanceScratch.data() + thread * q;
                const double query[3] = {points[3 * t], points[3 * t + 1], points[3 * t + 2]};
                const size_t foundCount = tree.knnSearch(query, q, found, squared);

                // With duplicate positions the splat itself need not come first, so it is skipped
                // wherever it appears and up to k others are used.
                double sum = 0.0;
                size_t used = 0;
                for (size_t r = 0; r < foundCount && used < kClamped; ++r)
                {
                    if (found[r] == t)
                        continue;
                    sum += std::sqrt(squared[r]);
                    ++used;
                }
                distances[treeToCloud[t]] = used > 0 ? static_cast<float>(sum / static_cast<double>(used)) : 0.0f;
            });
        }
        errors.rethrowFirst();
    });
    if (!complete)
        return {};
    return distances;
}

WorkingCloud removeStatisticalOutliers(const WorkingCloud& cloud, int32_t k, float ratio, ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    if (n == 0)
        return cloud;

    const std::vector<float> distances = meanNeighbourDistances(cloud, k, progress);
    if (distances.size() != n)
        return {};

    // Population statistics over the splats that have a distance, summed in index order so the
    // result does not depend on the thread count.
    double sum = 0.0;
    size_t finiteCount = 0;
    for (float d : distances)
        if (!std::isnan(d))
        {
            sum += static_cast<double>(d);
            ++finiteCount;
        }
    if (finiteCount == 0)
        return cloud;
    const double mu = sum / static_cast<double>(finiteCount);
    double squares = 0.0;
    for (float d : distances)
        if (!std::isnan(d))
            squares += (static_cast<double>(d) - mu) * (static_cast<double>(d) - mu);
    const double sigma = std::sqrt(squares / static_cast<double>(finiteCount));
    const float limit = static_cast<float>(sigma * static_cast<double>(ratio) + mu);

    std::vector<uint32_t> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (std::isnan(distances[i]) || distances[i] <= limit)
            kept.push_back(static_cast<uint32_t>(i));
    if (kept.size() == n)
        return cloud;
    return gatherSplats(cloud, kept);
}

} // namespace vexa::simplify
