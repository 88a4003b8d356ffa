// End to end: what the pellix-viewer program tells when it cannot save, in a temporary HOME on an X
// server of the test's own, driven with xdotool through the item probe. A config.json that cannot be
// written is told in the Files panel, at start-up or at the first failed save of a recent list; a
// screenshot that cannot be written is told in the Workspace tab, as a workspace that cannot be. The
// whole-window captures stay in the build folder for a person to look at.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/viewer/probe_program.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexa::test::ProbeRect;

bool inside(const ProbeRect& inner, const ProbeRect& outer)
{
    return inner.minX >= outer.minX && inner.minY >= outer.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

class NoticeProgram : public vexa::test::ProbeProgram
{
protected:
    NoticeProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR) {}

    fs::path configFile() const { return home() / ".config" / "VexaViewer" / "config.json"; }

    // Starts the viewer on a small scene in a 1280 x 720 window.
    void start()
    {
        fs::create_directories(configFile().parent_path());
        if (!fs::exists(configFile()))
            std::ofstream(configFile()) << "{\"window\": {\"x\": 0, \"y\": 0, \"width\": 1280, \"height\": 720}}\n";
        const fs::path scene = work() / "orientation.ply";
        ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), scene));
        startViewer(scene);
    }

    // Presses `keys` with the pointer over the viewport (the keyboard goes to the window under it).
    void keysOverViewport(const std::string& keys)
    {
        const ProbeRect view = item("viewport");
        movePointer(static_cast<int>((view.minX + view.maxX) * 0.5f), static_cast<int>((view.minY + view.maxY) * 0.5f));
        run({"key", keys});
    }
};

// Checks that a config.json that is a folder, where no settings can ever be saved, is told in the Files
// panel as soon as the viewer has started.
TEST_F(NoticeProgram, ConfigThatCannotBeSavedIsToldAtStart)
{
    fs::create_directories(configFile()); // a folder where the file should be
    start();
    ASSERT_TRUE(waitForItem("files.notice.configSave", true, kStepLimit)) << "the Files panel does not tell";
    EXPECT_TRUE(inside(item("files.notice.configSave"), item("dock.window.Files")));
    keep(captureWindow(), "notice_config_at_start.png");
    closeViewer();
    EXPECT_TRUE(fs::is_directory(configFile()));
}

// Checks that the first save of a recent list that fails (config.json turned into a folder while the
// viewer runs, then a model opened) is told in the Files panel at once, not only at exit.
TEST_F(NoticeProgram, FailedRecentListSaveIsTold)
{
    start();
    ASSERT_TRUE(waitForItem("files.notice.configSave", false, kStepLimit));
    fs::remove(configFile());
    fs::create_directories(configFile());

    const fs::path other = work() / "wall.ply";
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::wallCloud(glm::vec3(0.2f, 0.3f, 0.9f)), other));
    keysOverViewport("ctrl+o");
    ASSERT_EQ("", server->answerFileChooser("Open model file", other, vexa::test::ChooserField::Location));
    EXPECT_TRUE(waitForItem("files.notice.configSave", true, 60s)) << "the failed save was not told";
    keep(captureWindow(), "notice_config_failed_save.png");
}

// Checks that a Ctrl+S screenshot whose file cannot be written (its name links into a "folder" that is
// a regular file, which stops root as well) is told in the Workspace tab, brought to the front, as a
// workspace save that fails there is.
TEST_F(NoticeProgram, ScreenshotThatCannotBeSavedIsTold)
{
    start();
    std::ofstream(work() / "plain.txt") << "a file, not a folder\n";
    fs::create_symlink("plain.txt/shot.png", work() / "blocked.png");
    ASSERT_TRUE(waitForItem("workspace.message", false, kStepLimit));

    keysOverViewport("ctrl+s");
    ASSERT_EQ("", server->answerFileChooser("Save screenshot", work() / "blocked.png", vexa::test::ChooserField::Name));
    ASSERT_TRUE(waitForItem("workspace.message", true, 60s)) << "the failed screenshot was not told";
    EXPECT_TRUE(inside(item("workspace.message"), item("dock.window.Workspace")));
    EXPECT_FALSE(fs::exists(work() / "plain.txt" / "shot.png"));
    keep(captureWindow(), "notice_screenshot_failed.png");
}

} // namespace
