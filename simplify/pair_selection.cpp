#include "simplify/pair_selection.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

namespace
{

bool insideBox(const float* p, const SimplifyBox& box)
{
    // Written as "min <= p" so a NaN coordinate compares false and is never inside.
    return box.min[0] <= p[0] && p[0] <= box.max[0] && box.min[1] <= p[1] && p[1] <= box.max[1] &&
           box.min[2] <= p[2] && p[2] <= box.max[2];
}

} // namespace

std::vector<float> computeBoxWeights(const WorkingCloud& cloud, std::span<const SimplifyBox> boxes, float boxWeight)
{
    if (boxes.empty())
        return {};
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    std::vector<float> weights(n, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const float* p = cloud.positions.data() + 3 * i;
        for (const SimplifyBox& box : boxes)
            if (insideBox(p, box))
            {
                weights[i] = boxWeight;
                break;
            }
    }
    return weights;
}

void computeEdgeCosts(const WorkingCloud& cloud, std::span<const Edge> edges, std::span<const float> weights,
                      std::vector<float>& costs)
{
    costs.assign(edges.size(), std::numeric_limits<float>::infinity());
    const float* positions = cloud.positions.data();

#pragma omp parallel for schedule(static) if (edges.size() >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(edges.size()); ++s)
    {
        const Edge edge = edges[static_cast<size_t>(s)];
        const float* a = positions + 3 * static_cast<size_t>(edge.first);
        const float* b = positions + 3 * static_cast<size_t>(edge.second);
        const float dx = a[0] - b[0];
        const float dy = a[1] - b[1];
        const float dz = a[2] - b[2];
        float cost = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!weights.empty())
            cost *= (weights[edge.first] + weights[edge.second]) * 0.5f;
        costs[static_cast<size_t>(s)] = cost;
    }
}

void selectMergePairs(std::span<const Edge> edges, std::span<const float> costs, int32_t n, int32_t maxPairs,
                      std::vector<uint64_t>& order, std::vector<uint8_t>& used, std::vector<Edge>& pairs)
{
    assert(costs.size() == edges.size());
    order.clear();
    for (size_t e = 0; e < edges.size(); ++e)
        if (std::isfinite(costs[e]))
            order.push_back(e);

    used.assign(static_cast<size_t>(std::max(n, 0)), 0);
    pairs.clear();
    pairs.reserve(static_cast<size_t>(std::max(maxPairs, 0)));

    // Cost, then edge index: a strict total order, so the walk below is the same whichever part of
    // the candidates is sorted at a time, and equal costs always resolve the same way.
    const auto cheaper = [&costs](uint64_t a, uint64_t b) {
        return costs[a] < costs[b] || (costs[a] == costs[b] && a < b);
    };
    const size_t limit = maxPairs > 0 ? static_cast<size_t>(maxPairs) : order.size();

    // Only a window of the cheapest remaining candidates is sorted at a time: the first window holds
    // as many candidates as pairs wanted, and whenever the walk runs off a window's end (edges were
    // skipped because a splat was taken) the next, twice as large, is selected and sorted.
    size_t sortedEnd = 0;
    size_t window = std::max<size_t>(limit, 1);
    for (size_t pos = 0; pos < order.size() && pairs.size() < limit; ++pos)
    {
        if (pos == sortedEnd)
        {
            const auto first = order.begin() + static_cast<std::ptrdiff_t>(pos);
            if (window < order.size() - pos)
            {
                const auto last = first + static_cast<std::ptrdiff_t>(window);
                std::nth_element(first, last, order.end(), cheaper);
                std::sort(first, last, cheaper);
                sortedEnd = pos + window;
                window *= 2;
            }
            else
            {
                std::sort(first, order.end(), cheaper);
                sortedEnd = order.size();
            }
        }

        const Edge edge = edges[order[pos]];
        if (used[edge.first] || used[edge.second])
            continue;
        used[edge.first] = 1;
        used[edge.second] = 1;
        pairs.push_back(edge);
    }
}

} // namespace vexa::simplify
