#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <fmt/format.h>
#include <imgui.h>
#include <spdlog/spdlog.h>
#include <webgpu/webgpu_glfw.h>

#include "online/track_event.h"
#include "src/core/frame_camera.h"
#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/skybox_update.h"
#include "src/core/splat_data.h"
#include "ui/imgui_internal_shim.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/item_probe.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "ui/text_table.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/png_file.h"
#include "viewer/render_settings_push.h"
#include "viewer/window.h"

namespace vexa
{
namespace
{

// How long a frame that got no surface texture waits for window events before trying again.
constexpr double kSkippedFrameWaitSeconds = 0.05;

// The interface passes of one frame at most; each applies a portion of the queued input, so this
// bounds the work a flood of events can ask of one frame (the rest waits for the next).
constexpr int32_t kMaxInterfacePasses = 256;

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
    PerfLogState perf;
    perf.flags = perfLogFlagsFromEnvironment();
    if (perf.flags.enabled)
    {
        spdlog::info("Performance log enabled (VEXA_PERF_LOG=1); reporting 1s averages");
        if (perf.flags.renderSync)
            spdlog::info("Performance render sync enabled (VEXA_PERF_SYNC_RENDER=1)");
        spdlog::info("Performance render timing mode: {}",
                     perf.flags.renderSync ? "renderer call waits for GPU idle" : "renderer call measures CPU enqueue");
    }
    running = true;
    while (frame(previousTime, perf))
    {
        // VEXA_TEST_MIN_FRAME_MS also holds the frames that ended early (a surface that was not ready),
        // so a slow test run has no fast frames between its slow ones
        if (testSwitches.minFrameMs > 0)
            std::this_thread::sleep_until(testFrameStart + std::chrono::milliseconds(testSwitches.minFrameMs));
    }
}

// One iteration of the loop; false once the loop should end. With the performance log each measured
// phase runs between timer.begin() and timer.end(); without it the timer reads no clock.
bool App::frame(double& previousTime, PerfLogState& perf)
{
    if (window->shouldClose())
        return false;
    FramePhaseTimer timer(perf.flags.enabled);
    timer.begin();
    glfwPollEvents();
    timer.end(PerfPhase::Poll);

    // time: motion steps by at most 0.1 s, a long stall counting as 0.1 s, while the frame-rate
    // readouts count the time the frame really took
    const double now = glfwGetTime();
    testFrameStart = std::chrono::steady_clock::now();
    const float dt = frameDelta(now, previousTime);
    statisticsPanel->addFrameTime(measuredFrameSeconds(now, previousTime));
    previousTime = now;
    updateCameraTransition(dt);
    if (animateShaderEffect && shaderEffect.mode != 0)
        shaderEffect.time += dt;
    pollSceneLoad();
    pollVersionCheck();
    // the one place the splat counts on screen come from: the model the main renderer draws (model A,
    // or the filter preview in its place), for the Statistics panel and the status bar alike
    statisticsPanel->setSplatCount(shownSplatCount());

    // a lost surface that could not be made again: nothing can be drawn until a later try succeeds
    if (!surfaceConfigured)
    {
        if (!recreateSurface())
            glfwWaitEventsTimeout(kSkippedFrameWaitSeconds);
        return running;
    }

    // the surface follows the framebuffer; a minimised window (size 0) keeps its configuration
    const uint32_t fbWidth = static_cast<uint32_t>(std::max(window->framebufferWidth(), 0));
    const uint32_t fbHeight = static_cast<uint32_t>(std::max(window->framebufferHeight(), 0));
    if ((fbWidth != surfaceSetup.width || fbHeight != surfaceSetup.height) && fbWidth != 0 && fbHeight != 0)
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);

    GpuTexture surfaceTexture;
    bool reconfigureAfterPresent = false;
    {
        WGPUSurfaceTexture acquired = WGPU_SURFACE_TEXTURE_INIT;
        timer.begin();
        wgpuSurfaceGetCurrentTexture(surface.get(), &acquired);
        timer.end(PerfPhase::Acquire);
        surfaceTexture = GpuTexture(acquired.texture);
        SurfaceAcquire status = toSurfaceAcquire(acquired.status);
        if (testSwitches.surfaceLoss && testSwitches.surfaceLoss->frame == frameCounter + 1)
        {
            testSwitches.surfaceLoss->frame = 0; // once
            status = SurfaceAcquire::Lost;
        }
        switch (surfaceAction(status, bool(surfaceTexture)))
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
    const FrameSizes sizes =
        computeFrameSizes(window->width(), window->height(), window->framebufferWidth(), window->framebufferHeight(),
                          viewportPanel->panelWidth, viewportPanel->panelHeight,
                          renderSettingsPanel->settings().renderScale, limits.maxTextureDimension2D);
    statisticsPanel->setViewportSizes(sizes.windowWidth, sizes.windowHeight, fbWidth, fbHeight,
                                      viewportPanel->panelWidth, viewportPanel->panelHeight, sizes.renderWidth,
                                      sizes.renderHeight);
    // the sizes this frame renders at; the panel measures itself again while the interface is built
    const PerfViewport viewport{.windowWidth = sizes.windowWidth,
                                .windowHeight = sizes.windowHeight,
                                .framebufferWidth = fbWidth,
                                .framebufferHeight = fbHeight,
                                .scaleX = sizes.scaleX,
                                .scaleY = sizes.scaleY,
                                .panelWidth = viewportPanel->panelWidth,
                                .panelHeight = viewportPanel->panelHeight,
                                .renderWidth = sizes.renderWidth,
                                .renderHeight = sizes.renderHeight,
                                .fullscreen = viewportFullscreen};
    // a new model is first drawn at the size the layout keeps, not at one measured while it was built
    const bool holdFirstDraw = sceneLoaded() && !firstDraw.mayDraw();
    const bool hasRenderSize = sizes.renderWidth != 0 && sizes.renderHeight != 0 && !holdFirstDraw;
    timer.begin();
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
    timer.end(PerfPhase::Setup);
    const bool rendered = hasRenderSize && sceneLoaded();
    const bool compareRendered = hasRenderSize && models.compare.open() && models.compare.scenePtr()->isLoaded();
    timer.begin();
    if (hasRenderSize)
    {
        renderer->render(frameCameraOf(camera), sizes.renderWidth, sizes.renderHeight);
        renderCompareView(sizes.renderWidth, sizes.renderHeight);
        if (perf.flags.renderSync && models.modelA.data())
            waitForGpuIdle(); // so the render phase holds the GPU's time, not only the enqueue
    }
    timer.end(PerfPhase::Render);
    if (rendered)
        noteModelDrawn(sizes.renderWidth, sizes.renderHeight);

    statisticsPanel->setGpuMemoryMb(estimateGpuMemoryMb(sizes.renderWidth, sizes.renderHeight));
    // the counters' read-back blocks until the GPU is done, so read-backs run only every 0.5 s of frame
    // time (the stage times never wait); every renderer that drew grows its own intersection room from its
    // own counters
    readbackTimer += dt;
    const bool readbackDue = readbackTimer >= 0.5f;
    timer.begin();
    if ((readbackDue || (countersDue && rendered)) && models.modelA.data())
    {
        readbackTimer = 0.0f;
        if (readCounters(*renderer, countersDue, sizes.renderWidth, sizes.renderHeight))
            perf.countersValid = true;
        if (gpuTimingEnabled)
            readStageTimings(perf);
    }
    if (compareRendered && (readbackDue || compareCountersDue))
        readCounters(*models.compare.rendererPtr(), compareCountersDue, sizes.renderWidth, sizes.renderHeight);
    timer.end(PerfPhase::Readback);

    ++frameCounter;
    takeScreenshots(rendered && renderer->outputView() != nullptr);

    // views: model A's image, or the cleared fallback texture while the renderer has none
    GpuCommandEncoder encoder;
    bool compareShown = false;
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
            const auto& c = renderSettingsPanel->settings().clearColor;
            attachment.clearValue = WGPUColor{c[0], c[1], c[2], c[3]};
            WGPURenderPassDescriptor passDesc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
            passDesc.colorAttachmentCount = 1;
            passDesc.colorAttachments = &attachment;
            GpuRenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &passDesc));
            wgpuRenderPassEncoderEnd(pass.get());
            viewportPanel->setMainView(viewportTexture.view(), viewportTexture.width(), viewportTexture.height());
        }
        compareShown = models.compare.open() && models.compare.scenePtr()->isLoaded() &&
                       models.compare.rendererPtr()->outputView() != nullptr;
        if (compareShown)
            viewportPanel->setCompareView(models.compare.rendererPtr()->outputView(), sizes.renderWidth,
                                          sizes.renderHeight);
        else
            viewportPanel->setCompareView(nullptr, 0, 0);
    }
    else
    {
        viewportPanel->setMainView(nullptr, 0, 0);
        viewportPanel->setCompareView(nullptr, 0, 0);
    }

    timer.begin();
    buildInterface(dt);
    firstDraw.panelMeasured(viewportPanel->panelWidth, viewportPanel->panelHeight);
    timer.end(PerfPhase::Imgui);
    timer.begin();
    submitFrame(encoder.get(), surfaceTexture.get());
    timer.end(PerfPhase::Submit);
    if (testSwitches.minFrameMs > 0)
    {
        // VEXA_TEST_MIN_FRAME_MS: a slow frame as a large scene makes it, without the scene; window
        // events meanwhile wait for the next poll as they would during a long render
        std::this_thread::sleep_until(testFrameStart + std::chrono::milliseconds(testSwitches.minFrameMs));
    }
    timer.begin();
    wgpuSurfacePresent(surface.get());
    timer.end(PerfPhase::Present);
    timer.begin();
    wgpuDeviceTick(gpu->device());
    timer.end(PerfPhase::Tick);
    surfaceTexture.reset();
    if (perf.flags.enabled)
        accountFrame(timer, viewport, compareShown, perf);
    if (reconfigureAfterPresent)
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, fbWidth, fbHeight);

    if (testSwitches.exitAfterFrames && frameCounter >= *testSwitches.exitAfterFrames)
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
    if (exitAfterScreenshots)
        endUnattendedRun();
    return running;
}

// Passes model A's first frame through the gate, with a debug line of when and at what size it was
// drawn (the load benchmark reads it).
void App::noteModelDrawn(uint32_t width, uint32_t height)
{
    if (!firstDraw.waiting())
        return;
    firstDraw.drawn();
    const auto elapsed = std::chrono::steady_clock::now() - firstDrawLoadStart;
    spdlog::debug("First frame of the model drawn at {}x{} ({:.1f} ms after its load began)", width, height,
                  static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0);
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

void App::pushRenderSettings()
{
    const RenderSettings& settings = renderSettingsPanel->settings();
    applyRenderSettings(*renderer, settings, renderSettingsPanel->transform(), shaderEffect,
                        sceneLoaded() ? models.modelA.scene() : nullptr);
    updateSkybox();
    statisticsPanel->setRenderModeName(translate(renderModeName(effectiveRenderMode(settings))));
}

void App::updateSkybox()
{
    const RenderSettings& settings = renderSettingsPanel->settings();
    const bool environmentBackground = settings.backgroundMode == static_cast<int32_t>(BackgroundMode::EnvironmentMap);
    SkyboxTargets targets;
    targets.setMain = [this](std::span<const uint8_t> rgba, uint32_t width, uint32_t height)
    { renderer->setEnvironmentMap(rgba, width, height); };
    targets.clearMain = [this] { renderer->clearEnvironmentMap(); };
    targets.setCompare = [this](std::span<const uint8_t> rgba, uint32_t width, uint32_t height)
    {
        if (Renderer* target = models.compare.rendererPtr())
            target->setEnvironmentMap(rgba, width, height);
    };
    targets.clearCompare = [this]
    {
        if (Renderer* target = models.compare.rendererPtr())
            target->clearEnvironmentMap();
    };
    const bool hasCompareRenderer = models.compare.rendererPtr() != nullptr;
    vexa::updateSkybox(
        skyboxSelection,
        skyboxFrameInput(renderer != nullptr, hasCompareRenderer, environmentBackground, settings.skyboxId),
        std::filesystem::path(assetFolder), targets);
}

// Reads `target`'s counters of the frame just drawn (blocking until the GPU is done). When they show
// that intersections were dropped for want of room and the renderer could grow its room, the frame is
// drawn again so neither the viewport nor a screenshot of it misses splats; a room at its cap or one
// that could not grow would only draw the same image again. False when the read failed.
bool App::readCounters(Renderer& target, bool& due, uint32_t width, uint32_t height)
{
    due = false;
    FrameCounters counters;
    const uint32_t roomBefore = target.intersectionCapacity();
    if (!target.readFrameCounters(gpu->instance(), counters))
        return false;
    if (&target == renderer.get())
    {
        lastCounters = counters;
        statisticsPanel->setCounters(counters);
    }
    if (redrawAfterOverflow(counters, roomBefore, target.intersectionCapacity()) && width != 0 && height != 0)
        target.render(frameCameraOf(camera), width, height);
    return true;
}

void App::takeScreenshots(bool hasOutput)
{
    CaptureFrame frame;
    frame.modelLoaded = sceneLoaded() || loadState.busy();
    frame.hasOutput = hasOutput;
    frame.capturePending = renderer->screenshotPending();
    frame.scheduleDue = screenshots.shouldCapture(frameCounter, hasOutput, frame.capturePending);
    const CaptureStep step = screenshotRequests.step(frame);
    switch (step.kind)
    {
    case CaptureStepKind::None:
        break;
    case CaptureStepKind::StartDialog:
    case CaptureStepKind::StartScheduled:
        renderer->captureScreenshot();
        break;
    case CaptureStepKind::FailDialog:
        spdlog::error("Failed to save screenshot: {}", step.path); // no model to capture
        noteScreenshotFailure(step.path + ": " + translate("Load Model A first"));
        break;
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!renderer->readScreenshot(pixels, width, height))
    {
        // a capture the renderer did not take, or whose read-back failed, ends here; a command-line
        // entry is still due and is tried again
        const std::optional<CaptureTag> lost = screenshotRequests.takeLost(renderer->screenshotPending());
        if (lost && lost->origin == CaptureOrigin::Dialog)
        {
            spdlog::error("Failed to save screenshot: {}", lost->path);
            noteScreenshotFailure(lost->path);
        }
        return;
    }
    const CaptureTag tag = screenshotRequests.takeDelivered();
    const int32_t number = screenshots.takeScreenshotNumber();
    // relative: a command-line screenshot lands in the current directory
    const std::string path = tag.origin == CaptureOrigin::Dialog ? tag.path : fmt::format("screenshot-{}.png", number);
    std::string error;
    if (writePngFile(path, width, height, pixels, &error))
    {
        spdlog::info("Screenshot saved: {} ({}x{})", path, width, height);
        trackEvent("export_screenshot", "");
    }
    else
    {
        spdlog::error("Failed to save screenshot: {}", path);
        spdlog::error("Screenshot: {}", error);
        if (tag.origin == CaptureOrigin::Dialog) // a command-line screenshot is its caller's to check
            noteScreenshotFailure(error);
    }
}

void App::noteScreenshotFailure(const std::string& why)
{
    noteWorkspace(std::string(translate("Failed to save screenshot")) + ": " + why, true);
    docks.show(Panel::Workspace); // the screenshot was asked for elsewhere (a shortcut, a menu): bring the tab up
}

// ImGui hands queued input over a portion per NewFrame (about one press, release or typed character:
// a press and its release never in one portion, so a click stays a click). So that every event that
// came before this frame is applied in it, in order, the interface is built again, without being
// drawn, as long as events wait; the last pass is the one drawn. The camera takes the pointer motion
// of all passes at once, with the frame's time step.
void App::buildInterface(float dt)
{
    glm::vec2 mouseDelta(0.0f);
    float wheel = 0.0f;
    for (int32_t pass = 1;; ++pass)
    {
        imguiWgpuNewFrame();
        ImGui_ImplGlfw_NewFrame();
        routeNavigationKeys();
        ImGui::NewFrame();
        const ImGuiIO& io = ImGui::GetIO();
        mouseDelta += glm::vec2(io.MouseDelta.x, io.MouseDelta.y);
        wheel += io.MouseWheel;
        const bool last = !imgui_shim::inputEventsQueued() || pass == kMaxInterfacePasses;
        buildInterfacePass(pass == 1, last ? std::optional<CameraFrameInput>(CameraFrameInput{dt, mouseDelta, wheel})
                                           : std::nullopt);
        if (last)
            break;
        ImGui::EndFrame();
    }
    ImGui::Render();
}

void App::buildInterfacePass(bool firstPass, std::optional<CameraFrameInput> cameraInput)
{
    if (itemProbe)
        itemProbe->beginFrame();

    if (firstPass)
        handleShortcuts(); // key states read once per frame
    filesPanel->beginFrame();
    if (!viewportFullscreen)
    {
        drawMainMenu();
        drawDockSpace();
        drawFeedbackPopup();
        drawAboutPopups();
        drawResetSettingsPopup();
        drawReplaceBookmarksPopup();
    }

    if (Scene* modelA = models.modelA.scene())
        modelA->setModelTransform(renderSettingsPanel->transform());
    const bool loaded = sceneLoaded();
    viewportPanel->showDropZone = !loaded;
    viewportPanel->notice = loadNotice;
    viewportPanel->buildOverlayLines(camera, loaded && renderSettingsPanel->settings().showAxes);
    viewportPanel->draw(docks, viewportFullscreen);
    drawViewportContextMenu();
    if (viewportPanel->takeOpenRequest())
        openModelDialog();
    if (cameraInput)
        updateCameraInput(*cameraInput);

    if (!viewportFullscreen)
    {
        drawPanelsIn(DefaultDockNode::Left);
        drawRightColumn();
        drawStatusBar();
        processFilesPanelRequests();
    }

    processDroppedFiles();
    loadingOverlay.draw();
    if (itemProbe && cameraInput)
        finishItemProbe(); // the pass drawn
}

// The panels besides Files and the viewport, in the order of the default layout's tabs.
void App::drawRightColumn()
{
    pollSimplifyJob();                    // a finished job is collected while the side panels are shown
    drawPanelsIn(DefaultDockNode::Right); // each panel is applied every frame, also while another tab is in front
}

void App::submitFrame(WGPUCommandEncoder encoder, WGPUTexture surfaceTexture)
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
}

void App::processDroppedFiles()
{
    if (droppedPaths.empty())
        return;
    std::vector<std::string> paths = std::move(droppedPaths);
    droppedPaths.clear();
    // the compare drop target takes the drop only where it was drawn on screen this frame
    const bool toCompare = !viewportFullscreen && dropPending && filesPanel &&
                           filesPanel->isOverCompareDropZone(dropPosition.x, dropPosition.y);
    dropPending = false;
    // only the last file of a drop is opened
    if (toCompare)
        openCompareFile(paths.back());
    else
        loadSceneAsync(paths.back());
}

} // namespace vexa
