#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/support/headless_imgui.h"
#include "ui/docked_windows.h"
#include "ui/loading_overlay.h"
#include "ui/viewport_panel.h"

namespace
{

using vexa::test::HeadlessImgui;

// What lies over the middle of the viewport in a case.
enum class OnTop
{
    Nothing,
    LoadingOverlay,
    ModalPopup,
    Window,
};

// The dock space of a 1280 x 720 display with the viewport, and whatever a case puts over it, drawn
// in the main loop's order (the overlay last).
class ViewportHover : public HeadlessImgui
{
protected:
    void frame(OnTop onTop)
    {
        ImGui::NewFrame();
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 25.0f, 1280.0f, 695.0f), ImVec4(0.3f, 0.8f, 0.7f, 0.28f));
        viewport.draw(docks, false);
        if (onTop != OnTop::ModalPopup && ImGui::IsPopupOpen("Modal"))
            ImGui::ClosePopupToLevel(0, true);
        if (onTop == OnTop::ModalPopup)
        {
            if (!ImGui::IsPopupOpen("Modal"))
                ImGui::OpenPopup("Modal");
            if (ImGui::BeginPopupModal("Modal", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
            {
                ImGui::TextUnformatted("a modal dialog");
                ImGui::EndPopup();
            }
        }
        if (onTop == OnTop::Window)
        {
            ImGui::SetNextWindowPos(middle(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            ImGui::SetNextWindowSize(ImVec2(200.0f, 120.0f), ImGuiCond_Always);
            ImGui::Begin("Tool window");
            ImGui::End();
        }
        overlay.draw();
        ImGui::EndFrame();
    }

    ImVec2 middle() const
    {
        const vexa::ScreenRect& r = viewport.panelRect;
        return ImVec2((r.minX + r.maxX) * 0.5f, (r.minY + r.maxY) * 0.5f);
    }

    vexa::DockedWindows docks;
    vexa::ViewportPanel viewport;
    vexa::LoadingOverlay overlay;
};

// Checks that the viewport counts as hovered, for the camera and its context menu, only while nothing
// lies over it: not under the loading overlay, a modal popup or another window, though the pointer is
// inside its rectangle.
TEST_F(ViewportHover, OnlyWhenNothingLiesOverIt)
{
    const struct
    {
        OnTop onTop;
        bool hovered;
    } cases[] = {
        {OnTop::Nothing, true}, {OnTop::LoadingOverlay, false}, {OnTop::ModalPopup, false},
        {OnTop::Window, false}, {OnTop::Nothing, true},
    };
    viewport.showDropZone = false;
    frame(OnTop::Nothing);
    frame(OnTop::Nothing);
    ImGui::GetIO().AddMousePosEvent(middle().x, middle().y);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.onTop));
        if (c.onTop == OnTop::LoadingOverlay)
            overlay.show({"Loading model", "Reading and parsing: a.ply", 0.5f, true, true});
        else
            overlay.hide();
        // hover is decided against the windows of the frame before
        for (int i = 0; i < 3; ++i)
            frame(c.onTop);
        EXPECT_TRUE(ImGui::IsMouseHoveringRect(ImVec2(viewport.panelRect.minX, viewport.panelRect.minY),
                                               ImVec2(viewport.panelRect.maxX, viewport.panelRect.maxY), false));
        EXPECT_EQ(viewport.hovered, c.hovered);
    }
}

} // namespace
