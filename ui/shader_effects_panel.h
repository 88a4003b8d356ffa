#pragma once

// The docked "Animation Effects" panel (window id "Shader Effects"): the effect the
// renderer applies to the splats, whether its time runs, its intensity and speed, and a button for
// the screenshot dialog. The tab edits the App's effect record in place; the screenshot is a request.

#include "src/core/render_params.h"

namespace vexa
{

class DockedWindows;

struct ShaderEffectsPanelRequests
{
    bool screenshot = false; // "Screenshot": the App opens the save dialog
};

// Draws the tab (nothing but its tab while another tab is in front). The modes 3 and 4 become None
// before anything is drawn. Values typed into a slider (Ctrl+click) may leave the slider's range but
// stay inside what the effect accepts (intensity [0, 5], speed [0.01, 100]); a typed value that is
// not finite is dropped. The item probe notes the tab ("tab.ShaderEffects") and the widgets
// ("effects.mode", "effects.animate", "effects.intensity", "effects.speed", "effects.screenshot").
ShaderEffectsPanelRequests drawShaderEffectsPanel(DockedWindows& docks, ShaderEffectParams& effect, bool& animate);

} // namespace vexa
