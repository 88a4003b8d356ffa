// End to end: what the pellix-viewer program shows and counts of a model it has not drawn, on an X
// server of the test's own. The viewer runs on the test device, which fills every new GPU buffer and
// texture with non-zero bytes, so a counter or an image read from memory no frame wrote shows here:
// the Statistics panel's counters while a model waits for its first frame, and the viewport of a model
// whose intersection room cannot be had.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/viewer/probe_program.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;
using vexa::test::Image;
using vexa::test::ProbeItems;

// The number after `prefix` of the first probe item that starts with it, if any.
std::optional<uint64_t> probedNumber(const ProbeItems& items, const std::string& prefix)
{
    const auto found = items.lower_bound(prefix);
    if (found == items.end() || found->first.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return std::strtoull(found->first.c_str() + prefix.size(), nullptr, 10);
}

class FrameOutputProgram : public vexa::test::ProbeProgram
{
protected:
    FrameOutputProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR) {}

    // A config.json for the viewers started from now on.
    void writeConfig(const std::string& json) const
    {
        const fs::path folder = home() / ".config" / "VexaViewer";
        fs::create_directories(folder);
        std::ofstream(folder / "config.json") << json;
    }
};

// Checks that while a new model waits for its first frame the half-second read-backs show no
// counters nothing wrote: "Visible" and the intersections read 0 and the intersection room keeps its
// first size (four tiles a splat); once the model is drawn they are its own, and the room grew from
// its frame's count alone.
TEST_F(FrameOutputProgram, CountersReadZeroUntilTheFirstFrameIsDrawn)
{
    const fs::path release = root / "draw";
    extraEnv.push_back({"VEXA_TEST_HOLD_FIRST_DRAW_UNTIL", release.string()});
    startViewer(writeScene(vexa::test::wallCloud(glm::vec3(1.0f, 0.0f, 0.0f)), "wall.ply"));

    ProbeItems held;
    ASSERT_TRUE(expectProbe("counters read while the first frame waits",
                            [&](const ProbeItems& items)
                            {
                                held = items;
                                return items.count("fact.firstDrawWaiting") > 0 &&
                                       probedNumber(items, "statistics.visible.").has_value();
                            }));
    EXPECT_EQ(probedNumber(held, "statistics.splats."), 9u);
    EXPECT_EQ(probedNumber(held, "statistics.visible."), 0u) << "Visible of a model not drawn yet";
    EXPECT_EQ(probedNumber(held, "statistics.intersections."), 0u);
    EXPECT_EQ(probedNumber(held, "fact.intersectionRoom."), 36u) << "the room grew before the first frame";

    std::ofstream(release).put('\n');
    ProbeItems drawn;
    ASSERT_TRUE(expectProbe("the counters of the first frame",
                            [&](const ProbeItems& items)
                            {
                                drawn = items;
                                return items.count("fact.firstDrawWaiting") == 0 &&
                                       items.count("statistics.visible.9") > 0;
                            }));
    // nine large splats over the whole view lay far more intersections than the first room's 36
    const std::optional<uint64_t> intersections = probedNumber(drawn, "statistics.intersections.");
    const std::optional<uint64_t> room = probedNumber(drawn, "fact.intersectionRoom.");
    ASSERT_TRUE(intersections && room);
    EXPECT_GT(*intersections, 36u);
    EXPECT_GE(*room, *intersections) << "the room did not grow to the frame's count";
    EXPECT_LE(*room, 2 * *intersections + 1024) << "the room grew beyond the frame's count";
    closeViewer();
}

// Checks that a model whose intersection room cannot be made (the renderers' buffers limited to 4
// bytes, as when the GPU has no memory left) leaves the viewport showing the clear colour, not the
// textures the renderer sized for its frame and never wrote, and counts nothing.
TEST_F(FrameOutputProgram, AModelThatCannotBeDrawnShowsTheClearColour)
{
    writeConfig(R"({"render": {"version": 1, "display": {"clear_color": [0.2, 0.4, 0.8, 1.0]}}})");
    extraEnv.push_back({"VEXA_TEST_MAX_INTERSECTION_BYTES", "4"});
    startViewer(writeScene(vexa::test::wallCloud(glm::vec3(1.0f, 0.0f, 0.0f)), "wall.ply"));
    ProbeItems read;
    ASSERT_TRUE(expectProbe("counters read back",
                            [&](const ProbeItems& items)
                            {
                                read = items;
                                return probedNumber(items, "statistics.visible.").has_value();
                            }));
    EXPECT_EQ(probedNumber(read, "statistics.visible."), 0u) << "Visible of a model that cannot be drawn";
    EXPECT_EQ(probedNumber(read, "fact.intersectionRoom."), 0u);

    const auto clearColour = [](const uint8_t* p)
    { return std::abs(p[0] - 51) <= 1 && std::abs(p[1] - 102) <= 1 && std::abs(p[2] - 204) <= 1; };
    const Image shot = captureSettled(
        [&](const Image& view)
        {
            const Image middle =
                vexa::test::cropImage(view, view.width / 4, view.height / 4, 3 * view.width / 4, 3 * view.height / 4);
            return vexa::test::countPixels(middle, clearColour) == size_t(middle.width) * size_t(middle.height);
        },
        std::chrono::seconds(30));
    keep(shot, "frame_output_undrawable.png");
    const Image view = viewportOf(shot);
    const Image middle =
        vexa::test::cropImage(view, view.width / 4, view.height / 4, 3 * view.width / 4, 3 * view.height / 4);
    ASSERT_GT(middle.width, 100);
    EXPECT_EQ(vexa::test::countPixels(middle, clearColour), size_t(middle.width) * size_t(middle.height))
        << "the viewport shows something other than the clear colour";
    closeViewer();
}

// Checks that a command-line screenshot of a model that cannot be drawn is not taken of the textures
// the renderer sized and never wrote: the unattended run reports it as failed, writes no file and
// still ends by itself.
TEST_F(FrameOutputProgram, AScreenshotOfAModelThatCannotBeDrawnFailsAndTheRunEnds)
{
    const fs::path scene = writeScene(vexa::test::wallCloud(glm::vec3(1.0f, 0.0f, 0.0f)), "wall.ply");
    vexa::test::RunOptions options;
    options.args = {scene.string(), "--screenshot", "2"};
    options.env = {{"DISPLAY", server->display()},
                   {"VEXA_TEST_MAX_INTERSECTION_BYTES", "4"},
                   {"VEXA_EXIT_AFTER_SCREENSHOTS", "1"},
                   {"VEXA_LOG_STDERR", "1"}};
    options.stderrPath = root / "viewer.log";
    const vexa::test::ProcessResult result =
        vexa::test::waitProcess(vexa::test::startProcess(program, options, home(), work()), vexa::test::kFactLimit);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(fs::exists(work() / "screenshot-1.png")) << "a screenshot of a frame that was not drawn";
    std::ifstream log(options.stderrPath);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Failed to save screenshot: screenshot-1.png"), std::string::npos) << text;
}

} // namespace
