#pragma once

// Configuration of the window's surface: format, present mode and size.

#include <cstdint>
#include <optional>
#include <string>

#include <webgpu/webgpu.h>

namespace vexa
{

struct SurfaceSetup
{
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUPresentMode presentMode = WGPUPresentMode_Fifo;
    uint32_t width = 0;  // framebuffer pixels
    uint32_t height = 0; // framebuffer pixels
};

// The present mode named by VEXA_PRESENT_MODE ("immediate", "mailbox", "fifo", any case); unset or
// empty gives Fifo, any other value logs "Unknown VEXA_PRESENT_MODE='{}'; using Fifo" and gives Fifo.
WGPUPresentMode presentModeFromEnv();

// Reads the surface's capabilities, picks the format (chooseSurfaceFormat) and the present mode
// (`wantedMode` when offered, else Fifo with the warning "Surface does not support presentMode={};
// using Fifo"), configures the surface for RenderAttachment at width x height and logs
// "Surface configured (...)". Empty after an error log when the capabilities are unreadable or list
// no format, or when width or height is 0; with `problem` given, the error goes there instead of the
// log (a caller that retries logs once).
std::optional<SurfaceSetup> configureSurface(WGPUSurface surface, WGPUAdapter adapter, WGPUDevice device,
                                             uint32_t width, uint32_t height, WGPUPresentMode wantedMode,
                                             std::string* problem = nullptr);

// Configures again with an earlier setup's format and mode at a new size (window resize); false when
// either size is 0 (a minimised window), in which case the surface is left as it was.
bool reconfigureSurface(WGPUSurface surface, WGPUDevice device, SurfaceSetup& setup, uint32_t width, uint32_t height);

} // namespace vexa
