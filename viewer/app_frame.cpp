// The frame loop. App::run calls App::frame until the window closes or `running` is cleared. A frame
// runs these stages in order, handing one FrameState forward; [phase] is the performance log's name of
// the time a stage adds, the rest of the frame counts as "other":
//
//   frame                window events polled, with their times                [poll]      app_frame_interface.cpp
//   advanceFrame         due config.json save, time step, fly-to, effect time, background load step,
//                        splat count
//   acquireFrame         surface size and texture; else the frame ends here    [acquire]   app_frame_surface.cpp
//   sizeFrame            render size, viewport texture, settings pushed        [setup]     app_frame_render.cpp
//   renderFrame          model A and compare slot B                            [render]    app_frame_render.cpp
//   readBackFrame        counters, stage timings                               [readback]  app_frame_render.cpp
//                        then the screenshots                                              app_frame_capture.cpp
//   buildFrameInterface  views handed to the viewport, the interface passes    [imgui]     app_frame_interface.cpp
//   applyFrameRequests   finished jobs collected, model transform set, once    [imgui]
//   presentFrame         submit [submit], present [present], tick [tick], performance log, test exits
//
// The render size comes from the viewport panel measured in the previous frame's interface.

#include <chrono>
#include <cstdio>
#include <thread>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/scene.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "viewer/app.h"
#include "viewer/frame_state.h"
#include "viewer/window.h"

namespace vexa
{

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

// One iteration of the loop; false once the loop should end. A frame whose surface gives nothing to
// draw into ends after acquireFrame, and is not in the performance log.
bool App::frame(double& previousTime, PerfLogState& perf)
{
    if (window->shouldClose())
        return false;
    FrameState state(perf.flags.enabled);
    {
        const ScopedPhase phase(state.timer, PerfPhase::Poll);
        pollWindowEvents();
    }
    advanceFrame(state, previousTime);
    if (!acquireFrame(state))
        return running;
    sizeFrame(state);
    renderFrame(state, perf);
    readBackFrame(state, perf);
    buildFrameInterface(state);
    applyFrameRequests(state);
    presentFrame(state, perf);
    return running;
}

// Time: motion steps by at most 0.1 s, a long stall counting as 0.1 s, while the frame-rate readouts
// count the time the frame really took. The background load is stepped before rendering, so a model
// is drawn in the frame it is installed (unless its first frame waits for the layout) and the upload
// overlay is on screen the frame before.
void App::advanceFrame(FrameState& state, double& previousTime)
{
    const double now = glfwGetTime();
    testFrameStart = std::chrono::steady_clock::now();
    state.dt = frameDelta(now, previousTime);
    statisticsPanel->addFrameTime(measuredFrameSeconds(now, previousTime));
    previousTime = now;
    // a recent list changed in an earlier frame (a model installed, a workspace saved or loaded):
    // config.json is written now, in a frame of its own
    if (config.saveDue)
        saveConfig();
    if (const std::optional<CameraBookmark> pose = bookmarks.flight.step(state.dt))
        applyCameraState(*pose); // a fly-to under way
    effects.advance(state.dt);
    pollSceneLoad();
    // the one place the splat counts on screen come from: the model the main renderer draws (model A,
    // or the filter preview in its place), for the Statistics panel and the status bar alike
    statisticsPanel->setSplatCount(shownSplatCount());
}

// After the interface is built, whatever it drew (fullscreen hides the side panels, a tab may be behind
// another): the jobs that ran beside the frames are collected and the model transform reaches model A.
// Their time counts to the interface's phase, where the panels' own requests are.
void App::applyFrameRequests(FrameState& state)
{
    const ScopedPhase phase(state.timer, PerfPhase::Imgui);
    pollSimplifyJob();
    online.pollFeedback();
    online.pollVersionCheck();
    if (Scene* modelA = models.modelA.scene())
        modelA->setModelTransform(renderSettingsPanel->transform());
}

void App::presentFrame(FrameState& state, PerfLogState& perf)
{
    {
        const ScopedPhase phase(state.timer, PerfPhase::Submit);
        submitFrame(state.encoder.get(), state.surfaceTexture.get());
    }
    if (testSwitches.minFrameMs > 0)
    {
        // VEXA_TEST_MIN_FRAME_MS: a slow frame as a large scene makes it, without the scene; window
        // events meanwhile wait for the next poll as they would during a long render
        std::this_thread::sleep_until(testFrameStart + std::chrono::milliseconds(testSwitches.minFrameMs));
    }
    {
        const ScopedPhase phase(state.timer, PerfPhase::Present);
        wgpuSurfacePresent(surface.get());
    }
    {
        const ScopedPhase phase(state.timer, PerfPhase::Tick);
        wgpuDeviceTick(gpu->device());
    }
    state.surfaceTexture.reset();
    if (perf.flags.enabled)
        accountFrame(state.timer, state.viewport, state.compareShown, perf);
    if (state.reconfigureAfterPresent)
        reconfigureSurface(surface.get(), gpu->device(), surfaceSetup, state.framebufferWidth, state.framebufferHeight);

    if (testSwitches.exitAfterFrames && frameCounter >= *testSwitches.exitAfterFrames)
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
    if (screenshots.exitAfterLast)
        endUnattendedRun();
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

// With VEXA_EXIT_AFTER_SCREENSHOTS (set by scripts/viewer under an X server nobody sees), the run ends
// once the last screenshot is written, or with exit code 1 when no model is there to be captured.
void App::endUnattendedRun()
{
    if (screenshots.schedule.exhausted())
    {
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
        return;
    }
    if (!sceneLoaded() && !models.load.busy())
    {
        std::fprintf(stderr, "pellix-viewer: no model is open, so no screenshot can be taken\n");
        spdlog::error("No model is open; the screenshots cannot be taken");
        exitStatus = 1;
        glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
    }
}

} // namespace vexa
