// Renderer: one frame. Renderer::render writes the uniform blocks and walks the frame's steps
// (render_passes.h) into one command buffer; each dispatch uses its pass's kept bind group.

#include <array>
#include <atomic>
#include <optional>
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

// Draws one frame by recording its steps into a single command buffer and submitting it once.
// render() checks the size, makes sure the buffers fit, queues the uniform and counter writes,
// then hands each entry of kFrameSteps to recordStep, which records a dispatch, copy, clear or
// sort. The table order is the data flow: later steps read buffers that earlier ones wrote. Bind
// groups are kept between frames and rebuilt when the stamp of their resources changes. After the
// submit, flags in State tell the read-backs and outputView that a frame exists.
constexpr uint32_t kNoTimestamp = WGPU_QUERY_SET_INDEX_UNDEFINED;

// The first-frame diagnostics are logged once per process, whichever renderer draws first.
std::atomic<bool> gFrameDiagLogged{false};
std::atomic<bool> gCounterDiagLogged{false};

void logFirstFrame(const FrameCamera& camera, const FrameProjection& proj, const FrameGeometry& g, uint32_t splatCount,
                   uint64_t isectBytes)
{
    const glm::mat4& v = proj.viewPrime;
    // glm indexes [column][row], so these three are the view matrix's third row, the camera's
    // backward axis in world space; negating it gives the forward direction.
    const glm::vec3 forward = -glm::vec3(camera.view[0][2], camera.view[1][2], camera.view[2][2]);
    spdlog::info("Render diag: vp={}x{} tiles={}x{}(num_tiles={}) N={} isect_buf={:.1f}MB focal=({:.1f},{:.1f})",
                 g.width, g.height, g.tilesX, g.tilesY, g.tileCount, splatCount, double(isectBytes) / 1e6, proj.focal.x,
                 proj.focal.y);
    spdlog::info("Render diag: camera pos=({:.3f},{:.3f},{:.3f}) forward=({:.3f},{:.3f},{:.3f}) fov={:.1f}",
                 camera.position.x, camera.position.y, camera.position.z, forward.x, forward.y, forward.z,
                 camera.fovDeg);
    spdlog::info("Render diag: viewmat col0=({:.3f},{:.3f},{:.3f},{:.3f}) col2=({:.3f},{:.3f},{:.3f},{:.3f})", v[0][0],
                 v[1][0], v[2][0], v[3][0], v[0][2], v[1][2], v[2][2], v[3][2]);
}

// The timestamps a pass writes into `querySet` (none without a query set).
WGPUPassTimestampWrites timestampWrites(WGPUQuerySet querySet, const PassTiming& timing)
{
    WGPUPassTimestampWrites writes = WGPU_PASS_TIMESTAMP_WRITES_INIT;
    writes.querySet = querySet;
    // Both indices start undefined, so a stage spanning several passes can take its begin time
    // from the first and its end time from the last.
    if (timing.edges == StageEdges::Begin || timing.edges == StageEdges::Both)
        writes.beginningOfPassWriteIndex = stageBeginTimestamp(timing.stage);
    if (timing.edges == StageEdges::End || timing.edges == StageEdges::Both)
        writes.endOfPassWriteIndex = stageEndTimestamp(timing.stage);
    return writes;
}

// One compute pass with one dispatch: direct when `indirectBuffer` is null.
void recordPass(WGPUCommandEncoder encoder, WGPUComputePipeline pipeline, WGPUBindGroup bindGroup,
                const std::array<uint32_t, 3>& groups, WGPUBuffer indirectBuffer, uint64_t indirectOffset,
                WGPUQuerySet querySet, const PassTiming& timing)
{
    WGPUComputePassDescriptor desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
    const WGPUPassTimestampWrites writes = timestampWrites(querySet, timing);
    // A pass with neither edge gets no timestamp writes. The descriptor keeps a pointer to the
    // local, which must live until the pass has begun.
    if (querySet && (writes.beginningOfPassWriteIndex != kNoTimestamp || writes.endOfPassWriteIndex != kNoTimestamp))
        desc.timestampWrites = &writes;
    GpuComputePass pass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, bindGroup, 0, nullptr);
    // The GPU reads the counts from the buffer when the dispatch runs, so an earlier pass of the
    // same command buffer can still set them; `groups` is ignored.
    if (indirectBuffer)
        wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass.get(), indirectBuffer, indirectOffset);
    else
        wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups[0], groups[1], groups[2]);
    wgpuComputePassEncoderEnd(pass.get());
}

PipelineId rasterizerPipeline(const RendererParams& params)
{
    switch (chooseRasterizer(params))
    {
    case RasterizerKind::General:
        return PipelineId::Rast;
    case RasterizerKind::Beauty:
        return PipelineId::RastBeauty;
    case RasterizerKind::BeautyGrid:
        return PipelineId::RastBeautyGrid;
    }
    return PipelineId::Rast;
}

} // namespace

// ---- Bindings ----

WGPUBuffer Renderer::State::buffer(FrameResource resource) const
{
    // Handles are looked up at each call instead of being stored in the pass tables, so replaced
    // buffers are picked up. The switch has no default, which lets compilers warn about an
    // enumerator without a case.
    switch (resource)
    {
    case FrameResource::SplatTransforms:
        return splats ? splats->transformBuffer() : nullptr;
    case FrameResource::SplatSh:
        return splats ? splats->shBuffer() : nullptr;
    case FrameResource::SplatOpacities:
        return splats ? splats->opacityBuffer() : nullptr;
    case FrameResource::GlobalFromCompactGid:
        return globalFromCompactGid.get();
    case FrameResource::SortedGfcgid:
        return sortedGfcgid.get();
    case FrameResource::Depths:
        return depths.get();
    case FrameResource::NumVisible:
        return numVisible.get();
    case FrameResource::IntersectCounts:
        return intersectCounts.get();
    case FrameResource::SortedCounts:
        return sortedCounts.get();
    case FrameResource::CumCounts:
        return cumCounts.get();
    case FrameResource::PrefixGroup:
        return prefixGroup.get();
    case FrameResource::PrefixGroup2:
        return prefixGroup2.get();
    case FrameResource::Projected:
        return projected.get();
    case FrameResource::TileIds:
        return tileIds.get();
    case FrameResource::CompactGids:
        return compactGids.get();
    case FrameResource::SortedTileIds:
        return sortedTileIds.get();
    case FrameResource::SortedCompactGids:
        return sortedCompactGids.get();
    case FrameResource::RasterizeOutput:
        return rasterizeOutput.get();
    case FrameResource::TileOffsets:
        return tileOffsets.get();
    case FrameResource::PfUniforms:
        return pfUniforms.get();
    case FrameResource::MgUniforms:
        return mgUniforms.get();
    case FrameResource::RastUniforms:
        return rastUniforms.get();
    case FrameResource::FxaaUniforms:
        return fxaaUniforms.get();
    case FrameResource::NumIsects:
        return numIsects.get();
    case FrameResource::NumTiles:
        return numTiles.get();
    case FrameResource::IsectCapacity:
        return isectCapacity.get();
    case FrameResource::DispatchMetaBuffer:
        return dispatchMeta.get();
    case FrameResource::RenderOutputView:
    case FrameResource::FxaaOutputView:
    case FrameResource::EnvironmentView:
    case FrameResource::Sampler:
        return nullptr; // not buffers
    }
    return nullptr;
}

BindingResource Renderer::State::resolve(const PassBinding& b) const
{
    BindingResource r;
    r.binding = b.binding;
    switch (b.resource)
    {
    case FrameResource::RenderOutputView:
        r.view = renderOutput.view.get();
        return r;
    case FrameResource::FxaaOutputView:
        r.view = fxaaOutput.view.get();
        return r;
    case FrameResource::EnvironmentView:
        r.view = environment.view.get();
        return r;
    case FrameResource::Sampler:
        r.sampler = sampler.get();
        return r;
    default:
        break;
    }
    r.buffer = buffer(b.resource);
    // A windowed binding exposes kWindowBytes from its offset, so one buffer can back several
    // bindings; kWholeBuffer leaves the range at its defaults.
    if (b.windowOffsetBytes != kWholeBuffer)
    {
        r.offset = b.windowOffsetBytes;
        r.size = kWindowBytes;
    }
    return r;
}

WGPUBindGroup Renderer::State::bindGroup(const PassSpec& pass)
{
    // One slot per pass id, so two passes sharing a layout still keep separate groups.
    KeptBindGroup& kept = bindGroups[static_cast<size_t>(pass.id)];
    // The stamp is taken over just the sets this pass binds, so replacing the environment map need
    // not rebuild groups that do not use it.
    const uint64_t stamp = generations.stamp(passResourceSets(pass));
    if (kept.group && kept.stamp == stamp)
        return kept.group.get(); // steady frames create nothing
    std::array<BindingResource, kMaxPassBindings> resources{};
    for (size_t i = 0; i < pass.bindings.size(); ++i)
        resources[i] = resolve(pass.bindings[i]);
    kept.group = createBindGroup(device, pass.bindGroupLabel, layouts[static_cast<size_t>(pass.layout)].get(),
                                 std::span(resources).first(pass.bindings.size()));
    // If creation failed, the null group makes the next call try again even though the stamp
    // matches.
    kept.stamp = stamp;
    return kept.group.get();
}

// ---- The frame ----

void Renderer::State::recordDispatch(WGPUCommandEncoder encoder, const PassSpec& pass, const FrameGeometry& g,
                                     WGPUQuerySet querySet)
{
    // The skipped pass leaves fxaaOutput as it was, which is why shownOutput also checks the
    // parameter.
    if (pass.rule == PassRule::OnlyWithFxaa && !params.fxaaEnabled)
        return;
    // The bind group below is built from pass.layout whichever rasterizer is chosen, so the
    // rasterizer pipelines must share that layout.
    const PipelineId pipeline = pass.rule == PassRule::ChoosesRasterizer ? rasterizerPipeline(params) : pass.pipeline;
    std::array<uint32_t, 3> groups = {1, 1, 1};
    WGPUBuffer indirect = nullptr;
    switch (pass.dispatch.kind)
    {
    case DispatchKind::Single:
        break;
    case DispatchKind::PerSplat:
        // One workgroup per block of kScanBlock splats, a partial block included: 2 * kScanBlock +
        // 1 splats need 3. They are split over the dimensions because the device caps each one.
        groups = splitWorkgroups(ceilDiv(splatCount, kScanBlock), limits.maxComputeWorkgroupsPerDimension);
        break;
    case DispatchKind::PerTile:
        // One workgroup per tile, laid out so that the workgroup id can serve as the tile's column
        // and row.
        groups = {g.tilesX, g.tilesY, 1};
        break;
    case DispatchKind::Indirect:
        indirect = dispatchMeta.get();
        break;
    }
    recordPass(encoder, pipelines[static_cast<size_t>(pipeline)].get(), bindGroup(pass), groups, indirect,
               DispatchMeta::byteOffset(pass.dispatch.metaWord), querySet, pass.timing);
}

void Renderer::State::recordSort(WGPUCommandEncoder encoder, const SortSpec& spec, const FrameGeometry& g,
                                 WGPUQuerySet querySet)
{
    SortBuffers b;
    b.keysA = buffer(spec.keys);
    b.valuesA = buffer(spec.values);
    b.keysB = buffer(spec.scratchKeys);
    b.valuesB = buffer(spec.scratchValues);
    // The count to sort lives on the GPU, since it is not known while the commands are recorded.
    // The CPU passes only an upper bound below: splatCount for depths, capacity for tiles.
    b.countBuffer = buffer(spec.countBuffer);
    b.countOffsetBytes = spec.countOffsetBytes;
    SortTimestamps ts;
    if (querySet)
        ts = {querySet, stageBeginTimestamp(spec.stage), stageEndTimestamp(spec.stage)};
    switch (spec.id)
    {
    case SortId::Depth:
        // exchange lets just one caller see false, so the line appears once even with several
        // renderers.
        if (!gCounterDiagLogged.exchange(true))
            spdlog::info("Render diag: project_forward counters remain on GPU; isect_capacity={} tile_sort_passes={}",
                         capacity, g.tileSortPasses);
        sort->sortDepthKeys(encoder, b, splatCount, ts);
        return;
    case SortId::Tile:
        sort->sortTileKeys(encoder, b, capacity, g.tileSortPasses, ts); // stable: each tile keeps the depth order
        return;
    }
}

void Renderer::State::recordStep(WGPUCommandEncoder encoder, const FrameStep& step, const FrameGeometry& g,
                                 WGPUQuerySet querySet)
{
    switch (step.kind)
    {
    case FrameStepKind::Dispatch:
        recordDispatch(encoder, passSpec(step.pass), g, querySet);
        return;
    case FrameStepKind::CopyVisibleCount:
        // Shaders cannot write uniform buffers, so the count goes from numVisible into both blocks
        // by copy. It replaces the value that render() queued, because queue writes land before
        // the submitted commands run.
        wgpuCommandEncoderCopyBufferToBuffer(encoder, numVisible.get(), 0, pfUniforms.get(), kVisibleCountOffset, 4);
        wgpuCommandEncoderCopyBufferToBuffer(encoder, numVisible.get(), 0, mgUniforms.get(), kMapVisibleCountOffset, 4);
        return;
    case FrameStepKind::Sort:
        recordSort(encoder, sortSpec(step.sort), g, querySet);
        return;
    case FrameStepKind::ClearTileOffsets:
        wgpuCommandEncoderClearBuffer(encoder, tileOffsets.get(), 0, tileOffsetsBytes);
        return;
    case FrameStepKind::CopyToTexture:
    {
        WGPUTexelCopyBufferInfo src = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        src.buffer = rasterizeOutput.get();
        // A copy from buffer to texture needs rows aligned to 256 bytes: 1000 pixels take 4000
        // bytes, so the pitch must be at least 4096.
        src.layout.bytesPerRow = rowPitch;
        src.layout.rowsPerImage = g.height;
        WGPUTexelCopyTextureInfo dst = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        dst.texture = renderOutput.texture.get();
        const WGPUExtent3D extent = {g.width, g.height, 1};
        wgpuCommandEncoderCopyBufferToTexture(encoder, &src, &dst, &extent);
        return;
    }
    }
}

void Renderer::render(const FrameCamera& camera, uint32_t width, uint32_t height)
{
    State& s = *state;
    if (!s.splats || width == 0 || height == 0)
        return;
    // Tested before anything is resized, so a refused size leaves the last good frame and its
    // textures in place.
    const std::string refusal = checkOutputSize(width, height, s.limits);
    if (!refusal.empty())
    {
        // Logs once for a refused size that repeats at each frame, while a different size is
        // reported again.
        if (width != s.refusedWidth || height != s.refusedHeight)
            spdlog::error("{}", refusal);
        s.refusedWidth = width;
        s.refusedHeight = height;
        return;
    }
    // May replace buffers and textures, so it must come before the handles below are read and bind
    // groups are looked up.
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
    // Queue writes take effect before the command buffer submitted below, wherever they stand in
    // between. A value that changes during the frame has to be copied by the encoder instead.
    wgpuQueueWriteBuffer(queue, s.pfUniforms.get(), 0, pf.data(), pf.size());
    wgpuQueueWriteBuffer(queue, s.mgUniforms.get(), 0, mg.data(), mg.size());
    wgpuQueueWriteBuffer(queue, s.rastUniforms.get(), 0, rast.data(), rast.size());
    wgpuQueueWriteBuffer(queue, s.fxaaUniforms.get(), 0, fxaa.data(), fxaa.size());
    wgpuQueueWriteBuffer(queue, s.numTiles.get(), 0, &g.tileCount, 4);
    // The counts of the last frame are reset here, since the buffers keep their contents between
    // frames.
    wgpuQueueWriteBuffer(queue, s.numVisible.get(), 0, &zero, 4);
    wgpuQueueWriteBuffer(queue, s.numIsects.get(), 0, &zero, 4);
    if (!gFrameDiagLogged.exchange(true))
        logFirstFrame(camera, proj, g, s.splatCount, s.isectBytes);

    // the passes, copies and sorts in frame order
    GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(s.device, nullptr));
    // A null query set turns timing off for the whole frame, including the resolve further down.
    WGPUQuerySet querySet = s.timingEnabled && s.timing ? s.timing->querySet() : nullptr;
    for (const FrameStep& step : kFrameSteps)
        s.recordStep(encoder.get(), step, g, querySet);

    // timestamps, then submit
    std::optional<size_t> timingSlot;
    // Must be recorded after the last pass has written its timestamps and before the encoder is
    // finished.
    if (querySet)
        timingSlot = s.timing->recordResolve(encoder.get());
    GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(queue, 1, &raw);
    s.frameInOutput = true;
    // Records the setting this frame used, as setParams may change it before the next one.
    s.frameInFxaaOutput = s.params.fxaaEnabled;
    // Only Undrawn moves on here. Once the state is Read it stays Read, so later frames of the
    // same cloud do not ask for another blocking read-back.
    if (s.boundCounters == State::BoundCounters::Undrawn)
        s.boundCounters = State::BoundCounters::Drawn;
    if (timingSlot)
        s.timing->startMap(*timingSlot); // a buffer may be mapped only after the submit that writes it
}

} // namespace vexa
