/*
 * Computes the sizes a frame needs, from tile counts and row pitch to sort passes, intersection
 * capacity and workgroup counts, and checks requests against the device limits. The check
 * functions return an empty string when the request fits and a message otherwise.
 */
#include "src/core/render_sizing.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

namespace vexa
{

uint32_t rowPitchBytes(uint32_t width)
{
    // Rounds up to a multiple of 256, in 64 bits so the sum cannot wrap. Width 100 gives 400 + 255
    // = 655, hence 512.
    const uint64_t bytes = uint64_t(width) * 4 + 255;
    return static_cast<uint32_t>(bytes / 256 * 256);
}

// Each pass covers 4 bits of the highest tile index. For 1000 tiles that is 999, 10 bits, 3
// passes, made even as 4. Zero or one tile still gets 2 passes.
uint32_t tileSortPasses(uint32_t tileCount)
{
    const uint32_t highest = tileCount > 0 ? tileCount - 1 : 0;
    const uint32_t bits = std::max(1u, static_cast<uint32_t>(std::bit_width(highest)));
    uint32_t passes = std::max(2u, ceilDiv(bits, 4));
    passes += passes % 2; // the sort leaves its result in the first pair only after an even count
    return std::min(passes, 8u);
}

FrameGeometry frameGeometry(uint32_t width, uint32_t height)
{
    FrameGeometry g;
    g.width = width;
    g.height = height;
    g.tilesX = ceilDiv(width, kTileSize);
    g.tilesY = ceilDiv(height, kTileSize);
    g.tileCount = g.tilesX * g.tilesY;
    g.rowPitchBytes = rowPitchBytes(width);
    g.tileSortPasses = tileSortPasses(g.tileCount);
    return g;
}

uint32_t maxIntersectionCapacity(const RenderLimits& limits)
{
    // The smaller limit governs, at 4 bytes per entry.
    const uint64_t bytes = std::min(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
    return static_cast<uint32_t>(std::clamp<uint64_t>(bytes / 4, 1, kMaxIntersectionCapacity));
}

uint32_t clampIntersectionCapacity(uint64_t requested, const RenderLimits& limits)
{
    return static_cast<uint32_t>(std::clamp<uint64_t>(requested, 1, maxIntersectionCapacity(limits)));
}

uint32_t initialIntersectionCapacity(uint32_t splatCount, const RenderLimits& limits)
{
    // Starts at four entries per splat, widened first so the product cannot overflow.
    return clampIntersectionCapacity(uint64_t(splatCount) * 4, limits);
}

// Grows to the larger of the need plus a margin and twice the current size. For 10000 needed and
// 8000 present, 12500 loses to 16000, subject to the limits. It never shrinks, and at the limit
// the result may still be below the need.
uint32_t grownIntersectionCapacity(uint32_t intersections, uint32_t current, const RenderLimits& limits)
{
    if (intersections <= current)
        return current;
    uint64_t next = uint64_t(intersections) + std::max<uint64_t>(1024, intersections / 4);
    next = std::max<uint64_t>(next, 2 * uint64_t(std::max(current, 1u)));
    return std::max(current, clampIntersectionCapacity(next, limits));
}

std::string checkOutputSize(uint32_t width, uint32_t height, const RenderLimits& limits)
{
    if (width == 0 || height == 0)
        return fmt::format("Renderer: output size ({}x{}) is empty", width, height);
    if (width > limits.maxTextureDimension2D || height > limits.maxTextureDimension2D)
        return fmt::format("Renderer: output size ({}x{}) exceeds the texture limit ({})", width, height,
                           limits.maxTextureDimension2D);
    // The padded pitch counts here, not width times 4.
    const uint64_t bytes = uint64_t(rowPitchBytes(width)) * height;
    const uint64_t limit = std::min(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
    if (bytes > limit)
        return fmt::format("Renderer: output buffer ({} bytes for {}x{}) exceeds the storage binding limit ({})", bytes,
                           width, height, limit);
    return {};
}

std::string checkSplatCount(uint64_t splatCount, const RenderLimits& limits)
{
    if (splatCount > limits.maxSplatCount)
        return fmt::format("Renderer: splat count ({}) exceeds the prefix-scan limit ({})", splatCount,
                           limits.maxSplatCount);
    // divided, not multiplied: a count far beyond any file must not wrap around
    const uint64_t limit = std::min(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
    if (splatCount > limit / kProjectedRecordBytes)
        return fmt::format("Renderer: projected buffer ({} bytes for {} splats) exceeds the storage binding limit ({})",
                           splatCount * kProjectedRecordBytes, splatCount, limit);
    return {};
}

// Spreads the groups over two dimensions once one is too small. 100001 groups with a limit of
// 65535 give y = 2 and x = 50001, so the product may slightly exceed the request.
std::array<uint32_t, 3> splitWorkgroups(uint32_t groups, uint32_t maxPerDimension)
{
    if (groups == 0)
        return {0, 1, 1};
    const uint32_t limit = std::max(1u, maxPerDimension);
    const uint32_t y = ceilDiv(groups, limit);
    return {ceilDiv(groups, y), y, 1};
}

} // namespace vexa
