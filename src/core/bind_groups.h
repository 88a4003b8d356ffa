#pragma once

// Compute bind group layouts from tables (one row per @binding of the WGSL) and bind groups from lists
// of resources, shared by the renderer, the radix sort and the tests that run single kernels.

#include <cstdint>
#include <span>
#include <string_view>

#include <webgpu/webgpu.h>

#include "src/core/gpu_handle.h"

namespace vexa
{

enum class BindingKind
{
    ReadOnlyStorage,
    Storage,
    Uniform,
    SampledTexture, // float, 2D, not multisampled
    FilteringSampler,
    StorageTexture, // write-only RGBA8Unorm, 2D
};

struct LayoutEntry
{
    uint32_t binding;
    BindingKind kind;
};

// A compute-only layout from a table, inside an error scope; null plus a log line prefixed with `owner`
// on failure.
GpuBindGroupLayout createBindGroupLayout(WGPUDevice device, std::string_view owner, std::string_view label,
                                         std::span<const LayoutEntry> entries);

// One bind group entry: a buffer range (size 0 = whole buffer), a sampler or a texture view.
struct BindingResource
{
    uint32_t binding = 0;
    WGPUBuffer buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    WGPUSampler sampler = nullptr;
    WGPUTextureView view = nullptr;
};

// A bind group over `layout`; created without an error scope, so a mismatch surfaces when it is used.
GpuBindGroup createBindGroup(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                             std::span<const BindingResource> resources);

} // namespace vexa
