#pragma once

// Seeded clouds whose neighbours barely touch, as users also open them: a sparse scan or a point cloud
// converted to splats (a regular grid of round splats), and a pruned background of tiny opaque splats
// scattered through a volume. Most of their merges paint where neither splat did.

#include <cstdint>

#include "formats/splat_cloud.h"

namespace vexa::test
{

struct SplatGridOptions
{
    int side = 20;           // splats along each axis: side^3 in all
    float sigma = 0.01f;     // every splat's standard deviation (metres), the same on all axes
    float spacingSigmas = 4; // distance between grid neighbours, in sigmas
    float opacity = 0.9f;    // linear, the same for every splat
    int shDegree = 0;        // 0..3; colours vary smoothly across the grid, higher SH a little
    uint64_t seed = 1;       // picks the colours' phases
};

// A side x side x side grid of round splats with identity rotations, in x-major order.
tes::SplatCloud makeSplatGrid(const SplatGridOptions& options);

// `numPoints` small opaque splats uniformly in a cube whose side keeps their mean spacing at 0.74 m
// (20,000 of them fill 20 m), each axis's log-scale in [-6, -3] (at most about 0.05 m, half of them at that), random
// rotations, logit opacities in [0, 6) (0.5 to 0.998) and random colours at `shDegree` (0..3): merges
// of such splats nearly always paint where neither did.
tes::SplatCloud makeTinyOpaqueCloud(int numPoints, int shDegree, uint64_t seed = 1);

} // namespace vexa::test
