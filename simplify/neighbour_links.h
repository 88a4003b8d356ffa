#pragma once

// The kNN graph's edge list from the neighbour rows its queries filled.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "simplify/knn_graph.h"
#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

// Marks the unused end of a neighbour row (a query found fewer than k other splats).
inline constexpr uint32_t kNoNeighbour = std::numeric_limits<uint32_t>::max();

// Writes one query's answer to the neighbour row of tree index t (`width` entries): the `found` tree
// indices other than t and below m, up to width of them, then the marked end. The query asks for one
// extra neighbour because the splat itself is among the results; with duplicate positions it need not
// come first, so it is skipped wherever it is.
inline void fillNeighbourRow(uint32_t* row, size_t width, size_t t, size_t m, const uint32_t* found, size_t foundCount)
{
    size_t taken = 0;
    for (size_t r = 0; r < foundCount && taken < width; ++r)
        if (found[r] != t && found[r] < m)
            row[taken++] = found[r];
    std::fill(row + taken, row + width, kNoNeighbour);
}

// Turns `m` neighbour rows into the edge list sorted by (first, second), a link found from both ends
// listed once. Row t holds `width` tree indices: t's neighbours, distinct, below m and other than t,
// the unused end marked kNoNeighbour. The edges are in the cloud indices `treeToCloud` maps the tree
// indices to (ascending, so the order carries over; empty: the same indices). Empty when `progress`
// asked to stop between the phases.
std::vector<Edge> linkNeighbourRows(std::span<const uint32_t> rows, size_t m, size_t width,
                                    std::span<const uint32_t> treeToCloud, ProgressReporter* progress = nullptr);

} // namespace vexa::simplify
