#pragma once

// The CPU packing of a splat cloud into the three GPU records the renderer reads. Pure: tested
// without a GPU, and the GPU tests compare the uploaded buffers with it byte for byte.
//   transforms: 10 floats per splat: position x, y, z; rotation as stored (w, x, y, z); log-scale x, y, z
//   opacities:  1 float per splat, the stored logit
//   sh:         3 * (d + 1)^2 floats per splat: the degree-0 R, G, B, then the cloud's higher coefficients

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/splat_cloud.h"
#include "src/core/render_sizing.h"

namespace vexa
{

inline constexpr size_t kTransformFloatsPerSplat = 10;

struct PackedSplats
{
    uint32_t splatCount = 0;
    uint32_t shDegree = 0; // negative cloud degrees are raised to 0
    float radiusBound = 5.0f;
    std::vector<float> transforms;
    std::vector<float> opacities;
    std::vector<float> sh;
};

// Floats of one SH record for a degree: 3 * (d + 1)^2, computed in 64 bits.
uint64_t shFloatsPerSplat(uint32_t shDegree);

// The limits the GPU copy of a cloud respects: each of its buffers is bound whole as storage, and the
// renderer that draws it must take that many splats.
struct SplatUploadLimits
{
    uint64_t maxBufferBytes = 0;                  // maxBufferSize
    uint64_t maxBindingBytes = 0;                 // maxStorageBufferBindingSize
    uint64_t maxSplatCount = kMaxScannedElements; // the renderer's; tests lower it
};

// The SH degree a cloud of `splatCount` splats goes to the GPU at, or why it cannot go at all.
struct SplatUploadPlan
{
    bool fits = false;
    uint32_t shDegree = 0; // the highest degree <= the requested one whose buffers all fit
    std::string problem;   // when !fits: the first buffer that breaks a limit even at degree 0
};

// Plans the upload of `splatCount` splats whose SH is of `shDegree`: the transform, opacity and SH
// buffers (labels "splat_transforms", "splat_opacities", "splat_sh") must each fit `limits`, and so
// must the renderer's own per-splat buffers (checkSplatCount: the splat count and the projected
// records), since a model the renderer refuses would never be drawn. A degree whose SH buffer is too
// large falls to the next lower one; anything else not fitting makes the plan fail.
SplatUploadPlan planSplatUpload(uint64_t splatCount, uint32_t shDegree, const SplatUploadLimits& limits);

// The most splats a cloud may hold to go to the GPU under `limits` at all (at SH degree 0, where an
// upload falls to last): the largest count planSplatUpload fits.
uint64_t maxUploadSplatCount(const SplatUploadLimits& limits);

// The refusal of a model of `splatCount` splats, more than the `maxSplatCount` a GPU shows, in words a
// user acts on: both counts, and the splat-simplify ratio that would bring it within the limit.
std::string splatCountLimitMessage(uint64_t splatCount, uint64_t maxSplatCount);

// "" when the cloud can be packed, else the log text naming the problem (invalid count, incomplete
// arrays, SH data short for the degree).
std::string splatPackingProblem(const tes::SplatCloud& cloud);

// max(5, 1.05 * the largest sqrt(x^2 + z^2) over splats whose x and z are finite). Runs on all cores.
float splatRadiusBound(std::span<const float> positions, size_t count);

// Floats of the three records of a cloud's `splatCount` splats at `shDegree`.
struct PackedFloats
{
    size_t transforms = 0;
    size_t opacities = 0;
    size_t sh = 0;
};
PackedFloats packedFloats(size_t splatCount, uint32_t shDegree);

// Writes the three records of a cloud that splatPackingProblem() accepted, at `shDegree` (at most the
// cloud's), into destinations of exactly packedFloats() floats each, such as the mapped memory of new
// GPU buffers. Every float of each destination is written, so they need no clearing first. Runs on all
// cores. Returns the radius bound (splatRadiusBound).
float packSplatsInto(std::span<float> transforms, std::span<float> opacities, std::span<float> sh,
                     const tes::SplatCloud& cloud, uint32_t shDegree);

// Packs a cloud that splatPackingProblem() accepted, at its own SH degree.
PackedSplats packSplats(const tes::SplatCloud& cloud);

// The same at `shDegree` (at most the cloud's): each SH record keeps the degree-0 colours and the
// lowest coefficients of that degree, which come first in the cloud's coefficient-major order.
PackedSplats packSplats(const tes::SplatCloud& cloud, uint32_t shDegree);

} // namespace vexa
