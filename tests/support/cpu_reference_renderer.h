#pragma once

// A straightforward multithreaded CPU renderer of the beauty mode: the same projection, footprint,
// tile lists in depth order and front-to-back blending as the GPU kernels, written for clarity.
// The oracle of the renderer's GPU tests and the baseline of its benchmark.

#include <cstdint>
#include <vector>

#include "formats/splat_cloud.h"
#include "src/core/render_uniforms.h"

namespace vexa::test
{

struct ReferenceFrame
{
    std::vector<uint8_t> rgba; // width x height x 4, tightly packed, top row first
    uint32_t visible = 0;
    uint64_t intersections = 0;
};

// One projected splat, as the GPU's project pass computes it.
struct ReferenceSplat
{
    bool visible = false;
    float meanX = 0, meanY = 0;
    float conicA = 0, conicB = 0, conicC = 0;
    float depth = 0;
    float opacity = 0;
    float radius = 0;
    uint32_t tileMinX = 0, tileMinY = 0, tileMaxX = 0, tileMaxY = 0; // inclusive
    float colorR = 0, colorG = 0, colorB = 0;
};

// Projects splat `index` of the cloud for this frame (model matrix, SH degree and minimum radius from
// `params`; shader effects are not modelled).
ReferenceSplat projectReferenceSplat(const tes::SplatCloud& cloud, size_t index, const FrameGeometry& geometry,
                                     const FrameProjection& projection, const glm::vec3& cameraPosition,
                                     const RendererParams& params);

// Renders the beauty mode with a solid or gradient background on `threadCount` threads (0: all cores).
ReferenceFrame renderReference(const tes::SplatCloud& cloud, const FrameCamera& camera, uint32_t width, uint32_t height,
                               const RendererParams& params, unsigned threadCount = 0);

// Peak signal-to-noise ratio of the RGB channels of two equally sized RGBA8 images, in dB
// (infinity when equal).
double psnrRgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace vexa::test
