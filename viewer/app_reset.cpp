// The reset of all settings on the App's side: the "Reset All Settings?" confirmation and the steps
// of planSettingsReset carried out on the live objects.

#include <optional>

#include "settings/render_settings.h"
#include "settings/settings_reset.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "ui/camera_panel.h"
#include "ui/popups.h"
#include "ui/render_settings_panel.h"
#include "ui/theme_style.h"
#include "viewer/app.h"
#include "viewer/camera_controller.h"
#include "viewer/window_placement.h"

namespace vexa
{

void App::drawResetSettingsPopup()
{
    if (vexa::drawResetSettingsPopup(popupRequests.resetSettings))
        resetAllSettings();
}

void App::resetAllSettings()
{
    ResetFacts facts;
    facts.mainRenderer = renderer != nullptr;
    facts.modelGpuData = models.modelA.data() != nullptr;
    facts.compareRenderer = models.compare.rendererPtr() != nullptr;
    facts.filterPreviewGpuData = models.filterPreview.data() != nullptr;
    for (const ResetStep step : planSettingsReset(facts))
        runResetStep(step);
}

void App::runResetStep(ResetStep step)
{
    switch (step)
    {
    case ResetStep::ClearPendingInput:
        pendingInput = {};
        screenshots.requests.dropWaitingDialogCapture(); // a capture already under way still ends
        return;
    case ResetStep::DefaultRenderSettings:
        renderSettingsPanel->resetDefaults();
        return;
    case ResetStep::PushMainRenderer:
        // at once, from the panel's defaults: a frame drawn before the next push shows them already (the
        // effect's record is reset further down)
        renderer->setParams(makeRendererParams(
            renderSettingsPanel->settings(), renderSettingsPanel->transform(), EffectsFeature{}.params,
            sceneLoaded() ? std::optional(models.modelA.scene()->boundingBox()) : std::nullopt));
        return;
    case ResetStep::ClearMainEnvironment:
        renderer->clearEnvironmentMap();
        skyboxSelection = SkyboxSelection{}; // a skybox chosen later is loaded again
        return;
    case ResetStep::RebindModelA:
        models.modelA.show();
        return;
    case ResetStep::ClearCompareEnvironment:
        models.compare.rendererPtr()->clearEnvironmentMap();
        skyboxSelection.compareRendererReplaced();
        return;
    case ResetStep::ClearBookmarks:
        bookmarks = {}; // the list, its selection, a flight, an import waiting for "Replace" and its line
        return;
    case ResetStep::CloseCompareSlot:
        closeCompareSlot();
        return;
    case ResetStep::WaitForGpuIdle:
        waitForGpuIdle();
        return;
    case ResetStep::DropFilterPreview:
        models.filterPreview.drop();
        return;
    case ResetStep::DefaultFilter:
        filter = {};
        return;
    case ResetStep::DefaultEffect:
        effects = {};
        return;
    case ResetStep::ResetReadbackTimer:
        readbackTimer = 0.0f;
        return;
    case ResetStep::LeaveFullscreen:
        viewportFullscreen = false;
        return;
    case ResetStep::RebuildLayout:
        dockLayoutBuilt = false;
        return;
    case ResetStep::DefaultTheme:
        theme = UiTheme::Graphite;
        applyTheme(theme);
        return;
    case ResetStep::DefaultCameraPanel:
        cameraPanel->resetDefaults();
        return;
    case ResetStep::DefaultCameraController:
        // the panel's defaults are the controller's: mode Orbit, speeds 3, 1 and 1, damping 8
        applyCameraPanel();
        return;
    case ResetStep::ReleaseCursor:
        setCursorCaptured(false);
        return;
    case ResetStep::ResetCamera:
        resetCamera();
        return;
    case ResetStep::DefaultWindowSize:
    {
        // the position stays; the size is still kept on the monitor and below the GPU's texture limit
        WindowPlacement wanted;
        wanted.width = kResetWindowWidth;
        wanted.height = kResetWindowHeight;
        placeWindow(wanted);
        return;
    }
    case ResetStep::SaveConfig:
        saveConfig();
        return;
    }
}

} // namespace vexa
