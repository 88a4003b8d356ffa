// The viewer program at about three frames a second (VEXA_TEST_MIN_FRAME_MS makes every frame last
// 300 ms, as a scene of some 200,000 splats does on a slow GPU), under an X server of each test's own
// and driven with xdotool: what the frame-rate readouts say, and how typing and clicks made during
// slow frames reach the interface. The tests wait for the frames the program reports, never for a time.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_clouds.h"
#include "tests/viewer/probe_program.h"

namespace
{

using vexa::test::ProbeRect;

constexpr const char* kSlowFrameMs = "300";

class SlowFrameProgram : public vexa::test::ProbeProgram
{
protected:
    SlowFrameProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR)
    {
        extraEnv = {{"VEXA_TEST_MIN_FRAME_MS", kSlowFrameMs}};
    }
};

// Checks that at about 3 fps the Statistics panel and the status bar show the frame rate and frame
// time the frames really take (300 ms and more each, so under 3.4 fps), not those of frames cut to
// the 0.1 s that motion steps by. The window is kept as slow_frames_status.png.
TEST_F(SlowFrameProgram, FrameRateReadoutsFollowSlowFrames)
{
    startViewer(writeScene(vexa::test::makeTestCloud(2000, 0, 5), "cloud.ply"));
    showTab("Statistics");
    // two samples of half a second each: the first may hold the start-up frames
    const int32_t start = probedFrame();
    ASSERT_TRUE(expectFramesPass(8));
    ASSERT_TRUE(expectProbe("a frame-rate sample after frame " + std::to_string(start + 8),
                            [](const std::map<std::string, ProbeRect>& items)
                            { return items.count("statistics.fps") > 0 && items.at("statistics.fps").minX > 0.0f; }));
    const std::map<std::string, ProbeRect> items = readProbe();
    const ProbeRect statistics = items.at("statistics.fps");
    EXPECT_LT(statistics.minX, 3.4f) << "Statistics: " << statistics.minX << " fps";
    EXPECT_GE(statistics.minY, 295.0f) << "Statistics: " << statistics.minY << " ms per frame";
    ASSERT_EQ(items.count("statusbar.fps"), 1u);
    const ProbeRect bar = items.at("statusbar.fps");
    EXPECT_FLOAT_EQ(bar.minX, statistics.minX) << "the status bar's frame rate is not the panel's";
    EXPECT_FLOAT_EQ(bar.minY, statistics.minY) << "the status bar's frame time is not the panel's";
    keep(captureWindow(), "slow_frames_status.png");
    closeViewer();
}

// Checks that text typed during slow frames and a click made right after it are applied by the next
// whole frame, in order: 33 characters land in the Send Feedback form's e-mail field, and the click on
// the type combo opens its list (each event queued before a frame is applied in that frame; a press
// and its release in one frame still make a click).
TEST_F(SlowFrameProgram, TypingAndAClickArriveWithinAFrame)
{
    extraEnv.push_back({"VEXA_OPEN_POPUP", "feedback"});
    startViewerWith({}, false);
    ASSERT_TRUE(expectFact("popup.modal"));
    click("popup.feedback.email");
    ASSERT_TRUE(expectProbe("the e-mail field to take the keyboard", [](const std::map<std::string, ProbeRect>& items)
                            { return items.count("popup.feedback.emailText.") > 0; }));
    const ProbeRect combo = item("popup.feedback.type");

    const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456";
    ASSERT_EQ(typed.size(), 33u);
    run({"type", "--delay", "12", typed});
    // the click follows at once, while the typed characters may still wait for a frame
    run({"mousemove", "--window", window, std::to_string(static_cast<int>((combo.minX + combo.maxX) * 0.5f)),
         std::to_string(static_cast<int>((combo.minY + combo.maxY) * 0.5f))});
    run({"click", "1"});

    // the frame after the next one began after everything above was sent
    ASSERT_TRUE(expectFramesPass(2));
    const std::map<std::string, ProbeRect> items = readProbe();
    std::string shown = "(none)";
    for (const auto& [name, rect] : items)
        if (name.rfind("popup.feedback.emailText.", 0) == 0)
            shown = name.substr(std::string("popup.feedback.emailText.").size());
    EXPECT_EQ(shown, typed) << "the e-mail field does not hold everything typed";
    EXPECT_EQ(items.count("popup.feedback.typeList"), 1u) << "the click on the type combo did not open its list";
    keep(captureWindow(), "slow_frames_typing.png");
    closeViewer();
}

// Checks that a click made right after a menu item was clicked reaches the item under it: View >
// Reset Layout and then the Help menu, both clicks sent at once so they come within a slow frame or
// two. ImGui keeps a closed menu focused through its next frame, where every item counts as behind it.
TEST_F(SlowFrameProgram, ClickRightAfterAMenuItemReachesItsItem)
{
    startViewerWith({}, false);
    click("menu.View");
    ASSERT_TRUE(expectFact("menu.View.ResetLayout"));
    const ProbeRect reset = item("menu.View.ResetLayout");
    const ProbeRect help = item("menu.Help");
    const auto centre = [](float min, float max) { return std::to_string(static_cast<int>((min + max) * 0.5f)); };
    run({"mousemove", "--window", window, centre(reset.minX, reset.maxX), centre(reset.minY, reset.maxY), "click", "1",
         "mousemove", "--window", window, centre(help.minX, help.maxX), centre(help.minY, help.maxY), "click", "1"});
    // the frame after the next one began after both clicks were sent
    ASSERT_TRUE(expectFramesPass(2));
    EXPECT_EQ(readProbe().count("menu.Help.About"), 1u)
        << "the click on Help right after Reset Layout did not open its menu";
    keep(captureWindow(), "slow_frames_menu_after_item.png");
    closeViewer();
}

} // namespace
