#include "simplify/pair_selection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "formats/parallel_blocks.h"
#include "simplify/merge_cost.h"
#include "simplify/moment_merge.h"
#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"
#include "simplify/radix_sort.h"

namespace vexa::simplify
{

namespace
{

// A sort key: the phantom flag at the top, then the cost's order bits, then the edge index, so one
// integer comparison ranks every ordinary edge before every phantom, each by cost, then by index.
constexpr int kEdgeBits = 31;
constexpr uint64_t kEdgeMask = (uint64_t(1) << kEdgeBits) - 1;
constexpr size_t kMaxPackedEdges = kEdgeMask;

// An unsigned key with the order of the float (finite values; -0 counts as +0).
uint32_t orderedBits(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value == 0.0f ? 0.0f : value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

uint64_t packKey(bool phantom, float cost, size_t e)
{
    return (uint64_t(phantom) << 63) | (uint64_t(orderedBits(cost)) << kEdgeBits) | uint64_t(e);
}

size_t edgeIndexOf(uint64_t key)
{
    return static_cast<size_t>(key & kEdgeMask);
}

bool insideBox(const float* p, const SimplifyBox& box)
{
    // Written as "min <= p" so a NaN coordinate compares false and is never inside.
    return box.min[0] <= p[0] && p[0] <= box.max[0] && box.min[1] <= p[1] && p[1] <= box.max[1] && box.min[2] <= p[2] &&
           p[2] <= box.max[2];
}

constexpr size_t kPrefetchEdges = 16;

// Asks the caches for what an edge's cost by contribution reads of splat i: its position, scales and
// opacity.
void prefetchSplat(const WorkingCloud& cloud, uint32_t i)
{
    const size_t splat = static_cast<size_t>(i);
    __builtin_prefetch(cloud.positions.data() + 3 * splat);
    __builtin_prefetch(cloud.scales.data() + 3 * splat);
    __builtin_prefetch(cloud.opacities.data() + splat);
}

// The distance of splats a and b times the smaller of their image contributions.
float contributionCost(const WorkingCloud& cloud, uint32_t a, uint32_t b)
{
    const float* pa = cloud.positions.data() + 3 * static_cast<size_t>(a);
    const float* pb = cloud.positions.data() + 3 * static_cast<size_t>(b);
    const float dx = pa[0] - pb[0];
    const float dy = pa[1] - pb[1];
    const float dz = pa[2] - pb[2];
    const double lighter = std::min(imageContribution(cloud, a), imageContribution(cloud, b));
    return static_cast<float>(lighter * std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Edges priced together: the shapes of a batch are priced first, then the colours of those that can
// merge. A batch's shapes fit in the L1 cache.
constexpr size_t kCostBatch = 1024;

// Prices every edge by coverageMergeCost, handing each to weigh(edge index, cost, phantom). Only
// edges that can merge read their splats' higher SH coefficients, asked for a few edges ahead.
template <typename Weigh> void coverageEdgeCosts(const WorkingCloud& cloud, std::span<const Edge> edges, Weigh&& weigh)
{
    // Freed on return: the terms take 64 bytes a splat, and the merge that follows needs the memory.
    const CostTermsArray terms = gatherCostTerms(cloud);
    const size_t batches = (edges.size() + kCostBatch - 1) / kCostBatch;
#pragma omp parallel for schedule(static) if (edges.size() >= kMinParallelCopies)
    for (int64_t c = 0; c < static_cast<int64_t>(batches); ++c)
    {
        const size_t begin = static_cast<size_t>(c) * kCostBatch;
        const size_t end = std::min(begin + kCostBatch, edges.size());
        std::array<uint32_t, kCostBatch> kept; // offsets from begin
        std::array<MergeShape, kCostBatch> shapes;
        size_t keptCount = 0;
        for (size_t e = begin; e < end; ++e)
        {
            // The second splat of an edge lies anywhere in memory: asking for it a few edges ahead
            // lets the loads overlap instead of waiting for one after the other.
            if (e + kPrefetchEdges < edges.size())
                __builtin_prefetch(terms.get() + edges[e + kPrefetchEdges].second);
            const Edge edge = edges[e];
            if (coverageMergeShape(terms[edge.first], terms[edge.second], shapes[keptCount]))
                kept[keptCount++] = static_cast<uint32_t>(e - begin);
            else
                weigh(e, std::numeric_limits<float>::infinity(), false);
        }
        for (size_t k = 0; k < std::min<size_t>(kPrefetchEdges, keptCount); ++k)
            prefetchColours(cloud, edges[begin + kept[k]].second);
        for (size_t k = 0; k < keptCount; ++k)
        {
            if (k + kPrefetchEdges < keptCount)
                prefetchColours(cloud, edges[begin + kept[k + kPrefetchEdges]].second);
            const size_t e = begin + kept[k];
            const Edge edge = edges[e];
            weigh(e,
                  coverageMergeCost(cloud, shapes[k], terms[edge.first], terms[edge.second], edge.first, edge.second),
                  shapes[k].phantom);
        }
    }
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
                      std::vector<float>& costs, std::vector<uint8_t>& phantoms, MergeCriterion criterion)
{
    // Every entry is written below: filling them first would only be a serial pass over the arrays.
    costs.resize(edges.size());
    phantoms.resize(edges.size());
    const auto weigh = [&](size_t e, float cost, bool phantom)
    {
        if (!weights.empty())
            cost *= (weights[edges[e].first] + weights[edges[e].second]) * 0.5f;
        costs[e] = cost;
        phantoms[e] = phantom ? 1 : 0;
    };
    if (criterion == MergeCriterion::Coverage)
    {
        coverageEdgeCosts(cloud, edges, weigh);
        return;
    }

    const int64_t count = static_cast<int64_t>(edges.size());
#pragma omp parallel for schedule(static) if (edges.size() >= kMinParallelCopies)
    for (int64_t s = 0; s < count; ++s)
    {
        // The second splat of an edge lies anywhere in memory: asking for it a few edges ahead lets
        // the loads overlap instead of waiting for one after the other.
        if (static_cast<size_t>(s) + kPrefetchEdges < edges.size())
            prefetchSplat(cloud, edges[static_cast<size_t>(s) + kPrefetchEdges].second);
        const Edge edge = edges[static_cast<size_t>(s)];
        weigh(static_cast<size_t>(s), contributionCost(cloud, edge.first, edge.second), false);
    }
}

namespace
{

// The parallel rounds end once a round takes fewer than 1/kSerialFinishShare of its live edges (chains
// of ever cheaper edges would otherwise take one round per link) or fewer than that share of the first
// round's edges are left (each round costs a few barriers, which a busy machine makes slow).
constexpr size_t kSerialFinishShare = 16;

constexpr uint64_t kNoKey = std::numeric_limits<uint64_t>::max();

void lowerTo(uint64_t& slot, uint64_t key)
{
    std::atomic_ref<uint64_t> atomic(slot);
    uint64_t seen = atomic.load(std::memory_order_relaxed);
    while (key < seen && !atomic.compare_exchange_weak(seen, key, std::memory_order_relaxed))
    {
    }
}

// The greedy matching of the whole candidate list (`keys`: cost bits above the edge index, in any
// order; used up), taken on all cores: in each round every splat finds the smallest key among its live edges,
// and an edge that is the smallest at both its ends is one the greedy walk takes too (every cheaper
// edge at either end is already gone when the walk reaches it). Such edges are taken together, their
// splats leave, and the edges still joining two free splats go on to the next round. When a round takes
// little, the few edges left are walked in key order. The result, in no particular order, is the
// same set as the serial walk over the sorted list takes without a budget.
std::vector<uint64_t> greedyMatching(std::span<const Edge> edges, std::vector<uint64_t>& keys, size_t n,
                                     ProgressReporter* progress)
{
    const auto edgeOf = [&edges](uint64_t key) { return edges[edgeIndexOf(key)]; };
    std::vector<uint8_t> matched(n, 0);
    std::vector<uint64_t> smallest(n, kNoKey);
    std::vector<uint64_t> taken;
    std::vector<uint64_t> roundTaken;
    std::vector<uint64_t> scratch;
    const auto dominant = [&](uint64_t key)
    {
        const Edge edge = edgeOf(key);
        return smallest[edge.first] == key && smallest[edge.second] == key;
    };
    const size_t firstLive = keys.size();
    while (!keys.empty())
    {
        if (!keepGoing(progress))
            return {};
        const int64_t live = static_cast<int64_t>(keys.size());
#pragma omp parallel if (keys.size() >= kMinParallelCopies)
        {
#pragma omp for schedule(static)
            for (int64_t s = 0; s < live; ++s)
            {
                const Edge edge = edgeOf(keys[static_cast<size_t>(s)]);
                std::atomic_ref<uint64_t>(smallest[edge.first]).store(kNoKey, std::memory_order_relaxed);
                std::atomic_ref<uint64_t>(smallest[edge.second]).store(kNoKey, std::memory_order_relaxed);
            }
            // Edges come ordered by their first splat when the graph is: the smallest key of each run
            // of one first splat is lowered once.
            const size_t threads = static_cast<size_t>(tes::parallelTeamSize());
            const size_t thread = static_cast<size_t>(tes::parallelThreadIndex());
            const size_t begin = static_cast<size_t>(live) * thread / threads;
            const size_t end = static_cast<size_t>(live) * (thread + 1) / threads;
            uint32_t runSplat = 0;
            uint64_t runSmallest = kNoKey;
            for (size_t i = begin; i < end; ++i)
            {
                const uint64_t key = keys[i];
                const Edge edge = edgeOf(key);
                lowerTo(smallest[edge.second], key);
                if (edge.first != runSplat || runSmallest == kNoKey)
                {
                    if (runSmallest != kNoKey)
                        lowerTo(smallest[runSplat], runSmallest);
                    runSplat = edge.first;
                    runSmallest = key;
                }
                else
                    runSmallest = std::min(runSmallest, key);
            }
            if (runSmallest != kNoKey)
                lowerTo(smallest[runSplat], runSmallest);
#pragma omp barrier
            // A splat has one smallest key, so no two edges taken here share a splat.
#pragma omp for schedule(static)
            for (int64_t s = 0; s < live; ++s)
            {
                const uint64_t key = keys[static_cast<size_t>(s)];
                if (dominant(key))
                {
                    const Edge edge = edgeOf(key);
                    matched[edge.first] = matched[edge.second] = 1;
                }
            }
        }
        // the edges still joining two free splats go on; the taken ones are kept
        const auto keyAt = [&keys](size_t i) { return keys[i]; };
        splitInOrder<uint64_t>(keys.size(), keyAt, scratch, &roundTaken,
                               [&](uint64_t key)
                               {
                                   const Edge edge = edgeOf(key);
                                   return !matched[edge.first] && !matched[edge.second] ? 0 : dominant(key) ? 1 : 2;
                               });
        keys.swap(scratch);
        taken.insert(taken.end(), roundTaken.begin(), roundTaken.end());
        if (roundTaken.size() * kSerialFinishShare < static_cast<size_t>(live) ||
            keys.size() * kSerialFinishShare < firstLive)
            break;
    }

    if (!keys.empty())
    {
        if (!radixSortKeys(keys, progress))
            return {};
        for (uint64_t key : keys)
        {
            const Edge edge = edgeOf(key);
            if (!matched[edge.first] && !matched[edge.second])
            {
                matched[edge.first] = matched[edge.second] = 1;
                taken.push_back(key);
            }
        }
    }
    return taken;
}

// How many of the `picked` pairs (the first `ordinary` of them no phantom) a pass keeps: every
// ordinary one, and phantoms only up to `minPairs`.
size_t pairsToKeep(size_t ordinary, size_t picked, size_t minPairs)
{
    return std::min(picked, std::max(ordinary, minPairs));
}

} // namespace

void selectMergePairs(std::span<const Edge> edges, std::span<const float> costs, std::span<const uint8_t> phantoms,
                      int32_t n, int32_t maxPairs, int32_t minPairs, std::vector<uint64_t>& order,
                      std::vector<uint8_t>& used, std::vector<Edge>& pairs, ProgressReporter* progress)
{
    assert(costs.size() == edges.size() && (phantoms.empty() || phantoms.size() == edges.size()));
    used.assign(static_cast<size_t>(std::max(n, 0)), 0);
    pairs.clear();
    pairs.reserve(static_cast<size_t>(std::max(maxPairs, 0)));
    const size_t limit = maxPairs > 0 ? static_cast<size_t>(maxPairs) : std::numeric_limits<size_t>::max();
    const size_t fill = static_cast<size_t>(std::max(minPairs, 0));
    const auto isPhantom = [&phantoms](size_t e) { return !phantoms.empty() && phantoms[e] != 0; };

    // Candidates ordered by phantom flag, cost, then edge index: a strict total order, so equal costs
    // always resolve the same way and the walk stays cheapest first all the way down the list (even
    // after collisions have used up the first maxPairs candidates). An infinite or NaN cost never merges.
    order.clear();
    if (edges.size() <= kMaxPackedEdges)
    {
        // One key per edge with a finite cost, laid out on all cores.
        const auto keyOf = [&](size_t e)
        { return std::isfinite(costs[e]) ? packKey(isPhantom(e), costs[e], e) : kNoKey; };
        splitInOrder<uint64_t>(edges.size(), keyOf, order, nullptr, [](uint64_t key) { return key != kNoKey ? 0 : 2; });

        // The walk with a budget takes the cheapest `limit` edges of the walk without one, whose
        // choices never depend on the budget: find the whole matching, then keep its cheapest edges.
        std::vector<uint64_t> matching = greedyMatching(edges, order, used.size(), progress);
        if (progress && progress->stopRequested())
            return;
        if (!radixSortKeys(matching, progress))
            return;
        const size_t ordinary = static_cast<size_t>(
            std::partition_point(matching.begin(), matching.end(), [](uint64_t key) { return key >> 63 == 0; }) -
            matching.begin());
        matching.resize(pairsToKeep(ordinary, std::min(matching.size(), limit), fill));
        for (uint64_t key : matching)
        {
            const Edge edge = edges[edgeIndexOf(key)];
            used[edge.first] = used[edge.second] = 1;
            pairs.push_back(edge);
        }
        return;
    }

    // Greedy walk; returns false once the budget is reached.
    const auto take = [&](size_t e)
    {
        const Edge edge = edges[e];
        if (!used[edge.first] && !used[edge.second])
        {
            used[edge.first] = 1;
            used[edge.second] = 1;
            pairs.push_back(edge);
        }
        return pairs.size() < limit;
    };
    for (size_t e = 0; e < edges.size(); ++e)
        if (std::isfinite(costs[e]))
            order.push_back(e);
    if (!keepGoing(progress))
        return;
    std::sort(order.begin(), order.end(),
              [&](uint64_t a, uint64_t b)
              {
                  const bool pa = isPhantom(static_cast<size_t>(a));
                  const bool pb = isPhantom(static_cast<size_t>(b));
                  if (pa != pb)
                      return pb;
                  return costs[a] < costs[b] || (costs[a] == costs[b] && a < b);
              });
    if (!keepGoing(progress))
        return;
    size_t ordinary = 0;
    for (uint64_t e : order)
    {
        const bool full = !take(static_cast<size_t>(e));
        if (!isPhantom(static_cast<size_t>(e)))
            ordinary = pairs.size();
        if (full)
            break;
    }
    const size_t kept = pairsToKeep(ordinary, pairs.size(), fill);
    for (size_t p = kept; p < pairs.size(); ++p)
        used[pairs[p].first] = used[pairs[p].second] = 0;
    pairs.resize(kept);
}

} // namespace vexa::simplify
