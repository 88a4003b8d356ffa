/*
 * Sorts points along a Morton curve so that neighbours in space mostly become neighbours in the
 * returned order. One pass finds the box of the finite coordinates, a second packs each point's
 * cell code and index into a 64-bit key, and after the sort the low halves of the keys are the
 * answer.
 */
#include "simplify/spatial_order.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "simplify/parallel_loops.h"
#include "simplify/radix_sort.h"

namespace vexa::simplify
{

namespace
{

constexpr uint32_t kCells = 1024; // per axis: 30 bits of curve

// The 10 low bits of x spread to every third place.
uint32_t spreadBits(uint32_t x)
{
    // Each step doubles the gaps between groups of bits, leaving room for the other two axes: 3
    // (binary 11) becomes 9 (binary 1001).
    x = (x | (x << 16)) & 0x030000FFu;
    x = (x | (x << 8)) & 0x0300F00Fu;
    x = (x | (x << 4)) & 0x030C30C3u;
    x = (x | (x << 2)) & 0x09249249u;
    return x;
}

} // namespace

std::vector<uint32_t> mortonOrder(const float* points, size_t n)
{
    assert(n <= std::numeric_limits<uint32_t>::max());
    // the box of the finite coordinates
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                   std::numeric_limits<float>::lowest()};
#pragma omp parallel for schedule(static) reduction(min : lo[ : 3])                                                    \
    reduction(max : hi[ : 3]) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
        for (size_t d = 0; d < 3; ++d)
        {
            const float v = points[3 * static_cast<size_t>(s) + d];
            if (std::isfinite(v))
            {
                lo[d] = std::min(lo[d], v);
                hi[d] = std::max(hi[d], v);
            }
        }
    double low[3] = {0.0, 0.0, 0.0};
    double scale[3] = {0.0, 0.0, 0.0};
    // An axis with no extent, or without a finite coordinate, keeps scale 0, which puts every
    // point in cell 0 there and avoids a division by zero.
    for (size_t d = 0; d < 3; ++d)
        if (hi[d] > lo[d])
        {
            low[d] = lo[d];
            scale[d] = double(kCells) / (double(hi[d]) - double(lo[d]));
        }

    std::vector<uint64_t> keys(n);
#pragma omp parallel for schedule(static) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
    {
        const size_t i = static_cast<size_t>(s);
        uint32_t code = 0;
        for (size_t d = 0; d < 3; ++d)
        {
            // For a box from 0 to 2 the scale is 512: coordinate 1 gives 512, and coordinate 2
            // gives 1024, which is held to the last cell, 1023.
            const double offset = (double(points[3 * i + d]) - low[d]) * scale[d];
            // Written so that NaN lands in cell 0.
            const uint32_t cell = offset > 0.0 ? static_cast<uint32_t>(std::min(offset, double(kCells - 1))) : 0u;
            code |= spreadBits(cell) << d;
        }
        // The index in the low half breaks ties between points of one cell and is read back by the
        // cast after the sort.
        keys[i] = (static_cast<uint64_t>(code) << 32) | i;
    }
    radixSortKeys(keys);
    std::vector<uint32_t> order(n);
#pragma omp parallel for schedule(static) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
        order[static_cast<size_t>(s)] = static_cast<uint32_t>(keys[static_cast<size_t>(s)]);
    return order;
}

} // namespace vexa::simplify
