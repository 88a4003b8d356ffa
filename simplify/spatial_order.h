#pragma once

// An order in which points that lie close together come close together: arrays laid out in it keep
// a neighbour search's points in few cache lines.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::simplify
{

// The indices 0 .. n - 1 of the `n` points at `points` (x, y, z each) along a Morton curve over a
// 1024^3 grid spanning their bounding box; points in one cell keep index order. A non-finite
// coordinate counts as the box's low end (an infinite one as its far end). Sorted on all cores.
std::vector<uint32_t> mortonOrder(const float* points, size_t n);

} // namespace vexa::simplify
