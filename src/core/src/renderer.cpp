// Renderer: creation, the parameter setters and the environment map. The size-driven resources are
// in renderer_resources.cpp, the frame in renderer_frame.cpp, the read-backs in renderer_readback.cpp.

#include "src/core/renderer.h"

#include <array>
#include <cassert>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/renderer_layouts.h"
#include "src/core/renderer_pipelines.h"
#include "src/core/shader_source.h"
#include "src/core/splat_data.h"
#include "src/core/src/renderer_state.h"

namespace vexa
{
namespace
{

// Building goes from a bare device to a ready renderer in one call: create() fills a State with
// the queue, limits, sort engine, fixed buffers, layouts and pipelines, then the sampler and a
// placeholder environment map, and returns null at the first thing that fails. The order matters,
// because pipelines need their layouts and the placeholder upload needs the device, queue and
// limits. The same State later serves the frame and the read-backs, which pick up whatever the
// setters here have stored in it.
constexpr std::string_view kOwner = kRendererOwner;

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

} // namespace

TextureWithView createRendererTexture(WGPUDevice device, std::string_view label, uint32_t width, uint32_t height,
                                      WGPUTextureUsage usage)
{
    TextureWithView out;
    // WebGPU reports an invalid descriptor through an error scope while still returning a handle,
    // so the scope must be open before the texture is created.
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
    // Finished after both creation calls, so an error from the view counts as well as one from the
    // texture.
    const std::string errors = scope.finish();
    if (!out.texture || !out.view || !errors.empty())
    {
        spdlog::error("Renderer: texture \"{}\" ({}x{}) cannot be created: {}", label, width, height,
                      errors.empty() ? "no texture returned" : errors);
        // Drops both handles together: callers test only the view and can rely on a texture behind
        // it.
        out.reset();
    }
    return out;
}

Renderer::Renderer() : state(std::make_unique<State>()) {}

Renderer::~Renderer()
{
    if (!state)
        return;
    // A pending map callback holds a raw pointer to State, so the screenshot buffer is dealt with
    // here, before the state member is destroyed.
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
    // Owned from the start, so each early return below also frees whatever was created so far.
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

    // fixed buffers
    {
        const WGPUBufferUsage uniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
        s.pfUniforms = createBuffer(device, kOwner, "pf_uniforms", uniform, kProjectUniformBytes);
        s.mgUniforms = createBuffer(device, kOwner, "mg_uniforms", uniform, kMapUniformBytes);
        s.rastUniforms = createBuffer(device, kOwner, "rast_uniforms", uniform, kRasterUniformBytes);
        s.fxaaUniforms = createBuffer(device, kOwner, "fxaa_uniforms", uniform, kFxaaUniformBytes);
        s.numIsects = createBuffer(device, kOwner, "num_isects", kRendererStorageUsage, 4);
        s.numTiles = createBuffer(device, kOwner, "num_tiles", kRendererStorageUsage, 4);
        s.isectCapacity = createBuffer(device, kOwner, "isect_capacity", kRendererStorageUsage, 4);
        s.dispatchMeta = createBuffer(device, kOwner, "dispatch_meta", kRendererStorageUsage | WGPUBufferUsage_Indirect,
                                      DispatchMeta::kBytes);
        if (!s.pfUniforms || !s.mgUniforms || !s.rastUniforms || !s.fxaaUniforms || !s.numIsects || !s.numTiles ||
            !s.isectCapacity || !s.dispatchMeta)
        {
            spdlog::error("Renderer: failed to create the fixed buffers");
            return nullptr;
        }
    }

    // layouts, then each pipeline requested as soon as its module is built, so the device compiles
    // the earlier ones while the later modules are parsed
    for (size_t i = 0; i < kLayoutCount; ++i)
    {
        s.layouts[i] = createBindGroupLayout(device, kOwner, kLayouts[i].label, kLayouts[i].entries);
        if (!s.layouts[i])
            return nullptr;
    }
    const bool subgroups = !options.portableRasterizers && deviceFitsSubgroupKernels(device);
    // Declared before the batch, so an early return destroys the batch first, while the raw module
    // handles given to it are still held.
    std::array<GpuShaderModule, kPipelineCount> modules;
    ComputePipelineBatch batch(device, kOwner);
    for (size_t i = 0; i < kPipelineCount; ++i)
    {
        const PipelineSpec& spec = kPipelines[i];
        // A kernel without a subgroup file falls back to its plain one, even when the device
        // supports subgroups.
        const std::string source =
            loadShaderSource(shaderFolder, subgroups && spec.subgroupFile ? spec.subgroupFile : spec.file);
        modules[i] = createShaderModule(device, kOwner, spec.moduleLabel, source);
        if (!modules[i])
        {
            spdlog::error("Renderer: shader compilation failed");
            return nullptr;
        }
        batch.request({spec.label, modules[i].get(), s.layouts[static_cast<size_t>(spec.layout)].get()});
    }
    // a failure is reported for the first failed pipeline in table order
    std::vector<GpuComputePipeline> pipelines = batch.finish();
    for (size_t i = 0; i < kPipelineCount; ++i)
    {
        // The table position is also the PipelineId that recordDispatch indexes with, so the table
        // and the enum must keep the same order.
        s.pipelines[i] = std::move(pipelines[i]);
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
        // Both clamps at 0 keep sampling on the base level, the only mip level
        // createRendererTexture makes.
        desc.lodMinClamp = 0.0f;
        desc.lodMaxClamp = 0.0f;
        s.sampler = GpuSampler(wgpuDeviceCreateSampler(device, &desc));
    }
    renderer->clearEnvironmentMap();
    // setEnvironmentMap returns nothing, so the view is what tells whether the placeholder was
    // made.
    if (!s.sampler || !s.environment.view)
    {
        spdlog::error("Renderer: failed to create the sampler or the placeholder environment map");
        return nullptr;
    }

    spdlog::info("Renderer: initialized with 13 compute pipelines");
    return renderer;
}

// Picks the texture holding the last frame. Turning FXAA off switches to renderOutput at once,
// since the frame's copy step fills it whether or not FXAA runs.
const TextureWithView* Renderer::State::shownOutput() const
{
    if (!frameInOutput)
        return nullptr; // the textures hold what the device gave them, not a frame
    // FXAA just turned on: until a frame ran it, the last frame is the rasterizer's output
    return params.fxaaEnabled && frameInFxaaOutput ? &fxaaOutput : &renderOutput;
}

WGPUTextureView Renderer::outputView() const
{
    const TextureWithView* shown = state ? state->shownOutput() : nullptr;
    return shown ? shown->view.get() : nullptr;
}

uint32_t Renderer::intersectionCapacity() const
{
    return state ? state->capacity : 0;
}

// Stays true while nothing has been drawn, since readFrameCounters then answers zeros without
// marking the counters read. It turns false after the first attempt on a drawn cloud, even a
// failed one.
bool Renderer::countersDue() const
{
    return state && state->boundCounters != State::BoundCounters::Read;
}

bool Renderer::boundSplatsDrawn() const
{
    return state && state->splats && state->boundCounters != State::BoundCounters::Undrawn;
}

// ---- Parameters and the environment map ----

void Renderer::setParams(const RendererParams& params)
{
    // Checked only in builds with assertions, and the values are stored without clamping.
    assert(rendererParamsSanitized(params) && "renderer parameters are sanitised once, where they are made");
    state->params = params;
}
const RendererParams& Renderer::params() const
{
    return state->params;
}
bool Renderer::environmentMapInUse() const
{
    return state->environmentInUse;
}

void Renderer::clearEnvironmentMap()
{
    const uint8_t black[4] = {0, 0, 0, 255};
    setEnvironmentMap(black, 1, 1);
}

void Renderer::setEnvironmentMap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height)
{
    State& s = *state;
    // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits and
    // let an empty span pass the size test.
    const uint64_t expected = uint64_t(width) * height * 4;
    const bool usable = width > 0 && height > 0 && pixels.size() >= expected &&
                        width <= s.limits.maxTextureDimension2D && height <= s.limits.maxTextureDimension2D;
    if (!usable)
    {
        // An empty span or a zero side clears the map without a warning.
        if (!pixels.empty() && (width > 0 && height > 0))
            spdlog::warn("Renderer: environment map ({}x{}, {} bytes) does not fit the device or its data", width,
                         height, pixels.size());
        if (width == 1 && height == 1 && pixels.size() >= 4)
            return; // a broken placeholder cannot be repaired by retrying it
        clearEnvironmentMap();
        return;
    }
    TextureWithView next = createRendererTexture(s.device, "environment_map", width, height,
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
    // Strides are needed only for more than one row. Unlike buffer-to-texture copies, a queue
    // write has no 256-byte row alignment, so a width of 300 simply gives 1200.
    if (height > 1)
    {
        layout.bytesPerRow = 4 * width;
        layout.rowsPerImage = height;
    }
    const WGPUExtent3D extent = {width, height, 1};
    wgpuQueueWriteTexture(s.queue.get(), &dst, pixels.data(), static_cast<size_t>(expected), &layout, &extent);
    // bindGroup reuses a group while the stamp of its resource sets is unchanged, so a swapped
    // view must be announced here or passes would go on using the old map.
    s.recreating(ResourceSet::Environment);
    s.environment = std::move(next);
    s.environmentWidth = width;
    s.environmentHeight = height;
    // Both sides must exceed 1: a 2 x 2 map is in use, while the placeholder and a 1 x 256 strip
    // are not.
    s.environmentInUse = width > 1 && height > 1;
}

} // namespace vexa
