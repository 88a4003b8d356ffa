// The Splat Filter preview: a filtered copy of model A shown by the main renderer in its place until
// model A is restored; model A itself never changes.

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "ui/item_probe.h"
#include "ui/splat_filter_panel.h"
#include "viewer/app.h"

namespace vexa
{

void App::applySplatFilterPreview()
{
    const Scene* model = models.modelA.scene();
    if (!model || !model->isLoaded())
        return;
    simplify::SplatFilterResult result = simplify::filterSplats(model->cloud(), filter.options);
    if (result.keptCount == 0)
    {
        // a filter that keeps nothing never replaces model A
        filter.result = std::move(result);
        if (models.filterPreview.shown())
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

    simplification.job.cancelAndJoin(); // the preview takes over from a simplification under way
    if (models.compare.holdsSimplified() || models.simplified.data())
        clearSimplifyCompare(); // the preview takes over from the simplification result on screen
    filter.result = std::move(result);
    // the slot waits for the GPU before an older preview's buffers go and binds the new ones in place
    // of model A
    models.filterPreview.set(std::move(previewScene), std::move(previewSplats));
}

void App::clearFilterPreview()
{
    const SplatData* modelSplats = models.modelA.data();
    if (!modelSplats)
        return;
    // the slot waits for the GPU and puts model A back on the renderer before the preview's buffers go
    models.filterPreview.drop();
}

void App::drawSplatFilterPanel()
{
    const bool shown = docks.beginPanel(Panel::SplatFilter);
    probeLastItem("tab.SplatFilter");
    if (!shown)
    {
        docks.endPanel();
        return;
    }

    SplatFilterPanelView view;
    const Scene* model = models.modelA.scene();
    view.hasScene = model && model->isLoaded();
    view.originalCount = view.hasScene ? model->splatCount() : 0;
    view.cloud = view.hasScene ? &model->cloud() : nullptr;
    view.sceneGeneration = modelInstalls;
    view.keptCount = filter.result.keptCount;
    view.estimatedVramMB = filter.result.estimatedVramMB;
    view.previewActive = models.filterPreview.shown();
    view.keptNothing = filter.result.sourceCount > 0 && filter.result.keptCount == 0;
    const SplatFilterPanelRequests requests = splatFilterPanel->draw(view, filter.options);
    docks.endPanel();

    if (requests.applyPreview)
        applySplatFilterPreview();
    if (requests.restore)
        clearFilterPreview();
}

} // namespace vexa
