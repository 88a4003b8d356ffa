// The App's status bar: the figures of this frame handed to the bar, and the update notice's click.

#include <string>

#include "src/core/scene.h"
#include "ui/item_probe.h"
#include "ui/statistics_panel.h"
#include "ui/status_bar.h"
#include "viewer/app.h"
#include "viewer/camera_controller.h"

namespace vexa
{

void App::drawStatusBar()
{
    StatusBarInput input;
    input.cameraMode = cameraController ? static_cast<int32_t>(cameraController->mode()) : 0;
    input.modelLoaded = sceneLoaded();
    if (input.modelLoaded)
        input.modelPath = models.modelA.scene()->filePath();
    // the count of the model on screen, as the Statistics panel has it this frame
    input.splatCount = static_cast<uint32_t>(statisticsPanel->splatCountValue());
    // the Statistics panel drops counters read for another model, so no ratio above 100% is shown
    input.countersValid = statisticsPanel->hasCounters();
    input.visibleCount = lastCounters.visible;
    input.visiblePercent = statisticsPanel->visiblePercent();
    input.fps = statisticsPanel->currentFps();
    input.frameMs = statisticsPanel->frameMilliseconds();
    input.versionStatus = online.versionCheck.status;
    input.latestVersion = online.versionCheck.latestVersion;

    if (vexa::drawStatusBar(statusBarTexts(input), docks.statusBarRect()))
        online.openDownloadPage();
    if (ItemProbe* probe = currentItemProbe())
    {
        // the figures the bar shows: its splat count, and its frame rate and frame time as minX, minY
        probe->noteRect("statusbar.splats." + std::to_string(input.splatCount), 0.0f, 0.0f, 0.0f, 0.0f);
        probe->noteRect("statusbar.fps", input.fps, input.frameMs, 0.0f, 0.0f);
    }
}

} // namespace vexa
