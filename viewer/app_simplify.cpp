// The simplify job of model A: started, followed and cancelled from the Simplify panel, collected on
// the main thread, uploaded and shown in compare slot B beside model A until Restore, a filter
// preview, another slot B model or a new model A, and exported through the format writers.

#include <spdlog/spdlog.h>

#include "online/track_event.h"
#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "ui/file_dialogs.h"
#include "ui/item_probe.h"
#include "ui/simplify_panel.h"
#include "ui/simplify_texts.h"
#include "ui/text_table.h"
#include "viewer/app.h"
#include "viewer/simplified_export.h"
#include "viewer/simplify_event.h"

namespace vexa
{

void App::pollSimplifyJob()
{
    std::optional<simplify::FinishedSimplifyJob> finished = simplification.poll();
    if (!finished)
        return;
    simplify::SimplifyJobResult& result = finished->result;

    // upload first: a failure leaves the previous result untouched
    std::unique_ptr<Scene> uploadedScene = Scene::create();
    if (!uploadedScene->createFromIR(result.cloud))
    {
        simplification.last.setError(translate("Failed to create simplified scene"), false);
        return;
    }
    std::unique_ptr<SplatData> uploaded = SplatData::createFromIR(gpu->device(), uploadedScene->cloud());
    if (!uploaded)
    {
        simplification.last.setError(translate("Failed to upload simplified splats"), false);
        return;
    }
    // every slot below waits for the GPU itself before buffers it replaces go
    if (models.filterPreview.shown())
        clearFilterPreview();

    const std::string eventContent = simplifyApplyEventContent(*finished);
    simplification.last.result = std::move(result);
    models.simplified.set(std::move(uploadedScene), std::move(uploaded));
    showSimplifiedInCompare();
    if (models.compare.holdsSimplified())
        spdlog::info("Simplify compare active: {} -> {} splats", simplification.last.result.sourceCount,
                     simplification.last.result.simplifiedCount);
    trackEvent("simplify_apply", eventContent);
}

void App::showSimplifiedInCompare()
{
    if (!models.simplified.scene() || !models.simplified.data())
        return;
    // whatever slot B held goes; the slot is marked as holding the result until it is closed or
    // a file is loaded over it
    auto [uploadedScene, uploaded] = models.simplified.take();
    if (!installCompareModel(std::move(uploadedScene), std::move(uploaded), true))
    {
        spdlog::error("Simplified model cannot be shown: the compare renderer cannot be created");
        // the upload stays held; Restore or a new model A drops it
        models.simplified.set(std::move(uploadedScene), std::move(uploaded));
        return;
    }
    spdlog::info("Simplified model loaded into compare slot B");
}

void App::clearSimplifyCompare()
{
    const SplatData* modelSplats = models.modelA.data();
    if (!modelSplats)
        return;
    if (models.compare.holdsSimplified())
        closeCompareSlot();
    // a Splat Filter preview on screen stays bound: only the simplified model goes
    models.mainView.rebind();
    models.simplified.drop();
    // the last result stays: it can still be exported
}

void App::exportSimplifiedModel()
{
    if (!simplify::simplifyJobSucceeded(simplification.last.result) || !models.modelA.scene())
        return;
    SaveDialogRequest request;
    request.title = translate("Export Simplified Model");
    request.filter = {translate("3D Gaussian Files"), "ply,splat,ksplat,spz,sog"};
    request.defaultName = defaultSimplifiedFileName(models.modelA.scene()->filePath());
    request.finalPath = [](const std::string& path) { return exportPathWithExtension(path); };
    const DialogResult answer = fileDialogs.save ? fileDialogs.save(request) : DialogResult{};
    if (answer.outcome == DialogOutcome::Error)
    {
        spdlog::error("NFD error: {}", answer.error);
        return;
    }
    if (answer.outcome != DialogOutcome::Chosen)
        return;

    const ExportOutcome outcome = exportSimplifiedCloud(simplification.last.result.cloud, answer.path);
    if (!outcome.error.empty())
    {
        simplification.last.setError(outcome.error, true);
        spdlog::error("Simplify export failed: {}", outcome.error);
        return;
    }
    // a successful export ends the message of an earlier failed one, not a job's message
    if (simplification.last.errorFromExport)
        simplification.last.setError({}, false);
    spdlog::info("Simplified model exported: {}", outcome.path);
}

void App::drawSimplifyPanel()
{
    const bool shown = docks.beginPanel(Panel::Simplify);
    probeLastItem("tab.Simplify");
    if (!shown)
    {
        docks.endPanel();
        return;
    }

    SimplifyPanelView view;
    const Scene* model = models.modelA.scene();
    view.hasScene = model && model->isLoaded();
    view.originalCount = view.hasScene ? model->splatCount() : 0;
    view.shDegree = view.hasScene ? model->shDegree() : 0;
    view.cloud = view.hasScene ? &model->cloud() : nullptr;
    view.sceneGeneration = modelInstalls;
    view.running = simplification.job.running();
    if (view.running)
    {
        const simplify::SimplifyProgress progress = simplification.job.progress();
        view.progress = progress.value;
        view.stageText = translateSimplifyStage(progress.stage);
    }
    view.hasResult = simplify::simplifyJobSucceeded(simplification.last.result);
    view.sourceCount = simplification.last.result.sourceCount;
    view.simplifiedCount = simplification.last.result.simplifiedCount;
    view.estimatedVramMB = simplification.last.result.estimatedVramMB;
    view.resultShown = models.compare.holdsSimplified();
    view.errorText = simplification.last.error;
    const SimplifyPanelRequests requests = simplifyPanel->draw(view, simplification.settings);
    docks.endPanel();

    // Cancel only raises the flag: the job ends with "Cancelled" and is collected by a later poll
    if (requests.cancel && simplification.job.running())
        simplification.job.requestCancel();
    if (requests.start)
        simplification.start(view.cloud);
    if (requests.restore)
        clearSimplifyCompare();
    if (requests.exportModel)
        exportSimplifiedModel();
}

} // namespace vexa
