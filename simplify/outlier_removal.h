#pragma once

// Statistical outlier removal: drops splats whose mean distance to their nearest neighbours lies
// far above the cloud's average.

#include <cstdint>
#include <vector>

#include "simplify/progress_reporter.h"
#include "simplify/working_cloud.h"

namespace vexa::simplify
{

// Mean distance of every splat to its up to `k` nearest other splats (64-bit sums, stored as float),
// 0 for a splat without neighbours and NaN for a splat whose position is not finite (such splats are
// left out of the tree and of every other splat's neighbours). Returns an empty array when
// `progress` asked to stop.
std::vector<float> meanNeighbourDistances(const WorkingCloud& cloud, int32_t k, ProgressReporter* progress = nullptr);

// Keeps every splat whose mean neighbour distance is at most mu + ratio * sigma (population
// statistics over the splats with finite positions); splats with non-finite positions pass through.
// An empty cloud, or one where every splat is kept, comes back as a copy. When `progress` asks to
// stop, the result is an empty cloud and progress->stopRequested() is set.
WorkingCloud removeStatisticalOutliers(const WorkingCloud& cloud, int32_t k, float ratio,
                                       ProgressReporter* progress = nullptr);

} // namespace vexa::simplify
