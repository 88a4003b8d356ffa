#pragma once

// Size arithmetic of the renderer: tiles, row pitch, tile-sort passes, intersection capacity with
// its growth and device-limit clamps and 2-D splitting of workgroup counts. Pure code; the GPU side
// must agree with it bit for bit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vexa
{

inline constexpr uint32_t kTileSize = 16;                        // pixels per tile edge
inline constexpr uint32_t kScanBlock = 256;                      // elements per prefix-scan block and per workgroup
inline constexpr uint32_t kMaxIntersectionCapacity = 0x3fffffff; // 4 bytes per entry stay below 4 GiB
inline constexpr uint32_t kDefaultMaxWorkgroupsPerDimension = 65535;
// Three scan levels of 256 cover this many elements; a larger splat count is refused.
inline constexpr uint32_t kMaxScannedElements = kScanBlock * kScanBlock * kScanBlock;
inline constexpr uint64_t kProjectedRecordBytes = 52;

struct FrameGeometry
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tilesX = 0;
    uint32_t tilesY = 0;
    uint32_t tileCount = 0;
    uint32_t rowPitchBytes = 0; // bytes between rows of the rasterizer output, a multiple of 256
    uint32_t tileSortPasses = 0;
};

// 4 bytes per pixel rounded up to a multiple of 256.
uint32_t rowPitchBytes(uint32_t width);

// Even number of 4-bit radix passes (2..8) that cover tile indices below `tileCount`.
uint32_t tileSortPasses(uint32_t tileCount);

// Tiles, pitch and passes for a render of width x height (both non-zero).
FrameGeometry frameGeometry(uint32_t width, uint32_t height);

// The device limits the size rules depend on.
struct RenderLimits
{
    uint64_t maxBufferSize = 1ull << 28;
    uint64_t maxStorageBufferBindingSize = 1ull << 27;
    uint32_t maxTextureDimension2D = 8192;
    uint32_t maxComputeWorkgroupsPerDimension = kDefaultMaxWorkgroupsPerDimension;
    uint64_t maxSplatCount = kMaxScannedElements; // what the prefix scan covers; tests lower it
};

// The largest intersection capacity whose 4-byte-per-entry buffers can be created and bound whole.
uint32_t maxIntersectionCapacity(const RenderLimits& limits);

// `requested` raised to 1 and lowered to both the fixed cap and the device limit.
uint32_t clampIntersectionCapacity(uint64_t requested, const RenderLimits& limits);

// Capacity a new splat count starts from: four tiles per splat.
uint32_t initialIntersectionCapacity(uint32_t splatCount, const RenderLimits& limits);

// Capacity after a frame that counted `intersections` with capacity `current`; `current` itself when
// nothing overflowed. Growth adds a quarter (at least 1024) and at least doubles.
uint32_t grownIntersectionCapacity(uint32_t intersections, uint32_t current, const RenderLimits& limits);

// An empty text when a render of this size fits the device, else the reason it is refused.
std::string checkOutputSize(uint32_t width, uint32_t height, const RenderLimits& limits);

// An empty text when a renderer can take `splatCount` splats: at most `maxSplatCount` of them, and its
// largest per-splat buffer (the projected records) within the buffer and storage-binding limits; else
// the reason.
std::string checkSplatCount(uint64_t splatCount, const RenderLimits& limits);

// Workgroup counts (x, y, z) for `groups` workgroups with no dimension above `maxPerDimension`;
// shaders recover the linear index as y * countX + x and skip indices beyond their element count.
std::array<uint32_t, 3> splitWorkgroups(uint32_t groups, uint32_t maxPerDimension = kDefaultMaxWorkgroupsPerDimension);

inline uint32_t ceilDiv(uint32_t a, uint32_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

} // namespace vexa
