#include "ui/files_panel.h"

#include <imgui.h>
#include <gtest/gtest.h>

#include "tests/support/headless_imgui.h"
#include "ui/docked_windows.h"

namespace
{

using vexa::test::HeadlessImgui;

// One frame of the panel in a work area of the given size; `drawn` false is a frame in which the
// panel is not drawn (fullscreen viewport).
void runFrame(vexa::FilesPanel& panel, vexa::DockedWindows& docks, float width, float height, bool drawn)
{
    ImGui::GetIO().DisplaySize = ImVec2(width, height);
    ImGui::NewFrame();
    panel.beginFrame();
    if (drawn)
    {
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, width, height), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        panel.draw(docks);
    }
    ImGui::EndFrame();
}

// Checks that the compare drop target takes drops only in a frame in which it was drawn with model A
// loaded: not before a model is there, and not in a frame that did not draw the panel.
TEST_F(HeadlessImgui, CompareDropTargetOnlyWhileDrawnWithModel)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    panel.modelLoaded = false;
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    const vexa::DropZone withoutModel = panel.compareDropTarget();
    EXPECT_FALSE(withoutModel.active);
    const float x = (withoutModel.minX + withoutModel.maxX) * 0.5f;
    const float y = (withoutModel.minY + withoutModel.maxY) * 0.5f;
    EXPECT_FALSE(panel.isOverCompareDropZone(x, y));

    panel.modelLoaded = true;
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    const vexa::DropZone zone = panel.compareDropTarget();
    ASSERT_TRUE(zone.active);
    const vexa::LayoutRect left = docks.arrangement().leaf(docks.tree().leafOf("Files"))->rect;
    EXPECT_GE(zone.minX, left.x);
    EXPECT_LE(zone.maxX, left.x + left.width);
    EXPECT_GT(zone.maxY - zone.minY, 2.0f * ImGui::GetTextLineHeight());
    EXPECT_TRUE(panel.isOverCompareDropZone(x, y));
    EXPECT_TRUE(panel.isOverCompareDropZone(zone.minX, zone.minY));
    EXPECT_FALSE(panel.isOverCompareDropZone(zone.maxX + 1.0f, y));

    runFrame(panel, docks, 1280.0f, 720.0f, false);
    EXPECT_FALSE(panel.isOverCompareDropZone(x, y)) << "a hidden panel kept its drop target armed";
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_TRUE(panel.isOverCompareDropZone(x, y));
}

// Checks that a drop target scrolled or clipped out of a short Files window takes no drops.
TEST_F(HeadlessImgui, ClippedCompareDropTargetTakesNothing)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    panel.modelLoaded = true;
    for (int frame = 0; frame < 2; ++frame)
        runFrame(panel, docks, 1280.0f, 110.0f, true);
    EXPECT_FALSE(panel.compareDropTarget().active);
}

// Checks that a click on "Open Model A" records the request for the main loop and nothing else, and
// that pending paths are handed out once (empty when nothing is pending).
TEST_F(HeadlessImgui, OpenButtonRecordsRequest)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    panel.setRecentFiles({"/a/scene.ply", "/b/scene.ply"});
    EXPECT_EQ(panel.recentFilePaths().size(), 2u);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_FALSE(panel.openDialogRequested);

    // the button is the window's first item
    const ImGuiWindow* files = window("Files###Files");
    ASSERT_NE(files, nullptr);
    const ImVec2 at(files->DC.CursorStartPos.x + 6.0f, files->DC.CursorStartPos.y + 6.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_TRUE(panel.openDialogRequested);
    EXPECT_FALSE(panel.browseCompareRequested);
    EXPECT_FALSE(panel.clearCompareRequested);
    EXPECT_EQ(panel.takeOpenPath(), "");
    EXPECT_EQ(panel.takeComparePath(), "");
    EXPECT_EQ(panel.takeRemoveRecentPath(), "");
}

} // namespace
