/*
 * Draws ImGui's output through WebGPU and serves its texture requests. All state sits in one
 * BackendData record that imguiWgpuInit hangs on the current ImGui context, and backendData()
 * finds it again from there, so the same context must be current in later calls. A new frame
 * builds the pipeline if there is none; rendering then serves texture requests, uploads the
 * geometry, sets the pass state and records the draws, in that order. Textures travel as view
 * handles stored in ImTextureID, each with a cached bind group. Invalidating drops the GPU objects
 * but keeps the record, so the next new frame can rebuild them.
 */
#include "ui/imgui_wgpu_backend.h"

// Sections: backend record, shader stages, device objects, textures, rendering, public entry points.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/gpu_render_handles.h"
#include "src/core/gpu_resources.h"
#include "ui/generated/imgui_fragment_spirv.h"
#include "ui/generated/imgui_fragment_wgsl.h"
#include "ui/generated/imgui_vertex_spirv.h"
#include "ui/generated/imgui_vertex_wgsl.h"

namespace vexa
{

namespace
{

// ---- Backend record ----

// GPU side of one ImTextureData.
struct BackendTexture
{
    // Owned through ImTextureData::BackendUserData: createTexture allocates the record and
    // destroyTexture deletes it, which releases both handles.
    GpuTexture texture;
    GpuTextureView view;
};

// One entry of the cache keyed by texture id. textureBindGroup stamps it at each use and
// pruneBindGroups compares the stamp with the frame counter.
struct CachedBindGroup
{
    GpuBindGroup group;
    uint64_t lastUsedFrame = 0;
};

// Uniform block of both stages: the projection, then the gamma (padded to WGSL's 16-byte struct size).
struct Uniforms
{
    // Column-major, so the translation sits in elements 12 to 15.
    float mvp[16];
    float gamma;
    float padding[3];
};
// 64 bytes of matrix, 4 of gamma and 12 of padding make 80. The buffer size, the bound range and
// the layout's minimum binding size all use this sizeof, so a new field must keep to the WGSL
// struct's layout.
static_assert(sizeof(Uniforms) == 80);

// A cached bind group unused for this many frames is dropped, so views of released user textures
// (the viewport target after a resize) are not kept alive by the cache.
constexpr uint64_t kBindGroupIdleFrames = 8;

// Slack when the geometry buffers grow, so a slowly growing interface does not recreate them each frame.
constexpr size_t kVertexSlack = 5000;
// Counted in indices, as kVertexSlack is in vertices; uploadGeometry multiplies by the element
// size for the GPU buffers and uses the plain count for the staging vectors.
constexpr size_t kIndexSlack = 10000;

// Everything the renderer keeps between frames for one ImGui context. The pipeline doubles as the
// "device objects are built" flag: it is created last, and new frame, rendering and rebuilding all
// test it.
struct BackendData
{
    ImguiWgpuInitInfo info;
    GpuQueue queue;
    GpuRenderPipeline pipeline;
    GpuBindGroupLayout commonLayout;  // group 0: uniforms and sampler
    GpuBindGroupLayout textureLayout; // group 1: the texture
    GpuBuffer uniformBuffer;
    GpuSampler sampler;
    GpuBindGroup commonBindGroup;
    GpuBuffer vertexBuffer;
    GpuBuffer indexBuffer;
    // Size of the current vertex buffer, not of the data in it. It is zero whenever there is no
    // buffer, so the next upload creates one.
    uint64_t vertexCapacityBytes = 0;
    uint64_t indexCapacityBytes = 0;
    std::vector<ImDrawVert> vertexStaging; // only grows: steady-state frames allocate nothing
    std::vector<ImDrawIdx> indexStaging;
    // Keyed by the view handle that the id carries, for ImGui's own textures and for views given
    // by the user alike.
    std::unordered_map<ImTextureID, CachedBindGroup> bindGroups;
    // Counts the calls that get as far as rendering; a call that returns early for an empty
    // framebuffer or a missing pipeline does not age the cached bind groups.
    uint64_t frameIndex = 0;
    uint32_t liveTextures = 0;
    // Holds the running counters and the SPIR-V flags only; imguiWgpuStats() fills in the sizes
    // and live counts when asked.
    ImguiWgpuStats stats;
};

// Null without a current ImGui context or before imguiWgpuInit. Some entry points accept that and
// return early, while others assert.
BackendData* backendData()
{
    return ImGui::GetCurrentContext() ? static_cast<BackendData*>(ImGui::GetIO().BackendRendererUserData) : nullptr;
}

// The id is the handle's bits and takes no reference, so the owner of the view must keep it alive
// for as long as draw commands name the id.
ImTextureID textureIdOf(WGPUTextureView view)
{
    return static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(view));
}

WGPUTextureView viewOf(ImTextureID id)
{
    return reinterpret_cast<WGPUTextureView>(static_cast<uintptr_t>(id));
}

// Rounds up to a multiple of four, the granularity WebGPU asks of buffer writes: 10 becomes 12,
// and 12 stays 12.
uint64_t alignUp4(uint64_t bytes)
{
    return (bytes + 3) & ~uint64_t(3);
}

// ---- Shader stages ----

GpuShaderModule createSpirvModule(WGPUDevice device, const uint32_t* words, size_t wordCount)
{
    WGPUShaderSourceSPIRV source = WGPU_SHADER_SOURCE_SPIRV_INIT;
    source.codeSize = static_cast<uint32_t>(wordCount); // in words
    source.code = words;
    WGPUShaderModuleDescriptor desc = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
    desc.nextInChain = &source.chain;
    desc.label = toStringView("imgui_spirv");
    return GpuShaderModule(wgpuDeviceCreateShaderModule(device, &desc));
}

// The WGSL stage, or its SPIR-V build when the WGSL is refused; `fromSpirv` tells which.
ImguiWgpuShaderStage buildStage(WGPUDevice device, const std::string& overrideWgsl, const char* builtinWgsl,
                                const uint32_t* spirvWords, size_t spirvWordCount, bool& fromSpirv)
{
    // A refused override does not fall back to the built-in WGSL but goes straight to the built-in
    // SPIR-V.
    ImguiWgpuShaderStage stage =
        imguiWgpuCreateShaderModule(device, overrideWgsl.empty() ? builtinWgsl : overrideWgsl.c_str());
    fromSpirv = !stage.module;
    // Only the module is replaced. The entry point name stays the one the stage already carries,
    // so the WGSL and the SPIR-V must both export that name.
    if (fromSpirv)
        stage.module = createSpirvModule(device, spirvWords, spirvWordCount);
    return stage;
}

// ---- Device objects ----

// One row per @binding of a bind group layout.
struct LayoutRow
{
    // Must agree with the binding numbers in the shaders and in the bind group entries made by
    // createCommonObjects and textureBindGroup.
    uint32_t binding;
    WGPUShaderStage visibility;
    enum Kind
    {
        Uniform,
        Sampler,
        Texture
    } kind;
};

constexpr LayoutRow kCommonLayout[] = {
    {0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment, LayoutRow::Uniform}, // projection and gamma
    {1, WGPUShaderStage_Fragment, LayoutRow::Sampler},                          // linear, clamped
};
constexpr LayoutRow kTextureLayout[] = {
    {0, WGPUShaderStage_Fragment, LayoutRow::Texture}, // the draw command's texture
};

// N comes from the table's length, so adding a row to a table needs no change here. The INIT macro
// leaves an entry with no resource kind, and exactly one branch below then sets one, as WebGPU
// requires.
template <size_t N> GpuBindGroupLayout createLayout(WGPUDevice device, const char* label, const LayoutRow (&rows)[N])
{
    WGPUBindGroupLayoutEntry entries[N];
    for (size_t i = 0; i < N; ++i)
    {
        entries[i] = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
        entries[i].binding = rows[i].binding;
        entries[i].visibility = rows[i].visibility;
        if (rows[i].kind == LayoutRow::Uniform)
        {
            entries[i].buffer.type = WGPUBufferBindingType_Uniform;
            entries[i].buffer.minBindingSize = sizeof(Uniforms);
        }
        else if (rows[i].kind == LayoutRow::Sampler)
            entries[i].sampler.type = WGPUSamplerBindingType_Filtering;
        else
        {
            // Together with the filtering sampler this means that a user's texture view must be
            // 2D, single-sampled and of a filterable float format; another kind fails validation
            // when its bind group is created.
            entries[i].texture.sampleType = WGPUTextureSampleType_Float;
            entries[i].texture.viewDimension = WGPUTextureViewDimension_2D;
        }
    }
    WGPUBindGroupLayoutDescriptor desc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.entryCount = N;
    desc.entries = entries;
    return GpuBindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

// Fixes the colour format, depth format and sample count from the init info. The render pass given
// to imguiWgpuRenderDrawData must have the same three, or WebGPU rejects the pipeline in it. The
// descriptors point at locals of this function, which only need to live until the create call
// returns.
GpuRenderPipeline createPipeline(BackendData& bd, const ImguiWgpuShaderStage& vertexStage,
                                 const ImguiWgpuShaderStage& fragmentStage)
{
    WGPUDevice device = bd.info.device;
    // The array index is the group number: 0 is bound once with the render state, 1 is rebound for
    // each draw command.
    WGPUBindGroupLayout layouts[] = {bd.commonLayout.get(), bd.textureLayout.get()};
    WGPUPipelineLayoutDescriptor layoutDesc = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
    layoutDesc.label = toStringView("imgui_pipeline_layout");
    layoutDesc.bindGroupLayoutCount = 2;
    layoutDesc.bindGroupLayouts = layouts;
    GpuPipelineLayout pipelineLayout(wgpuDeviceCreatePipelineLayout(device, &layoutDesc));

    // ImDrawVert: position, texture coordinate, packed RGBA8 colour
    WGPUVertexAttribute attributes[3];
    for (WGPUVertexAttribute& attribute : attributes)
        attribute = WGPU_VERTEX_ATTRIBUTE_INIT;
    attributes[0].format = WGPUVertexFormat_Float32x2;
    attributes[0].offset = offsetof(ImDrawVert, pos);
    attributes[0].shaderLocation = 0;
    attributes[1].format = WGPUVertexFormat_Float32x2;
    attributes[1].offset = offsetof(ImDrawVert, uv);
    attributes[1].shaderLocation = 1;
    // The four bytes arrive in the shader as floats from 0 to 1, so a byte of 255 reads as 1.0.
    attributes[2].format = WGPUVertexFormat_Unorm8x4;
    attributes[2].offset = offsetof(ImDrawVert, col);
    attributes[2].shaderLocation = 2;
    WGPUVertexBufferLayout vertexLayout = WGPU_VERTEX_BUFFER_LAYOUT_INIT;
    vertexLayout.stepMode = WGPUVertexStepMode_Vertex;
    vertexLayout.arrayStride = sizeof(ImDrawVert);
    vertexLayout.attributeCount = 3;
    vertexLayout.attributes = attributes;

    // premultiplied-style "over" blending of straight-alpha colours
    const WGPUBlendState blend = alphaOverBlend();
    WGPUColorTargetState colorTarget = WGPU_COLOR_TARGET_STATE_INIT;
    colorTarget.format = bd.info.renderTargetFormat;
    colorTarget.blend = &blend;
    colorTarget.writeMask = WGPUColorWriteMask_All;

    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    fragment.module = fragmentStage.module.get();
    fragment.entryPoint = {fragmentStage.entryPoint, WGPU_STRLEN};
    fragment.targetCount = 1;
    fragment.targets = &colorTarget;

    WGPUDepthStencilState depthStencil = WGPU_DEPTH_STENCIL_STATE_INIT;
    depthStencil.format = bd.info.depthStencilFormat;
    // Depth is neither tested nor written, so the interface covers what the pass drew before, and
    // its own commands stack in the order they are recorded.
    depthStencil.depthWriteEnabled = WGPUOptionalBool_False;
    depthStencil.depthCompare = WGPUCompareFunction_Always;
    depthStencil.stencilFront.compare = WGPUCompareFunction_Always;
    depthStencil.stencilBack.compare = WGPUCompareFunction_Always;

    WGPURenderPipelineDescriptor desc = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    desc.label = toStringView("imgui_pipeline");
    desc.layout = pipelineLayout.get();
    desc.vertex.module = vertexStage.module.get();
    desc.vertex.entryPoint = {vertexStage.entryPoint, WGPU_STRLEN};
    desc.vertex.bufferCount = 1;
    desc.vertex.buffers = &vertexLayout;
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    // Has no effect while culling is off; ImGui's triangles may wind either way.
    desc.primitive.frontFace = WGPUFrontFace_CW;
    desc.primitive.cullMode = WGPUCullMode_None;
    desc.multisample.count = bd.info.sampleCount;
    desc.multisample.mask = UINT32_MAX;
    desc.fragment = &fragment;
    // A pass without a depth attachment needs a pipeline without depth state, which the Undefined
    // format selects.
    desc.depthStencil = bd.info.depthStencilFormat == WGPUTextureFormat_Undefined ? nullptr : &depthStencil;
    return GpuRenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
}

// Needs bd.commonLayout to exist already, since the bind group is made against it. After a failure
// the handles made so far stay in the record, and the next attempt replaces them.
bool createCommonObjects(BackendData& bd)
{
    WGPUDevice device = bd.info.device;
    WGPUBufferDescriptor uniformDesc = WGPU_BUFFER_DESCRIPTOR_INIT;
    uniformDesc.label = toStringView("imgui_uniforms");
    uniformDesc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    uniformDesc.size = sizeof(Uniforms);
    bd.uniformBuffer = GpuBuffer(wgpuDeviceCreateBuffer(device, &uniformDesc));

    WGPUSamplerDescriptor samplerDesc = linearClampSamplerDescriptor(WGPUMipmapFilterMode_Linear);
    samplerDesc.label = toStringView("imgui_sampler");
    bd.sampler = GpuSampler(wgpuDeviceCreateSampler(device, &samplerDesc));

    WGPUBindGroupEntry entries[2] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
    entries[0].binding = 0;
    entries[0].buffer = bd.uniformBuffer.get();
    entries[0].size = sizeof(Uniforms);
    entries[1].binding = 1;
    entries[1].sampler = bd.sampler.get();
    WGPUBindGroupDescriptor groupDesc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    groupDesc.label = toStringView("bg_imgui_common");
    groupDesc.layout = bd.commonLayout.get();
    groupDesc.entryCount = 2;
    groupDesc.entries = entries;
    bd.commonBindGroup = GpuBindGroup(wgpuDeviceCreateBindGroup(device, &groupDesc));
    return bd.uniformBuffer && bd.sampler && bd.commonBindGroup;
}

// ---- Textures ----

void destroyTexture(BackendData& bd, ImTextureData* tex)
{
    // Null when the texture never got a GPU side; the request is then only marked as done, and
    // liveTextures stays as it is.
    BackendTexture* backendTexture = static_cast<BackendTexture*>(tex->BackendUserData);
    if (backendTexture)
    {
        // Must come before SetTexID below, which overwrites the key of the cached bind group.
        bd.bindGroups.erase(tex->TexID);
        delete backendTexture;
        bd.liveTextures -= 1;
    }
    tex->SetTexID(ImTextureID_Invalid);
    tex->BackendUserData = nullptr;
    tex->SetStatus(ImTextureStatus_Destroyed);
}

// Writes the rectangle (x, y, w, h) of the texture's pixels, as RGBA8, into its GPU texture.
void uploadRect(BackendData& bd, ImTextureData* tex, int x, int y, int w, int h, std::vector<uint8_t>& expanded)
{
    if (w <= 0 || h <= 0)
        return;
    BackendTexture* backendTexture = static_cast<BackendTexture*>(tex->BackendUserData);
    const void* data = nullptr;
    size_t dataBytes = 0;
    uint32_t bytesPerRow = 0;
    if (tex->Format == ImTextureFormat_RGBA32)
    {
        // rows of the sub-rectangle are `pitch` apart in the CPU copy
        data = tex->GetPixelsAt(x, y);
        // The pitch is that of the whole CPU texture, so each step skips the texels beside the
        // rectangle. wgpuQueueWriteTexture, unlike a buffer-to-texture copy, does not need it to
        // be a multiple of 256.
        bytesPerRow = static_cast<uint32_t>(tex->GetPitch());
        // The last row counts only its own texels, because a full pitch from column x could run
        // past the end of the pixels. A 10 by 3 rectangle in a 512 wide texture takes 2048 * 2 +
        // 40 = 4136 bytes.
        dataBytes = size_t(bytesPerRow) * size_t(h - 1) + size_t(w) * 4;
    }
    else
    {
        // alpha-only atlas: white texels carrying the coverage as alpha
        expanded.resize(size_t(w) * size_t(h) * 4);
        // A coverage byte of 128 becomes the texel 255, 255, 255, 128, so one RGBA8 format and one
        // shader serve both kinds of atlas. The rows are packed tightly here, with no gap between
        // them.
        for (int row = 0; row < h; ++row)
        {
            const uint8_t* src = static_cast<const uint8_t*>(tex->GetPixelsAt(x, y + row));
            uint8_t* dst = expanded.data() + size_t(row) * size_t(w) * 4;
            for (int i = 0; i < w; ++i)
            {
                dst[i * 4 + 0] = 255;
                dst[i * 4 + 1] = 255;
                dst[i * 4 + 2] = 255;
                dst[i * 4 + 3] = src[i];
            }
        }
        data = expanded.data();
        bytesPerRow = static_cast<uint32_t>(w) * 4;
        dataBytes = expanded.size();
    }

    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = backendTexture->texture.get();
    destination.origin = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0};
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = bytesPerRow;
    layout.rowsPerImage = static_cast<uint32_t>(h);
    const WGPUExtent3D extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    // The data is copied before the call returns, so `expanded` can be reused for the next
    // rectangle at once.
    wgpuQueueWriteTexture(bd.queue.get(), &destination, data, dataBytes, &layout, &extent);
}

// Makes the GPU texture and its view but writes no texels; the caller follows with uploadRect over
// the full size. The record must be in BackendUserData by then, because uploadRect takes the
// destination from it.
void createTexture(BackendData& bd, ImTextureData* tex)
{
    assert(tex->TexID == ImTextureID_Invalid && tex->BackendUserData == nullptr && "texture created twice");
    assert((tex->Format == ImTextureFormat_RGBA32 || tex->Format == ImTextureFormat_Alpha8) && "known format");

    BackendTexture* backendTexture = new BackendTexture();
    WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    desc.label = toStringView("imgui_texture");
    desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {static_cast<uint32_t>(tex->Width), static_cast<uint32_t>(tex->Height), 1};
    // Not an sRGB format: the texels reach the shader still encoded, like the vertex colours, and
    // the gamma in the uniforms deals with both together.
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    backendTexture->texture = GpuTexture(wgpuDeviceCreateTexture(bd.info.device, &desc));
    // A null descriptor gives the default view, which covers the whole texture.
    backendTexture->view = GpuTextureView(wgpuTextureCreateView(backendTexture->texture.get(), nullptr));
    tex->BackendUserData = backendTexture;
    // From here on draw commands that refer to this ImTextureData resolve to the view through
    // GetTexID().
    tex->SetTexID(textureIdOf(backendTexture->view.get()));
    bd.liveTextures += 1;
}

// ---- Rendering ----

// The bind group of a texture view, created on first use and kept while it stays in use.
WGPUBindGroup textureBindGroup(BackendData& bd, ImTextureID id)
{
    auto found = bd.bindGroups.find(id);
    if (found == bd.bindGroups.end())
    {
        WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
        entry.binding = 0;
        entry.textureView = viewOf(id);
        WGPUBindGroupDescriptor desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
        desc.label = toStringView("bg_imgui_texture");
        desc.layout = bd.textureLayout.get();
        desc.entryCount = 1;
        desc.entries = &entry;
        CachedBindGroup cached;
        cached.group = GpuBindGroup(wgpuDeviceCreateBindGroup(bd.info.device, &desc));
        found = bd.bindGroups.emplace(id, std::move(cached)).first;
    }
    // Stamped on a hit as well as on creation; without it a texture in constant use would lose its
    // bind group after the idle limit and have it made again.
    found->second.lastUsedFrame = bd.frameIndex;
    return found->second.group.get();
}

// Runs after the frame's draws are recorded, so entries used in this frame have an age of 0. An
// entry last used in frame 10 still stays in frame 18 (age 8) and goes in frame 19 (age 9).
void pruneBindGroups(BackendData& bd)
{
    for (auto it = bd.bindGroups.begin(); it != bd.bindGroups.end();)
    {
        if (bd.frameIndex - it->second.lastUsedFrame > kBindGroupIdleFrames)
            it = bd.bindGroups.erase(it);
        else
            ++it;
    }
}

// Grows `buffer` to hold `neededBytes` plus slack; returns false when creation fails.
bool ensureGeometryBuffer(BackendData& bd, GpuBuffer& buffer, uint64_t& capacityBytes, uint64_t neededBytes,
                          uint64_t slackBytes, WGPUBufferUsage usage, std::string_view label)
{
    if (buffer && neededBytes <= capacityBytes)
        return true; // steady-state frames create nothing
    // The slack is added only when growing, and the buffer never shrinks. With 20-byte vertices, a
    // first need of 1000 of them gives 20000 + 100000 = 120000 bytes, which lasts until a frame
    // has more than 6000.
    const uint64_t sizeBytes = alignUp4(neededBytes + slackBytes);
    buffer = createBuffer(bd.info.device, "ImGui renderer", label, usage | WGPUBufferUsage_CopyDst, sizeBytes);
    // A capacity of zero after a failure goes with the empty handle, so the next frame tries
    // again.
    capacityBytes = buffer ? sizeBytes : 0;
    bd.stats.geometryBufferCreations += 1;
    return bool(buffer);
}

// Also runs in the middle of the draw list when a command asks for a state reset, so it must set
// everything the draws rely on except the texture group and the scissor, which drawCommands sets
// for each draw. It must follow uploadGeometry, which may have replaced the buffers bound here.
void setupRenderState(BackendData& bd, ImDrawData* drawData, WGPURenderPassEncoder pass, uint32_t fbWidth,
                      uint32_t fbHeight)
{
    // orthographic projection of the display rectangle; y points down in ImGui, up in clip space
    const float l = drawData->DisplayPos.x;
    const float r = drawData->DisplayPos.x + drawData->DisplaySize.x;
    const float t = drawData->DisplayPos.y;
    const float b = drawData->DisplayPos.y + drawData->DisplaySize.y;
    Uniforms uniforms = {};
    // For a display of 800 by 600 at the origin, x = 0 maps to -1 and x = 800 to 1, while y = 0
    // maps to -300/300 * 0 + 1 = 1 and y = 600 to -1. A z of 0 lands at 0.5, inside WebGPU's depth
    // range of 0 to 1. A display position other than 0 is taken out by the last column.
    const float mvp[16] = {
        2.0f / (r - l),
        0.0f,
        0.0f,
        0.0f, //
        0.0f,
        2.0f / (t - b),
        0.0f,
        0.0f, //
        0.0f,
        0.0f,
        0.5f,
        0.0f, //
        (r + l) / (l - r),
        (t + b) / (b - t),
        0.5f,
        1.0f, //
    };
    std::memcpy(uniforms.mvp, mvp, sizeof(mvp));
    // ImGui colours are sRGB-encoded: an sRGB target would encode them again, so decode first
    const WGPUTextureFormat format = bd.info.renderTargetFormat;
    // Only these two formats encode on write; with any other target the gamma stays 1.
    const bool srgbTarget = format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
    uniforms.gamma = srgbTarget ? 2.2f : 1.0f;
    wgpuQueueWriteBuffer(bd.queue.get(), bd.uniformBuffer.get(), 0, &uniforms, sizeof(uniforms));

    wgpuRenderPassEncoderSetViewport(pass, 0.0f, 0.0f, static_cast<float>(fbWidth), static_cast<float>(fbHeight), 0.0f,
                                     1.0f);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, bd.vertexBuffer.get(), 0, bd.vertexCapacityBytes);
    // ImDrawIdx is 16 bits by default and can be set to 32 in ImGui's configuration; the format
    // follows its size.
    wgpuRenderPassEncoderSetIndexBuffer(pass, bd.indexBuffer.get(),
                                        sizeof(ImDrawIdx) == 2 ? WGPUIndexFormat_Uint16 : WGPUIndexFormat_Uint32, 0,
                                        bd.indexCapacityBytes);
    wgpuRenderPassEncoderSetPipeline(pass, bd.pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass, 0, bd.commonBindGroup.get(), 0, nullptr);
    const WGPUColor blendConstant = {0.0, 0.0, 0.0, 0.0};
    wgpuRenderPassEncoderSetBlendConstant(pass, &blendConstant);
}

// Copies every list's vertices and indices into the staging vectors and then into the GPU buffers.
bool uploadGeometry(BackendData& bd, ImDrawData* drawData)
{
    // The totals size both the GPU buffers and the staging vectors, so they must equal the sums
    // over the lists copied below.
    const size_t vertexCount = static_cast<size_t>(drawData->TotalVtxCount);
    // 16-bit indices are padded to a whole 4-byte word for wgpuQueueWriteBuffer
    const size_t indexCount =
        alignUp4(static_cast<size_t>(drawData->TotalIdxCount) * sizeof(ImDrawIdx)) / sizeof(ImDrawIdx);
    // Both buffers are grown before anything is written, so a failure leaves this frame undrawn
    // rather than partly uploaded.
    const uint64_t vertexBytes = uint64_t(vertexCount) * sizeof(ImDrawVert);
    const uint64_t indexBytes = uint64_t(indexCount) * sizeof(ImDrawIdx);
    if (!ensureGeometryBuffer(bd, bd.vertexBuffer, bd.vertexCapacityBytes, vertexBytes,
                              kVertexSlack * sizeof(ImDrawVert), WGPUBufferUsage_Vertex, "imgui_vertices") ||
        !ensureGeometryBuffer(bd, bd.indexBuffer, bd.indexCapacityBytes, indexBytes, kIndexSlack * sizeof(ImDrawIdx),
                              WGPUBufferUsage_Index, "imgui_indices"))
        return false;

    if (bd.vertexStaging.size() < vertexCount)
        bd.vertexStaging.resize(vertexCount + kVertexSlack);
    if (bd.indexStaging.size() < indexCount)
        bd.indexStaging.resize(indexCount + kIndexSlack);
    // The lists are laid end to end in the order of CmdLists. drawCommands walks them in the same
    // order to find each list's start, so the two loops must stay in step.
    size_t vertexCursor = 0;
    size_t indexCursor = 0;
    for (const ImDrawList* list : drawData->CmdLists)
    {
        std::copy(list->VtxBuffer.begin(), list->VtxBuffer.end(), bd.vertexStaging.begin() + vertexCursor);
        std::copy(list->IdxBuffer.begin(), list->IdxBuffer.end(), bd.indexStaging.begin() + indexCursor);
        vertexCursor += static_cast<size_t>(list->VtxBuffer.Size);
        indexCursor += static_cast<size_t>(list->IdxBuffer.Size);
    }
    // Zeroes the padding, so no index left from an earlier frame is uploaded. Five 16-bit indices
    // take 10 bytes, rounded up to 12, which is six indices and one zero; no draw command counts
    // it.
    std::fill(bd.indexStaging.begin() + indexCursor, bd.indexStaging.begin() + indexCount, ImDrawIdx(0));
    wgpuQueueWriteBuffer(bd.queue.get(), bd.vertexBuffer.get(), 0, bd.vertexStaging.data(), alignUp4(vertexBytes));
    wgpuQueueWriteBuffer(bd.queue.get(), bd.indexBuffer.get(), 0, bd.indexStaging.data(), indexBytes);
    return true;
}

// Turns each visible command into one indexed draw. Commands are recorded strictly in list order,
// since later ones must cover earlier ones.
void drawCommands(BackendData& bd, ImDrawData* drawData, WGPURenderPassEncoder pass, uint32_t fbWidth,
                  uint32_t fbHeight)
{
    ImguiWgpuRenderState renderState{bd.info.device, pass};
    ImGuiPlatformIO& platformIo = ImGui::GetPlatformIO();
    // Lets user callbacks reach the device and the pass while the lists are walked. It points at a
    // local, so it is cleared again before returning.
    platformIo.Renderer_RenderState = &renderState;

    const ImVec2 clipOffset = drawData->DisplayPos;
    const ImVec2 clipScale = drawData->FramebufferScale;
    uint32_t globalVertexOffset = 0;
    uint32_t globalIndexOffset = 0;
    for (const ImDrawList* list : drawData->CmdLists)
    {
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            if (cmd.UserCallback)
            {
                // ImDrawCallback_ResetRenderState is a marker value and not a function, so it must
                // be recognised here and never called.
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState)
                    setupRenderState(bd, drawData, pass, fbWidth, fbHeight);
                else
                    cmd.UserCallback(list, &cmd);
                continue;
            }

            // clip rectangle in framebuffer pixels, clamped to the target; empty ones draw nothing
            const float minX = std::max((cmd.ClipRect.x - clipOffset.x) * clipScale.x, 0.0f);
            const float minY = std::max((cmd.ClipRect.y - clipOffset.y) * clipScale.y, 0.0f);
            const float maxX = std::min((cmd.ClipRect.z - clipOffset.x) * clipScale.x, static_cast<float>(fbWidth));
            const float maxY = std::min((cmd.ClipRect.w - clipOffset.y) * clipScale.y, static_cast<float>(fbHeight));
            if (maxX <= minX || maxY <= minY)
                continue;
            // The clamp to 0 above has to come before this conversion, as a negative float has no
            // defined unsigned value. With a scale of 2, a clip range of 10 to 50 gives scissorX
            // 20 and scissorW 80.
            const uint32_t scissorX = static_cast<uint32_t>(minX);
            const uint32_t scissorY = static_cast<uint32_t>(minY);
            const uint32_t scissorW = static_cast<uint32_t>(maxX) - scissorX;
            const uint32_t scissorH = static_cast<uint32_t>(maxY) - scissorY;
            // Truncation can empty a rectangle that passed the float test: 10.2 to 10.9 becomes 10
            // to 10.
            if (scissorW == 0 || scissorH == 0)
                continue;

            const ImTextureID textureId = cmd.GetTexID();
            if (textureId == ImTextureID_Invalid)
                continue;
            wgpuRenderPassEncoderSetBindGroup(pass, 1, textureBindGroup(bd, textureId), 0, nullptr);
            wgpuRenderPassEncoderSetScissorRect(pass, scissorX, scissorY, scissorW, scissorH);
            // The command's offsets count from its own list, so the list's start in the shared
            // buffers is added. If the first list has 100 vertices and 300 indices, a command of
            // the second with IdxOffset 6 and VtxOffset 0 starts at index 306 with base vertex
            // 100.
            wgpuRenderPassEncoderDrawIndexed(pass, cmd.ElemCount, 1, cmd.IdxOffset + globalIndexOffset,
                                             static_cast<int32_t>(cmd.VtxOffset + globalVertexOffset), 0);
        }
        // Advances by the list's full size, whether or not its commands were skipped.
        globalVertexOffset += static_cast<uint32_t>(list->VtxBuffer.Size);
        globalIndexOffset += static_cast<uint32_t>(list->IdxBuffer.Size);
    }
    platformIo.Renderer_RenderState = nullptr;
}

} // namespace

// ---- Public entry points ----

void imguiWgpuOnShaderScopePopped(WGPUPopErrorScopeStatus, WGPUErrorType type, WGPUStringView, void* userdata1, void*)
{
    // The flag is the local of imguiWgpuCreateShaderModule that was passed as userdata1; other
    // results leave it at 0.
    if (type == WGPUErrorType_Validation)
        *static_cast<int32_t*>(userdata1) = 1;
}

// WebGPU can return a module handle even for source it rejects, so the handle alone proves
// nothing. The creation is wrapped in a validation error scope and the scope's outcome decides. A
// refusal is reported as a stage with an empty module, which buildStage tests.
ImguiWgpuShaderStage imguiWgpuCreateShaderModule(WGPUDevice device, const char* wgslSource)
{
    WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
    source.code = {wgslSource, WGPU_STRLEN};
    WGPUShaderModuleDescriptor desc = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
    desc.nextInChain = &source.chain;

    // The push and the pop below must enclose just this creation, so that an error of another call
    // is not taken for a refused shader.
    wgpuDevicePushErrorScope(device, WGPUErrorFilter_Validation);
    GpuShaderModule module(wgpuDeviceCreateShaderModule(device, &desc));
    int32_t validationFailed = 0;
    WGPUPopErrorScopeCallbackInfo callback = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
    // The callback does not run on its own: it needs the instance's events processed or the future
    // waited on, which the wait below does.
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = imguiWgpuOnShaderScopePopped;
    callback.userdata1 = &validationFailed;
    const WGPUFuture future = wgpuDevicePopErrorScope(device, callback);

    // The flag is only meaningful once the callback has run: wait for the future before reading it,
    // and treat an outcome that never arrived as a refusal (the SPIR-V stage is known to be good).
    GpuInstance instance = instanceOfDevice(device);
    const bool waited = waitForFuture(instance.get(), future, "ImGui shader validation");
    ImguiWgpuShaderStage stage;
    if (!module || !waited || validationFailed != 0)
        return stage;
    stage.module = std::move(module);
    return stage;
}

// Installs the record and announces the renderer's abilities, but creates no pipeline; the first
// imguiWgpuNewFrame does that. Bad arguments return false before anything is installed, so there
// is then nothing to shut down.
bool imguiWgpuInit(const ImguiWgpuInitInfo& info)
{
    ImGuiIO& io = ImGui::GetIO();
    assert(io.BackendRendererUserData == nullptr && "a renderer backend is already installed");
    if (!info.device || info.renderTargetFormat == WGPUTextureFormat_Undefined)
    {
        spdlog::error("ImGui renderer: init needs a device and a render target format");
        return false;
    }

    BackendData* bd = new BackendData();
    bd->info = info;
    bd->queue = GpuQueue(wgpuDeviceGetQueue(info.device));
    io.BackendRendererUserData = bd;
    io.BackendRendererName = "vexa_imgui_wgpu";
    // HasVtxOffset lets a list exceed 65536 vertices with 16-bit indices, which works because
    // drawCommands passes VtxOffset as the base vertex. HasTextures makes ImGui send its atlases
    // as ImTextureData requests, served by imguiWgpuUpdateTexture.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_RendererHasTextures;

    const WGPULimits limits = deviceLimits(info.device);
    ImGuiPlatformIO& platformIo = ImGui::GetPlatformIO();
    // ImGui grows its font atlas on demand, and these limits stop it at a size the device can
    // create.
    platformIo.Renderer_TextureMaxWidth = static_cast<int>(limits.maxTextureDimension2D);
    platformIo.Renderer_TextureMaxHeight = static_cast<int>(limits.maxTextureDimension2D);
    return true;
}

void imguiWgpuShutdown()
{
    BackendData* bd = backendData();
    assert(bd && "no renderer backend to shut down");
    // Must come first: it finds the record through BackendRendererUserData, which is cleared
    // below.
    imguiWgpuInvalidateDeviceObjects();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = nullptr;
    io.BackendRendererUserData = nullptr;
    io.BackendFlags &= ~(ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_RendererHasTextures);
    ImGuiPlatformIO& platformIo = ImGui::GetPlatformIO();
    platformIo.Renderer_TextureMaxWidth = 0;
    platformIo.Renderer_TextureMaxHeight = 0;
    platformIo.Renderer_RenderState = nullptr;
    delete bd;
}

// Call it each frame before rendering. A failed build is not fatal: rendering returns early while
// there is no pipeline, and the next frame tries again.
void imguiWgpuNewFrame()
{
    BackendData* bd = backendData();
    assert(bd && "imguiWgpuInit was not called");
    if (!bd->pipeline)
        (void)imguiWgpuCreateDeviceObjects();
}

// Builds layouts, shared objects, shader stages and pipeline in the order they depend on each
// other. When a pipeline already exists everything is dropped first, including the textures this
// context owns alone. On failure the pipeline stays empty, which marks the build as not done.
bool imguiWgpuCreateDeviceObjects()
{
    BackendData* bd = backendData();
    if (!bd || !bd->info.device)
        return false;
    if (bd->pipeline)
        imguiWgpuInvalidateDeviceObjects();
    WGPUDevice device = bd->info.device;

    // layouts and the objects every draw shares
    bd->commonLayout = createLayout(device, "bgl_imgui_common", kCommonLayout);
    bd->textureLayout = createLayout(device, "bgl_imgui_texture", kTextureLayout);
    if (!createCommonObjects(*bd))
    {
        spdlog::error("ImGui renderer: creating the uniform buffer, sampler or bind group failed");
        return false;
    }

    // the two stages, each WGSL first and SPIR-V when the WGSL is refused
    ImguiWgpuShaderStage vertexStage = buildStage(device, bd->info.vertexWgsl, kImguiVertexWgsl, kImguiVertexSpirv,
                                                  std::size(kImguiVertexSpirv), bd->stats.vertexFromSpirv);
    ImguiWgpuShaderStage fragmentStage =
        buildStage(device, bd->info.fragmentWgsl, kImguiFragmentWgsl, kImguiFragmentSpirv,
                   std::size(kImguiFragmentSpirv), bd->stats.fragmentFromSpirv);
    if (bd->stats.vertexFromSpirv || bd->stats.fragmentFromSpirv)
        spdlog::warn("ImGui renderer: WGSL refused, using SPIR-V for the {}{}{} stage",
                     bd->stats.vertexFromSpirv ? "vertex" : "",
                     bd->stats.vertexFromSpirv && bd->stats.fragmentFromSpirv ? " and " : "",
                     bd->stats.fragmentFromSpirv ? "fragment" : "");

    // the pipeline keeps what it needs of the modules, which go when the stages do
    bd->pipeline = createPipeline(*bd, vertexStage, fragmentStage);
    if (!bd->pipeline)
    {
        spdlog::error("ImGui renderer: creating the render pipeline failed");
        return false;
    }
    bd->stats.deviceObjectBuilds += 1;
    return true;
}

// Releases the GPU side but keeps the record, its init info and its counters, so
// imguiWgpuCreateDeviceObjects can start over. Without a backend it does nothing.
void imguiWgpuInvalidateDeviceObjects()
{
    BackendData* bd = backendData();
    if (!bd)
        return;
    // textures this context owns alone; shared atlases stay with the other context
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures)
        if (tex->RefCount == 1 && tex->BackendUserData)
            destroyTexture(*bd, tex);
    // Also drops the entries of user views and shared atlases, which the loop above did not touch;
    // these groups were made against the texture layout released below.
    bd->bindGroups.clear();
    bd->pipeline.reset();
    bd->commonBindGroup.reset();
    bd->sampler.reset();
    bd->uniformBuffer.reset();
    bd->commonLayout.reset();
    bd->textureLayout.reset();
    bd->vertexBuffer.reset();
    bd->indexBuffer.reset();
    bd->vertexCapacityBytes = 0;
    bd->indexCapacityBytes = 0;
}

// Serves one request by its status and records the outcome in the same field. A destroy request
// for a texture still used in the last frame changes nothing, so it comes up again in a later
// frame.
void imguiWgpuUpdateTexture(ImTextureData* tex)
{
    BackendData* bd = backendData();
    assert(bd && "imguiWgpuInit was not called");
    std::vector<uint8_t> expanded; // used only by alpha-only atlases
    if (tex->Status == ImTextureStatus_WantCreate)
    {
        createTexture(*bd, tex);
        uploadRect(*bd, tex, 0, 0, tex->Width, tex->Height, expanded);
        tex->SetStatus(ImTextureStatus_OK);
    }
    else if (tex->Status == ImTextureStatus_WantUpdates)
    {
        // ImGui lists the changed rectangles separately, so only those texels are sent; `expanded`
        // keeps its memory from one rectangle to the next.
        for (const ImTextureRect& rect : tex->Updates)
            uploadRect(*bd, tex, rect.x, rect.y, rect.w, rect.h, expanded);
        tex->SetStatus(ImTextureStatus_OK);
    }
    else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0)
        destroyTexture(*bd, tex); // unused since the last frame, so no recorded pass still samples it
}

// Records into an open render pass, which the caller begins and ends. The vertices, indices and
// uniforms go through queue writes, which take effect ahead of any later submit, so the pass
// should be submitted before this is called again for the same context.
void imguiWgpuRenderDrawData(ImDrawData* drawData, WGPURenderPassEncoder pass)
{
    BackendData* bd = backendData();
    assert(bd && "imguiWgpuInit was not called");
    const int fbWidth = static_cast<int>(drawData->DisplaySize.x * drawData->FramebufferScale.x);
    const int fbHeight = static_cast<int>(drawData->DisplaySize.y * drawData->FramebufferScale.y);
    // A minimised window has a size of zero. Texture requests keep their status in that case and
    // are served by the next call that draws.
    if (fbWidth <= 0 || fbHeight <= 0 || !bd->pipeline)
        return;
    bd->frameIndex += 1;

    // texture requests first, so this frame's draws see the new texels
    if (drawData->Textures)
        for (ImTextureData* tex : *drawData->Textures)
            if (tex->Status != ImTextureStatus_OK)
                imguiWgpuUpdateTexture(tex);

    // When the upload fails the draws are left out for this frame, but the cache below is still
    // pruned.
    if (drawData->TotalVtxCount > 0 && uploadGeometry(*bd, drawData))
    {
        setupRenderState(*bd, drawData, pass, static_cast<uint32_t>(fbWidth), static_cast<uint32_t>(fbHeight));
        drawCommands(*bd, drawData, pass, static_cast<uint32_t>(fbWidth), static_cast<uint32_t>(fbHeight));
    }
    pruneBindGroups(*bd);
}

// Returns a copy, so the caller's values do not change with later frames. Without a backend it
// gives a default-constructed record.
ImguiWgpuStats imguiWgpuStats()
{
    BackendData* bd = backendData();
    if (!bd)
        return {};
    ImguiWgpuStats stats = bd->stats;
    stats.vertexCapacityBytes = bd->vertexCapacityBytes;
    stats.indexCapacityBytes = bd->indexCapacityBytes;
    stats.liveTextures = bd->liveTextures;
    stats.cachedBindGroups = static_cast<uint32_t>(bd->bindGroups.size());
    return stats;
}

} // namespace vexa
