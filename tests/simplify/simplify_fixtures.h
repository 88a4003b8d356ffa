#pragma once

// Small synthetic clouds for the simplifier tests: uniform, clustered, a grid and exact duplicates,
// plus a builder for working clouds of hand-placed splats.

#include <array>
#include <cstdint>
#include <vector>

#include "formats/splat_cloud.h"
#include "simplify/working_cloud.h"

namespace vexa::test
{

// Seeded uniform cloud (makeTestCloud) with every opacity logit raised to at least 0, so pruning
// keeps the whole cloud at the default threshold.
tes::SplatCloud makeUniformCloud(int numPoints, int shDegree, uint64_t seed);

// `clusters` tight clusters of `perCluster` splats each, centres in [-10, 10)^3, offsets up to 0.2.
tes::SplatCloud makeClusteredCloud(int clusters, int perCluster, int shDegree, uint64_t seed);

// A side x side x side grid with spacing 1, starting at the origin.
tes::SplatCloud makeGridCloud(int side, int shDegree, uint64_t seed);

// `distinct` seeded positions, each used by `copies` splats in a row (splat i at position i / copies).
tes::SplatCloud makeDuplicateCloud(int distinct, int copies, int shDegree, uint64_t seed);

struct SplatSpec
{
    std::array<float, 3> position{};
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};          // linear
    std::array<float, 4> rotation{1.0f, 0.0f, 0.0f, 0.0f}; // unit, w, x, y, z
    float opacity = 0.5f;                                  // linear
    std::array<float, 3> dc{};
};

// A working cloud of the given splats with dc colours, no higher SH and no extras.
simplify::WorkingCloud makeWorkingCloud(const std::vector<SplatSpec>& splats);

// Every array and attribute equal bit for bit (NaNs compare by their bits).
bool sameBits(const tes::SplatCloud& a, const tes::SplatCloud& b);

} // namespace vexa::test
