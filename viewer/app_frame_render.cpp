// The frame's size, render and read-back stages: the render target follows the viewport panel, the
// settings reach the renderers, model A and compare slot B are drawn, and their counters and stage
// timings are read back (drawing again when intersections were dropped for want of room).

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>

#include <spdlog/spdlog.h>

#include "settings/render_settings.h"
#include "src/core/frame_camera.h"
#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/skybox_update.h"
#include "src/core/splat_data.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "ui/text_table.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/frame_state.h"
#include "viewer/window.h"

namespace vexa
{

// The render target follows the viewport panel measured in the previous frame; the panel measures
// itself again while the interface is built.
void App::sizeFrame(FrameState& state)
{
    const WGPULimits limits = deviceLimits(gpu->device());
    const FrameSizes sizes =
        computeFrameSizes(window->width(), window->height(), window->framebufferWidth(), window->framebufferHeight(),
                          viewportPanel->panelWidth, viewportPanel->panelHeight,
                          renderSettingsPanel->settings().renderScale, limits.maxTextureDimension2D);
    state.sizes = sizes;
    statisticsPanel->setViewportSizes(sizes.windowWidth, sizes.windowHeight, state.framebufferWidth,
                                      state.framebufferHeight, viewportPanel->panelWidth, viewportPanel->panelHeight,
                                      sizes.renderWidth, sizes.renderHeight);
    state.viewport = PerfViewport{.windowWidth = sizes.windowWidth,
                                  .windowHeight = sizes.windowHeight,
                                  .framebufferWidth = state.framebufferWidth,
                                  .framebufferHeight = state.framebufferHeight,
                                  .scaleX = sizes.scaleX,
                                  .scaleY = sizes.scaleY,
                                  .panelWidth = viewportPanel->panelWidth,
                                  .panelHeight = viewportPanel->panelHeight,
                                  .renderWidth = sizes.renderWidth,
                                  .renderHeight = sizes.renderHeight,
                                  .fullscreen = viewportFullscreen};
    // a new model is first drawn at the size the layout keeps, not at one measured while it was built
    const bool holdFirstDraw =
        sceneLoaded() &&
        !models.load.mayDraw(renderer->boundSplatsDrawn(), heldUntilReleased(testSwitches.holdFirstDrawUntil));
    state.hasRenderSize = sizes.renderWidth != 0 && sizes.renderHeight != 0 && !holdFirstDraw;

    const ScopedPhase phase(state.timer, PerfPhase::Setup);
    if (state.hasRenderSize &&
        (sizes.renderWidth != viewportTexture.width() || sizes.renderHeight != viewportTexture.height()))
    {
        viewportTexture.release();
        const ViewportTextureResult result =
            viewportTexture.create(gpu->device(), sizes.renderWidth, sizes.renderHeight);
        if (result != ViewportTextureResult::Created)
            reportGpuError(viewportTextureErrorType(result));
    }
    pushRenderSettings();
}

void App::renderFrame(FrameState& state, const PerfLogState& perf)
{
    const uint32_t width = state.sizes.renderWidth;
    const uint32_t height = state.sizes.renderHeight;
    state.rendered = state.hasRenderSize && sceneLoaded();
    state.compareRendered = state.hasRenderSize && models.compare.open() && models.compare.scenePtr()->isLoaded();
    {
        const ScopedPhase phase(state.timer, PerfPhase::Render);
        if (state.hasRenderSize)
        {
            renderer->render(frameCameraOf(camera), width, height);
            renderCompareView(width, height);
            if (perf.flags.renderSync && models.modelA.data())
                waitForGpuIdle(); // so the render phase holds the GPU's time, not only the enqueue
        }
    }
    // the first frame of a new model, once the renderer has drawn it: a debug line of when and at what
    // size (the load benchmark reads it)
    if (const std::optional<std::chrono::steady_clock::time_point> loadStart =
            models.load.takeFirstFrame(renderer->boundSplatsDrawn()))
    {
        const auto elapsed = std::chrono::steady_clock::now() - *loadStart;
        spdlog::debug("First frame of the model drawn at {}x{} ({:.1f} ms after its load began)", width, height,
                      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) /
                          1000.0);
    }
}

// The counters' read-back blocks until the GPU is done, so read-backs run only every 0.5 s of frame
// time, and after the first frame of newly bound splats, which may lack intersection room (the stage
// times never wait); every renderer that drew grows its own intersection room from its own counters
// and draws again before the frame is shown. Then the frame counts as rendered and its screenshots
// are taken.
void App::readBackFrame(FrameState& state, PerfLogState& perf)
{
    const uint32_t width = state.sizes.renderWidth;
    const uint32_t height = state.sizes.renderHeight;
    statisticsPanel->setGpuMemoryMb(estimateGpuMemoryMb(width, height));
    readbackTimer += state.dt;
    const bool readbackDue = readbackTimer >= 0.5f;
    {
        const ScopedPhase phase(state.timer, PerfPhase::Readback);
        if ((readbackDue || (renderer->countersDue() && state.rendered)) && models.modelA.data())
        {
            readbackTimer = 0.0f;
            if (readCounters(*renderer, width, height))
                perf.countersValid = true;
            if (gpuTimingEnabled)
                readStageTimings(perf);
        }
        if (state.compareRendered && (readbackDue || models.compare.rendererPtr()->countersDue()))
            readCounters(*models.compare.rendererPtr(), width, height);
    }

    ++frameCounter;
    // a frame drawn at a size that left no output could not be drawn at all (no room, no textures)
    const bool hasOutput = renderer->outputView() != nullptr;
    takeScreenshots(state.rendered && hasOutput, state.rendered && !hasOutput);
}

// Model A's renderer parameters follow the settings, the transform, the effect and the loaded model:
// made once per frame and handed over only when they changed. What follows the bound model itself (the
// SH degree a frame evaluates, at most the splats' own; the splat count; whether it was drawn) the
// renderer reads from the splats bound to it.
void App::pushRenderSettings()
{
    const std::optional<BoundingBox> box =
        sceneLoaded() ? std::optional(models.modelA.scene()->boundingBox()) : std::nullopt;
    const RendererParams params =
        makeRendererParams(renderSettingsPanel->settings(), renderSettingsPanel->transform(), effects.params, box);
    if (params != renderer->params())
        renderer->setParams(params);
    updateSkybox();
    statisticsPanel->setRenderModeName(translate(renderModeName(params.renderMode)));
}

void App::updateSkybox()
{
    const RenderSettings& settings = renderSettingsPanel->settings();
    const bool environmentBackground = settings.backgroundMode == BackgroundMode::EnvironmentMap;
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
        skyboxFrameInput(renderer != nullptr, hasCompareRenderer, environmentBackground,
                         static_cast<int>(settings.skyboxId)), // the catalogue's ids are the enumeration's values
        std::filesystem::path(assetFolder), targets);
}

// Reads `target`'s counters of the frame just drawn (blocking until the GPU is done). When they show
// that intersections were dropped for want of room and the renderer could grow its room, the frame is
// drawn again so neither the viewport nor a screenshot of it misses splats; a room at its cap or one
// that could not grow would only draw the same image again. False when the read failed.
bool App::readCounters(Renderer& target, uint32_t width, uint32_t height)
{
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

} // namespace vexa
