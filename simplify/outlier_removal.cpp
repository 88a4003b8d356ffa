/*
 * Measures how far each splat lies on average from its nearest neighbours, then drops those beyond
 * a limit drawn from the whole cloud's mean and spread. The distances come from a tree over the
 * finite positions only, and are written back under cloud indices. The filter reads two signals
 * from that array: a NaN entry marks a splat that was never measured, and a wrong length marks a
 * stopped run.
 */
#include "simplify/outlier_removal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simplify/knn_adaptor.h"
#include "simplify/knn_queries.h"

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
    // Only splats in the tree get their entry overwritten, so those left out keep this NaN.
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
    // With every position finite, tree and cloud indices coincide and the cloud's own array serves
    // without a copy.
    if (m < n)
    {
        treePositions = gatherTreePositions(cloud.positions, treeToCloud);
        points = treePositions.data();
    }

    // A splat has at most m - 1 others: k = 16 with m = 5 gives 4. The inner floor keeps the count
    // at 1 when m is 1.
    const size_t kClamped = std::min(std::max<size_t>(m - 1, 1), static_cast<size_t>(std::max(k, 1)));
    const bool complete =
        forEachNearestOther(points, m, kClamped, progress,
                            [&](size_t t, const uint32_t* found, const double* squared, size_t foundCount)
                            {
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
                                // The entries of treeToCloud are distinct, so each tree index
                                // writes a slot of its own.
                                distances[treeToCloud[t]] =
                                    used > 0 ? static_cast<float>(sum / static_cast<double>(used)) : 0.0f;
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
    // n is above zero here, so a differing size can only be the empty array of a stopped run.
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
    // Distances 1, 1, 1, 5 give mu = 2 and sigma = sqrt(12 / 4), about 1.73; with ratio 1 the
    // limit is about 3.73 and the last splat goes.
    const float limit = static_cast<float>(sigma * static_cast<double>(ratio) + mu);

    std::vector<uint32_t> kept;
    kept.reserve(n);
    // NaN fails every comparison, so unmeasured splats need their own test to be kept.
    for (size_t i = 0; i < n; ++i)
        if (std::isnan(distances[i]) || distances[i] <= limit)
            kept.push_back(static_cast<uint32_t>(i));
    if (kept.size() == n)
        return cloud;
    WorkingCloud filtered = gatherSplats(cloud, kept, progress);
    // A stop during the gather leaves a partly filled cloud, which is discarded.
    if (progress && progress->stopRequested())
        return {};
    return filtered;
}

} // namespace vexa::simplify
