// The App's column of the panel table: the function that draws each panel, beside the id, title and
// node that ui/panel_table.h gives it.

#include <array>

#include "ui/panel_table.h"
#include "viewer/app.h"

namespace vexa
{

void App::drawPanelsIn(DefaultDockNode node)
{
    using Draw = void (App::*)();
    // in the order of kPanels; the viewport is drawn by the interface pass itself, also in fullscreen
    static constexpr std::array<Draw, kPanels.size()> kDraw = {
        &App::drawFilesPanel,          // Files
        nullptr,                       // Viewport
        &App::drawCameraPanel,         // Camera
        &App::drawRenderSettingsPanel, // Render Settings
        &App::drawStatisticsPanel,     // Statistics
        &App::drawSplatFilterPanel,    // Splat Filter
        &App::drawSimplifyPanel,       // Simplify
        &App::drawShaderEffectsPanel,  // Shader Effects
        &App::drawWorkspacePanel,      // Workspace
    };
    for (const PanelEntry& panel : kPanels)
        if (const Draw draw = kDraw[static_cast<size_t>(panel.panel)]; panel.node == node && draw != nullptr)
            (this->*draw)();
}

} // namespace vexa
