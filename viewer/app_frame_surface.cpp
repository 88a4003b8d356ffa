// The frame's acquire stage: the surface follows the framebuffer, and a surface texture is acquired to
// draw into, or the frame is skipped with the surface configured or made again. Also the making of a
// new surface after one was lost.

#include <algorithm>

#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/frame_state.h"
#include "viewer/window.h"

namespace vexa
{
namespace
{

// How long a frame that got no surface texture waits for window events before trying again.
constexpr double kSkippedFrameWaitSeconds = 0.05;

SurfaceAcquire toSurfaceAcquire(WGPUSurfaceGetCurrentTextureStatus status)
{
    switch (status)
    {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
        return SurfaceAcquire::Optimal;
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
        return SurfaceAcquire::Suboptimal;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout:
        return SurfaceAcquire::Timeout;
    case WGPUSurfaceGetCurrentTextureStatus_Outdated:
        return SurfaceAcquire::Outdated;
    case WGPUSurfaceGetCurrentTextureStatus_Lost:
        return SurfaceAcquire::Lost;
    case WGPUSurfaceGetCurrentTextureStatus_Error:
    case WGPUSurfaceGetCurrentTextureStatus_Force32:
        return SurfaceAcquire::Error;
    }
    return SurfaceAcquire::Error;
}

} // namespace

// False when nothing can be drawn this frame: the frame ends here, after waiting a little for window
// events so that no busy spinning happens while nothing can be shown.
bool App::acquireFrame(FrameState& state)
{
    // a lost surface that could not be made again: nothing can be drawn until a later try succeeds
    if (!surfaceConfigured)
    {
        if (!recreateSurface())
            glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
        return false;
    }

    // the surface follows the framebuffer; a minimised window (size 0) keeps its configuration
    const uint32_t fbWidth = static_cast<uint32_t>(std::max(window->framebufferWidth(), 0));
    const uint32_t fbHeight = static_cast<uint32_t>(std::max(window->framebufferHeight(), 0));
    state.framebufferWidth = fbWidth;
    state.framebufferHeight = fbHeight;
    if ((fbWidth != surfaceSetup.width || fbHeight != surfaceSetup.height) && fbWidth != 0 && fbHeight != 0)
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);

    WGPUSurfaceTexture acquired = WGPU_SURFACE_TEXTURE_INIT;
    {
        const ScopedPhase phase(state.timer, PerfPhase::Acquire);
        wgpuSurfaceGetCurrentTexture(surface.get(), &acquired);
    }
    state.surfaceTexture = GpuTexture(acquired.texture);
    SurfaceAcquire status = toSurfaceAcquire(acquired.status);
    if (testSwitches.surfaceLoss && testSwitches.surfaceLoss->frame == frameCounter + 1)
    {
        testSwitches.surfaceLoss->frame = 0; // once
        status = SurfaceAcquire::Lost;
    }
    switch (surfaceAction(status, bool(state.surfaceTexture)))
    {
    case SurfaceAction::Draw:
        return true;
    case SurfaceAction::DrawThenReconfigure:
        state.reconfigureAfterPresent = true;
        return true;
    case SurfaceAction::SkipAndWait:
        state.surfaceTexture.reset();
        glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
        return false;
    case SurfaceAction::ReconfigureAndSkip:
        state.surfaceTexture.reset();
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);
        glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
        return false;
    case SurfaceAction::RecreateAndSkip:
        state.surfaceTexture.reset();
        if (!recreateSurface())
            glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
        return false;
    case SurfaceAction::ReportReconfigureAndSkip:
        spdlog::warn("Surface texture error, reconfiguring");
        reportGpuError("surface_texture");
        state.surfaceTexture.reset();
        if (fbWidth != 0 && fbHeight != 0)
        {
            SurfaceSetup again = surfaceSetup; // the stored size stays as it was
            reconfigureSurface(surface.get(), gpu->device(), again, fbWidth, fbHeight);
        }
        glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
        return false;
    }
    return true;
}

bool App::recreateSurface()
{
    if (surfaceConfigured)
        wgpuSurfaceUnconfigure(surface.get());
    surfaceConfigured = false;
    surface.reset();
    const WGPUTextureFormat oldFormat = surfaceSetup.format;
    std::string problem;
    const bool refusedByTest = testSwitches.surfaceLoss && testSwitches.surfaceLoss->failures > 0;
    if (refusedByTest)
    {
        --testSwitches.surfaceLoss->failures;
        problem = "Failed to create the window surface (VEXA_TEST_SURFACE_LOSS)";
    }
    if (refusedByTest || !configureSurface(&problem))
    {
        surface.reset(); // never a surface that is not configured: Dawn is only handed a usable one
        if (!surfaceRetryLogged)
            spdlog::warn("Surface lost and not recreated; retrying ({})", problem);
        surfaceRetryLogged = true;
        return false;
    }
    surfaceRetryLogged = false;
    if (surfaceSetup.format != oldFormat)
    {
        // the interface pipelines were built for the old format
        imguiWgpuShutdown();
        ImguiWgpuInitInfo info;
        info.device = gpu->device();
        info.renderTargetFormat = surfaceSetup.format;
        imguiWgpuReady = imguiWgpuInit(info);
        viewportPanel->setDevice(gpu->device(), surfaceSetup.format);
    }
    spdlog::info("Surface recreated");
    return true;
}

} // namespace vexa
