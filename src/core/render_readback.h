#pragma once

// The renderer's read-back records and the pure conversions behind them.

#include <cstdint>
#include <span>
#include <vector>

namespace vexa
{

struct FrameCounters
{
    uint32_t visible = 0;       // "num_visible" of the last frame
    uint32_t intersections = 0; // "num_isects": every tile intersection the projection counted
    uint32_t clamped = 0;       // intersections actually processed, min(intersections, capacity)
};

// Per-stage GPU times of the last frame that resolved its timestamps, milliseconds.
struct StageTimings
{
    bool valid = false;
    double total = 0;
    double project = 0;
    double prepare = 0;
    double depthSort = 0;
    double gather = 0;
    double prefix = 0;
    double projectVisible = 0;
    double map = 0;
    double tileSort = 0;
    double tileOffsets = 0;
    double rasterize = 0;
};

inline constexpr uint32_t kStageTimestampCount = 20;

// Stage k spans timestamps 2k (begin) and 2k + 1 (end), in nanoseconds; a pair that ends before it
// begins counts 0 ms. `valid` is set.
StageTimings stageTimingsFromTimestamps(std::span<const uint64_t, kStageTimestampCount> nanoseconds);

// Copies `height` rows of `width` RGBA8 pixels, `rowPitchBytes` apart in `mapped`, into a tightly
// packed image; false (and `out` untouched) when `mapped` is too short.
bool packImageRows(std::vector<uint8_t>& out, std::span<const uint8_t> mapped, uint32_t width, uint32_t height,
                   uint32_t rowPitchBytes);

} // namespace vexa
