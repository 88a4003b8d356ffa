#include "simplify/pair_selection.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "simplify/moment_merge.h"
#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"
#include "simplify/radix_sort.h"

namespace vexa::simplify
{

namespace
{

// Edge indices that fit beside the cost in one 64-bit sort key.
constexpr size_t kMaxPackedEdges = 0xFFFFFFFFu;

// An unsigned key with the order of the float (finite values; -0 counts as +0).
uint32_t orderedBits(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value == 0.0f ? 0.0f : value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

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
                      std::vector<float>& costs, MergeCriterion criterion)
{
    const bool byContribution = criterion == MergeCriterion::Contribution;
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
        if (byContribution)
            cost = static_cast<float>(
                std::min(imageContribution(cloud, edge.first), imageContribution(cloud, edge.second)) * cost);
        if (!weights.empty())
            cost *= (weights[edge.first] + weights[edge.second]) * 0.5f;
        costs[static_cast<size_t>(s)] = cost;
    }
}

void selectMergePairs(std::span<const Edge> edges, std::span<const float> costs, int32_t n, int32_t maxPairs,
                      std::vector<uint64_t>& order, std::vector<uint8_t>& used, std::vector<Edge>& pairs,
                      ProgressReporter* progress)
{
    assert(costs.size() == edges.size());
    used.assign(static_cast<size_t>(std::max(n, 0)), 0);
    pairs.clear();
    pairs.reserve(static_cast<size_t>(std::max(maxPairs, 0)));
    const size_t limit = maxPairs > 0 ? static_cast<size_t>(maxPairs) : std::numeric_limits<size_t>::max();

    // Greedy walk; returns false once the budget is reached.
    const auto take = [&](size_t e) {
        const Edge edge = edges[e];
        if (!used[edge.first] && !used[edge.second])
        {
            used[edge.first] = 1;
            used[edge.second] = 1;
            pairs.push_back(edge);
        }
        return pairs.size() < limit;
    };

    // Candidates ordered by cost, then by edge index: a strict total order, so equal costs always
    // resolve the same way and the walk stays cheapest first all the way down the list (even after
    // collisions have used up the first maxPairs candidates). An infinite or NaN cost never merges.
    order.clear();
    order.reserve(edges.size()); // one allocation, kept by the caller across passes
    if (edges.size() <= kMaxPackedEdges)
    {
        // Cost bits above the edge index: one integer sort of the candidates gives that order. The keys
        // are laid out block by block on all cores: each block counts its finite costs, then writes its
        // keys after the blocks before it, so the order is the serial one.
        constexpr size_t kBlockEdges = size_t(1) << 16;
        const size_t blocks = (edges.size() + kBlockEdges - 1) / kBlockEdges;
        std::vector<size_t> firstKey(blocks + 1, 0);
#pragma omp parallel for schedule(static) if (blocks > 1)
        for (int64_t b = 0; b < static_cast<int64_t>(blocks); ++b)
        {
            const size_t begin = static_cast<size_t>(b) * kBlockEdges;
            const size_t end = std::min(edges.size(), begin + kBlockEdges);
            size_t finite = 0;
            for (size_t e = begin; e < end; ++e)
                finite += std::isfinite(costs[e]) ? 1 : 0;
            firstKey[static_cast<size_t>(b) + 1] = finite;
        }
        for (size_t b = 0; b < blocks; ++b)
            firstKey[b + 1] += firstKey[b];
        order.resize(firstKey[blocks]);
#pragma omp parallel for schedule(static) if (blocks > 1)
        for (int64_t b = 0; b < static_cast<int64_t>(blocks); ++b)
        {
            const size_t begin = static_cast<size_t>(b) * kBlockEdges;
            const size_t end = std::min(edges.size(), begin + kBlockEdges);
            size_t at = firstKey[static_cast<size_t>(b)];
            for (size_t e = begin; e < end; ++e)
                if (std::isfinite(costs[e]))
                    order[at++] = (static_cast<uint64_t>(orderedBits(costs[e])) << 32) | static_cast<uint64_t>(e);
        }
        if (!keepGoing(progress) || !radixSortKeys(order, progress))
            return;
        for (uint64_t key : order)
            if (!take(static_cast<size_t>(key & 0xFFFFFFFFu)))
                break;
        return;
    }

    for (size_t e = 0; e < edges.size(); ++e)
        if (std::isfinite(costs[e]))
            order.push_back(e);
    if (!keepGoing(progress))
        return;
    std::sort(order.begin(), order.end(), [&costs](uint64_t a, uint64_t b) {
        return costs[a] < costs[b] || (costs[a] == costs[b] && a < b);
    });
    if (!keepGoing(progress))
        return;
    for (uint64_t e : order)
        if (!take(static_cast<size_t>(e)))
            break;
}

} // namespace vexa::simplify
