// The "Animation Effects" tab on the App's side: the tab edits the App's effect record, whose time the
// main loop advances, and its Screenshot button opens the save dialog.

#include "ui/shader_effects_panel.h"
#include "viewer/app.h"

namespace vexa
{

void App::drawShaderEffectsPanel()
{
    const ShaderEffectsPanelRequests requests = vexa::drawShaderEffectsPanel(docks, effects.params, effects.animate);
    if (requests.screenshot)
        saveScreenshotDialog();
}

} // namespace vexa
