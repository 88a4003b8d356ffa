/*
 * Loads an HDR picture as 8-bit RGBA texels in memory and, as a separate step, copies such texels
 * into a 2D GPU texture with a view. The steps share no state: the upload takes bytes and sizes as
 * they come and checks them itself. Loading reports failure in the error text of its result,
 * uploading by logging it and returning an empty result.
 */
#include "src/core/environment_texture.h"

#include <spdlog/spdlog.h>

#include "src/core/gpu_handle.h"
#include "src/core/gpu_resources.h"
#include "src/core/hdr_image.h"
#include "src/core/tone_map.h"

namespace vexa
{

EnvironmentImage loadEnvironmentImage(const std::filesystem::path& path)
{
    EnvironmentImage image;
    HdrImage hdr = loadHdrImage(path, 3);
    if (!hdr.ok())
    {
        image.error = std::move(hdr.error);
        return image;
    }
    image.width = static_cast<uint32_t>(hdr.width);
    image.height = static_cast<uint32_t>(hdr.height);
    // Widened before multiplying, since a 32-bit product would wrap: 32768 x 32768 x 4 is 2^32.
    // The tone mapping is handed a buffer already at its full size.
    image.rgba.resize(size_t(image.width) * image.height * 4);
    toneMapToRgba8(image.rgba, hdr.pixels);
    return image;
}

EnvironmentTexture uploadEnvironmentTexture(WGPUDevice device, std::string_view label, std::span<const uint8_t> rgba,
                                            uint32_t width, uint32_t height)
{
    // guards: sizes against the data and the device
    const WGPULimits limits = deviceLimits(device);
    if (width == 0 || height == 0 || width > limits.maxTextureDimension2D || height > limits.maxTextureDimension2D)
    {
        spdlog::error("Environment map: {}x{} texels exceed the limit of {} per side (or are empty)", width, height,
                      limits.maxTextureDimension2D);
        return {};
    }
    const uint64_t expectedBytes = uint64_t(width) * height * 4;
    if (rgba.size() != expectedBytes)
    {
        spdlog::error("Environment map: {} bytes given for {}x{} texels, {} expected", rgba.size(), width, height,
                      expectedBytes);
        return {};
    }

    EnvironmentTexture result;
    // Opened before the first GPU call, so that errors from creating the texture, writing it and
    // making the view all reach the one finish() below.
    GpuErrorScope scope(device);
    WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    result.texture = GpuTexture(wgpuDeviceCreateTexture(device, &desc));
    if (result.texture)
    {
        WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        destination.texture = result.texture.get();
        WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
        // Rows are packed without padding, 400 bytes for a width of 100; queue writes do not need
        // the 256-byte row alignment that copies from a buffer do.
        layout.bytesPerRow = width * 4;
        layout.rowsPerImage = height;
        const WGPUExtent3D extent = {width, height, 1};
        GpuQueue queue(wgpuDeviceGetQueue(device));
        wgpuQueueWriteTexture(queue.get(), &destination, rgba.data(), rgba.size(), &layout, &extent);
        result.view = GpuTextureView(wgpuTextureCreateView(result.texture.get(), nullptr));
    }
    const std::string errors = scope.finish();
    if (!errors.empty() || !result)
    {
        spdlog::error("Environment map: creating {} ({}x{}) failed: {}", label, width, height, errors);
        return {};
    }
    return result;
}

} // namespace vexa
