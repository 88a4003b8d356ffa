// The App's status bar: the figures of this frame handed to the bar, and the update notice's click.

#include "src/core/scene.h"
#include "ui/status_bar.h"
#include "viewer/app.h"

namespace vexa
{

void App::drawStatusBar()
{
    StatusBarInput input;
    input.cameraMode = 0; // the viewer's camera orbits its target: mode 0, "Orbit"
    input.modelLoaded = sceneLoaded();
    if (input.modelLoaded)
    {
        input.modelPath = scene->filePath();
        input.splatCount = scene->splatCount();
    }
    input.countersValid = countersValid;
    input.visibleCount = lastCounters.visible;
    if (countersValid && input.splatCount > 0)
        input.visiblePercent = static_cast<float>(lastCounters.visible) * 100.0f / static_cast<float>(input.splatCount);
    input.fps = frameRate.fps;
    input.frameMs = frameRate.frameMs;
    input.versionStatus = versionCheck.status;
    input.latestVersion = versionCheck.latestVersion;

    if (vexa::drawStatusBar(statusBarTexts(input), docks.layout().statusBar))
        openDownloadPage();
}

} // namespace vexa
