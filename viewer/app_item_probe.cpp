// The frame's end for the item probe of the end-to-end tests: besides the widgets the panels noted,
// the viewport's rectangle and the state a test waits for, then the file is written when it changed.

#include <algorithm>
#include <optional>
#include <string>

#include <glm/geometric.hpp>
#include <imgui.h>

#include "src/core/renderer.h"
#include "src/core/splat_data.h"
#include "ui/imgui_internal_shim.h"
#include "ui/item_probe.h"
#include "ui/statistics_panel.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/camera_controller.h"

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
    if (const std::optional<ScreenRect> modal = imgui_shim::shownModalRect())
    {
        itemProbe->noteRect("popup.modal", modal->minX, modal->minY, modal->maxX, modal->maxY);
        if (imgui_shim::modalBackdropFaded())
            itemProbe->noteRect("popup.dimmed", 0.0f, 0.0f, 0.0f, 0.0f); // the backdrop has faded in
    }
    // the popup in front (a menu, a combo's or a tab bar's list), modal or not
    if (const std::optional<ScreenRect> popup = imgui_shim::frontPopupRect())
        itemProbe->noteRect("popup.open", popup->minX, popup->minY, popup->maxX, popup->maxY);
    if (statisticsPanel)
    {
        itemProbe->noteRect("statistics.splats." + std::to_string(statisticsPanel->splatCountValue()), 0.0f, 0.0f, 0.0f,
                            0.0f);
        // the counters it shows, once read back
        if (statisticsPanel->hasCounters())
        {
            itemProbe->noteRect("statistics.visible." + std::to_string(lastCounters.visible), 0.0f, 0.0f, 0.0f, 0.0f);
            itemProbe->noteRect("statistics.intersections." + std::to_string(lastCounters.intersections), 0.0f, 0.0f,
                                0.0f, 0.0f);
        }
        // the frame rate and frame time the panel shows, as minX and minY
        itemProbe->noteRect("statistics.fps", statisticsPanel->currentFps(), statisticsPanel->frameMilliseconds(), 0.0f,
                            0.0f);
    }
    if (viewportPanel->compareModeValue() == 1)
    {
        // the wipe divider between model A and slot B, as a line the height of the viewport
        const float x = panel.minX + (panel.maxX - panel.minX) * viewportPanel->compareSplitValue();
        itemProbe->noteRect("compare.divider", x, panel.minY, x, panel.maxY);
    }
    // the camera's position in thousandths of a unit (the file keeps one decimal), to tell whether input
    // reached it
    const glm::vec3 eye = camera.position() * 1000.0f;
    itemProbe->noteRect("camera.position", eye.x, eye.y, eye.z, 0.0f);
    // where it looks and how far its focus is, likewise in thousandths
    const glm::vec3 forward = camera.forward() * 1000.0f;
    itemProbe->noteRect("camera.forward", forward.x, forward.y, forward.z,
                        cameraController ? cameraController->distance() * 1000.0f : 0.0f);
    noteDockLayout();
    // the render target, sized from the viewport panel
    itemProbe->noteRect("render.size", 0.0f, 0.0f, static_cast<float>(viewportTexture.width()),
                        static_cast<float>(viewportTexture.height()));
    if (frameCounter >= 10)
        itemProbe->noteRect("frames.10", 0.0f, 0.0f, 0.0f, 0.0f); // past the slow first frames
    noteFacts();
    // what ImGui made of the input this frame, so a test knows its events have arrived
    const ImGuiIO& io = ImGui::GetIO();
    itemProbe->noteRect("pointer", io.MousePos.x, io.MousePos.y, io.MousePos.x, io.MousePos.y);
    if (io.MouseDown[0])
        itemProbe->noteRect("pointer.down", 0.0f, 0.0f, 0.0f, 0.0f);
    if (io.KeyCtrl)
        itemProbe->noteRect("key.ctrl", 0.0f, 0.0f, 0.0f, 0.0f);
    if (io.KeyShift)
        itemProbe->noteRect("key.shift", 0.0f, 0.0f, 0.0f, 0.0f);
    // the keyboard navigation's focus ring, where it is drawn
    if (const std::optional<ImVec2> ring = imgui_shim::navCursorWindowPos())
        itemProbe->noteRect("nav.cursor", ring->x, ring->y, 0.0f, 0.0f);
    itemProbe->endFrame();
}

namespace
{

const char* loadStageName(LoadStage stage)
{
    switch (stage)
    {
    case LoadStage::Idle:
        return "idle";
    case LoadStage::Parsing:
        return "parsing";
    case LoadStage::Parsed:
        return "parsed";
    case LoadStage::UploadAnnounced:
        return "uploadAnnounced";
    }
    return "unknown";
}

} // namespace

// The facts a test waits for instead of a time: the frame's number ("frame", in minX), a camera at
// rest ("fact.cameraIdle": no fly-to, no orbit or fly motion left), a fly-to under way
// ("fact.flightRunning"), the background load's stage ("fact.load.<stage>"), a simplify job that has
// not been collected ("fact.simplifyRunning"), a filter preview held ("fact.filterPreview") and the
// splat count the main renderer draws ("fact.bound.<count>", 0 when it draws nothing), its
// intersection room ("fact.intersectionRoom.<entries>") and model A waiting for its first frame
// ("fact.firstDrawWaiting"). Open popups
// and modal dialogs are "popup.open" and "popup.modal" ("popup.dimmed" once the backdrop has faded in).
void App::noteFacts()
{
    const auto fact = [this](const std::string& name) { itemProbe->noteRect(name, 0.0f, 0.0f, 0.0f, 0.0f); };
    itemProbe->noteRect("frame", static_cast<float>(frameCounter), 0.0f, 0.0f, 0.0f);
    const bool cameraAtRest = !cameraController || (cameraController->orbitYawVelocity() == 0.0f &&
                                                    cameraController->orbitPitchVelocity() == 0.0f &&
                                                    glm::length(cameraController->flyVelocity()) < 1e-4f);
    if (!bookmarks.flight.active() && cameraAtRest)
        fact("fact.cameraIdle");
    if (bookmarks.flight.active())
        fact("fact.flightRunning");
    fact(std::string("fact.load.") + loadStageName(models.load.stage()));
    if (simplification.job.running())
        fact("fact.simplifyRunning");
    if (!models.filterPreview.empty())
        fact("fact.filterPreview");
    const SplatData* bound = models.mainView.bound();
    fact("fact.bound." + std::to_string(bound ? bound->splatCount() : 0));
    fact("fact.intersectionRoom." + std::to_string(renderer ? renderer->intersectionCapacity() : 0));
    if (sceneLoaded() && models.load.firstFrameWaiting(renderer->boundSplatsDrawn()))
        fact("fact.firstDrawWaiting");
}

// Where the dock layer put things this frame: every window's node ("dock.node.<id>"), tab ("dock.tab.<id>"
// while the whole tab is in view of its scrolling bar, else "dock.tabhidden.<id>" with where it would
// be) and drawn panel window ("dock.window.<id>"), and a panel whose widgets passed its right edge
// ("dock.overflow.<id>", from the edge to the farthest widget), that is scrolled down ("dock.scroll.<id>",
// as far as maxX) or that shortened labels ("dock.shortened.<id>", as many as maxX). Ids with blanks get "_".
void App::noteDockLayout()
{
    const auto probeName = [](const char* kind, std::string_view id)
    {
        std::string name = std::string("dock.") + kind + "." + std::string(id);
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    };
    const auto note = [&](const char* kind, std::string_view id, const LayoutRect& r)
    { itemProbe->noteRect(probeName(kind, id), r.x, r.y, r.right(), r.bottom()); };
    if (viewportFullscreen)
        return; // nothing of the dock space is drawn
    const DockTree& tree = docks.tree();
    for (const DockLeafRect& leaf : docks.arrangement().leaves)
        if (const DockNode* node = tree.node(leaf.node))
            for (const DockWindow& window : node->windows)
                note("node", window.id, leaf.rect);
    for (const DockedTab& tab : docks.tabs())
        note(tab.wholeInView ? "tab" : "tabhidden", tab.windowId, tab.rect);
    for (const DockedPanelExtent& panel : docks.panels())
    {
        note("window", panel.windowId, panel.window);
        if (panel.reachedRight > panel.workRight + 0.5f)
            itemProbe->noteRect(probeName("overflow", panel.windowId), panel.workRight, panel.window.y,
                                panel.reachedRight, panel.window.bottom());
        if (panel.scrollY > 0.0f)
            itemProbe->noteRect(probeName("scroll", panel.windowId), 0.0f, 0.0f, panel.scrollY, 0.0f);
        if (panel.shortenedLabels > 0)
            itemProbe->noteRect(probeName("shortened", panel.windowId), 0.0f, 0.0f,
                                static_cast<float>(panel.shortenedLabels), 0.0f);
    }
}

} // namespace vexa
