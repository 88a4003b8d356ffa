#pragma once

// The renderer's read-back records, the timed stages of a frame and the pure conversions behind them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vexa
{

struct FrameCounters
{
    uint32_t visible = 0;       // "num_visible" of the last frame
    uint32_t intersections = 0; // "num_isects": every tile intersection the projection counted
    uint32_t clamped = 0;       // intersections actually processed, min(intersections, capacity)
};

// Whether a frame whose counters were just read is worth drawing again: only when it dropped
// intersections for want of room and the read grew the room (`capacityAfter` above `capacityBefore`).
// A room at its cap, or one whose larger buffers could not be made, would draw the same image again.
constexpr bool redrawAfterOverflow(const FrameCounters& counters, uint32_t capacityBefore, uint32_t capacityAfter)
{
    return counters.intersections > counters.clamped && capacityAfter > capacityBefore;
}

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

// The timed stages of a frame, in frame order. One enum drives the timestamps the frame writes, their
// conversion into StageTimings and the performance log's stage line.
enum class RenderStage : uint8_t
{
    Project,
    Prepare,
    DepthSort,
    Gather,
    Prefix,
    ProjectVisible,
    Map,
    TileSort,
    TileOffsets,
    Rasterize,
};
inline constexpr size_t kRenderStageCount = 10;

struct RenderStageInfo
{
    RenderStage stage;
    std::string_view name;     // the stage's key in the performance log, as the field is named
    double StageTimings::* ms; // where its time goes
};

// Indexed by RenderStage.
inline constexpr RenderStageInfo kRenderStages[kRenderStageCount] = {
    {RenderStage::Project, "project", &StageTimings::project},
    {RenderStage::Prepare, "prepare", &StageTimings::prepare},
    {RenderStage::DepthSort, "depthSort", &StageTimings::depthSort},
    {RenderStage::Gather, "gather", &StageTimings::gather},
    {RenderStage::Prefix, "prefix", &StageTimings::prefix},
    {RenderStage::ProjectVisible, "projectVisible", &StageTimings::projectVisible},
    {RenderStage::Map, "map", &StageTimings::map},
    {RenderStage::TileSort, "tileSort", &StageTimings::tileSort},
    {RenderStage::TileOffsets, "tileOffsets", &StageTimings::tileOffsets},
    {RenderStage::Rasterize, "rasterize", &StageTimings::rasterize},
};

constexpr size_t stageIndex(RenderStage stage)
{
    return static_cast<size_t>(stage);
}

constexpr bool renderStagesInOrder()
{
    for (size_t i = 0; i < kRenderStageCount; ++i)
        if (stageIndex(kRenderStages[i].stage) != i)
            return false;
    return true;
}
static_assert(renderStagesInOrder(), "kRenderStages is indexed by RenderStage");

// Stage k's first pass writes timestamp 2k as it begins, its last pass 2k + 1 as it ends.
inline constexpr uint32_t kStageTimestampCount = 2 * kRenderStageCount;
constexpr uint32_t stageBeginTimestamp(RenderStage stage)
{
    return static_cast<uint32_t>(2 * stageIndex(stage));
}
constexpr uint32_t stageEndTimestamp(RenderStage stage)
{
    return static_cast<uint32_t>(2 * stageIndex(stage) + 1);
}

// The stages' times from the frame's timestamps, in nanoseconds; a pair that ends before it begins
// counts 0 ms. `total` is their sum; `valid` is set.
StageTimings stageTimingsFromTimestamps(std::span<const uint64_t, kStageTimestampCount> nanoseconds);

// Copies `height` rows of `width` RGBA8 pixels, `rowPitchBytes` apart in `mapped`, into a tightly
// packed image; false (and `out` untouched) when `mapped` is too short.
bool packImageRows(std::vector<uint8_t>& out, std::span<const uint8_t> mapped, uint32_t width, uint32_t height,
                   uint32_t rowPitchBytes);

} // namespace vexa
