// The Splat Filter preview: a filtered copy of model A shown by the main renderer in its place until
// model A is restored; model A itself never changes.

#include "viewer/app.h"

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "ui/item_probe.h"
#include "ui/statistics_panel.h"

namespace vexa
{

void App::applySplatFilterPreview()
{
    if (!scene || !scene->isLoaded())
        return;
    simplify::SplatFilterResult result = simplify::filterSplats(scene->cloud(), filterOptions);
    if (result.keptCount == 0)
    {
        // a filter that keeps nothing never replaces model A
        filterResult = std::move(result);
        if (filterPreviewActive)
            clearFilterPreview();
        spdlog::warn("Splat filter preview kept zero splats; keeping original");
        return;
    }

    // a preview whose scene or upload fails leaves everything as it was
    std::unique_ptr<Scene> previewScene = Scene::create();
    if (!previewScene->createFromIR(result.cloud))
        return;
    std::unique_ptr<SplatData> previewSplats = SplatData::createFromIR(gpu->device(), previewScene->cloud());
    if (!previewSplats)
        return;

    cancelSimplify();
    if (compare.holdsSimplified() || simplifiedSplatData)
        clearSimplifyCompare(); // the preview takes over from the simplification result on screen
    if (filterPreviewSplatData)
        waitForGpuIdle(); // the older preview's buffers may still be read by submitted work
    renderer->bindSplats(previewSplats.get());
    statisticsPanel->setSplatCount(previewSplats->splatCount()); // the statistics count what is bound
    filterResult = std::move(result);
    filterPreviewSplatData = std::move(previewSplats);
    filterPreviewScene = std::move(previewScene);
    filterPreviewActive = true;
}

void App::clearFilterPreview()
{
    if (!splatData)
        return;
    if (filterPreviewSplatData)
        waitForGpuIdle();
    renderer->bindSplats(splatData.get());
    statisticsPanel->setSplatCount(splatData->splatCount());
    filterPreviewSplatData.reset();
    filterPreviewScene.reset();
    filterPreviewActive = false;
}

void App::dropFilterPreview()
{
    filterPreviewSplatData.reset();
    filterPreviewScene.reset();
    filterPreviewActive = false;
    filterResult = {};
}

void App::drawSplatFilterPanel()
{
    const bool shown = docks.beginPanel("Splat Filter", "Splat Filter");
    if (itemProbe)
        itemProbe->noteLastItem("tab.SplatFilter");
    if (!shown)
    {
        docks.endPanel();
        return;
    }

    SplatFilterPanelView view;
    view.hasScene = scene && scene->isLoaded();
    view.originalCount = view.hasScene ? scene->splatCount() : 0;
    view.cloud = view.hasScene ? &scene->cloud() : nullptr;
    view.sceneGeneration = modelInstalls;
    view.keptCount = filterResult.keptCount;
    view.estimatedVramMB = filterResult.estimatedVramMB;
    view.previewActive = filterPreviewActive;
    const SplatFilterPanelRequests requests = splatFilterPanel.draw(view, filterOptions, itemProbe.get());
    docks.endPanel();

    if (requests.applyPreview)
        applySplatFilterPreview();
    if (requests.restore)
        clearFilterPreview();
}

} // namespace vexa
