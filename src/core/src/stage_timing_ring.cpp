/*
 * Copies GPU timestamps into read-back buffers and picks them up on the CPU in a later frame. A
 * timed frame calls recordResolve, submits the encoder's commands and then calls startMap with the
 * slot it got; pollMaps notices finished maps, and read converts the newest one. `slots` holds the
 * buffers and `bookkeeping` the state under the same index, so a map or unmap has to go with the
 * matching state change.
 */
#include "src/core/stage_timing_ring.h"

#include <cstring>

#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"

namespace vexa
{
namespace
{

constexpr const char* kOwner = "Renderer";
// A timestamp is a 64-bit value, so 20 queries take 160 bytes.
constexpr uint64_t kStageTimingBytes = kStageTimestampCount * 8;
constexpr uint32_t kNoStatus = 0xFFFFFFFFu; // no map status has this value

} // namespace

std::unique_ptr<StageTimingRing> StageTimingRing::create(WGPUDevice device, WGPUInstance instance)
{
    if (!device || !instance || !wgpuDeviceHasFeature(device, WGPUFeatureName_TimestampQuery))
        return nullptr;
    std::unique_ptr<StageTimingRing> ring(new StageTimingRing());
    // Has to outlive the ring, because the destructor still waits on it.
    ring->instance = instance;

    WGPUQuerySetDescriptor desc = WGPU_QUERY_SET_DESCRIPTOR_INIT;
    desc.label = toStringView("renderer_stage_timestamps");
    desc.type = WGPUQueryType_Timestamp;
    desc.count = kStageTimestampCount;
    ring->queries = GpuQuerySet(wgpuDeviceCreateQuerySet(device, &desc));
    if (!ring->queries)
        return nullptr;
    // WebGPU lets a MapRead buffer have only CopyDst besides, so queries cannot be resolved
    // straight into a mappable buffer; this one stands in between.
    ring->resolve = createBuffer(device, kOwner, "stage_timing_resolve",
                                 WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc, kStageTimingBytes);
    if (!ring->resolve)
        return nullptr;
    for (Slot& slot : ring->slots)
    {
        slot.buffer = createBuffer(device, kOwner, "stage_timing_readback",
                                   WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, kStageTimingBytes);
        if (!slot.buffer)
            return nullptr;
    }
    return ring;
}

StageTimingRing::~StageTimingRing()
{
    // Unmapping a buffer whose map is in flight aborts the map; waiting on its future then runs the
    // callback here, while the status it writes to still exists.
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (bookkeeping.state(i) != TimingSlotState::InFlight)
            continue;
        wgpuBufferUnmap(slots[i].buffer.get());
        WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
        wait.future = slots[i].future;
        wgpuInstanceWaitAny(instance, 1, &wait, UINT64_MAX);
    }
}

std::optional<size_t> StageTimingRing::recordResolve(WGPUCommandEncoder encoder)
{
    // Polling first lets maps that have just finished offer their slots to this frame.
    pollMaps();
    const std::optional<size_t> slot = bookkeeping.slotForNextFrame();
    if (!slot)
        return std::nullopt;
    // A Ready slot's buffer is still mapped, and a submit that copies into a mapped buffer is
    // rejected. Free and Failed slots hold no mapping.
    if (bookkeeping.state(*slot) == TimingSlotState::Ready)
        wgpuBufferUnmap(slots[*slot].buffer.get()); // superseded by a newer finished frame
    // The slot stays Free until startMap, so a second recordResolve before that call could hand
    // out the same one.
    bookkeeping.release(*slot);
    wgpuCommandEncoderResolveQuerySet(encoder, queries.get(), 0, kStageTimestampCount, resolve.get(), 0);
    // Recorded right after the resolve, so the next frame can overwrite the shared resolve buffer
    // without losing this frame's values.
    wgpuCommandEncoderCopyBufferToBuffer(encoder, resolve.get(), 0, slots[*slot].buffer.get(), 0, kStageTimingBytes);
    return slot;
}

void StageTimingRing::startMap(size_t index)
{
    Slot& slot = slots[index];
    // Clears the status left by the slot's previous map, which could otherwise pass for this one's
    // result.
    slot.mapStatus = kNoStatus;
    // WaitAnyOnly: the callback runs only inside pollMaps' waits, on this thread
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = storeCallbackStatus;
    // The callback writes through this pointer, so the slot must stay at its address until the map
    // has ended.
    callback.userdata1 = &slot.mapStatus;
    slot.future = wgpuBufferMapAsync(slot.buffer.get(), WGPUMapMode_Read, 0, kStageTimingBytes, callback);
    bookkeeping.markInFlight(index);
}

void StageTimingRing::pollMaps()
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (bookkeeping.state(i) != TimingSlotState::InFlight)
            continue;
        WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
        wait.future = slots[i].future;
        if (wgpuInstanceWaitAny(instance, 1, &wait, 0) != WGPUWaitStatus_Success || !wait.completed)
            continue; // still on the GPU
        // The successful wait has already run the callback, so mapStatus is final here.
        const bool success = slots[i].mapStatus == static_cast<uint32_t>(WGPUMapAsyncStatus_Success);
        bookkeeping.markFinished(i, success);
        // Kept apart from the slot state because recordResolve may reuse a Failed slot before the
        // next read reports it.
        failed = failed || !success;
    }
}

StageTimingRead StageTimingRing::read(StageTimings& timings)
{
    timings = StageTimings{};
    pollMaps();
    if (failed)
    {
        // A failure is reported once. Ready slots are left alone, so a following read can still
        // use a finished frame.
        failed = false;
        for (size_t i = 0; i < slots.size(); ++i)
            if (bookkeeping.state(i) == TimingSlotState::Failed)
                bookkeeping.release(i);
        return StageTimingRead::Failed;
    }

    const std::optional<size_t> newest = bookkeeping.newestReady();
    if (!newest)
    {
        timings = last;
        return last.valid ? StageTimingRead::Stale : StageTimingRead::Nothing;
    }
    const void* mapped = wgpuBufferGetConstMappedRange(slots[*newest].buffer.get(), 0, kStageTimingBytes);
    bool ok = mapped != nullptr;
    if (ok)
    {
        std::array<uint64_t, kStageTimestampCount> ns{};
        // Copied out before the loop below unmaps the buffer and invalidates `mapped`.
        std::memcpy(ns.data(), mapped, kStageTimingBytes);
        last = stageTimingsFromTimestamps(ns);
    }
    // the older finished frames are superseded by the one just read
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (bookkeeping.state(i) != TimingSlotState::Ready)
            continue;
        wgpuBufferUnmap(slots[i].buffer.get());
        bookkeeping.release(i);
    }
    // Checked only after the slots are released, so a missing range does not block the ring;
    // `last` keeps the earlier frame.
    if (!ok)
        return StageTimingRead::Failed;
    timings = last;
    return StageTimingRead::Read;
}

} // namespace vexa
