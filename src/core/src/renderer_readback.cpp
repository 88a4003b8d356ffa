// Renderer: the read-backs of a frame: counters (which also grow the intersection room), stage
// timings and the asynchronous screenshot.

#include <cstring>

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/src/renderer_state.h"

namespace vexa
{

namespace
{

// Maps `buffer` for reading and blocks until the map completes; true on success.
bool mapAndWait(WGPUInstance instance, WGPUBuffer buffer, uint64_t sizeBytes)
{
    uint32_t status = 0xFFFFFFFFu; // no status has this value
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    // The callback can run only inside the wait below, so it does not write to the local status
    // after this function has returned.
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = storeCallbackStatus;
    callback.userdata1 = &status;
    WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
    wait.future = wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, static_cast<size_t>(sizeBytes), callback);
    // Blocks the calling thread until the GPU has finished the work that uses the buffer. If the
    // wait itself fails, status keeps its start value and the result is false.
    wgpuInstanceWaitAny(instance, 1, &wait, UINT64_MAX);
    return status == static_cast<uint32_t>(WGPUMapAsyncStatus_Success);
}

} // namespace

bool Renderer::enableStageTiming(bool enable)
{
    if (!state)
        return false;
    State& s = *state;
    if (!enable)
    {
        s.timingEnabled = false; // the query set and buffers stay for a later enable
        return true;
    }
    // Created on the first enable; after a failure the pointer stays null and the next enable
    // tries again.
    if (!s.timing)
        s.timing = StageTimingRing::create(s.device, s.instance.get());
    s.timingEnabled = s.timing != nullptr;
    return s.timingEnabled;
}

// Returns false with `counters` untouched when the read-back fails; before the first frame of a
// cloud it succeeds with zeros.
bool Renderer::readFrameCounters(WGPUInstance instance, FrameCounters& counters)
{
    if (!state)
        return false;
    State& s = *state;
    // no frame of the bound splats yet (the first one held back, a viewport without area, nothing
    // bound): their counters are 0, whatever the buffers hold (bytes nothing wrote, or the counts of
    // the cloud drawn before), and the intersection room stays as it is
    if (!s.splats || s.boundCounters == State::BoundCounters::Undrawn)
    {
        counters = FrameCounters{};
        return true;
    }
    // counters of a frame of the bound splats answer it, once: a failed read-back is not repeated at
    // every frame
    if (s.boundCounters == State::BoundCounters::Drawn)
        s.boundCounters = State::BoundCounters::Read;
    if (!s.numVisible || !s.numIsects || !s.dispatchMeta)
        return false;
    // Storage buffers cannot be mapped for reading, so the three 4-byte counters are first copied
    // into this 12-byte buffer.
    GpuBuffer readback = createBuffer(s.device, kRendererOwner, "frame_counters_readback",
                                      WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 12);
    if (!readback)
        return false;
    {
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(s.device, nullptr));
        // The order of visible count, intersections and clamped word must match the fields that
        // words[] initialises further down.
        wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), s.numVisible.get(), 0, readback.get(), 0, 4);
        wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), s.numIsects.get(), 0, readback.get(), 4, 4);
        wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), s.dispatchMeta.get(),
                                             DispatchMeta::byteOffset(DispatchMeta::kClampedWord), readback.get(), 8,
                                             4);
        GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
        WGPUCommandBuffer raw = commands.get();
        wgpuQueueSubmit(s.queue.get(), 1, &raw);
    }
    if (!mapAndWait(instance, readback.get(), 12))
        return false;
    const void* mapped = wgpuBufferGetConstMappedRange(readback.get(), 0, 12);
    if (!mapped)
    {
        wgpuBufferUnmap(readback.get());
        return false;
    }
    uint32_t words[3];
    // Copied out first because unmapping invalidates the pointer.
    std::memcpy(words, mapped, 12);
    wgpuBufferUnmap(readback.get());
    counters = {words[0], words[1], words[2]};
    // A count that calls for more room changes the capacity for later frames, as the frame just
    // counted has already been drawn. An unchanged result leaves the buffers alone.
    const uint32_t grown = grownIntersectionCapacity(counters.intersections, s.capacity, s.limits);
    if (grown != s.capacity)
        ensureIntersectionCapacity(grown);
    return true;
}

// `timings` is cleared first. The optional `failed` separates a broken read from simply having
// nothing yet, both of which return false, while a stale result still counts as true.
bool Renderer::readStageTimings(WGPUInstance, StageTimings& timings, bool* failed)
{
    timings = StageTimings{};
    if (failed)
        *failed = false;
    if (!state || !state->timingEnabled || !state->timing)
        return false;
    switch (state->timing->read(timings))
    {
    case StageTimingRead::Read:
    case StageTimingRead::Stale:
        return true;
    case StageTimingRead::Nothing:
        return false;
    case StageTimingRead::Failed:
        if (failed)
            *failed = true;
        return false;
    }
    return false;
}

void Renderer::captureScreenshot()
{
    State& s = *state;
    // There is a single screenshot buffer, and a buffer that is mapped or being mapped cannot take
    // part in a submit, so a second request is dropped until the first one is read.
    if (s.width == 0 || s.height == 0 || !s.screenshot || s.capturePending)
        return;
    const TextureWithView* source = s.shownOutput(); // what the viewport shows, and nothing no frame wrote
    if (!source || !source->texture)
        return;
    {
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(s.device, nullptr));
        WGPUTexelCopyTextureInfo src = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        src.texture = source->texture.get();
        WGPUTexelCopyBufferInfo dst = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        dst.buffer = s.screenshot.get();
        dst.layout.bytesPerRow = s.rowPitch;
        dst.layout.rowsPerImage = s.height;
        const WGPUExtent3D extent = {s.width, s.height, 1};
        wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &src, &dst, &extent);
        GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
        WGPUCommandBuffer raw = commands.get();
        wgpuQueueSubmit(s.queue.get(), 1, &raw);
    }
    const uint64_t generation = s.captureGeneration.fetch_add(1) + 1;
    // Reset before the map is requested, because the callback may fire as soon as
    // wgpuBufferMapAsync is called.
    s.captureCallbackFired.store(false);
    s.captureStatus.store(0);
    // Kept apart from the live size, which may change before readScreenshot unpacks the rows.
    s.captureWidth = s.width;
    s.captureHeight = s.height;
    s.capturePitch = s.rowPitch;
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    // The callback may come at any moment, also on another thread, hence the atomic flags it
    // shares with readScreenshot.
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = onScreenshotMapped;
    callback.userdata1 = state.get();
    callback.userdata2 = reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
    s.capturePending = true;
    wgpuBufferMapAsync(s.screenshot.get(), WGPUMapMode_Read, 0, static_cast<size_t>(uint64_t(s.rowPitch) * s.height),
                       callback);
}

// True from the request until readScreenshot has consumed the result, not merely until the map
// completes.
bool Renderer::screenshotPending() const
{
    return state && state->capturePending;
}

// Does not wait: call it repeatedly until it returns true, or until screenshotPending() turns
// false after a failure. Width and height are written only on success.
bool Renderer::readScreenshot(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height)
{
    State& s = *state;
    if (!s.capturePending || !s.captureCallbackFired.load())
        return false;
    // The callback stores the status before raising the fired flag, so a raised flag guarantees
    // that this is the final status.
    const uint32_t status = s.captureStatus.load();
    if (status != static_cast<uint32_t>(WGPUMapAsyncStatus_Success))
    {
        // A failed map would otherwise block every later capture.
        spdlog::warn("Renderer: screenshot read-back failed (map status {})", status);
        s.capturePending = false;
        s.captureCallbackFired.store(false);
        return false;
    }
    const uint64_t bytes = uint64_t(s.capturePitch) * s.captureHeight;
    const void* mapped = wgpuBufferGetConstMappedRange(s.screenshot.get(), 0, static_cast<size_t>(bytes));
    bool ok = false;
    // Packs the rows without their padding while the range is still mapped: at 1000 pixels and a
    // 4096-byte pitch, 4000 bytes of each row are kept and 96 dropped.
    if (mapped)
        ok = packImageRows(rgba, {static_cast<const uint8_t*>(mapped), static_cast<size_t>(bytes)}, s.captureWidth,
                           s.captureHeight, s.capturePitch);
    else
        spdlog::warn("Renderer: screenshot buffer has no mapped range");
    // Needed on the failure path too, since a mapped buffer could not receive the next capture.
    wgpuBufferUnmap(s.screenshot.get());
    s.capturePending = false;
    s.captureCallbackFired.store(false);
    if (!ok)
        return false;
    width = s.captureWidth;
    height = s.captureHeight;
    return true;
}

void Renderer::onScreenshotMapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void* userdata2)
{
    auto* state = static_cast<Renderer::State*>(userdata1);
    // A late callback of an earlier capture carries an older number and must not touch flags that
    // now belong to a newer one.
    const uint64_t generation = reinterpret_cast<uintptr_t>(userdata2);
    if (state->captureGeneration.load() != generation)
        return; // the capture this map belonged to was abandoned
    state->captureStatus.store(static_cast<uint32_t>(status));
    state->captureCallbackFired.store(true);
}

} // namespace vexa
