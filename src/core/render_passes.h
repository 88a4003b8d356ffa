#pragma once

// The renderer's frame as data. Every resource a pass binds is named (FrameResource) together with the
// set whose recreation replaces it; each of the thirteen dispatches is one row of kPasses {pipeline,
// layout, named bindings, dispatch size, timing stage}; kFrameSteps puts them in frame order with the
// copies, the clear and the two sorts between them. Renderer::render walks kFrameSteps once. The
// tables are checked against the layout, pipeline and dispatch_meta tables at compile time.

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/core/bind_groups.h"
#include "src/core/dispatch_meta.h"
#include "src/core/render_readback.h"
#include "src/core/renderer_layouts.h"
#include "src/core/renderer_pipelines.h"
#include "src/core/resource_generations.h"

namespace vexa
{

// ---- Resources ----

enum class FrameResource : uint8_t
{
    SplatTransforms,
    SplatSh,
    SplatOpacities,
    GlobalFromCompactGid,
    SortedGfcgid,
    Depths,
    NumVisible,
    IntersectCounts,
    SortedCounts,
    CumCounts,
    PrefixGroup,
    PrefixGroup2,
    Projected,
    TileIds,
    CompactGids,
    SortedTileIds,
    SortedCompactGids,
    RasterizeOutput,
    TileOffsets,
    RenderOutputView,
    FxaaOutputView,
    EnvironmentView,
    PfUniforms,
    MgUniforms,
    RastUniforms,
    FxaaUniforms,
    NumIsects,
    NumTiles,
    IsectCapacity,
    DispatchMetaBuffer,
    Sampler,
};
inline constexpr size_t kFrameResourceCount = 31;

enum class ResourceKind : uint8_t
{
    Buffer,
    TextureView,
    Sampler,
};

struct FrameResourceInfo
{
    FrameResource resource;
    ResourceSet set;
    ResourceKind kind;
};

// Indexed by FrameResource.
inline constexpr FrameResourceInfo kFrameResources[kFrameResourceCount] = {
    {FrameResource::SplatTransforms, ResourceSet::Splats, ResourceKind::Buffer},
    {FrameResource::SplatSh, ResourceSet::Splats, ResourceKind::Buffer},
    {FrameResource::SplatOpacities, ResourceSet::Splats, ResourceKind::Buffer},
    {FrameResource::GlobalFromCompactGid, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::SortedGfcgid, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::Depths, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::NumVisible, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::IntersectCounts, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::SortedCounts, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::CumCounts, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::PrefixGroup, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::PrefixGroup2, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::Projected, ResourceSet::SplatBuffers, ResourceKind::Buffer},
    {FrameResource::TileIds, ResourceSet::Intersections, ResourceKind::Buffer},
    {FrameResource::CompactGids, ResourceSet::Intersections, ResourceKind::Buffer},
    {FrameResource::SortedTileIds, ResourceSet::Intersections, ResourceKind::Buffer},
    {FrameResource::SortedCompactGids, ResourceSet::Intersections, ResourceKind::Buffer},
    {FrameResource::RasterizeOutput, ResourceSet::Output, ResourceKind::Buffer},
    {FrameResource::TileOffsets, ResourceSet::Output, ResourceKind::Buffer},
    {FrameResource::RenderOutputView, ResourceSet::Output, ResourceKind::TextureView},
    {FrameResource::FxaaOutputView, ResourceSet::Output, ResourceKind::TextureView},
    {FrameResource::EnvironmentView, ResourceSet::Environment, ResourceKind::TextureView},
    {FrameResource::PfUniforms, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::MgUniforms, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::RastUniforms, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::FxaaUniforms, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::NumIsects, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::NumTiles, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::IsectCapacity, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::DispatchMetaBuffer, ResourceSet::Fixed, ResourceKind::Buffer},
    {FrameResource::Sampler, ResourceSet::Fixed, ResourceKind::Sampler},
};

constexpr const FrameResourceInfo& resourceInfo(FrameResource resource)
{
    return kFrameResources[static_cast<size_t>(resource)];
}

// ---- Passes ----

inline constexpr uint64_t kWholeBuffer = ~uint64_t(0);
inline constexpr size_t kMaxPassBindings = 9; // bgl_pf's
inline constexpr uint64_t kWindowBytes = 4;

// One @binding of a pass: a whole buffer, a 4-byte window of one, a texture view or the sampler.
struct PassBinding
{
    uint32_t binding;
    FrameResource resource;
    uint64_t windowOffsetBytes = kWholeBuffer;
};

constexpr PassBinding countWindow(uint32_t binding, FrameResource resource, uint64_t offsetBytes)
{
    return {binding, resource, offsetBytes};
}

enum class DispatchKind : uint8_t
{
    Single,   // 1 x 1 x 1
    PerSplat, // one invocation per bound splat in workgroups of 256, split over x and y
    PerTile,  // tilesX x tilesY x 1
    Indirect, // the workgroup counts at `metaWord` of dispatch_meta
};

struct PassDispatch
{
    DispatchKind kind;
    uint32_t metaWord = 0;
};

constexpr PassDispatch indirectAt(uint32_t metaWord)
{
    return {DispatchKind::Indirect, metaWord};
}

// Which of its stage's timestamps a pass writes.
enum class StageEdges : uint8_t
{
    None,
    Begin,
    End,
    Both,
};

struct PassTiming
{
    RenderStage stage = RenderStage::Project;
    StageEdges edges = StageEdges::None;
};

enum class PassRule : uint8_t
{
    Always,
    ChoosesRasterizer, // the pipeline is one of the three rasterizers, picked per frame (chooseRasterizer)
    OnlyWithFxaa,
};

enum class PassId : uint8_t
{
    Project,
    Prepare,
    Gather,
    PrefixScan,
    BlockSums,
    BlockSums2,
    Add2,
    Add,
    ProjectVisible,
    MapToTiles,
    TileOffsets,
    Rasterize,
    Fxaa,
};
inline constexpr size_t kPassCount = 13;

struct PassSpec
{
    PassId id;
    const char* bindGroupLabel;
    PipelineId pipeline;
    LayoutId layout;
    std::span<const PassBinding> bindings;
    PassDispatch dispatch;
    PassTiming timing;
    PassRule rule = PassRule::Always;
};

namespace passes
{

using enum FrameResource;

inline constexpr uint64_t kBlockCountOffset = DispatchMeta::byteOffset(DispatchMeta::kBlockCountWord);
inline constexpr uint64_t kClampedOffset = DispatchMeta::byteOffset(DispatchMeta::kClampedWord);

inline constexpr PassBinding kProject[] = {{0, SplatTransforms}, {1, SplatOpacities}, {2, GlobalFromCompactGid},
                                           {3, Depths},          {4, NumVisible},     {5, IntersectCounts},
                                           {6, NumIsects},       {7, SortedCounts},   {8, PfUniforms}};
inline constexpr PassBinding kPrepare[] = {
    {0, NumVisible}, {1, NumIsects}, {2, IsectCapacity}, {3, DispatchMetaBuffer}};
inline constexpr PassBinding kGather[] = {
    {0, GlobalFromCompactGid}, {1, IntersectCounts}, {2, SortedCounts}, {3, NumVisible}};
inline constexpr PassBinding kPrefixScan[] = {{0, SortedCounts}, {1, CumCounts}, countWindow(2, NumVisible, 0)};
inline constexpr PassBinding kBlockSums[] = {{0, CumCounts}, {1, PrefixGroup}, countWindow(2, NumVisible, 0)};
inline constexpr PassBinding kBlockSums2[] = {
    {0, PrefixGroup}, {1, PrefixGroup2}, countWindow(2, DispatchMetaBuffer, kBlockCountOffset)};
inline constexpr PassBinding kAdd2[] = {
    {0, PrefixGroup2}, {1, PrefixGroup}, countWindow(2, DispatchMetaBuffer, kBlockCountOffset)};
inline constexpr PassBinding kAdd[] = {{0, PrefixGroup}, {1, CumCounts}, countWindow(2, NumVisible, 0)};
inline constexpr PassBinding kProjectVisible[] = {{0, SplatTransforms},      {1, SplatSh},   {2, SplatOpacities},
                                                  {3, GlobalFromCompactGid}, {4, Projected}, {5, PfUniforms}};
inline constexpr PassBinding kMapToTiles[] = {
    {0, Projected}, {1, CumCounts}, {2, TileIds}, {3, CompactGids}, {4, MgUniforms}};
inline constexpr PassBinding kTileOffsets[] = {
    {0, TileIds}, {1, FrameResource::TileOffsets}, countWindow(2, DispatchMetaBuffer, kClampedOffset), {3, NumTiles}};
inline constexpr PassBinding kRasterize[] = {
    {0, CompactGids},     {1, FrameResource::TileOffsets}, {2, Projected}, {3, RasterizeOutput}, {4, RastUniforms},
    {5, EnvironmentView}, {6, FrameResource::Sampler}};
inline constexpr PassBinding kFxaa[] = {
    {0, RenderOutputView}, {1, FrameResource::Sampler}, {2, FxaaOutputView}, {3, FxaaUniforms}};

} // namespace passes

// Indexed by PassId, in frame order.
inline constexpr PassSpec kPasses[kPassCount] = {
    {PassId::Project,
     "bg_pf",
     PipelineId::Pf,
     LayoutId::Pf,
     passes::kProject,
     {DispatchKind::PerSplat},
     {RenderStage::Project, StageEdges::Both}},
    {PassId::Prepare,
     "bg_prep",
     PipelineId::Prep,
     LayoutId::Prep,
     passes::kPrepare,
     {DispatchKind::Single},
     {RenderStage::Prepare, StageEdges::Both}},
    {PassId::Gather,
     "bg_gc",
     PipelineId::Gc,
     LayoutId::Gc,
     passes::kGather,
     indirectAt(DispatchMeta::kElementWord),
     {RenderStage::Gather, StageEdges::Both}},
    {PassId::PrefixScan,
     "bg_ps_scan",
     PipelineId::PsScan,
     LayoutId::Ps,
     passes::kPrefixScan,
     indirectAt(DispatchMeta::kElementWord),
     {RenderStage::Prefix, StageEdges::Begin}},
    {PassId::BlockSums,
     "bg_ps_sums",
     PipelineId::PsSums,
     LayoutId::Ps,
     passes::kBlockSums,
     indirectAt(DispatchMeta::kBlockSumsWord),
     {}},
    {PassId::BlockSums2,
     "bg_ps_sums2",
     PipelineId::PsSums,
     LayoutId::Ps,
     passes::kBlockSums2,
     indirectAt(DispatchMeta::kBlockSums2Word),
     {}},
    {PassId::Add2,
     "bg_ps_add2",
     PipelineId::PsAdd,
     LayoutId::Ps,
     passes::kAdd2,
     indirectAt(DispatchMeta::kAdd2Word),
     {}},
    {PassId::Add,
     "bg_ps_add",
     PipelineId::PsAdd,
     LayoutId::Ps,
     passes::kAdd,
     indirectAt(DispatchMeta::kElementWord),
     {RenderStage::Prefix, StageEdges::End}},
    {PassId::ProjectVisible,
     "bg_pv",
     PipelineId::Pv,
     LayoutId::Pv,
     passes::kProjectVisible,
     indirectAt(DispatchMeta::kElementWord),
     {RenderStage::ProjectVisible, StageEdges::Both}},
    {PassId::MapToTiles,
     "bg_mg",
     PipelineId::Mg,
     LayoutId::Mg,
     passes::kMapToTiles,
     indirectAt(DispatchMeta::kElementWord),
     {RenderStage::Map, StageEdges::Both}},
    {PassId::TileOffsets,
     "bg_cto",
     PipelineId::Cto,
     LayoutId::Cto,
     passes::kTileOffsets,
     indirectAt(DispatchMeta::kTileOffsetsWord),
     {RenderStage::TileOffsets, StageEdges::Both}},
    {PassId::Rasterize,
     "bg_rast",
     PipelineId::Rast,
     LayoutId::Rast,
     passes::kRasterize,
     {DispatchKind::PerTile},
     {RenderStage::Rasterize, StageEdges::Both},
     PassRule::ChoosesRasterizer},
    {PassId::Fxaa,
     "bg_fxaa",
     PipelineId::Fxaa,
     LayoutId::Fxaa,
     passes::kFxaa,
     {DispatchKind::PerTile},
     {},
     PassRule::OnlyWithFxaa},
};

constexpr const PassSpec& passSpec(PassId id)
{
    return kPasses[static_cast<size_t>(id)];
}

// The sets whose recreation makes a pass's bind group stale.
constexpr ResourceSetMask passResourceSets(const PassSpec& pass)
{
    ResourceSetMask sets = 0;
    for (const PassBinding& b : pass.bindings)
        sets |= resourceSetBit(resourceInfo(b.resource).set);
    return sets;
}

// ---- Sorts ----

enum class SortId : uint8_t
{
    Depth, // all 32 key bits; upper bound: the bound splat count
    Tile,  // only the bits the tile count needs; upper bound: the intersection capacity
};
inline constexpr size_t kSortCount = 2;

struct SortSpec
{
    SortId id;
    FrameResource keys, values;               // the input and, afterwards, the result
    FrameResource scratchKeys, scratchValues; // the second pair
    FrameResource countBuffer;
    uint64_t countOffsetBytes; // the 4-byte window holding the key count
    RenderStage stage;         // the first pass begins it, the last ends it
};

// Indexed by SortId.
inline constexpr SortSpec kSorts[kSortCount] = {
    {SortId::Depth, FrameResource::Depths, FrameResource::GlobalFromCompactGid, FrameResource::SortedCounts,
     FrameResource::SortedGfcgid, FrameResource::NumVisible, 0, RenderStage::DepthSort},
    {SortId::Tile, FrameResource::TileIds, FrameResource::CompactGids, FrameResource::SortedTileIds,
     FrameResource::SortedCompactGids, FrameResource::DispatchMetaBuffer, passes::kClampedOffset,
     RenderStage::TileSort},
};

constexpr const SortSpec& sortSpec(SortId id)
{
    return kSorts[static_cast<size_t>(id)];
}

// ---- The frame ----

enum class FrameStepKind : uint8_t
{
    Dispatch,         // one row of kPasses
    CopyVisibleCount, // num_visible into both uniform blocks that hold the visible count
    Sort,             // one row of kSorts
    ClearTileOffsets, // tile_offsets to zero
    CopyToTexture,    // rasterize_output into the render_output texture
};

struct FrameStep
{
    FrameStepKind kind;
    PassId pass = PassId::Project; // Dispatch only
    SortId sort = SortId::Depth;   // Sort only
};

constexpr FrameStep dispatchStep(PassId pass)
{
    return {FrameStepKind::Dispatch, pass};
}
constexpr FrameStep sortStep(SortId sort)
{
    return {FrameStepKind::Sort, PassId::Project, sort};
}

inline constexpr FrameStep kFrameSteps[] = {
    dispatchStep(PassId::Project),   {FrameStepKind::CopyVisibleCount},    dispatchStep(PassId::Prepare),
    sortStep(SortId::Depth),         dispatchStep(PassId::Gather),         dispatchStep(PassId::PrefixScan),
    dispatchStep(PassId::BlockSums), dispatchStep(PassId::BlockSums2),     dispatchStep(PassId::Add2),
    dispatchStep(PassId::Add),       dispatchStep(PassId::ProjectVisible), dispatchStep(PassId::MapToTiles),
    sortStep(SortId::Tile),          {FrameStepKind::ClearTileOffsets},    dispatchStep(PassId::TileOffsets),
    dispatchStep(PassId::Rasterize), {FrameStepKind::CopyToTexture},       dispatchStep(PassId::Fxaa),
};

// ---- Compile-time checks ----

namespace passes
{

constexpr bool fits(BindingKind slot, const PassBinding& b)
{
    const ResourceKind kind = resourceInfo(b.resource).kind;
    const bool window = b.windowOffsetBytes != kWholeBuffer;
    switch (slot)
    {
    case BindingKind::ReadOnlyStorage:
        return kind == ResourceKind::Buffer;
    case BindingKind::Storage:
    case BindingKind::Uniform:
        return kind == ResourceKind::Buffer && !window; // windows are read-only counts
    case BindingKind::SampledTexture:
    case BindingKind::StorageTexture:
        return kind == ResourceKind::TextureView && !window;
    case BindingKind::FilteringSampler:
        return kind == ResourceKind::Sampler && !window;
    }
    return false;
}

// Each pass: its own index, the layout its pipeline was made with, one binding per layout entry in the
// same order and of a fitting kind, windows on 256-byte boundaries (inside dispatch_meta where they
// read it), indirect dispatches at a field of three words.
constexpr bool passTableIsSound()
{
    for (size_t i = 0; i < kPassCount; ++i)
    {
        const PassSpec& pass = kPasses[i];
        if (static_cast<size_t>(pass.id) != i || pipelineSpec(pass.pipeline).layout != pass.layout)
            return false;
        const std::span<const LayoutEntry> entries = layoutSpec(pass.layout).entries;
        if (entries.size() != pass.bindings.size() || pass.bindings.size() > kMaxPassBindings)
            return false;
        for (size_t j = 0; j < entries.size(); ++j)
        {
            const PassBinding& b = pass.bindings[j];
            if (b.binding != entries[j].binding || !fits(entries[j].kind, b))
                return false;
            if (b.windowOffsetBytes != kWholeBuffer &&
                (b.windowOffsetBytes % 256 != 0 ||
                 (b.resource == DispatchMetaBuffer && b.windowOffsetBytes + kWindowBytes > DispatchMeta::kBytes)))
                return false;
        }
        if (pass.dispatch.kind == DispatchKind::Indirect)
        {
            bool found = false;
            for (const DispatchMetaField& field : kDispatchMetaFields)
                found = found || (field.word == pass.dispatch.metaWord && field.wordCount == 3);
            if (!found)
                return false;
        }
    }
    return true;
}

// Each pass and each sort once; every stage begun by exactly one step and ended by exactly one
// (the same or a later one), the stages one after another in RenderStage order.
constexpr bool frameStepsAreSound()
{
    size_t passUses[kPassCount] = {};
    size_t sortUses[kSortCount] = {};
    size_t nextStage = 0;   // the stage that may begin next
    bool stageOpen = false; // stage nextStage - 1 has begun and not yet ended
    for (const FrameStep& step : kFrameSteps)
    {
        PassTiming timing;
        if (step.kind == FrameStepKind::Dispatch)
        {
            ++passUses[static_cast<size_t>(step.pass)];
            timing = passSpec(step.pass).timing;
        }
        else if (step.kind == FrameStepKind::Sort)
        {
            ++sortUses[static_cast<size_t>(step.sort)];
            timing = {sortSpec(step.sort).stage, StageEdges::Both};
        }
        if (timing.edges == StageEdges::Begin || timing.edges == StageEdges::Both)
        {
            if (stageOpen || stageIndex(timing.stage) != nextStage)
                return false;
            ++nextStage;
            stageOpen = true;
        }
        if (timing.edges == StageEdges::End || timing.edges == StageEdges::Both)
        {
            if (!stageOpen || stageIndex(timing.stage) + 1 != nextStage)
                return false;
            stageOpen = false;
        }
    }
    for (size_t uses : passUses)
        if (uses != 1)
            return false;
    for (size_t uses : sortUses)
        if (uses != 1)
            return false;
    return nextStage == kRenderStageCount && !stageOpen;
}

constexpr bool resourceTableInOrder()
{
    for (size_t i = 0; i < kFrameResourceCount; ++i)
        if (static_cast<size_t>(kFrameResources[i].resource) != i)
            return false;
    return true;
}

} // namespace passes

static_assert(passes::resourceTableInOrder(), "kFrameResources is indexed by FrameResource");
static_assert(passes::passTableIsSound(), "every pass must match its layout, pipeline and dispatch_meta");
static_assert(passes::frameStepsAreSound(), "every pass, sort and timed stage must appear once, in order");

} // namespace vexa
