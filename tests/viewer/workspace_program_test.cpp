// End to end: camera bookmarks, workspaces and the reset of all settings in the pellix-viewer program,
// in a temporary HOME on an X server of the test's own, driven with xdotool through the item probe. A
// moved camera, a bookmark and the render state are saved as a workspace through the desktop's Save
// dialog; after a restart the workspace's entry in the Recent list brings back the same view; Reset
// All Settings (menu, then the confirmation) brings back the default view. The whole-window captures
// of the Workspace and Animation Effects tabs and of the reset confirmation stay in the build folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/viewer/probe_program.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vexa::test::Image;

// Two captures of one view by the same renderer differ by less than this (mean per channel byte).
constexpr double kSameView = 0.5;

class WorkspaceProgram : public vexa::test::ProbeProgram
{
protected:
    WorkspaceProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR) {}

    // A left-button drag across the middle of the viewport: the orbit camera turns.
    void orbitDrag()
    {
        const vexa::test::ProbeRect view = item("viewport");
        const int x = static_cast<int>((view.minX + view.maxX) * 0.5f);
        const int y = static_cast<int>((view.minY + view.maxY) * 0.5f);
        movePointer(x, y);
        run({"mousedown", "1"});
        ASSERT_TRUE(waitForItem("pointer.down", true, kStepLimit));
        for (int step = 1; step <= 6; ++step)
            movePointer(x + step * 25, y + step * 8);
        run({"mouseup", "1"});
        ASSERT_TRUE(waitForItem("pointer.down", false, kStepLimit));
    }

    // The view once it is still, checked against `done`.
    Image settledView(const std::function<bool(const Image&)>& done, std::chrono::seconds limit = 60s)
    {
        return viewportOf(captureSettled(done, limit));
    }

    static json readJson(const fs::path& path)
    {
        std::ifstream in(path);
        return json::parse(in, nullptr, false);
    }
};

// Checks the whole round: the saved workspace restores the moved view after a restart (same pose,
// same settings: the viewport matches the capture made before the restart), the bookmark comes back
// and its Go flies the camera back to its pose, and Reset All Settings brings back the view a fresh start shows while
// keeping the recent workspace.
TEST_F(WorkspaceProgram, WorkspaceRestoresViewAfterRestartAndResetRestoresDefault)
{
    const fs::path scene = writeScene(vexa::test::orientationCloud(), "scene.ply");
    const fs::path workspace = work() / "view.json"; // typed without ".json", which the save appends

    startViewer(scene);
    const Image defaultView =
        settledView([](const Image& v) { return vexa::test::countPixels(v, vexa::test::isRed) > 20; });
    ASSERT_GT(vexa::test::countPixels(defaultView, vexa::test::isRed), 20u) << "the scene is not in view";

    orbitDrag();
    const Image movedView =
        settledView([&](const Image& v) { return vexa::test::meanAbsoluteDifference(v, defaultView) > 2.0; });
    ASSERT_GT(vexa::test::meanAbsoluteDifference(movedView, defaultView), 2.0) << "the drag did not turn the camera";

    showTab("Camera");
    click("bookmarks.add");
    ASSERT_TRUE(waitForItem("bookmark.0", true, kStepLimit)) << "no bookmark row";

    showTab("Workspace");
    click("workspace.save", false, true);
    ASSERT_EQ("", server->answerFileChooser("Save Workspace", work() / "view", vexa::test::ChooserField::Name));
    ASSERT_TRUE(vexa::test::waitForFile(workspace, 30000ms)) << "no workspace file";
    ASSERT_TRUE(waitForItem("workspace.recent.0", true, kStepLimit)) << "the workspace is not in the Recent list";
    ASSERT_TRUE(waitForItem("workspace.message", true, kStepLimit));
    expectFramesPass(3); // the frame with the message is on screen
    keep(captureWindow(), "workspace_panel.png");
    const Image savedView = settledView([](const Image&) { return true; });
    EXPECT_LT(vexa::test::meanAbsoluteDifference(savedView, movedView), kSameView) << "the view moved while saving";

    const json saved = readJson(workspace);
    ASSERT_TRUE(saved.is_object()) << "the workspace is not a JSON object";
    EXPECT_EQ(saved["version"], 2);
    EXPECT_EQ(saved["model_path"], fs::weakly_canonical(scene).string());
    ASSERT_TRUE(saved["camera_bookmarks"].is_array());
    ASSERT_EQ(saved["camera_bookmarks"].size(), 1u);
    EXPECT_EQ(saved["camera_bookmarks"][0]["name"], "Bookmark View 1");
    EXPECT_TRUE(saved["camera_state"].is_object());

    showTab("Shader Effects");
    ASSERT_TRUE(waitForItem("effects.intensity", true, kStepLimit)) << "no Animation Effects tab";
    expectFramesPass(3); // the frame with the tab is on screen
    keep(captureWindow(), "animation_effects_panel.png");
    closeViewer();

    // a new run without a model: the workspace's entry opens model A and puts the camera where it was
    startViewerWith({}, false);
    showTab("Workspace");
    click("workspace.recent.0");
    ASSERT_TRUE(waitForItem("model.loaded", true, 90s)) << "the workspace did not open its model";
    const Image restoredView =
        settledView([&](const Image& v) { return vexa::test::meanAbsoluteDifference(v, savedView) < kSameView; });
    ASSERT_EQ(restoredView.width, savedView.width);
    ASSERT_EQ(restoredView.height, savedView.height);
    EXPECT_LT(vexa::test::meanAbsoluteDifference(restoredView, savedView), kSameView)
        << "the restored view differs from the saved one";
    keep(captureWindow(), "workspace_restored.png");
    showTab("Camera");
    ASSERT_TRUE(waitForItem("bookmark.0", true, kStepLimit)) << "the bookmark did not come back";

    // the bookmark was added at the saved pose: turning away and flying back shows the saved view again
    orbitDrag();
    settledView([&](const Image& v) { return vexa::test::meanAbsoluteDifference(v, savedView) > 2.0; });
    click("bookmark.0.go");
    const Image flownView =
        settledView([&](const Image& v) { return vexa::test::meanAbsoluteDifference(v, savedView) < kSameView; });
    EXPECT_LT(vexa::test::meanAbsoluteDifference(flownView, savedView), kSameView) << "the fly-to ended elsewhere";

    // View > Reset All Settings..., then Reset in the confirmation
    click("menu.View");
    click("menu.View.ResetAllSettings");
    ASSERT_TRUE(waitForItem("popup.reset.confirm", true, kStepLimit)) << "no confirmation";
    expectFact("popup.dimmed"); // the backdrop has faded in
    expectFramesPass(3);
    keep(captureWindow(), "reset_settings_popup.png");
    click("popup.reset.confirm");
    ASSERT_TRUE(waitForItem("popup.reset.confirm", false, kStepLimit)) << "the confirmation stayed open";
    const Image resetView =
        settledView([&](const Image& v) { return vexa::test::meanAbsoluteDifference(v, defaultView) < kSameView; });
    EXPECT_LT(vexa::test::meanAbsoluteDifference(resetView, defaultView), kSameView)
        << "the reset did not bring the default view back";
    showTab("Camera");
    ASSERT_TRUE(waitForItem("bookmarks.add", true, kStepLimit));
    EXPECT_EQ(readProbe().count("bookmark.0"), 0u) << "the reset kept the bookmark";
    showTab("Workspace");
    EXPECT_TRUE(waitForItem("workspace.recent.0", true, kStepLimit)) << "the reset dropped the recent workspace";
    closeViewer();

    const json config = readJson(home() / ".config" / "VexaViewer" / "config.json");
    ASSERT_TRUE(config.is_object());
    EXPECT_EQ(config["camera_bookmarks"], json::array());
    ASSERT_TRUE(config["recent_workspaces"].is_array());
    ASSERT_FALSE(config["recent_workspaces"].empty());
    EXPECT_EQ(config["recent_workspaces"][0], fs::weakly_canonical(workspace).string());
}

} // namespace
