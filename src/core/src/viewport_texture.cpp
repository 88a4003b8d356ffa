/*
 * Owns the colour texture of a viewport together with its view. create drops the old pair, builds
 * the new one in local handles and stores it only when both objects are good, so the members hold
 * either a complete pair or nothing. Its result tells which step failed, and
 * viewportTextureErrorType turns that into a short name.
 */
#include "src/core/viewport_texture.h"

#include <spdlog/spdlog.h>

#include "src/core/gpu_resources.h"

namespace vexa
{

std::string_view viewportTextureErrorType(ViewportTextureResult result)
{
    switch (result)
    {
    case ViewportTextureResult::Created:
        return {};
    case ViewportTextureResult::TextureFailed:
        return "viewport_texture";
    case ViewportTextureResult::ViewFailed:
        return "viewport_texture_view";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about an enumerator left out.
    return {};
}

ViewportTextureResult ViewportTexture::create(WGPUDevice device, uint32_t width, uint32_t height)
{
    // The old texture goes even if the new one then fails, so views handed out earlier must not be
    // used after this call.
    release();

    // texture: Dawn returns an error object rather than null, so the scopes decide
    GpuTexture texture;
    {
        GpuErrorScope scope(device);
        WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
        // Drawn into as a render target, then sampled as a texture.
        desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
        desc.dimension = WGPUTextureDimension_2D;
        desc.size = {width, height, 1};
        desc.format = WGPUTextureFormat_RGBA8Unorm;
        desc.mipLevelCount = 1;
        desc.sampleCount = 1;
        texture = GpuTexture(wgpuDeviceCreateTexture(device, &desc));
        const std::string errors = scope.finish();
        if (!texture || !errors.empty())
        {
            spdlog::error("Failed to create viewport texture ({}x{})", width, height);
            if (!errors.empty())
                spdlog::error("Viewport texture: {}", errors);
            return ViewportTextureResult::TextureFailed;
        }
    }

    // view over the whole texture
    GpuTextureView view;
    {
        // A scope of its own, so an error here is reported as the view's and not the texture's.
        GpuErrorScope scope(device);
        WGPUTextureViewDescriptor desc = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
        desc.format = WGPUTextureFormat_RGBA8Unorm;
        desc.dimension = WGPUTextureViewDimension_2D;
        desc.baseMipLevel = 0;
        desc.mipLevelCount = 1;
        desc.baseArrayLayer = 0;
        desc.arrayLayerCount = 1;
        view = GpuTextureView(wgpuTextureCreateView(texture.get(), &desc));
        const std::string errors = scope.finish();
        if (!view || !errors.empty())
        {
            spdlog::error("Failed to create viewport texture view");
            return ViewportTextureResult::ViewFailed; // the texture is released on return
        }
    }

    textureHandle = std::move(texture);
    viewHandle = std::move(view);
    widthPixels = width;
    heightPixels = height;
    spdlog::debug("Viewport texture created ({}x{})", width, height);
    return ViewportTextureResult::Created;
}

void ViewportTexture::release()
{
    // Releases the view before the texture it refers to; the zero size marks the object as empty.
    viewHandle.reset();
    textureHandle.reset();
    widthPixels = 0;
    heightPixels = 0;
}

} // namespace vexa
