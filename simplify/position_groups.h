#pragma once

// Splats at identical positions, grouped, so that the neighbour searches meet each position once: a
// KD-tree query among many points at one distance visits all of them, which makes a cloud of one
// repeated position quadratic.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::simplify
{

// Points grouped by position (bit for bit, -0 counted as +0).
struct PositionGroups
{
    std::vector<uint32_t> members;    // point indices, group by group, ascending within a group
    std::vector<uint32_t> groupStart; // group g's members are members[groupStart[g] .. groupStart[g + 1])
    std::vector<uint32_t> groupOf;    // per point: its group

    size_t groupCount() const { return groupStart.empty() ? 0 : groupStart.size() - 1; }
};

// Groups the `m` points at `points` (3 floats each). Groups are numbered in the order of their lowest
// member. Returns false, with `groups` empty, when every position is distinct (then the searches run
// over the points themselves, unchanged).
bool groupEqualPositions(const float* points, size_t m, PositionGroups& groups);

} // namespace vexa::simplify
