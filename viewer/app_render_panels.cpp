// The App's side of the Render Settings and Statistics panels: the requests the Render Settings panel
// records and the memory estimate the Statistics panel shows.

#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "viewer/app.h"
#include "viewer/gpu_memory_estimate.h"

namespace vexa
{

void App::drawStatisticsPanel()
{
    statisticsPanel->draw(docks);
}

void App::drawRenderSettingsPanel()
{
    renderSettingsPanel->draw(docks);
    // "Center to Origin" without a model does nothing
    if (renderSettingsPanel->takeCenterRequest() && sceneLoaded())
        renderSettingsPanel->centerModel(models.modelA.scene()->boundingBox());
}

uint64_t App::estimateGpuMemoryMb(uint32_t width, uint32_t height) const
{
    const SplatData* modelSplats = models.modelA.data();
    if (!modelSplats)
        return 0;
    const uint64_t capacity = renderer ? renderer->intersectionCapacity() : 0;
    return vexa::estimateGpuMemoryMb(modelSplats->splatCount(), modelSplats->shDegree(), capacity, width, height);
}

} // namespace vexa
