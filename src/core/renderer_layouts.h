#pragma once

// The renderer's bind group layouts as tables, one row per @binding of the WGSL (made into layouts by
// createBindGroupLayout), and the nine layouts with their labels.

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/core/bind_groups.h"

namespace vexa
{

inline constexpr LayoutEntry kProjectForwardLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // splat transforms
    {1, BindingKind::ReadOnlyStorage}, // splat opacities
    {2, BindingKind::Storage},         // global_from_compact_gid
    {3, BindingKind::Storage},         // depths
    {4, BindingKind::Storage},         // num_visible
    {5, BindingKind::Storage},         // intersect_counts
    {6, BindingKind::Storage},         // num_isects
    {7, BindingKind::Storage},         // sorted_counts
    {8, BindingKind::Uniform},         // pf_uniforms
};
inline constexpr LayoutEntry kProjectVisibleLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // splat transforms
    {1, BindingKind::ReadOnlyStorage}, // SH coefficients
    {2, BindingKind::ReadOnlyStorage}, // splat opacities
    {3, BindingKind::ReadOnlyStorage}, // global_from_compact_gid
    {4, BindingKind::Storage},         // projected
    {5, BindingKind::Uniform},         // pf_uniforms
};
inline constexpr LayoutEntry kMapGaussianLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // projected
    {1, BindingKind::ReadOnlyStorage}, // cum_counts
    {2, BindingKind::Storage},         // tile_ids
    {3, BindingKind::Storage},         // compact_gids
    {4, BindingKind::Uniform},         // mg_uniforms
};
inline constexpr LayoutEntry kRasterizeLayout[] = {
    {0, BindingKind::ReadOnlyStorage},  // compact_gids
    {1, BindingKind::ReadOnlyStorage},  // tile_offsets
    {2, BindingKind::ReadOnlyStorage},  // projected
    {3, BindingKind::Storage},          // rasterize_output
    {4, BindingKind::Uniform},          // rast_uniforms
    {5, BindingKind::SampledTexture},   // environment map
    {6, BindingKind::FilteringSampler}, // the shared sampler
};
inline constexpr LayoutEntry kFxaaLayout[] = {
    {0, BindingKind::SampledTexture},   // render_output
    {1, BindingKind::FilteringSampler}, // the shared sampler
    {2, BindingKind::StorageTexture},   // fxaa_output
    {3, BindingKind::Uniform},          // fxaa_uniforms
};
inline constexpr LayoutEntry kGatherCountsLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // global_from_compact_gid
    {1, BindingKind::ReadOnlyStorage}, // intersect_counts
    {2, BindingKind::Storage},         // sorted_counts
    {3, BindingKind::ReadOnlyStorage}, // num_visible
};
inline constexpr LayoutEntry kTileOffsetsLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // tile_ids
    {1, BindingKind::Storage},         // tile_offsets
    {2, BindingKind::ReadOnlyStorage}, // clamped intersection count window of dispatch_meta
    {3, BindingKind::ReadOnlyStorage}, // num_tiles
};
inline constexpr LayoutEntry kPrepareLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // num_visible
    {1, BindingKind::ReadOnlyStorage}, // num_isects
    {2, BindingKind::ReadOnlyStorage}, // isect_capacity
    {3, BindingKind::Storage},         // dispatch_meta
};
inline constexpr LayoutEntry kPrefixSumLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // input array
    {1, BindingKind::Storage},         // output array
    {2, BindingKind::ReadOnlyStorage}, // element-count window
};

// The nine layouts, in creation order.
enum class LayoutId : uint8_t
{
    Pf,
    Pv,
    Mg,
    Rast,
    Fxaa,
    Gc,
    Cto,
    Prep,
    Ps,
};
inline constexpr size_t kLayoutCount = 9;

struct LayoutSpec
{
    const char* label;
    std::span<const LayoutEntry> entries;
};

// Indexed by LayoutId.
inline constexpr LayoutSpec kLayouts[kLayoutCount] = {
    {"bgl_pf", kProjectForwardLayout}, {"bgl_pv", kProjectVisibleLayout}, {"bgl_mg", kMapGaussianLayout},
    {"bgl_rast", kRasterizeLayout},    {"bgl_fxaa", kFxaaLayout},         {"bgl_gc", kGatherCountsLayout},
    {"bgl_cto", kTileOffsetsLayout},   {"bgl_prep", kPrepareLayout},      {"bgl_ps", kPrefixSumLayout},
};

constexpr const LayoutSpec& layoutSpec(LayoutId id)
{
    return kLayouts[static_cast<size_t>(id)];
}

} // namespace vexa
