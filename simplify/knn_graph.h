#pragma once

// The kNN graph of one merge pass: every splat linked to its k nearest other splats.

#include <cstdint>
#include <span>
#include <vector>

#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

// An undirected link between two working-cloud indices, first < second.
struct Edge
{
    uint32_t first = 0;
    uint32_t second = 0;

    friend bool operator==(const Edge&, const Edge&) = default;
};

// Links each of the `n` splats (positions: 3 floats each) to its up to k nearest other splats and
// returns the links sorted by (first, second), each listed once. Only splats whose `eligible` byte
// is non-zero take part (an empty span admits all); splats at identical positions link to each
// other. Empty when n < 2, k < 1, or `progress` asked to stop (then progress->stopRequested()).
std::vector<Edge> buildKnnGraph(std::span<const float> positions, int32_t n, int32_t k,
                                std::span<const uint8_t> eligible = {}, ProgressReporter* progress = nullptr);

} // namespace vexa::simplify
