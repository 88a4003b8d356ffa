#pragma once

// The fallback viewport target shown while no model is rendered: an RGBA8Unorm texture the
// interface samples and passes render into.

#include <cstdint>
#include <string_view>

#include <webgpu/webgpu.h>

#include "src/core/gpu_render_handles.h"

namespace vexa
{

enum class ViewportTextureResult
{
    Created,
    TextureFailed, // reported as the GPU error "viewport_texture"
    ViewFailed,    // reported as the GPU error "viewport_texture_view"
};

// The GPU error type the App reports for a failed result ("viewport_texture", "viewport_texture_view"),
// empty for Created.
std::string_view viewportTextureErrorType(ViewportTextureResult result);

class ViewportTexture
{
public:
    // Creates a width x height texture (TextureBinding | RenderAttachment) and a view over all of it,
    // releasing any earlier one first. Creation runs inside error scopes, so a size over the device's
    // limits fails here with a log line instead of leaving an invalid texture behind.
    ViewportTextureResult create(WGPUDevice device, uint32_t width, uint32_t height);

    // Releases the view, then the texture; the size becomes 0 x 0.
    void release();

    WGPUTexture texture() const { return textureHandle.get(); }
    WGPUTextureView view() const { return viewHandle.get(); }
    uint32_t width() const { return widthPixels; }   // 0 when there is none
    uint32_t height() const { return heightPixels; } // 0 when there is none

private:
    GpuTexture textureHandle;
    GpuTextureView viewHandle;
    uint32_t widthPixels = 0;
    uint32_t heightPixels = 0;
};

} // namespace vexa
