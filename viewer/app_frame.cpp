#include "viewer/app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <spdlog/spdlog.h>
#include <webgpu/webgpu_glfw.h>

#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/skybox_update.h"
#include "src/core/splat_data.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/viewport_panel.h"
#include "viewer/png_file.h"
#include "viewer/render_settings_push.h"
#include "viewer/track_event.h"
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

void App::setScreenshotFrames(std::vector<int32_t> frames)
{
    screenshots.setFrames(std::move(frames));
}

void App::run()
{
    double previousTime = glfwGetTime();
    running = true;
    while (frame(previousTime))
    {
    }
}

// One iteration of the loop; false once the loop should end.
bool App::frame(double& previousTime)
{
    if (window->shouldClose())
        return false;
    glfwPollEvents();

    // time: a long stall counts as 0.1 s
    const double now = glfwGetTime();
    const float dt = frameDelta(now, previousTime);
    previousTime = now;
    if (animateShaderEffect && shaderEffect.mode != 0)
        shaderEffect.time += dt;
    pollSceneLoad();

    // the surface follows the framebuffer; a minimised window (size 0) keeps its configuration
    const uint32_t fbWidth = static_cast<uint32_t>(std::max(window->framebufferWidth(), 0));
    const uint32_t fbHeight = static_cast<uint32_t>(std::max(window->framebufferHeight(), 0));
    if ((fbWidth != surfaceSetup.width || fbHeight != surfaceSetup.height) && fbWidth != 0 && fbHeight != 0)
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);

    GpuTexture surfaceTexture;
    bool reconfigureAfterPresent = false;
    {
        WGPUSurfaceTexture acquired = WGPU_SURFACE_TEXTURE_INIT;
        wgpuSurfaceGetCurrentTexture(surface.get(), &acquired);
        surfaceTexture = GpuTexture(acquired.texture);
        switch (surfaceAction(toSurfaceAcquire(acquired.status), bool(surfaceTexture)))
        {
        case SurfaceAction::Draw:
            break;
        case SurfaceAction::DrawThenReconfigure:
            reconfigureAfterPresent = true;
            break;
        case SurfaceAction::SkipAndWait:
            surfaceTexture.reset();
            glfwWaitEventsTimeout(kSkippedFrameWaitSeconds); // no busy spinning while nothing can be shown
            return running;
        case SurfaceAction::ReconfigureAndSkip:
            surfaceTexture.reset();
            reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);
            glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
            return running;
        case SurfaceAction::RecreateAndSkip:
            surfaceTexture.reset();
            if (!recreateSurface())
                glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
            return running;
        case SurfaceAction::ReportReconfigureAndSkip:
            spdlog::warn("Surface texture error, reconfiguring");
            reportGpuError("surface_texture");
            surfaceTexture.reset();
            if (fbWidth != 0 && fbHeight != 0)
            {
                SurfaceSetup again = surfaceSetup; // the stored size stays as it was
                reconfigureSurface(surface.get(), gpu->device(), again, fbWidth, fbHeight);
            }
            glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
            return running;
        }
    }

    // sizes: the render target follows the viewport panel measured in the previous frame
    const WGPULimits limits = deviceLimits(gpu->device());
    const FrameSizes sizes = computeFrameSizes(window->width(), window->height(), window->framebufferWidth(),
                                               window->framebufferHeight(), viewportPanel->panelWidth,
                                               viewportPanel->panelHeight, renderSettings.renderScale,
                                               limits.maxTextureDimension2D);
    const bool hasRenderSize = sizes.renderWidth != 0 && sizes.renderHeight != 0;
    if (hasRenderSize &&
        (sizes.renderWidth != viewportTexture.width() || sizes.renderHeight != viewportTexture.height()))
    {
        viewportTexture.release();
        const ViewportTextureResult result =
            viewportTexture.create(gpu->device(), sizes.renderWidth, sizes.renderHeight);
        if (result != ViewportTextureResult::Created)
            reportGpuError(viewportTextureErrorType(result));
    }

    pushRenderSettings();
    const bool rendered = hasRenderSize && sceneLoaded();
    if (hasRenderSize)
        renderer->render(camera, sizes.renderWidth, sizes.renderHeight);

    // read-backs block until the GPU is done, so they run only every 0.5 s of frame time
    readbackTimer += dt;
    if ((readbackTimer >= 0.5f || (countersDue && rendered)) && splatData)
    {
        readbackTimer = 0.0f;
        countersDue = false;
        FrameCounters counters;
        if (renderer->readFrameCounters(gpu->instance(), counters))
        {
            lastCounters = counters;
            // the read-back grew the capacity: draw this frame again so neither the viewport nor a
            // screenshot of it shows splats dropped for want of room
            if (counters.intersections > counters.clamped && hasRenderSize)
                renderer->render(camera, sizes.renderWidth, sizes.renderHeight);
        }
        if (gpuTimingEnabled)
        {
            StageTimings timings;
            if (!renderer->readStageTimings(gpu->instance(), timings) && !stageTimingWarned)
            {
                stageTimingWarned = true;
                spdlog::warn("GPU stage timing readback failed; continuing without stage timings");
            }
        }
    }

    ++frameCounter;
    takeScreenshots(rendered && renderer->outputView() != nullptr);

    // views: model A's image, or the cleared fallback texture while the renderer has none
    GpuCommandEncoder encoder;
    {
        WGPUCommandEncoderDescriptor desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
        desc.label = toStringView("frame_encoder");
        encoder = GpuCommandEncoder(wgpuDeviceCreateCommandEncoder(gpu->device(), &desc));
    }
    if (sceneLoaded())
    {
        if (renderer->outputView() != nullptr)
        {
            viewportPanel->setMainView(renderer->outputView(), sizes.renderWidth, sizes.renderHeight);
        }
        else if (viewportTexture.view() != nullptr)
        {
            WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
            attachment.view = viewportTexture.view();
            attachment.loadOp = WGPULoadOp_Clear;
            attachment.storeOp = WGPUStoreOp_Store;
            const auto& c = renderSettings.clearColor;
            attachment.clearValue = WGPUColor{c[0], c[1], c[2], c[3]};
            WGPURenderPassDescriptor passDesc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
            passDesc.colorAttachmentCount = 1;
            passDesc.colorAttachments = &attachment;
            GpuRenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &passDesc));
            wgpuRenderPassEncoderEnd(pass.get());
            viewportPanel->setMainView(viewportTexture.view(), viewportTexture.width(), viewportTexture.height());
        }
        viewportPanel->setCompareView(nullptr, 0, 0);
    }
    else
    {
        viewportPanel->setMainView(nullptr, 0, 0);
        viewportPanel->setCompareView(nullptr, 0, 0);
    }

    buildInterface();
    submitAndPresent(encoder.get(), surfaceTexture.get());
    surfaceTexture.reset();
    if (reconfigureAfterPresent)
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);

    if (exitAfterFrames && frameCounter >= *exitAfterFrames)
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
    if (exitAfterScreenshots)
        endUnattendedRun();
    return running;
}

// With VEXA_EXIT_AFTER_SCREENSHOTS (set by scripts/viewer under an X server nobody sees), the run ends
// once the last screenshot is written, or with exit code 1 when no model is there to be captured.
void App::endUnattendedRun()
{
    if (screenshots.exhausted())
    {
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
        return;
    }
    if (!sceneLoaded() && !loadState.busy())
    {
        std::fprintf(stderr, "pellix-viewer: no model is open, so no screenshot can be taken\n");
        spdlog::error("No model is open; the screenshots cannot be taken");
        exitStatus = 1;
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
    }
}

bool App::recreateSurface()
{
    if (surfaceConfigured)
        wgpuSurfaceUnconfigure(surface.get());
    surfaceConfigured = false;
    surface.reset();
    const WGPUTextureFormat oldFormat = surfaceSetup.format;
    if (!configureSurface())
    {
        spdlog::warn("Surface lost and not recreated; retrying");
        return false;
    }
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

void App::pushRenderSettings()
{
    applyRenderSettings(*renderer, renderSettings, modelTransform, shaderEffect, sceneLoaded() ? scene.get() : nullptr);
    updateSkybox();
}

void App::updateSkybox()
{
    const bool environmentBackground =
        renderSettings.backgroundMode == static_cast<int32_t>(BackgroundMode::EnvironmentMap);
    SkyboxTargets targets;
    targets.setMain = [this](std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
        renderer->setEnvironmentMap(rgba, width, height);
    };
    targets.clearMain = [this] { renderer->clearEnvironmentMap(); };
    vexa::updateSkybox(skyboxSelection,
                       skyboxFrameInput(renderer != nullptr, false, environmentBackground, renderSettings.skyboxId),
                       std::filesystem::path(assetFolder), targets);
}

void App::takeScreenshots(bool hasOutput)
{
    if (screenshots.shouldCapture(frameCounter, hasOutput, renderer->screenshotPending()))
        renderer->captureScreenshot();

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!renderer->readScreenshot(pixels, width, height))
        return;
    const int32_t number = screenshots.takeScreenshotNumber();
    std::string path = std::move(pendingScreenshotPath);
    pendingScreenshotPath.clear();
    if (path.empty())
        path = fmt::format("screenshot-{}.png", number); // relative: lands in the current directory
    if (writePngFile(path, width, height, pixels))
    {
        spdlog::info("Screenshot saved: {} ({}x{})", path, width, height);
        trackEvent("export_screenshot", "");
    }
    else
    {
        spdlog::error("Failed to save screenshot: {}", path);
    }
}

void App::buildInterface()
{
    imguiWgpuNewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    docks.beginFrame(viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y,
                     !dockLayoutBuilt);
    dockLayoutBuilt = true;

    if (scene)
        scene->setModelTransform(modelTransform);
    const bool loaded = sceneLoaded();
    viewportPanel->showDropZone = !loaded;
    viewportPanel->notice = loadNotice;
    viewportPanel->buildOverlayLines(camera, loaded && renderSettings.showAxes);
    viewportPanel->draw(docks, viewportFullscreen);

    processDroppedFiles();
    loadingOverlay.draw();
    ImGui::Render();
}

void App::submitAndPresent(WGPUCommandEncoder encoder, WGPUTexture surfaceTexture)
{
    WGPUTextureViewDescriptor viewDesc = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
    viewDesc.label = toStringView("surface_view");
    viewDesc.format = surfaceSetup.format;
    viewDesc.dimension = WGPUTextureViewDimension_2D;
    viewDesc.mipLevelCount = 1;
    viewDesc.arrayLayerCount = 1;
    GpuTextureView view(wgpuTextureCreateView(surfaceTexture, &viewDesc));

    WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
    attachment.view = view.get();
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 1.0};
    WGPURenderPassDescriptor passDesc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
    passDesc.label = toStringView("interface_pass");
    passDesc.colorAttachmentCount = 1;
    passDesc.colorAttachments = &attachment;
    {
        GpuRenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder, &passDesc));
        imguiWgpuRenderDrawData(ImGui::GetDrawData(), pass.get());
        wgpuRenderPassEncoderEnd(pass.get());
    }

    WGPUCommandBufferDescriptor bufferDesc = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
    bufferDesc.label = toStringView("frame_commands");
    GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder, &bufferDesc));
    GpuQueue queue(wgpuDeviceGetQueue(gpu->device()));
    WGPUCommandBuffer submitted = commands.get();
    wgpuQueueSubmit(queue.get(), 1, &submitted);

    wgpuSurfacePresent(surface.get());
    wgpuDeviceTick(gpu->device());
}

void App::processDroppedFiles()
{
    if (droppedPaths.empty())
        return;
    std::vector<std::string> paths = std::move(droppedPaths);
    droppedPaths.clear();
    dropPending = false;
    // only the last file of a drop is opened
    loadSceneAsync(paths.back());
}

} // namespace vexa
