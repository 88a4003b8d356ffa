#pragma once

// The renderer's per-stage GPU timestamps and their read-back without stalls: the 20-query timestamp
// set, one resolve buffer and a small ring of read-back buffers. Every timed frame resolves its
// queries and copies them into a free ring slot, whose map then runs in the background; a read takes
// the newest frame whose map has finished and never waits for a frame still on the GPU. Main thread
// only; the map callbacks run only inside this object's own zero-time waits.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <webgpu/webgpu.h>

#include "src/core/gpu_handle.h"
#include "src/core/render_readback.h"
#include "src/core/stage_timing_slots.h"

namespace vexa
{

enum class StageTimingRead
{
    Read,    // `timings` holds a frame that finished since the previous read
    Stale,   // no frame finished since the previous read; `timings` holds the one read then
    Nothing, // no frame's timestamps have arrived yet (`timings` zero, not valid)
    Failed,  // a map ended without success since the previous read (`timings` zero, not valid)
};

class StageTimingRing
{
public:
    // The query set "renderer_stage_timestamps", "stage_timing_resolve" and the read-back slots
    // "stage_timing_readback"; null when the device lacks TimestampQuery or an object cannot be made.
    static std::unique_ptr<StageTimingRing> create(WGPUDevice device, WGPUInstance instance);
    ~StageTimingRing(); // ends the maps in flight, so no callback outlives the ring

    StageTimingRing(const StageTimingRing&) = delete;
    StageTimingRing& operator=(const StageTimingRing&) = delete;

    WGPUQuerySet querySet() const { return queries.get(); }

    // Appends to `encoder` the resolve of the frame's 20 timestamps and their copy into a ring slot;
    // the slot, or nothing when every slot is busy (this frame's timestamps are then not kept).
    std::optional<size_t> recordResolve(WGPUCommandEncoder encoder);
    // Starts mapping `slot` once the command buffer holding its copy is submitted.
    void startMap(size_t slot);

    // The stage times of the latest frame whose read-back has arrived; never waits for the GPU.
    StageTimingRead read(StageTimings& timings);

private:
    StageTimingRing() = default;
    // Runs the callbacks of maps that have finished (a zero-time wait for each).
    void pollMaps();

    struct Slot
    {
        GpuBuffer buffer;
        WGPUFuture future = {};
        uint32_t mapStatus = 0; // written by the map callback
    };

    WGPUInstance instance = nullptr; // not owned: the renderer holds it
    GpuQuerySet queries;
    GpuBuffer resolve;
    std::array<Slot, kStageTimingSlotCount> slots;
    TimingSlots bookkeeping;
    StageTimings last;   // the latest frame read, for reads that find no newer one
    bool failed = false; // a map failed since the previous read
};

} // namespace vexa
