#pragma once

// Pricing the links of a merge pass and picking disjoint pairs cheapest first.

#include <cstdint>
#include <span>
#include <vector>

#include "simplify/knn_graph.h"
#include "simplify/merge_cost.h"
#include "simplify/simplify_options.h"
#include "simplify/working_cloud.h"

namespace vexa::simplify
{

// One weight per splat: `boxWeight` for a splat inside any of `boxes`, else 1. Empty when `boxes`
// is empty (every weight then counts as 1).
std::vector<float> computeBoxWeights(const WorkingCloud& cloud, std::span<const SimplifyBox> boxes, float boxWeight);

// costs[e] = the price of merging the two splats of edges[e]: coverageMergeCost with
// MergeCriterion::Coverage, their distance times the smaller of their imageContribution values with
// MergeCriterion::Contribution; times the mean of their two weights when `weights` is non-empty.
// phantoms[e] = 1 where that merge is a phantom, which paints where neither splat did (only under
// MergeCriterion::Coverage). Both are resized to the edge count. An infinite or NaN cost never merges.
void computeEdgeCosts(const WorkingCloud& cloud, std::span<const Edge> edges, std::span<const float> weights,
                      std::vector<float>& costs, std::vector<uint8_t>& phantoms,
                      MergeCriterion criterion = MergeCriterion::Coverage);

// Picks edges with finite cost, every ordinary edge before every phantom (`phantoms` may be empty: no
// phantom), cheapest first within each (equal costs by ascending edge index), skipping every edge that
// touches a splat already picked, until `maxPairs` pairs (no limit when maxPairs <= 0). Phantoms only
// fill up the ordinary pairs to `minPairs` (none when minPairs <= 0): a pass that finds enough pairs
// painting no new space leaves the phantoms for later, when merged splats have grown and may overlap
// what was out of their reach. `pairs` receives the picked edges in the order they were picked.
// `order` (sort keys) and `used` are scratch arrays the caller keeps between passes; `used` ends with
// one flag per splat of the n, set for the splats of `pairs`. When `progress` (may be null) asks to
// stop between the steps, `pairs` is left incomplete and progress->stopRequested() is set.
void selectMergePairs(std::span<const Edge> edges, std::span<const float> costs, std::span<const uint8_t> phantoms,
                      int32_t n, int32_t maxPairs, int32_t minPairs, std::vector<uint64_t>& order,
                      std::vector<uint8_t>& used, std::vector<Edge>& pairs, ProgressReporter* progress = nullptr);

} // namespace vexa::simplify
