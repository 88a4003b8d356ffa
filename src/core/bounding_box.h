#pragma once

// Axis-aligned boxes of splat positions: the exact box, the robust box that ignores far outliers,
// and the box's centre and diagonal. Pure functions over position arrays (x, y, z per splat).

#include <cstddef>
#include <span>

#include <glm/glm.hpp>

namespace vexa
{

// An empty or unset box is all zeros.
struct BoundingBox
{
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    glm::vec3 center() const { return (min + max) * 0.5f; }
    float diagonal() const { return glm::length(max - min); }
};

// Per-axis min and max over the first `count` splats of `positions` whose three coordinates are all
// finite; the zero box when there is none or `positions` holds fewer than 3 * count values. Runs on
// all cores; the result is the same as one pass in order.
BoundingBox exactBoundingBox(std::span<const float> positions, size_t count);

// The box of the finite splats whose distance to the per-axis median centre is at most the distance
// of rank floor((n - 1) * q) among the n finite splats (q clamped to [0.5, 1], the rank to n - 1).
// Returns `fallback` when count <= 10, positions is short, 10 or fewer splats are finite, or none
// is kept. `keptCount` (optional) receives how many splats the box covers.
BoundingBox robustBoundingBox(std::span<const float> positions, size_t count, float quantile,
                              const BoundingBox& fallback, size_t* keptCount = nullptr,
                              float* cutoffDistance = nullptr);

} // namespace vexa
