// Renderer: the resources whose size follows the bound splats, the intersection capacity and the
// output size, and the release of the bind groups that bind them when they are recreated.

#include <algorithm>
#include <string>

#include <spdlog/spdlog.h>

#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/splat_data.h"
#include "src/core/src/renderer_state.h"

namespace vexa
{
namespace
{

constexpr std::string_view kOwner = kRendererOwner;

} // namespace

void Renderer::State::recreating(ResourceSet set)
{
    generations.bump(set);
    for (const PassSpec& pass : kPasses)
        if (passResourceSets(pass) & resourceSetBit(set))
            bindGroups[static_cast<size_t>(pass.id)].group.reset();
    // the sorts bind the per-splat and intersection buffers too
    if (sort && (set == ResourceSet::SplatBuffers || set == ResourceSet::Intersections))
        sort->releaseBindGroups();
}

void Renderer::bindSplats(const SplatData* splats)
{
    State& s = *state;
    s.recreating(ResourceSet::Splats); // also when detaching: the groups must not keep its buffers alive
    s.splats = splats;
    s.boundCounters = splats ? State::BoundCounters::Undrawn : State::BoundCounters::Read;
    if (!splats)
        return;
    s.splatCount = splats->splatCount();
    s.splatShDegree = splats->shDegree();
    s.radiusBound = splats->radiusBound();
    ensureSplatBuffers(s.splatCount);
    spdlog::info("Renderer: bound {} splats (SH degree {})", s.splatCount, s.splatShDegree);
}

bool Renderer::ensureSplatBuffers(uint32_t n)
{
    State& s = *state;
    if (n == s.splatBuffersCount)
        return s.splatBuffersValid && s.capacity > 0; // never a frame over missing intersection buffers
    s.splatBuffersCount = n;
    s.splatBuffersValid = false;
    s.refusedCapacity = 0;
    s.recreating(ResourceSet::SplatBuffers);
    s.recreating(ResourceSet::Intersections);
    GpuBuffer* const perSplat[] = {&s.globalFromCompactGid, &s.sortedGfcgid, &s.depths,    &s.numVisible,
                                   &s.intersectCounts,      &s.sortedCounts, &s.cumCounts, &s.prefixGroup,
                                   &s.prefixGroup2,         &s.projected};
    for (GpuBuffer* b : perSplat)
        b->reset();
    for (GpuBuffer* b : {&s.tileIds, &s.compactGids, &s.sortedTileIds, &s.sortedCompactGids})
        b->reset();
    s.capacity = 0;
    s.isectBytes = 0;

    const std::string refusal = checkSplatCount(n, s.limits);
    if (!refusal.empty())
    {
        spdlog::error("{}", refusal);
        return false;
    }
    const uint64_t n64 = std::max<uint64_t>(n, 1);
    const uint64_t groups = std::max<uint64_t>(1, (n64 + kScanBlock - 1) / kScanBlock);
    const struct
    {
        GpuBuffer* buffer;
        const char* label;
        uint64_t bytes;
    } specs[] = {
        {&s.globalFromCompactGid, "global_from_compact_gid", 4 * n64},
        {&s.sortedGfcgid, "sorted_gfcgid", 4 * n64},
        {&s.depths, "depths", 4 * n64},
        {&s.numVisible, "num_visible", 4},
        {&s.intersectCounts, "intersect_counts", 4 * n64},
        {&s.sortedCounts, "sorted_counts", 4 * n64},
        {&s.cumCounts, "cum_counts", 4 * n64},
        {&s.prefixGroup, "prefix_group", 4 * groups},
        {&s.prefixGroup2, "prefix_group2", 4 * ((groups + kScanBlock - 1) / kScanBlock)},
        {&s.projected, "projected", kProjectedRecordBytes * n64},
    };
    for (const auto& spec : specs)
    {
        *spec.buffer = createBuffer(s.device, kOwner, spec.label, kRendererStorageUsage, spec.bytes);
        if (!*spec.buffer)
            return false;
    }
    s.splatBuffersValid = ensureIntersectionCapacity(initialIntersectionCapacity(n, s.limits));
    return s.splatBuffersValid;
}

bool Renderer::ensureIntersectionCapacity(uint32_t requested)
{
    State& s = *state;
    const uint32_t c = clampIntersectionCapacity(requested, s.limits);
    if (c == s.capacity && s.tileIds)
        return true;
    if (s.refusedCapacity != 0 && c >= s.refusedCapacity)
        return false; // that much room could not be had for these splats; the frames keep what they have
    const uint32_t previous = s.tileIds ? s.capacity : 0;
    if (!createIntersectionBuffers(c))
    {
        // the frame draws the intersections that fit (splats late in depth order lose tiles) rather
        // than binding missing buffers; the room it had is made again after the old buffers went
        s.refusedCapacity = c;
        if (previous == 0 || !createIntersectionBuffers(previous))
        {
            spdlog::error("Renderer: no intersection buffers for {} entries; nothing is drawn",
                          previous != 0 ? previous : c);
            return false;
        }
        spdlog::warn("Renderer: intersection room for {} entries cannot be created; keeping {} (some tiles are "
                     "not drawn)",
                     c, previous);
        return false;
    }
    return true;
}

// Replaces the four intersection buffers with new ones for `capacity` entries and writes the capacity
// for the GPU. On failure none is left and the capacity is 0.
bool Renderer::createIntersectionBuffers(uint32_t capacity)
{
    State& s = *state;
    s.recreating(ResourceSet::Intersections);
    GpuBuffer* const buffers[] = {&s.tileIds, &s.compactGids, &s.sortedTileIds, &s.sortedCompactGids};
    for (GpuBuffer* b : buffers)
        b->reset();
    s.capacity = 0;
    s.isectBytes = 0;
    const uint64_t bytes = 4 * uint64_t(capacity);
    if (s.intersectionLimitBytes != 0 && bytes > s.intersectionLimitBytes)
    {
        spdlog::error("Renderer: intersection buffers ({} bytes) exceed the allocation limit ({})", bytes,
                      s.intersectionLimitBytes);
        return false;
    }
    const char* const labels[] = {"tile_ids", "compact_gids", "sorted_tile_ids", "sorted_compact_gids"};
    for (size_t i = 0; i < std::size(buffers); ++i)
    {
        *buffers[i] = createBuffer(s.device, kOwner, labels[i], kRendererStorageUsage, bytes);
        if (!*buffers[i])
        {
            for (GpuBuffer* b : buffers)
                b->reset();
            return false;
        }
    }
    s.capacity = capacity;
    s.isectBytes = bytes;
    if (s.isectCapacity)
        wgpuQueueWriteBuffer(s.queue.get(), s.isectCapacity.get(), 0, &capacity, 4);
    return true;
}

void Renderer::releaseScreenshotBuffer()
{
    State& s = *state;
    if (!s.screenshot)
        return;
    // Abandon the capture first, so a late callback of this buffer cannot mark a newer one; then
    // settle the pending map so no callback can run after the state is gone.
    s.captureGeneration.fetch_add(1);
    if (s.capturePending)
    {
        wgpuBufferUnmap(s.screenshot.get());
        if (s.instance)
            wgpuInstanceProcessEvents(s.instance.get());
    }
    s.screenshot.reset();
    if (s.instance)
        wgpuInstanceProcessEvents(s.instance.get());
    s.capturePending = false;
    s.captureCallbackFired.store(false);
}

bool Renderer::ensureOutputSize(uint32_t w, uint32_t h)
{
    State& s = *state;
    if (w == s.width && h == s.height && s.rasterizeOutput && s.renderOutput.view)
        return true;
    s.width = w;
    s.height = h;
    s.rowPitch = rowPitchBytes(w);
    s.recreating(ResourceSet::Output);
    s.frameInOutput = false;
    s.frameInFxaaOutput = false;
    s.renderOutput.reset();
    s.fxaaOutput.reset();
    s.rasterizeOutput.reset();
    s.tileOffsets.reset();
    s.tileOffsetsBytes = 0;

    const uint64_t outputBytes = uint64_t(s.rowPitch) * h;
    const FrameGeometry g = frameGeometry(w, h);
    s.rasterizeOutput = createBuffer(s.device, kOwner, "rasterize_output",
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, outputBytes);
    s.tileOffsets = createBuffer(s.device, kOwner, "tile_offsets", kRendererStorageUsage, 8 * uint64_t(g.tileCount));
    s.tileOffsetsBytes = s.tileOffsets ? 8 * uint64_t(g.tileCount) : 0;
    s.renderOutput =
        createRendererTexture(s.device, "render_output", w, h,
                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    s.fxaaOutput = createRendererTexture(s.device, "fxaa_output", w, h,
                                         WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                             WGPUTextureUsage_StorageBinding);
    releaseScreenshotBuffer();
    s.screenshot =
        createBuffer(s.device, kOwner, "screenshot", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, outputBytes);
    const bool ok = s.rasterizeOutput && s.tileOffsets && s.renderOutput.view && s.fxaaOutput.view;
    if (!ok)
        s.width = s.height = 0; // retry on the next frame
    return ok;
}

} // namespace vexa
