#pragma once

// Opacity pruning with a threshold capped by the median opacity.

#include <cstdint>
#include <span>
#include <vector>

#include "simplify/working_cloud.h"

namespace vexa::simplify
{

// The median of the finite values (non-finite ones are left out); the mean of the two middle values
// for an even count; 0 when no value is finite.
float medianOf(std::span<const float> values);

// The indices, ascending, of the opacities at least min(median opacity, threshold); a NaN opacity is
// never kept.
std::vector<uint32_t> opacityKeptRows(std::span<const float> opacities, float threshold);

// Keeps the splats whose opacity is at least min(median opacity, threshold), so the brighter half
// always survives; a NaN opacity is never kept. `kept` receives the kept indices, ascending (it is
// left untouched for an empty cloud, which comes back as a copy). When `progress` (may be null) asks
// to stop, the result is incomplete and progress->stopRequested() is set.
WorkingCloud pruneByOpacity(const WorkingCloud& cloud, float threshold, std::vector<uint32_t>& kept,
                            ProgressReporter* progress = nullptr);

} // namespace vexa::simplify
