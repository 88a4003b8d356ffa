#pragma once

// The simplifier: SH degree reduction, opacity pruning, optional statistical outlier removal, then
// passes of kNN-graph pair merging until a target count taken from the input count.

#include <cstdint>

#include "formats/splat_cloud.h"
#include "simplify/simplify_options.h"

namespace vexa::simplify
{

// The number of splats a run aims for: ceiling(n * ratio) with the ratio clamped to [0, 1] (NaN
// counts as 0.5), kept within [1, max(n, 1)]. A product that lies above a whole number by no more than
// the rounding of a 32-bit float ratio counts as that number: the Simplify panel's ratio is such a
// float (0.1 is 0.10000000149), and 10% of 100,000 is 10,000, as with the ratio 0.1 itself.
int32_t targetSplatCount(int32_t n, double ratio);

// Simplifies `input` (never modified) and returns the simplified cloud, or one of these messages:
// "Splat simplify: input is empty", "Splat simplify: " followed by the first inconsistency of the
// input's arrays, "Cancelled", "Splat simplify: no visible gaussians after pruning",
// "Splat simplify: no gaussians left after statistical outlier removal",
// "Splat simplify stalled at <n> gaussians (target <t>)" and "Splat simplify failed: <reason>".
// Splats with a non-finite position, scale, rotation, colour or extra value are never merged: they
// pass through (a NaN opacity is pruned). `stats` may be null. `progress` is called on this thread
// only, between parallel sections, with values that never decrease and end at 1 ("Complete").
tes::ReadResult simplifySplats(const tes::SplatCloud& input, SimplifyStats* stats, const SimplifyOptions& options,
                               SimplifyProgressFn progress);

} // namespace vexa::simplify
