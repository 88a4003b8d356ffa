#include "src/core/bounding_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "formats/parallel_blocks.h"

namespace vexa
{

namespace
{

bool finitePoint(std::span<const float> positions, size_t i)
{
    return std::isfinite(positions[i * 3 + 0]) && std::isfinite(positions[i * 3 + 1]) &&
           std::isfinite(positions[i * 3 + 2]);
}

struct PartialBox
{
    glm::vec3 lo{std::numeric_limits<float>::max()};
    glm::vec3 hi{-std::numeric_limits<float>::max()};
    bool any = false;
};

// The box of the finite splats in [first, last).
PartialBox partialBox(std::span<const float> positions, size_t first, size_t last)
{
    PartialBox box;
    for (size_t i = first; i < last; ++i)
    {
        if (!finitePoint(positions, i))
            continue; // one NaN or infinite coordinate would poison every later min and max
        const glm::vec3 p(positions[i * 3 + 0], positions[i * 3 + 1], positions[i * 3 + 2]);
        box.lo = glm::min(box.lo, p);
        box.hi = glm::max(box.hi, p);
        box.any = true;
    }
    return box;
}

} // namespace

BoundingBox exactBoundingBox(std::span<const float> positions, size_t count)
{
    if (count == 0 || positions.size() / 3 < count)
        return BoundingBox{};
    // one partial box per block, merged in block order: min and max are exact, so the result does not
    // depend on how the blocks were shared out
    const size_t blocks = (count + tes::kParallelBlockSplats - 1) / tes::kParallelBlockSplats;
    std::vector<PartialBox> partials(blocks);
    tes::forEachBlock(count, tes::kParallelBlockSplats, [&](size_t first, size_t last)
                      { partials[first / tes::kParallelBlockSplats] = partialBox(positions, first, last); });
    PartialBox whole;
    for (const PartialBox& part : partials)
    {
        if (!part.any)
            continue;
        whole.lo = glm::min(whole.lo, part.lo);
        whole.hi = glm::max(whole.hi, part.hi);
        whole.any = true;
    }
    return whole.any ? BoundingBox{whole.lo, whole.hi} : BoundingBox{};
}

BoundingBox robustBoundingBox(std::span<const float> positions, size_t count, float quantile,
                              const BoundingBox& fallback, size_t* keptCount, float* cutoffDistance)
{
    if (keptCount)
        *keptCount = 0;
    if (count <= 10 || positions.size() / 3 < count)
        return fallback;

    // the finite splats, one list per axis
    std::vector<float> xs, ys, zs;
    xs.reserve(count);
    ys.reserve(count);
    zs.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        if (!finitePoint(positions, i))
            continue;
        xs.push_back(positions[i * 3 + 0]);
        ys.push_back(positions[i * 3 + 1]);
        zs.push_back(positions[i * 3 + 2]);
    }
    const size_t n = xs.size();
    if (n <= 10)
        return fallback;

    // centre: three independent medians (selection only, no full sort)
    auto median = [n](std::vector<float> values)
    {
        std::nth_element(values.begin(), values.begin() + n / 2, values.end());
        return values[n / 2];
    };
    const glm::vec3 c(median(xs), median(ys), median(zs));

    std::vector<float> distances(n);
    for (size_t i = 0; i < n; ++i)
        distances[i] = glm::length(glm::vec3(xs[i], ys[i], zs[i]) - c);

    // cutoff: the distance of rank floor((n - 1) * q); single precision can round past n - 1
    const float q = std::clamp(quantile, 0.5f, 1.0f);
    const size_t k = std::min(static_cast<size_t>(static_cast<float>(n - 1) * q), n - 1);
    std::vector<float> ranked = distances;
    std::nth_element(ranked.begin(), ranked.begin() + k, ranked.end());
    const float cutoff = ranked[k];

    const float big = std::numeric_limits<float>::max();
    glm::vec3 lo(big), hi(-big);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (!(distances[i] <= cutoff))
            continue;
        const glm::vec3 p(xs[i], ys[i], zs[i]);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
        ++kept;
    }
    if (kept == 0)
        return fallback;
    if (keptCount)
        *keptCount = kept;
    if (cutoffDistance)
        *cutoffDistance = cutoff;
    return BoundingBox{lo, hi};
}

} // namespace vexa
