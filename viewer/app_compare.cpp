// Compare slot B: a second model in its own renderer, drawn with model A's camera, settings and
// transform, shown beside model A behind the viewport's wipe divider. Its file is loaded as every model
// is (app_scene_load.cpp).

#include <optional>

#include "online/track_event.h"
#include "settings/render_settings.h"
#include "src/core/frame_camera.h"
#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/dialog_flows.h"

namespace vexa
{

bool App::installCompareModel(std::unique_ptr<Scene>&& model, std::unique_ptr<SplatData>&& splats, bool fromSimplify)
{
    auto makeRenderer = [this]
    {
        std::unique_ptr<Renderer> made = Renderer::create(gpu->device(), shaderFolder, rendererOptions());
        if (made && gpuTimingEnabled)
            made->enableStageTiming(true);
        return made;
    };
    // the slot has bound the new buffers to its renderer, and nothing else is set up for them: the
    // frame's parameters reach that renderer before each of its frames (renderCompareView), and the SH
    // degree it evaluates is at most the bound splats' own
    auto prepare = [](Renderer&, const Scene&, const SplatData&) {};
    bool createdRenderer = false;
    if (!models.compare.install(std::move(model), std::move(splats), fromSimplify, makeRenderer, prepare,
                                &createdRenderer))
        return false;
    if (createdRenderer)
        skyboxSelection.compareRendererReplaced();
    if (viewportPanel)
        viewportPanel->setCompareSplit(0.5f); // the divider returns to the middle
    return true;
}

void App::openCompareFile(std::string_view path)
{
    // the slot compares against model A: without it the slot stays as it is
    if (!sceneLoaded())
        return;
    if (loadCompareScene(path))
        trackEvent("compare_enabled", "");
}

void App::browseCompareFile()
{
    if (const std::optional<std::string> path = chooseModelFile(fileDialogs, translate("Load Slot B")))
        openCompareFile(*path);
}

void App::renderCompareView(uint32_t width, uint32_t height)
{
    Renderer* target = models.compare.rendererPtr();
    if (!models.compare.open() || width == 0 || height == 0)
        return;
    // slot B is drawn exactly as model A: same settings, transform, effect and camera, its own box
    const Scene* slotScene = models.compare.scenePtr();
    const std::optional<BoundingBox> box =
        slotScene->isLoaded() ? std::optional(slotScene->boundingBox()) : std::nullopt;
    const RendererParams params =
        makeRendererParams(renderSettingsPanel->settings(), renderSettingsPanel->transform(), effects.params, box);
    if (params != target->params())
        target->setParams(params);
    target->render(frameCameraOf(camera), width, height);
}

void App::closeCompareSlot()
{
    if (viewportPanel)
        viewportPanel->setCompareView(nullptr, 0, 0);
    // the slot waits for the GPU before its buffers go: submitted frames may still read them
    if (models.compare.close())
    {
        // the simplification result was on screen here: what is left of its upload goes with it
        models.simplified.drop();
    }
    skyboxSelection.compareRendererReplaced();
}

} // namespace vexa
