#pragma once

// The private state of a Renderer, shared by the files that implement it: renderer.cpp (creation and
// parameters), renderer_resources.cpp (the size-driven resources), renderer_frame.cpp (the frame) and
// renderer_readback.cpp (counters, stage timings and screenshots).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include <webgpu/webgpu.h>

#include "src/core/bind_groups.h"
#include "src/core/gpu_handle.h"
#include "src/core/render_params.h"
#include "src/core/render_passes.h"
#include "src/core/render_sizing.h"
#include "src/core/renderer.h"
#include "src/core/resource_generations.h"
#include "src/core/sort_engine.h"
#include "src/core/stage_timing_ring.h"

namespace vexa
{

using GpuTexture = GpuHandle<WGPUTexture, wgpuTextureRelease>;
using GpuTextureView = GpuHandle<WGPUTextureView, wgpuTextureViewRelease>;
using GpuSampler = GpuHandle<WGPUSampler, wgpuSamplerRelease>;

inline constexpr std::string_view kRendererOwner = "Renderer";
inline constexpr WGPUBufferUsage kRendererStorageUsage =
    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;

// One texture plus its default view.
struct TextureWithView
{
    GpuTexture texture;
    GpuTextureView view;
    void reset()
    {
        view.reset();
        texture.reset();
    }
};

// An RGBA8Unorm 2D texture with one mip level and its default view, inside an error scope; both null
// after an error log line when either cannot be made.
TextureWithView createRendererTexture(WGPUDevice device, std::string_view label, uint32_t width, uint32_t height,
                                      WGPUTextureUsage usage);

// A pass's bind group, kept between frames, with the stamp of the resource sets it was made for.
struct KeptBindGroup
{
    GpuBindGroup group;
    uint64_t stamp = 0;
};

struct Renderer::State
{
    WGPUDevice device = nullptr;
    GpuInstance instance;
    GpuQueue queue;
    RenderLimits limits;
    std::unique_ptr<SortEngine> sort;
    std::array<GpuComputePipeline, kPipelineCount> pipelines;
    std::array<GpuBindGroupLayout, kLayoutCount> layouts;

    GpuBuffer pfUniforms, mgUniforms, rastUniforms, fxaaUniforms;
    GpuBuffer numIsects, numTiles, isectCapacity, dispatchMeta;

    std::unique_ptr<StageTimingRing> timing; // made by the first enableStageTiming(true)
    bool timingEnabled = false;

    const SplatData* splats = nullptr;
    uint32_t splatCount = 0;
    uint32_t splatShDegree = 3;
    float radiusBound = 5.0f;

    uint32_t width = 0, height = 0, rowPitch = 0;
    GpuBuffer rasterizeOutput;
    TextureWithView renderOutput, fxaaOutput;
    // which output textures hold the last frame: none until a frame was drawn into the ones of this
    // size, the FXAA output only when that frame ran FXAA
    bool frameInOutput = false;
    bool frameInFxaaOutput = false;
    uint32_t refusedWidth = 0, refusedHeight = 0; // last size refused, so the refusal is logged once

    TextureWithView environment;
    uint32_t environmentWidth = 0, environmentHeight = 0;
    bool environmentInUse = false;

    GpuSampler sampler;

    // Screenshot: the map callback runs inside event processing and only stores into the atomics;
    // the generation tags a capture so the callback of a released buffer cannot touch a newer one.
    GpuBuffer screenshot;
    bool capturePending = false;
    uint32_t captureWidth = 0, captureHeight = 0, capturePitch = 0;
    std::atomic<uint64_t> captureGeneration{0};
    std::atomic<bool> captureCallbackFired{false};
    std::atomic<uint32_t> captureStatus{0};

    // Per-splat buffers.
    GpuBuffer globalFromCompactGid, sortedGfcgid, depths, numVisible, intersectCounts, sortedCounts, cumCounts,
        prefixGroup, prefixGroup2, projected;
    GpuBuffer tileIds, compactGids, sortedTileIds, sortedCompactGids; // all four exist exactly when capacity > 0
    uint64_t isectBytes = 0, tileOffsetsBytes = 0;
    uint32_t splatBuffersCount = 0;
    bool splatBuffersValid = false;
    uint32_t capacity = 0;
    uint32_t refusedCapacity = 0; // the smallest capacity whose buffers failed for the bound count; 0: none
    // how far the counters of the bound splats have come: due until read after one of their frames
    enum class BoundCounters : uint8_t
    {
        Read,
        Undrawn,
        Drawn
    };
    BoundCounters boundCounters = BoundCounters::Read;
    uint64_t intersectionLimitBytes = 0; // RendererOptions::maxIntersectionBufferBytes
    GpuBuffer tileOffsets;

    RendererParams params;

    // Bind groups live across frames and are made again only when a set of resources they bind was
    // recreated. Declared last, so they go before the resources they hold references to.
    ResourceGenerations generations;
    std::array<KeptBindGroup, kPassCount> bindGroups;

    // The texture holding the last frame as it is shown (FXAA output when FXAA is on and the frame ran
    // it, else the rasterizer's output), null when no frame was drawn into the textures of this size.
    const TextureWithView* shownOutput() const;

    // The resources of `set` are about to be replaced: bumps its generation and releases at once every
    // kept bind group (the sort's included) that binds them, so the old resources are freed before new
    // ones are made rather than at the next frame.
    void recreating(ResourceSet set);

    // The handle a binding names (null when that resource does not exist).
    WGPUBuffer buffer(FrameResource resource) const;
    BindingResource resolve(const PassBinding& binding) const;
    // The pass's bind group, made again first when a resource it binds was recreated.
    WGPUBindGroup bindGroup(const PassSpec& pass);
    // Records one step of the frame; `querySet` is null while stage timing is off.
    void recordStep(WGPUCommandEncoder encoder, const FrameStep& step, const FrameGeometry& geometry,
                    WGPUQuerySet querySet);
    void recordDispatch(WGPUCommandEncoder encoder, const PassSpec& pass, const FrameGeometry& geometry,
                        WGPUQuerySet querySet);
    void recordSort(WGPUCommandEncoder encoder, const SortSpec& sort, const FrameGeometry& geometry,
                    WGPUQuerySet querySet);
};

} // namespace vexa
