// The frame's end for the item probe of the end-to-end tests: besides the widgets the panels noted,
// the viewport's rectangle and the state a test waits for, then the file is written when it changed.

#include "viewer/app.h"

#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/item_probe.h"
#include "ui/statistics_panel.h"
#include "ui/viewport_panel.h"

namespace vexa
{

void App::finishItemProbe()
{
    const ScreenRect& panel = viewportPanel->panelRect;
    itemProbe->noteRect("viewport", panel.minX, panel.minY, panel.maxX, panel.maxY);
    if (sceneLoaded())
        itemProbe->noteRect("model.loaded", 0.0f, 0.0f, 0.0f, 0.0f);
    if (viewportPanel->showDropZone)
    {
        const ScreenRect card = dropCardRect(panel);
        itemProbe->noteRect("viewport.dropCard", card.minX, card.minY, card.maxX, card.maxY);
    }
    if (loadingOverlay.visible())
        itemProbe->noteRect("overlay.visible", 0.0f, 0.0f, 0.0f, 0.0f);
    if (const ImGuiWindow* modal = ImGui::GetTopMostAndVisiblePopupModal())
        itemProbe->noteRect("popup.modal", modal->Pos.x, modal->Pos.y, modal->Pos.x + modal->Size.x,
                            modal->Pos.y + modal->Size.y);
    if (statisticsPanel)
        itemProbe->noteRect("statistics.splats." + std::to_string(statisticsPanel->splatCountValue()), 0.0f, 0.0f,
                            0.0f, 0.0f);
    if (viewportPanel->compareModeValue() == 1)
    {
        // the wipe divider between model A and slot B, as a line the height of the viewport
        const float x = panel.minX + (panel.maxX - panel.minX) * viewportPanel->compareSplitValue();
        itemProbe->noteRect("compare.divider", x, panel.minY, x, panel.maxY);
    }
    if (frameCounter >= 10)
        itemProbe->noteRect("frames.10", 0.0f, 0.0f, 0.0f, 0.0f); // past the slow first frames
    // what ImGui made of the input this frame, so a test knows its events have arrived
    const ImGuiIO& io = ImGui::GetIO();
    itemProbe->noteRect("pointer", io.MousePos.x, io.MousePos.y, io.MousePos.x, io.MousePos.y);
    if (io.MouseDown[0])
        itemProbe->noteRect("pointer.down", 0.0f, 0.0f, 0.0f, 0.0f);
    if (io.KeyCtrl)
        itemProbe->noteRect("key.ctrl", 0.0f, 0.0f, 0.0f, 0.0f);
    itemProbe->endFrame();
}

} // namespace vexa
