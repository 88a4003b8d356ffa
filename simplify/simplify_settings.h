#pragma once

// The Simplify panel's parameters, their sanitising and their conversion into simplifier options.

#include <cstdint>

#include "simplify/simplify_options.h"

namespace vexa::simplify
{

// The fields mean what the same-named fields of SimplifyOptions mean.
struct SimplifySettings
{
    double ratio = 0.5;                 // [0.01, 1]
    int32_t knnNeighbors = 16;          // [1, 64]
    double mergeCap = 0.5;              // [0.01, 0.5]
    float opacityPruneThreshold = 0.1f; // [0, 1], linear opacity
    int32_t targetShDegree = -1;        // [-1, 3]; -1 keeps the input's degree
    int32_t sorNeighbors = 0;           // [0, 256]; 0 switches outlier removal off
    float sorStdRatio = 2.0f;           // [0.1, 10]

    bool operator==(const SimplifySettings&) const = default;
};

// The settings with every field in its range: integers clamped; floats replaced by their default
// when not finite, then clamped.
SimplifySettings sanitizeSimplifySettings(SimplifySettings settings);

// The simplifier options of sanitised settings: the seven fields, a box weight of 3 and no boxes.
SimplifyOptions toSimplifyOptions(const SimplifySettings& settings);

} // namespace vexa::simplify
