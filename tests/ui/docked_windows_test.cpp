#include "ui/docked_windows.h"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>
#include <gtest/gtest.h>

#include "tests/support/headless_imgui.h"
#include "ui/loading_overlay.h"

namespace
{

using vexa::test::HeadlessImgui;

void expectAt(const ImGuiWindow* w, const vexa::LayoutRect& rect, const char* what)
{
    ASSERT_NE(w, nullptr) << what;
    // ImGui keeps window positions and sizes on whole units
    EXPECT_FLOAT_EQ(w->Pos.x, std::trunc(rect.x)) << what;
    EXPECT_FLOAT_EQ(w->Pos.y, std::trunc(rect.y)) << what;
    EXPECT_FLOAT_EQ(w->Size.x, std::trunc(rect.width)) << what;
    EXPECT_FLOAT_EQ(w->Size.y, std::trunc(rect.height)) << what;
}

// Checks that panel windows sit at their layout nodes with NoMove, that the right column's panels
// are tabs of one window, and that the layout follows a new work area.
TEST_F(HeadlessImgui, PanelsSitAtTheirNodes)
{
    vexa::DockedWindows docks;
    int cameraTabShown = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        ImGui::NewFrame();
        docks.beginFrame(0.0f, 0.0f, 1280.0f, 720.0f, frame == 0);
        docks.beginPanel("Files", "Files");
        docks.endPanel();
        docks.beginPanel("Viewport", "Viewport");
        docks.endPanel();
        if (docks.beginRightColumn())
        {
            if (docks.beginTab("Camera", "Camera"))
            {
                ++cameraTabShown;
                docks.endTab();
            }
            if (docks.beginTab("Statistics", "Statistics"))
                docks.endTab();
        }
        docks.endRightColumn();
        ImGui::EndFrame();
    }
    const vexa::DockLayout expected = vexa::computeDockLayout(0.0f, 0.0f, 1280.0f, 720.0f);
    expectAt(window("Files###Files"), expected.left, "Files");
    expectAt(window("Viewport###Viewport"), expected.centre, "Viewport");
    const ImGuiWindow* right = window("##RightColumn");
    expectAt(right, expected.right, "right column");
    for (const char* name : {"Files###Files", "Viewport###Viewport", "##RightColumn"})
        EXPECT_TRUE((window(name)->Flags & ImGuiWindowFlags_NoMove) != 0) << name;
    EXPECT_EQ(cameraTabShown, 3); // the first tab is the selected one
    EXPECT_EQ(window("Camera###Camera"), nullptr); // a tab, not a window of its own

    ImGui::NewFrame();
    docks.beginFrame(0.0f, 20.0f, 1000.0f, 600.0f, false);
    docks.beginPanel("Viewport", "Viewport");
    docks.endPanel();
    ImGui::EndFrame();
    expectAt(window("Viewport###Viewport"), vexa::computeDockLayout(0.0f, 20.0f, 1000.0f, 600.0f).centre,
             "Viewport after resize");
}

// Checks that the overlay covers the main viewport, takes the focus while shown and is gone when hidden.
TEST_F(HeadlessImgui, LoadingOverlayCoversViewport)
{
    vexa::LoadingOverlay overlay;
    overlay.show({"Loading model", "Reading and parsing: a.ply", 0.5f, true, true});
    EXPECT_TRUE(overlay.visible());
    ImGui::NewFrame();
    ImGui::Begin("Other");
    ImGui::End();
    overlay.draw();
    ImGui::EndFrame();
    const ImGuiWindow* w = window("##GlobalLoadingOverlay");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 1280.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 720.0f);
    EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow, w);

    overlay.hide();
    EXPECT_FALSE(overlay.visible());
    EXPECT_TRUE(overlay.state().title.empty());
    EXPECT_FALSE(overlay.state().showBar);
    ImGui::NewFrame();
    overlay.draw();
    ImGui::EndFrame();
    EXPECT_FALSE(window("##GlobalLoadingOverlay")->Active);
}

} // namespace
