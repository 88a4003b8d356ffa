#pragma once

// The renderer's thirteen compute pipelines: shader file, module label, pipeline label and layout,
// in creation order. The rasterizers also have a subgroup kernel, used where the device runs
// subgroups of at least eight invocations (deviceFitsSubgroupKernels).

#include <cstddef>
#include <cstdint>

#include "src/core/renderer_layouts.h"

namespace vexa
{

enum class PipelineId : uint8_t
{
    Pf,
    Pv,
    Mg,
    Rast,
    RastBeauty,
    RastBeautyGrid,
    Fxaa,
    Gc,
    Cto,
    Prep,
    PsScan,
    PsSums,
    PsAdd,
};
inline constexpr size_t kPipelineCount = 13;

struct PipelineSpec
{
    const char* file;
    const char* moduleLabel;
    const char* label;
    LayoutId layout;
    const char* subgroupFile = nullptr; // same pixels, faster where subgroups fit
};

// Indexed by PipelineId.
inline constexpr PipelineSpec kPipelines[kPipelineCount] = {
    {"project_forward.wgsl", "project_forward", "pf", LayoutId::Pf},
    {"project_visible.wgsl", "project_visible", "pv", LayoutId::Pv},
    {"map_gaussian.wgsl", "map_gaussian", "mg", LayoutId::Mg},
    {"rasterize.wgsl", "rasterize", "rast", LayoutId::Rast, "rasterize_subgroup.wgsl"},
    {"rasterize_beauty.wgsl", "rasterize_beauty", "rast_beauty", LayoutId::Rast, "rasterize_beauty_subgroup.wgsl"},
    {"rasterize_beauty_grid.wgsl", "rasterize_beauty_grid", "rast_beauty_grid", LayoutId::Rast,
     "rasterize_beauty_grid_subgroup.wgsl"},
    {"fxaa.wgsl", "fxaa", "fxaa", LayoutId::Fxaa},
    {"gather_counts.wgsl", "gather_counts", "gc", LayoutId::Gc},
    {"compute_tile_offsets.wgsl", "compute_tile_offsets", "cto", LayoutId::Cto},
    {"prepare_dispatch_args.wgsl", "prepare_dispatch_args", "prep", LayoutId::Prep},
    {"prefix_sum_scan.wgsl", "prefix_sum_scan", "ps_scan", LayoutId::Ps},
    {"prefix_sum_scan_sums.wgsl", "prefix_sum_scan_sums", "ps_sums", LayoutId::Ps},
    {"prefix_sum_add_scanned_sums.wgsl", "prefix_sum_add_scanned_sums", "ps_add", LayoutId::Ps},
};

constexpr const PipelineSpec& pipelineSpec(PipelineId id)
{
    return kPipelines[static_cast<size_t>(id)];
}

} // namespace vexa
