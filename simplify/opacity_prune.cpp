#include "simplify/opacity_prune.h"

#include <algorithm>
#include <cmath>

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

std::vector<uint32_t> opacityKeptRows(std::span<const float> opacities, float threshold)
{
    const float effective = std::min(medianOf(opacities), threshold);
    std::vector<uint32_t> kept;
    kept.reserve(opacities.size());
    for (size_t i = 0; i < opacities.size(); ++i)
        if (effective <= opacities[i])
            kept.push_back(static_cast<uint32_t>(i));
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
