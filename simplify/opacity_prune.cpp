#include "simplify/opacity_prune.h"

#include <algorithm>
#include <cmath>

#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

float medianOf(std::span<const float> values)
{
    // NaN breaks the ordering nth_element relies on, so only finite values take part.
    std::vector<float> copy;
    copy.reserve(values.size());
    for (float v : values)
        if (std::isfinite(v))
            copy.push_back(v);
    if (copy.empty())
        return 0.0f;

    const size_t middle = copy.size() / 2;
    std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(middle), copy.end());
    const float upper = copy[middle];
    if (copy.size() % 2 == 1)
        return upper;
    const float lower = *std::max_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) * 0.5f;
}

namespace
{

// min(median, threshold). The median is only needed when it is below the threshold: the middle value
// (both middle values for an even count) of the sorted finite values is at least the threshold exactly
// when at most that many values lie below it, which one counting pass on all cores tells.
float effectiveThreshold(std::span<const float> values, float threshold)
{
    if (std::isnan(threshold))
        return std::min(medianOf(values), threshold);
    size_t finite = 0;
    size_t below = 0;
#pragma omp parallel for schedule(static) reduction(+ : finite, below) if (values.size() >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(values.size()); ++s)
    {
        const float v = values[static_cast<size_t>(s)];
        if (std::isfinite(v))
        {
            ++finite;
            below += v < threshold ? 1 : 0;
        }
    }
    if (finite > 0)
    {
        const size_t lowerMiddle = finite % 2 == 1 ? finite / 2 : finite / 2 - 1;
        if (below <= lowerMiddle)
            return threshold;
    }
    return std::min(medianOf(values), threshold);
}

} // namespace

std::vector<uint32_t> opacityKeptRows(std::span<const float> opacities, float threshold)
{
    const float effective = effectiveThreshold(opacities, threshold);
    std::vector<uint32_t> kept;
    splitInOrder<uint32_t>(
        opacities.size(), [](size_t i) { return static_cast<uint32_t>(i); }, kept, nullptr,
        [&](uint32_t i) { return effective <= opacities[i] ? 0 : 2; });
    return kept;
}

WorkingCloud pruneByOpacity(const WorkingCloud& cloud, float threshold, std::vector<uint32_t>& kept,
                            ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    if (n == 0)
        return cloud;
    kept = opacityKeptRows(cloud.opacities, threshold);
    return gatherSplats(cloud, kept, progress);
}

} // namespace vexa::simplify
