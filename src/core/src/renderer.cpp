// Renderer: resources, pipelines, the per-frame pass sequence and the read-backs.
//
// Sections: handles and tables; state; creation; size-driven resources; parameters and the
// environment map; the frame; read-backs.

#include "src/core/renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/render_sizing.h"
#include "src/core/renderer_layouts.h"
#include "src/core/shader_source.h"
#include "src/core/sort_engine.h"
#include "src/core/splat_data.h"
#include "src/core/stage_timing_ring.h"

namespace vexa
{
namespace
{

// ---- Handles and tables ----

using GpuTexture = GpuHandle<WGPUTexture, wgpuTextureRelease>;
using GpuTextureView = GpuHandle<WGPUTextureView, wgpuTextureViewRelease>;
using GpuSampler = GpuHandle<WGPUSampler, wgpuSamplerRelease>;

constexpr std::string_view kOwner = "Renderer";

enum Layout
{
    LayoutPf,
    LayoutPv,
    LayoutMg,
    LayoutRast,
    LayoutFxaa,
    LayoutGc,
    LayoutCto,
    LayoutPrep,
    LayoutPs,
    LayoutCount
};

struct LayoutSpec
{
    const char* label;
    std::span<const LayoutEntry> entries;
};

// In creation order.
const LayoutSpec kLayouts[LayoutCount] = {
    {"bgl_pf", kProjectForwardLayout}, {"bgl_pv", kProjectVisibleLayout}, {"bgl_mg", kMapGaussianLayout},
    {"bgl_rast", kRasterizeLayout},    {"bgl_fxaa", kFxaaLayout},         {"bgl_gc", kGatherCountsLayout},
    {"bgl_cto", kTileOffsetsLayout},   {"bgl_prep", kPrepareLayout},      {"bgl_ps", kPrefixSumLayout},
};

enum Pipeline
{
    PipePf,
    PipePv,
    PipeMg,
    PipeRast,
    PipeRastBeauty,
    PipeRastBeautyGrid,
    PipeFxaa,
    PipeGc,
    PipeCto,
    PipePrep,
    PipePsScan,
    PipePsSums,
    PipePsAdd,
    PipelineCount
};

struct PipelineSpec
{
    const char* file;
    const char* moduleLabel;
    const char* label;
    Layout layout;
};

const PipelineSpec kPipelines[PipelineCount] = {
    {"project_forward.wgsl", "project_forward", "pf", LayoutPf},
    {"project_visible.wgsl", "project_visible", "pv", LayoutPv},
    {"map_gaussian.wgsl", "map_gaussian", "mg", LayoutMg},
    {"rasterize.wgsl", "rasterize", "rast", LayoutRast},
    {"rasterize_beauty.wgsl", "rasterize_beauty", "rast_beauty", LayoutRast},
    {"rasterize_beauty_grid.wgsl", "rasterize_beauty_grid", "rast_beauty_grid", LayoutRast},
    {"fxaa.wgsl", "fxaa", "fxaa", LayoutFxaa},
    {"gather_counts.wgsl", "gather_counts", "gc", LayoutGc},
    {"compute_tile_offsets.wgsl", "compute_tile_offsets", "cto", LayoutCto},
    {"prepare_dispatch_args.wgsl", "prepare_dispatch_args", "prep", LayoutPrep},
    {"prefix_sum_scan.wgsl", "prefix_sum_scan", "ps_scan", LayoutPs},
    {"prefix_sum_scan_sums.wgsl", "prefix_sum_scan_sums", "ps_sums", LayoutPs},
    {"prefix_sum_add_scanned_sums.wgsl", "prefix_sum_add_scanned_sums", "ps_add", LayoutPs},
};

constexpr WGPUBufferUsage kStorageUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
constexpr uint64_t kDispatchMetaBytes = 2048;

// dispatch_meta byte offsets.
constexpr uint64_t kMetaElements = 0;
constexpr uint64_t kMetaBlockSums = 256;
constexpr uint64_t kMetaBlockSums2 = 512;
constexpr uint64_t kMetaTileOffsets = 768;
constexpr uint64_t kMetaBlockCount = 1024;
constexpr uint64_t kMetaClamped = 1536;
constexpr uint64_t kMetaAdd2 = 1792;

constexpr uint32_t kNoTimestamp = WGPU_QUERY_SET_INDEX_UNDEFINED;

// The first-frame diagnostics are logged once per process, whichever renderer draws first.
std::atomic<bool> gFrameDiagLogged{false};
std::atomic<bool> gCounterDiagLogged{false};

RenderLimits renderLimits(WGPUDevice device)
{
    const WGPULimits l = deviceLimits(device);
    RenderLimits r;
    r.maxBufferSize = l.maxBufferSize;
    r.maxStorageBufferBindingSize = l.maxStorageBufferBindingSize;
    r.maxTextureDimension2D = l.maxTextureDimension2D;
    r.maxComputeWorkgroupsPerDimension = l.maxComputeWorkgroupsPerDimension;
    return r;
}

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

TextureWithView createTexture(WGPUDevice device, std::string_view label, uint32_t width, uint32_t height,
                              WGPUTextureUsage usage)
{
    TextureWithView out;
    GpuErrorScope scope(device);
    WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.usage = usage;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    out.texture = GpuTexture(wgpuDeviceCreateTexture(device, &desc));
    if (out.texture)
        out.view = GpuTextureView(wgpuTextureCreateView(out.texture.get(), nullptr));
    const std::string errors = scope.finish();
    if (!out.texture || !out.view || !errors.empty())
    {
        spdlog::error("Renderer: texture \"{}\" ({}x{}) cannot be created: {}", label, width, height,
                      errors.empty() ? "no texture returned" : errors);
        out.reset();
    }
    return out;
}

} // namespace

// ---- State ----

struct Renderer::State
{
    WGPUDevice device = nullptr;
    GpuInstance instance;
    GpuQueue queue;
    RenderLimits limits;
    std::unique_ptr<SortEngine> sort;
    std::array<GpuComputePipeline, PipelineCount> pipelines;
    std::array<GpuBindGroupLayout, LayoutCount> layouts;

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
    uint32_t refusedCapacity = 0;        // the smallest capacity whose buffers failed for the bound count; 0: none
    uint64_t intersectionLimitBytes = 0; // RendererOptions::maxIntersectionBufferBytes
    GpuBuffer tileOffsets;

    RendererParams params;
};

void Renderer::onScreenshotMapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void* userdata2)
{
    auto* state = static_cast<Renderer::State*>(userdata1);
    const uint64_t generation = reinterpret_cast<uintptr_t>(userdata2);
    if (state->captureGeneration.load() != generation)
        return; // the capture this map belonged to was abandoned
    state->captureStatus.store(static_cast<uint32_t>(status));
    state->captureCallbackFired.store(true);
}

Renderer::Renderer() : state(std::make_unique<State>()) {}

Renderer::~Renderer()
{
    if (!state)
        return;
    releaseScreenshotBuffer();
}

// ---- Creation ----

std::unique_ptr<Renderer> Renderer::create(WGPUDevice device, std::string_view shaderFolder,
                                           const RendererOptions& options)
{
    if (!device)
    {
        spdlog::error("Renderer: no device");
        return nullptr;
    }
    std::unique_ptr<Renderer> renderer(new Renderer());
    State& s = *renderer->state;
    s.device = device;
    s.instance = instanceOfDevice(device);
    s.queue = GpuQueue(wgpuDeviceGetQueue(device));
    s.limits = renderLimits(device);
    s.intersectionLimitBytes = options.maxIntersectionBufferBytes;

    // sort
    s.sort = SortEngine::create(device, shaderFolder);
    if (!s.sort)
    {
        spdlog::error("Renderer: failed to create SortEngine");
        return nullptr;
    }

    // shader modules
    std::array<GpuShaderModule, PipelineCount> modules;
    for (size_t i = 0; i < PipelineCount; ++i)
    {
        const std::string source = loadShaderSource(shaderFolder, kPipelines[i].file);
        modules[i] = createShaderModule(device, kOwner, kPipelines[i].moduleLabel, source);
        if (!modules[i])
        {
            spdlog::error("Renderer: shader compilation failed");
            return nullptr;
        }
    }

    // fixed buffers
    {
        const WGPUBufferUsage uniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
        s.pfUniforms = createBuffer(device, kOwner, "pf_uniforms", uniform, kProjectUniformBytes);
        s.mgUniforms = createBuffer(device, kOwner, "mg_uniforms", uniform, kMapUniformBytes);
        s.rastUniforms = createBuffer(device, kOwner, "rast_uniforms", uniform, kRasterUniformBytes);
        s.fxaaUniforms = createBuffer(device, kOwner, "fxaa_uniforms", uniform, kFxaaUniformBytes);
        s.numIsects = createBuffer(device, kOwner, "num_isects", kStorageUsage, 4);
        s.numTiles = createBuffer(device, kOwner, "num_tiles", kStorageUsage, 4);
        s.isectCapacity = createBuffer(device, kOwner, "isect_capacity", kStorageUsage, 4);
        s.dispatchMeta =
            createBuffer(device, kOwner, "dispatch_meta", kStorageUsage | WGPUBufferUsage_Indirect, kDispatchMetaBytes);
        if (!s.pfUniforms || !s.mgUniforms || !s.rastUniforms || !s.fxaaUniforms || !s.numIsects || !s.numTiles ||
            !s.isectCapacity || !s.dispatchMeta)
        {
            spdlog::error("Renderer: failed to create the fixed buffers");
            return nullptr;
        }
    }

    // layouts, then pipelines
    for (size_t i = 0; i < LayoutCount; ++i)
    {
        s.layouts[i] = createBindGroupLayout(device, kOwner, kLayouts[i].label, kLayouts[i].entries);
        if (!s.layouts[i])
            return nullptr;
    }
    for (size_t i = 0; i < PipelineCount; ++i)
    {
        s.pipelines[i] = createComputePipeline(device, kOwner, kPipelines[i].label, modules[i].get(),
                                               s.layouts[kPipelines[i].layout].get());
        if (!s.pipelines[i])
        {
            spdlog::error("Renderer: failed to create compute pipeline \"{}\"", kPipelines[i].label);
            return nullptr;
        }
    }
    for (GpuShaderModule& module : modules)
        module.reset();

    // sampler and the placeholder environment map
    {
        WGPUSamplerDescriptor desc = linearClampSamplerDescriptor(WGPUMipmapFilterMode_Linear);
        desc.lodMinClamp = 0.0f;
        desc.lodMaxClamp = 0.0f;
        s.sampler = GpuSampler(wgpuDeviceCreateSampler(device, &desc));
    }
    renderer->clearEnvironmentMap();
    if (!s.sampler || !s.environment.view)
    {
        spdlog::error("Renderer: failed to create the sampler or the placeholder environment map");
        return nullptr;
    }

    spdlog::info("Renderer: initialized with 13 compute pipelines");
    return renderer;
}

// ---- Size-driven resources ----

void Renderer::bindSplats(const SplatData* splats)
{
    State& s = *state;
    s.splats = splats;
    if (!splats)
        return;
    s.splatCount = splats->splatCount();
    s.splatShDegree = splats->shDegree();
    s.params.shDegree = s.splatShDegree;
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
        *spec.buffer = createBuffer(s.device, kOwner, spec.label, kStorageUsage, spec.bytes);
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
        *buffers[i] = createBuffer(s.device, kOwner, labels[i], kStorageUsage, bytes);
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
    s.renderOutput.reset();
    s.fxaaOutput.reset();
    s.rasterizeOutput.reset();
    s.tileOffsets.reset();
    s.tileOffsetsBytes = 0;

    const uint64_t outputBytes = uint64_t(s.rowPitch) * h;
    const FrameGeometry g = frameGeometry(w, h);
    s.rasterizeOutput = createBuffer(s.device, kOwner, "rasterize_output",
                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, outputBytes);
    s.tileOffsets = createBuffer(s.device, kOwner, "tile_offsets", kStorageUsage, 8 * uint64_t(g.tileCount));
    s.tileOffsetsBytes = s.tileOffsets ? 8 * uint64_t(g.tileCount) : 0;
    s.renderOutput =
        createTexture(s.device, "render_output", w, h,
                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    s.fxaaOutput =
        createTexture(s.device, "fxaa_output", w, h,
                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding);
    releaseScreenshotBuffer();
    s.screenshot =
        createBuffer(s.device, kOwner, "screenshot", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, outputBytes);
    const bool ok = s.rasterizeOutput && s.tileOffsets && s.renderOutput.view && s.fxaaOutput.view;
    if (!ok)
        s.width = s.height = 0; // retry on the next frame
    return ok;
}

WGPUTextureView Renderer::outputView() const
{
    if (!state)
        return nullptr;
    if (state->params.fxaaEnabled && state->fxaaOutput.view)
        return state->fxaaOutput.view.get();
    return state->renderOutput.view.get();
}

uint32_t Renderer::intersectionCapacity() const
{
    return state ? state->capacity : 0;
}

// ---- Parameters and the environment map ----

void Renderer::setBackgroundColor(const BackgroundColorParams& p)
{
    state->params.background = sanitizeBackgroundColor(p);
}
void Renderer::setPointDisplay(const PointDisplayParams& p)
{
    state->params.points = sanitizePointDisplay(p);
}
void Renderer::setRenderMode(int32_t mode)
{
    state->params.renderMode = static_cast<uint32_t>(mode);
}
void Renderer::setFxaaEnabled(bool enabled)
{
    state->params.fxaaEnabled = enabled;
}
void Renderer::setShDegree(int32_t degree)
{
    state->params.shDegree = static_cast<uint32_t>(std::max(degree, 0));
}
void Renderer::setMinPixelRadius(float pixels)
{
    state->params.minPixelRadius = sanitizeMinPixelRadius(pixels, state->params.minPixelRadius);
}
void Renderer::setModelMatrix(const glm::mat4& model)
{
    state->params.modelMatrix = model;
}
void Renderer::setShaderEffect(const ShaderEffectParams& p)
{
    state->params.effect = sanitizeShaderEffect(p);
}
void Renderer::setGridGuide(const GridGuideParams& p)
{
    state->params.grid = sanitizeGridGuide(p);
}
void Renderer::setBoundsGuide(const BoundsGuideParams& p)
{
    state->params.bounds = sanitizeBoundsGuide(p);
}
bool Renderer::environmentMapInUse() const
{
    return state->environmentInUse;
}
const RendererParams& Renderer::params() const
{
    return state->params;
}

void Renderer::clearEnvironmentMap()
{
    const uint8_t black[4] = {0, 0, 0, 255};
    setEnvironmentMap(black, 1, 1);
}

void Renderer::setEnvironmentMap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height)
{
    State& s = *state;
    const uint64_t expected = uint64_t(width) * height * 4;
    const bool usable = width > 0 && height > 0 && pixels.size() >= expected &&
                        width <= s.limits.maxTextureDimension2D && height <= s.limits.maxTextureDimension2D;
    if (!usable)
    {
        if (!pixels.empty() && (width > 0 && height > 0))
            spdlog::warn("Renderer: environment map ({}x{}, {} bytes) does not fit the device or its data", width,
                         height, pixels.size());
        if (width == 1 && height == 1 && pixels.size() >= 4)
            return; // a broken placeholder cannot be repaired by retrying it
        clearEnvironmentMap();
        return;
    }
    TextureWithView next = createTexture(s.device, "environment_map", width, height,
                                         WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    if (!next.view)
    {
        spdlog::warn("Renderer: failed to create environment map texture");
        if (width != 1 || height != 1)
            clearEnvironmentMap(); // keep a bindable 1 x 1 placeholder
        return;
    }
    WGPUTexelCopyTextureInfo dst = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    dst.texture = next.texture.get();
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    if (height > 1)
    {
        layout.bytesPerRow = 4 * width;
        layout.rowsPerImage = height;
    }
    const WGPUExtent3D extent = {width, height, 1};
    wgpuQueueWriteTexture(s.queue.get(), &dst, pixels.data(), static_cast<size_t>(expected), &layout, &extent);
    s.environment = std::move(next);
    s.environmentWidth = width;
    s.environmentHeight = height;
    s.environmentInUse = width > 1 && height > 1;
}

// ---- The frame ----

namespace
{

struct Timestamps
{
    WGPUQuerySet querySet = nullptr;
    uint32_t begin = kNoTimestamp;
    uint32_t end = kNoTimestamp;
};

// One compute pass with one dispatch: direct when `indirectBuffer` is null.
void recordPass(WGPUCommandEncoder encoder, WGPUComputePipeline pipeline, WGPUBindGroup bindGroup,
                const std::array<uint32_t, 3>& groups, WGPUBuffer indirectBuffer, uint64_t indirectOffset,
                const Timestamps& ts)
{
    WGPUComputePassDescriptor desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
    WGPUPassTimestampWrites writes = WGPU_PASS_TIMESTAMP_WRITES_INIT;
    if (ts.querySet && (ts.begin != kNoTimestamp || ts.end != kNoTimestamp))
    {
        writes.querySet = ts.querySet;
        writes.beginningOfPassWriteIndex = ts.begin;
        writes.endOfPassWriteIndex = ts.end;
        desc.timestampWrites = &writes;
    }
    GpuComputePass pass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, bindGroup, 0, nullptr);
    if (indirectBuffer)
        wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass.get(), indirectBuffer, indirectOffset);
    else
        wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups[0], groups[1], groups[2]);
    wgpuComputePassEncoderEnd(pass.get());
}

BindingResource whole(uint32_t binding, const GpuBuffer& buffer)
{
    return {binding, buffer.get(), 0, 0, nullptr, nullptr};
}
BindingResource window(uint32_t binding, const GpuBuffer& buffer, uint64_t offset)
{
    return {binding, buffer.get(), offset, 4, nullptr, nullptr};
}
BindingResource rawWhole(uint32_t binding, WGPUBuffer buffer)
{
    return {binding, buffer, 0, 0, nullptr, nullptr};
}

} // namespace

void Renderer::render(const FrameCamera& camera, uint32_t width, uint32_t height)
{
    State& s = *state;
    if (!s.splats || width == 0 || height == 0)
        return;
    const std::string refusal = checkOutputSize(width, height, s.limits);
    if (!refusal.empty())
    {
        if (width != s.refusedWidth || height != s.refusedHeight)
            spdlog::error("{}", refusal);
        s.refusedWidth = width;
        s.refusedHeight = height;
        return;
    }
    if (!ensureOutputSize(width, height) || !ensureSplatBuffers(s.splatCount))
        return;

    // sizes and uniforms
    const FrameGeometry g = frameGeometry(width, height);
    const FrameProjection proj = frameProjection(camera, width, height);
    const BoundSplatInfo info{s.splatCount, s.splatShDegree, s.radiusBound};
    const auto pf = projectUniformBytes(g, proj, camera.position, info, s.params);
    const auto mg = mapUniformBytes(g, info, s.params);
    const auto rast = rasterUniformBytes(g, proj, info, s.params, s.environmentInUse);
    const auto fxaa = fxaaUniformBytes(width, height);
    const uint32_t zero = 0;
    WGPUQueue queue = s.queue.get();
    wgpuQueueWriteBuffer(queue, s.pfUniforms.get(), 0, pf.data(), pf.size());
    wgpuQueueWriteBuffer(queue, s.mgUniforms.get(), 0, mg.data(), mg.size());
    wgpuQueueWriteBuffer(queue, s.rastUniforms.get(), 0, rast.data(), rast.size());
    wgpuQueueWriteBuffer(queue, s.fxaaUniforms.get(), 0, fxaa.data(), fxaa.size());
    wgpuQueueWriteBuffer(queue, s.numTiles.get(), 0, &g.tileCount, 4);
    wgpuQueueWriteBuffer(queue, s.numVisible.get(), 0, &zero, 4);
    wgpuQueueWriteBuffer(queue, s.numIsects.get(), 0, &zero, 4);

    if (!gFrameDiagLogged.exchange(true))
    {
        const glm::mat4& v = proj.viewPrime;
        const glm::vec3 forward = -glm::vec3(camera.view[0][2], camera.view[1][2], camera.view[2][2]);
        spdlog::info("Render diag: vp={}x{} tiles={}x{}(num_tiles={}) N={} isect_buf={:.1f}MB focal=({:.1f},{:.1f})",
                     width, height, g.tilesX, g.tilesY, g.tileCount, s.splatCount, double(s.isectBytes) / 1e6,
                     proj.focal.x, proj.focal.y);
        spdlog::info("Render diag: camera pos=({:.3f},{:.3f},{:.3f}) forward=({:.3f},{:.3f},{:.3f}) fov={:.1f}",
                     camera.position.x, camera.position.y, camera.position.z, forward.x, forward.y, forward.z,
                     camera.fovDeg);
        spdlog::info("Render diag: viewmat col0=({:.3f},{:.3f},{:.3f},{:.3f}) col2=({:.3f},{:.3f},{:.3f},{:.3f})",
                     v[0][0], v[1][0], v[2][0], v[3][0], v[0][2], v[1][2], v[2][2], v[3][2]);
    }

    GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(s.device, nullptr));
    WGPUCommandEncoder enc = encoder.get();
    WGPUQuerySet qs = s.timingEnabled && s.timing ? s.timing->querySet() : nullptr;
    WGPUBuffer meta = s.dispatchMeta.get();
    const std::array<uint32_t, 3> none = {0, 0, 0};
    auto layout = [&](Layout l) { return s.layouts[l].get(); };
    auto pipe = [&](Pipeline p) { return s.pipelines[p].get(); };

    // 1 project
    {
        const BindingResource r[] = {rawWhole(0, s.splats->transformBuffer()),
                                     rawWhole(1, s.splats->opacityBuffer()),
                                     whole(2, s.globalFromCompactGid),
                                     whole(3, s.depths),
                                     whole(4, s.numVisible),
                                     whole(5, s.intersectCounts),
                                     whole(6, s.numIsects),
                                     whole(7, s.sortedCounts),
                                     whole(8, s.pfUniforms)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_pf", layout(LayoutPf), r);
        const uint32_t groups = ceilDiv(s.splatCount, kScanBlock);
        recordPass(enc, pipe(PipePf), bg.get(), splitWorkgroups(groups, s.limits.maxComputeWorkgroupsPerDimension),
                   nullptr, 0, {qs, 0, 1});
    }
    // 2 the visible count into both uniform blocks
    wgpuCommandEncoderCopyBufferToBuffer(enc, s.numVisible.get(), 0, s.pfUniforms.get(), kVisibleCountOffset, 4);
    wgpuCommandEncoderCopyBufferToBuffer(enc, s.numVisible.get(), 0, s.mgUniforms.get(), kMapVisibleCountOffset, 4);
    // 3 prepare
    {
        const BindingResource r[] = {whole(0, s.numVisible), whole(1, s.numIsects), whole(2, s.isectCapacity),
                                     whole(3, s.dispatchMeta)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_prep", layout(LayoutPrep), r);
        recordPass(enc, pipe(PipePrep), bg.get(), {1, 1, 1}, nullptr, 0, {qs, 2, 3});
    }
    if (!gCounterDiagLogged.exchange(true))
        spdlog::info("Render diag: project_forward counters remain on GPU; isect_capacity={} tile_sort_passes={}",
                     s.capacity, g.tileSortPasses);
    // 4 depth sort
    {
        SortBuffers b;
        b.keysA = s.depths.get();
        b.valuesA = s.globalFromCompactGid.get();
        b.keysB = s.sortedCounts.get();
        b.valuesB = s.sortedGfcgid.get();
        b.countBuffer = s.numVisible.get();
        b.countOffsetBytes = 0;
        SortTimestamps ts;
        if (qs)
            ts = {qs, 4, 5};
        s.sort->sortDepthKeys(enc, b, s.splatCount, ts);
    }
    // 5 gather
    {
        const BindingResource r[] = {whole(0, s.globalFromCompactGid), whole(1, s.intersectCounts),
                                     whole(2, s.sortedCounts), whole(3, s.numVisible)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_gc", layout(LayoutGc), r);
        recordPass(enc, pipe(PipeGc), bg.get(), none, meta, kMetaElements, {qs, 6, 7});
    }
    // 6-10 prefix sums of the depth-ordered counts
    {
        const BindingResource scan[] = {whole(0, s.sortedCounts), whole(1, s.cumCounts), window(2, s.numVisible, 0)};
        const BindingResource sums[] = {whole(0, s.cumCounts), whole(1, s.prefixGroup), window(2, s.numVisible, 0)};
        const BindingResource sums2[] = {whole(0, s.prefixGroup), whole(1, s.prefixGroup2),
                                         window(2, s.dispatchMeta, kMetaBlockCount)};
        const BindingResource add2[] = {whole(0, s.prefixGroup2), whole(1, s.prefixGroup),
                                        window(2, s.dispatchMeta, kMetaBlockCount)};
        const BindingResource add[] = {whole(0, s.prefixGroup), whole(1, s.cumCounts), window(2, s.numVisible, 0)};
        GpuBindGroup bgScan = createBindGroup(s.device, "bg_ps_scan", layout(LayoutPs), scan);
        GpuBindGroup bgSums = createBindGroup(s.device, "bg_ps_sums", layout(LayoutPs), sums);
        GpuBindGroup bgSums2 = createBindGroup(s.device, "bg_ps_sums2", layout(LayoutPs), sums2);
        GpuBindGroup bgAdd2 = createBindGroup(s.device, "bg_ps_add2", layout(LayoutPs), add2);
        GpuBindGroup bgAdd = createBindGroup(s.device, "bg_ps_add", layout(LayoutPs), add);
        recordPass(enc, pipe(PipePsScan), bgScan.get(), none, meta, kMetaElements, {qs, 8, kNoTimestamp});
        recordPass(enc, pipe(PipePsSums), bgSums.get(), none, meta, kMetaBlockSums, {});
        recordPass(enc, pipe(PipePsSums), bgSums2.get(), none, meta, kMetaBlockSums2, {});
        recordPass(enc, pipe(PipePsAdd), bgAdd2.get(), none, meta, kMetaAdd2, {});
        recordPass(enc, pipe(PipePsAdd), bgAdd.get(), none, meta, kMetaElements, {qs, kNoTimestamp, 9});
    }
    // 11 project visible
    {
        const BindingResource r[] = {rawWhole(0, s.splats->transformBuffer()),
                                     rawWhole(1, s.splats->shBuffer()),
                                     rawWhole(2, s.splats->opacityBuffer()),
                                     whole(3, s.globalFromCompactGid),
                                     whole(4, s.projected),
                                     whole(5, s.pfUniforms)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_pv", layout(LayoutPv), r);
        recordPass(enc, pipe(PipePv), bg.get(), none, meta, kMetaElements, {qs, 10, 11});
    }
    // 12 map to tiles
    {
        const BindingResource r[] = {whole(0, s.projected), whole(1, s.cumCounts), whole(2, s.tileIds),
                                     whole(3, s.compactGids), whole(4, s.mgUniforms)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_mg", layout(LayoutMg), r);
        recordPass(enc, pipe(PipeMg), bg.get(), none, meta, kMetaElements, {qs, 12, 13});
    }
    // 13 tile sort, stable so each tile keeps the depth order
    {
        SortBuffers b;
        b.keysA = s.tileIds.get();
        b.valuesA = s.compactGids.get();
        b.keysB = s.sortedTileIds.get();
        b.valuesB = s.sortedCompactGids.get();
        b.countBuffer = meta;
        b.countOffsetBytes = kMetaClamped;
        SortTimestamps ts;
        if (qs)
            ts = {qs, 14, 15};
        s.sort->sortTileKeys(enc, b, s.capacity, g.tileSortPasses, ts);
    }
    // 14 clear, 15 tile offsets
    wgpuCommandEncoderClearBuffer(enc, s.tileOffsets.get(), 0, s.tileOffsetsBytes);
    {
        const BindingResource r[] = {whole(0, s.tileIds), whole(1, s.tileOffsets),
                                     window(2, s.dispatchMeta, kMetaClamped), whole(3, s.numTiles)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_cto", layout(LayoutCto), r);
        recordPass(enc, pipe(PipeCto), bg.get(), none, meta, kMetaTileOffsets, {qs, 16, 17});
    }
    // 16 rasterize
    {
        Pipeline p = PipeRast;
        switch (chooseRasterizer(s.params))
        {
        case RasterizerKind::General:
            p = PipeRast;
            break;
        case RasterizerKind::Beauty:
            p = PipeRastBeauty;
            break;
        case RasterizerKind::BeautyGrid:
            p = PipeRastBeautyGrid;
            break;
        }
        const BindingResource r[] = {whole(0, s.compactGids),
                                     whole(1, s.tileOffsets),
                                     whole(2, s.projected),
                                     whole(3, s.rasterizeOutput),
                                     whole(4, s.rastUniforms),
                                     {5, nullptr, 0, 0, nullptr, s.environment.view.get()},
                                     {6, nullptr, 0, 0, s.sampler.get(), nullptr}};
        GpuBindGroup bg = createBindGroup(s.device, "bg_rast", layout(LayoutRast), r);
        recordPass(enc, pipe(p), bg.get(), {g.tilesX, g.tilesY, 1}, nullptr, 0, {qs, 18, 19});
    }
    // 17 into the output texture
    {
        WGPUTexelCopyBufferInfo src = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        src.buffer = s.rasterizeOutput.get();
        src.layout.bytesPerRow = s.rowPitch;
        src.layout.rowsPerImage = height;
        WGPUTexelCopyTextureInfo dst = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        dst.texture = s.renderOutput.texture.get();
        const WGPUExtent3D extent = {width, height, 1};
        wgpuCommandEncoderCopyBufferToTexture(enc, &src, &dst, &extent);
    }
    // 18 FXAA
    if (s.params.fxaaEnabled)
    {
        const BindingResource r[] = {{0, nullptr, 0, 0, nullptr, s.renderOutput.view.get()},
                                     {1, nullptr, 0, 0, s.sampler.get(), nullptr},
                                     {2, nullptr, 0, 0, nullptr, s.fxaaOutput.view.get()},
                                     whole(3, s.fxaaUniforms)};
        GpuBindGroup bg = createBindGroup(s.device, "bg_fxaa", layout(LayoutFxaa), r);
        recordPass(enc, pipe(PipeFxaa), bg.get(), {g.tilesX, g.tilesY, 1}, nullptr, 0, {});
    }
    std::optional<size_t> timingSlot;
    if (qs)
        timingSlot = s.timing->recordResolve(enc);
    GpuCommandBuffer commands(wgpuCommandEncoderFinish(enc, nullptr));
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(queue, 1, &raw);
    if (timingSlot)
        s.timing->startMap(*timingSlot); // a buffer may be mapped only after the submit that writes it
}

// ---- Read-backs ----

namespace
{

// Maps `buffer` for reading and blocks until the map completes; true on success.
bool mapAndWait(WGPUInstance instance, WGPUBuffer buffer, uint64_t sizeBytes)
{
    uint32_t status = 0xFFFFFFFFu; // no status has this value
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = storeCallbackStatus;
    callback.userdata1 = &status;
    WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
    wait.future = wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, static_cast<size_t>(sizeBytes), callback);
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
    if (!s.timing)
        s.timing = StageTimingRing::create(s.device, s.instance.get());
    s.timingEnabled = s.timing != nullptr;
    return s.timingEnabled;
}

bool Renderer::readFrameCounters(WGPUInstance instance, FrameCounters& counters)
{
    if (!state)
        return false;
    State& s = *state;
    if (!s.numVisible || !s.numIsects || !s.dispatchMeta)
        return false;
    GpuBuffer readback = createBuffer(s.device, kOwner, "frame_counters_readback",
                                      WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 12);
    if (!readback)
        return false;
    {
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(s.device, nullptr));
        wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), s.numVisible.get(), 0, readback.get(), 0, 4);
        wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), s.numIsects.get(), 0, readback.get(), 4, 4);
        wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), s.dispatchMeta.get(), kMetaClamped, readback.get(), 8, 4);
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
    std::memcpy(words, mapped, 12);
    wgpuBufferUnmap(readback.get());
    counters = {words[0], words[1], words[2]};
    const uint32_t grown = grownIntersectionCapacity(counters.intersections, s.capacity, s.limits);
    if (grown != s.capacity)
        ensureIntersectionCapacity(grown);
    return true;
}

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
    if (s.width == 0 || s.height == 0 || !s.screenshot || s.capturePending)
        return;
    const TextureWithView& source = s.params.fxaaEnabled && s.fxaaOutput.texture ? s.fxaaOutput : s.renderOutput;
    if (!source.texture)
        return;
    {
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(s.device, nullptr));
        WGPUTexelCopyTextureInfo src = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        src.texture = source.texture.get();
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
    s.captureCallbackFired.store(false);
    s.captureStatus.store(0);
    s.captureWidth = s.width;
    s.captureHeight = s.height;
    s.capturePitch = s.rowPitch;
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = onScreenshotMapped;
    callback.userdata1 = state.get();
    callback.userdata2 = reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
    s.capturePending = true;
    wgpuBufferMapAsync(s.screenshot.get(), WGPUMapMode_Read, 0, static_cast<size_t>(uint64_t(s.rowPitch) * s.height),
                       callback);
}

bool Renderer::screenshotPending() const
{
    return state && state->capturePending;
}

bool Renderer::readScreenshot(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height)
{
    State& s = *state;
    if (!s.capturePending || !s.captureCallbackFired.load())
        return false;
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
    if (mapped)
        ok = packImageRows(rgba, {static_cast<const uint8_t*>(mapped), static_cast<size_t>(bytes)}, s.captureWidth,
                           s.captureHeight, s.capturePitch);
    else
        spdlog::warn("Renderer: screenshot buffer has no mapped range");
    wgpuBufferUnmap(s.screenshot.get());
    s.capturePending = false;
    s.captureCallbackFired.store(false);
    if (!ok)
        return false;
    width = s.captureWidth;
    height = s.captureHeight;
    return true;
}

} // namespace vexa
