#pragma once

// Environment maps: an HDR file turned into the 8-bit RGBA texture the renderers sample.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <webgpu/webgpu.h>

#include "src/core/gpu_render_handles.h"

namespace vexa
{

struct EnvironmentImage
{
    std::vector<uint8_t> rgba; // width * height * 4 bytes, row-major, tone-mapped
    uint32_t width = 0;
    uint32_t height = 0;
    std::string error; // empty on success
    bool ok() const { return error.empty(); }
};

// Loads an HDR file as RGB floats and tone-maps it (toneMapToRgba8).
EnvironmentImage loadEnvironmentImage(const std::filesystem::path& path);

struct EnvironmentTexture
{
    GpuTexture texture; // RGBA8Unorm, TextureBinding | CopyDst (| CopySrc for read-backs)
    GpuTextureView view;
    explicit operator bool() const { return bool(texture) && bool(view); }
};

// Creates a width x height RGBA8Unorm texture labelled `label` and writes `rgba` (width * height * 4
// bytes) into it through the device's queue. Null after a log line when the size breaks
// maxTextureDimension2D, the byte count does not match, or creation fails.
EnvironmentTexture uploadEnvironmentTexture(WGPUDevice device, std::string_view label, std::span<const uint8_t> rgba,
                                            uint32_t width, uint32_t height);

} // namespace vexa
