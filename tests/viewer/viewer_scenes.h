#pragma once

// Small scenes for the end-to-end runs of the viewer, written as PLY files, and the colour tests
// their frames are checked with.

#include <cstdint>
#include <filesystem>

#include <glm/glm.hpp>

#include "formats/splat_cloud.h"

namespace vexa::test
{

// An asymmetric scene far above the renderer's ground grid: a large blue splat in the middle, a red
// one on the camera's right (world -x, since the framing camera looks along +z) and a green one above.
tes::SplatCloud orientationCloud();

// An opaque blue splat at (0, 50, 0) with a small red one 0.8 to its -x side: a camera placed at the
// blue splat's centre sees nothing (the splat lies behind its near plane), one a few units away both.
tes::SplatCloud blobCloud();

// Nine large opaque splats of one colour (0..1 per channel) on a 3 x 3 grid 1 apart: framed on their
// box they cover the whole view, and they lay far more tile intersections than a renderer starts
// with room for.
tes::SplatCloud wallCloud(glm::vec3 colour);

// A small capture-like scene: a floor of flat splats (a 100 x 100 grid, 0.1 apart, thin along y) in a
// checker of two colours, with 400 soft floaters scattered above it. Seeded: the same every run.
tes::SplatCloud surfaceCloud();

// Writes `cloud` as a binary PLY file; false when it cannot be encoded or written.
bool writePlyScene(const tes::SplatCloud& cloud, const std::filesystem::path& path);

inline bool isRed(const uint8_t* p)
{
    return p[0] > 150 && p[1] < 90 && p[2] < 90;
}

inline bool isGreen(const uint8_t* p)
{
    return p[1] > 150 && p[0] < 90 && p[2] < 120;
}

} // namespace vexa::test
