/*
 * Configures a window surface for rendering and configures it again when its size changes.
 * configureSurface queries what the surface supports, lets the functions of surface_choice pick
 * format and present mode, and returns them as a SurfaceSetup. The caller keeps that setup and
 * passes it to reconfigureSurface, which changes only the size.
 */
#include "src/core/surface_setup.h"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/core/surface_choice.h"

namespace vexa
{

// The choice functions return plain numbers that are cast to WebGPU enums below; a mismatch in
// value would select the wrong mode or format, so it stops the build here.
static_assert(kPresentModeFifo == WGPUPresentMode_Fifo && kPresentModeImmediate == WGPUPresentMode_Immediate &&
              kPresentModeMailbox == WGPUPresentMode_Mailbox && kPresentModeFifoRelaxed == WGPUPresentMode_FifoRelaxed);
static_assert(kFormatRgba8Unorm == WGPUTextureFormat_RGBA8Unorm &&
              kFormatRgba8UnormSrgb == WGPUTextureFormat_RGBA8UnormSrgb &&
              kFormatBgra8Unorm == WGPUTextureFormat_BGRA8Unorm &&
              kFormatBgra8UnormSrgb == WGPUTextureFormat_BGRA8UnormSrgb);

namespace
{

void applyConfiguration(WGPUSurface surface, WGPUDevice device, const SurfaceSetup& setup)
{
    WGPUSurfaceConfiguration config = WGPU_SURFACE_CONFIGURATION_INIT;
    config.device = device;
    config.format = setup.format;
    config.usage = WGPUTextureUsage_RenderAttachment;
    config.width = setup.width;
    config.height = setup.height;
    config.viewFormatCount = 0;
    config.alphaMode = WGPUCompositeAlphaMode_Auto;
    config.presentMode = setup.presentMode;
    wgpuSurfaceConfigure(surface, &config);
}

} // namespace

WGPUPresentMode presentModeFromEnv()
{
    const char* value = std::getenv("VEXA_PRESENT_MODE");
    const PresentModeParse parsed = parsePresentMode(value ? value : "");
    // `value` cannot be null here: an unset variable is parsed as empty text, which counts as
    // recognised and gives Fifo without a warning.
    if (!parsed.recognised)
        spdlog::warn("Unknown VEXA_PRESENT_MODE='{}'; using Fifo", value);
    return static_cast<WGPUPresentMode>(parsed.mode);
}

std::optional<SurfaceSetup> configureSurface(WGPUSurface surface, WGPUAdapter adapter, WGPUDevice device,
                                             uint32_t width, uint32_t height, WGPUPresentMode wantedMode,
                                             std::string* problem)
{
    // The text goes either to the caller or to the log, not to both, so a caller that passes
    // `problem` has to report it.
    const auto fail = [problem](std::string text) -> std::optional<SurfaceSetup>
    {
        if (problem != nullptr)
            *problem = std::move(text);
        else
            spdlog::error("{}", text);
        return std::nullopt;
    };
    WGPUSurfaceCapabilities caps = WGPU_SURFACE_CAPABILITIES_INIT;
    if (wgpuSurfaceGetCapabilities(surface, adapter, &caps) != WGPUStatus_Success)
        return fail("Failed to get surface capabilities");
    // From here on the capabilities own memory, so this early return has to free them too.
    if (caps.formatCount == 0)
    {
        wgpuSurfaceCapabilitiesFreeMembers(caps);
        return fail("Surface reports no supported formats");
    }

    // format and mode choice on plain numbers, then the capabilities go back to Dawn
    std::vector<uint32_t> formats(caps.formats, caps.formats + caps.formatCount);
    // Copied, as the formats are, because the arrays in `caps` are gone after the free below.
    std::vector<uint32_t> modes(caps.presentModes, caps.presentModes + caps.presentModeCount);
    wgpuSurfaceCapabilitiesFreeMembers(caps);

    SurfaceSetup setup;
    setup.format = static_cast<WGPUTextureFormat>(chooseSurfaceFormat(formats));
    setup.presentMode = static_cast<WGPUPresentMode>(choosePresentMode(wantedMode, modes));
    // A difference can only mean that choosePresentMode fell back to Fifo.
    if (setup.presentMode != wantedMode)
        spdlog::warn("Surface does not support presentMode={}; using Fifo", presentModeName(wantedMode));
    setup.width = width;
    setup.height = height;
    // WebGPU does not accept a zero width or height, so this returns before the surface is
    // touched.
    if (width == 0 || height == 0)
        return fail(fmt::format("Surface has no area ({}x{})", width, height));

    applyConfiguration(surface, device, setup);
    spdlog::info("Surface configured ({}x{}, format={}, presentMode={})", width, height,
                 static_cast<uint32_t>(setup.format), presentModeName(setup.presentMode));
    return setup;
}

bool reconfigureSurface(WGPUSurface surface, WGPUDevice device, SurfaceSetup& setup, uint32_t width, uint32_t height)
{
    // Returns with `setup` and the surface unchanged, so the previous size stays in force until a
    // call with a real area, for instance after a window is restored.
    if (width == 0 || height == 0)
        return false;
    setup.width = width;
    setup.height = height;
    applyConfiguration(surface, device, setup);
    return true;
}

} // namespace vexa
