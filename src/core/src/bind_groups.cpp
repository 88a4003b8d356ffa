/*
 * Translates compact binding lists into WebGPU descriptors for compute shaders. A layout is made
 * from kinds of binding, and a group is then made against a layout from actual buffers, samplers
 * and views; the binding numbers tie the two together. Layout creation runs inside an error scope
 * and turns failure into a log line and an empty handle, while group creation passes on whatever
 * the device returns.
 */
#include "src/core/bind_groups.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "src/core/gpu_resources.h"

namespace vexa
{

GpuBindGroupLayout createBindGroupLayout(WGPUDevice device, std::string_view owner, std::string_view label,
                                         std::span<const LayoutEntry> entries)
{
    std::vector<WGPUBindGroupLayoutEntry> out;
    out.reserve(entries.size());
    for (const LayoutEntry& e : entries)
    {
        // The INIT value marks the buffer, sampler, texture and storage texture parts as unused;
        // the switch fills in one of them, since WebGPU accepts exactly one per entry.
        WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
        entry.binding = e.binding;
        entry.visibility = WGPUShaderStage_Compute;
        switch (e.kind)
        {
        case BindingKind::ReadOnlyStorage:
            entry.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
            break;
        case BindingKind::Storage:
            entry.buffer.type = WGPUBufferBindingType_Storage;
            break;
        case BindingKind::Uniform:
            entry.buffer.type = WGPUBufferBindingType_Uniform;
            break;
        case BindingKind::SampledTexture:
            entry.texture.sampleType = WGPUTextureSampleType_Float;
            entry.texture.viewDimension = WGPUTextureViewDimension_2D;
            entry.texture.multisampled = WGPU_FALSE;
            break;
        case BindingKind::FilteringSampler:
            entry.sampler.type = WGPUSamplerBindingType_Filtering;
            break;
        case BindingKind::StorageTexture:
            entry.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
            // The format is part of the layout, so a view bound here must be RGBA8Unorm and the
            // shader must declare the same.
            entry.storageTexture.format = WGPUTextureFormat_RGBA8Unorm;
            entry.storageTexture.viewDimension = WGPUTextureViewDimension_2D;
            break;
        }
        out.push_back(entry);
    }
    // Opened just before the create call and finished right after it, so the collected errors
    // belong to this layout.
    GpuErrorScope scope(device);
    WGPUBindGroupLayoutDescriptor desc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.entryCount = out.size();
    desc.entries = out.data();
    GpuBindGroupLayout layout(wgpuDeviceCreateBindGroupLayout(device, &desc));
    const std::string errors = scope.finish();
    // WebGPU can return a non-null handle for an invalid layout, so the error text counts as
    // failure too.
    if (!layout || !errors.empty())
    {
        spdlog::error("{}: bind group layout \"{}\" cannot be created: {}", owner, label,
                      errors.empty() ? "no layout returned" : errors);
        return GpuBindGroupLayout();
    }
    return layout;
}

GpuBindGroup createBindGroup(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                             std::span<const BindingResource> resources)
{
    std::vector<WGPUBindGroupEntry> entries;
    entries.reserve(resources.size());
    for (const BindingResource& r : resources)
    {
        WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
        entry.binding = r.binding;
        if (r.buffer)
        {
            entry.buffer = r.buffer;
            entry.offset = r.offset;
            // Size 0 means from the offset to the end of the buffer: with offset 256 in a
            // 1024-byte buffer, 768 bytes are bound.
            entry.size = r.size == 0 ? WGPU_WHOLE_SIZE : r.size;
        }
        entry.sampler = r.sampler;
        entry.textureView = r.view;
        entries.push_back(entry);
    }
    WGPUBindGroupDescriptor desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.layout = layout;
    desc.entryCount = entries.size();
    desc.entries = entries.data();
    return GpuBindGroup(wgpuDeviceCreateBindGroup(device, &desc));
}

} // namespace vexa
