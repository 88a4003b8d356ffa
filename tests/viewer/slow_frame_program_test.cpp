// The viewer program at about three frames a second (VEXA_TEST_MIN_FRAME_MS makes every frame last
// 300 ms, as a scene of some 200,000 splats does on a slow GPU), under an X server of each test's own
// and driven with xdotool: what the frame-rate readouts say, and how typing and clicks made during
// slow frames reach the interface. The tests wait for the frames the program reports, never for a time.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/test_clouds.h"
#include "tests/viewer/probe_program.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

using vexa::test::ProbeRect;

constexpr const char* kSlowFrameMs = "300";
// Frames long enough that two clicks 0.4 s apart, sent right after a frame was built, both wait for
// the next one.
constexpr const char* kSecondFrameMs = "1000";

// An orbit drag turns the view 0.002 rad per pixel in its update at 60 updates per second and coasts
// on at the damping of 8 per second, at any frame rate.
const float kOrbitRadPerPixel = 0.002f / (1.0f - std::exp(-8.0f / 60.0f));
// A first-person look turns the view 0.002 rad per pixel at sensitivity 1, without coasting.
constexpr float kLookRadPerPixel = 0.002f;

// The camera as the item probe reports it ("camera.position" and "camera.forward", in thousandths).
struct CameraPose
{
    glm::vec3 position{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    float distance = 0.0f; // to the focus

    // The heading about the world y axis, radians, growing to the left.
    float yaw() const { return std::atan2(-forward.x, -forward.z); }
};

CameraPose poseOf(const std::map<std::string, ProbeRect>& items)
{
    CameraPose pose;
    if (const auto eye = items.find("camera.position"); eye != items.end())
        pose.position = glm::vec3(eye->second.minX, eye->second.minY, eye->second.maxX) / 1000.0f;
    if (const auto look = items.find("camera.forward"); look != items.end())
    {
        pose.forward = glm::vec3(look->second.minX, look->second.minY, look->second.maxX) / 1000.0f;
        pose.distance = look->second.maxY / 1000.0f;
    }
    return pose;
}

// `angle` in (-pi, pi].
float wrapped(float angle)
{
    const float pi = std::numbers::pi_v<float>;
    while (angle > pi)
        angle -= 2.0f * pi;
    while (angle <= -pi)
        angle += 2.0f * pi;
    return angle;
}

// The focus distance after `steps` wheel steps towards the focus from `distance` at zoom speed 1 (each
// step is slower close to the focus and faster far from it).
float zoomedDistance(float distance, int steps)
{
    for (int i = 0; i < steps; ++i)
    {
        const float a = std::clamp(std::log10(std::max(0.005f, distance) / 5.0f) * 0.35f + 1.0f, 0.35f, 3.0f);
        distance = std::max(0.01f, distance * std::exp(-a * 0.15f));
    }
    return distance;
}

class SlowFrameProgram : public vexa::test::ProbeProgram
{
protected:
    SlowFrameProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR)
    {
        extraEnv = {{"VEXA_TEST_MIN_FRAME_MS", kSlowFrameMs}};
    }

    // Frames of `ms` milliseconds each for the viewers started from now on.
    void setFrameMs(const char* ms) { extraEnv.front().second = ms; }

    // The camera once the input sent so far has been read and its motion has come to rest.
    CameraPose settledPose() const
    {
        EXPECT_TRUE(probe->expectCameraIdle());
        return poseOf(readProbe());
    }

    // The xdotool words that move the pointer to window coordinates (x, y).
    std::vector<std::string> moveTo(int x, int y) const
    {
        return {"mousemove", "--window", window, std::to_string(x), std::to_string(y)};
    }

    // Runs the xdotool commands of `parts` as one, so that their events follow each other at once.
    void send(const std::vector<std::vector<std::string>>& parts) const
    {
        std::vector<std::string> words;
        for (const std::vector<std::string>& part : parts)
            words.insert(words.end(), part.begin(), part.end());
        run(words);
    }

    // Returns just after a frame was built: nearly the whole of a slow frame lies before the next poll.
    void waitForAFrameToEnd() const { ASSERT_TRUE(expectFramesPass(1)); }

    // Starts the viewer with model A and compare slot B (a red and a green wall) from a workspace in the
    // Recent list, and waits for the wipe divider.
    void startWithCompareView()
    {
        const auto writeJson = [](const std::filesystem::path& file, const nlohmann::json& value)
        {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << value.dump(2);
        };
        const std::filesystem::path modelA = writeScene(vexa::test::wallCloud(glm::vec3(1.0f, 0.0f, 0.0f)), "a.ply");
        const std::filesystem::path modelB = writeScene(vexa::test::wallCloud(glm::vec3(0.0f, 1.0f, 0.0f)), "b.ply");
        const std::filesystem::path workspace = work() / "compare.json";
        writeJson(workspace,
                  {{"version", 2}, {"model_path", modelA.string()}, {"compare", {{"model_path", modelB.string()}}}});
        writeJson(home() / ".config" / "VexaViewer" / "config.json",
                  {{"recent_workspaces", nlohmann::json::array({workspace.string()})}});
        startViewerWith({}, false);
        showTab("Workspace");
        click("workspace.recent.0");
        ASSERT_TRUE(waitForItem("compare.divider", true, kFactLimit)) << "the workspace opened no compare view";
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

// Checks that at about 3 fps the camera takes each press, motion, release and wheel step over the item
// it happened over, as it would at 60 fps, whether they come in one frame or over several: quick drags,
// a flick, a drag pressed in the frame of its first motion, one released before more motion in the
// same frame, a pan, the wheel over the viewport and over a panel, and a slider dragged across the
// viewport, in orbit mode; then dragging and moving in first-person mode. Each gesture is checked by
// the pose it leaves, once the camera has come to rest.
TEST_F(SlowFrameProgram, CameraTakesEachEventOfASlowFrame)
{
    startViewer(writeScene(vexa::test::makeTestCloud(2000, 0, 5), "cloud.ply"));
    ASSERT_TRUE(expectFact("frames.10"));
    showTab("Simplify"); // the slider the last orbit gesture drags
    const ProbeRect view = item("viewport");
    const ProbeRect slider = item("simplify.ratio");
    const ProbeRect files = item("dock.window.Files");
    const int cx = static_cast<int>((view.minX + view.maxX) * 0.5f);
    const int cy = static_cast<int>((view.minY + view.maxY) * 0.5f);
    const int sliderX = static_cast<int>((slider.minX + slider.maxX) * 0.5f);
    const int sliderY = static_cast<int>((slider.minY + slider.maxY) * 0.5f);
    const int filesX = static_cast<int>((files.minX + files.maxX) * 0.5f);
    const int filesY = static_cast<int>((files.minY + files.maxY) * 0.5f);

    const std::vector<std::string> press = {"mousedown", "1"};
    const std::vector<std::string> release = {"mouseup", "1"};
    const std::vector<std::string> pause = {"sleep", "0.1"};
    struct Gesture
    {
        const char* name;
        int startX;
        int startY;
        std::function<void()> act;
        float turnPixels; // the motion made with the turning button held
        int wheelSteps;   // towards the focus
        float panPixels;
    };
    const auto inOneCommand = [&](std::vector<std::vector<std::string>> parts)
    { return [this, parts] { send(parts); }; };
    // pressed in a frame of its own, then dragged, released and moved on within one frame
    const auto releasedBeforeMoreMotion = [&]
    {
        send({press});
        ASSERT_TRUE(waitForItem("pointer.down", true, kStepLimit));
        send({moveTo(cx + 30, cy), release, moveTo(cx + 230, cy)});
    };
    const Gesture orbit[] = {
        {"pressed, dragged and released in one command", cx - 30, cy,
         inOneCommand({press, moveTo(cx + 30, cy), release}), 60.0f, 0, 0.0f},
        {"a flick within 0.3 s", cx - 30, cy, inOneCommand({press, pause, moveTo(cx + 30, cy), pause, release}), 60.0f,
         0, 0.0f},
        {"dragged in the frame of its press, released frames later", cx - 30, cy,
         [&]
         {
             send({press, moveTo(cx + 30, cy)});
             ASSERT_TRUE(expectFramesPass(2));
             send({release});
         },
         60.0f, 0, 0.0f},
        {"released before more motion of the same frame", cx - 30, cy, releasedBeforeMoreMotion, 60.0f, 0, 0.0f},
        {"a right drag pans", cx - 50, cy, inOneCommand({{"mousedown", "3"}, moveTo(cx + 50, cy), {"mouseup", "3"}}),
         0.0f, 0, 100.0f},
        {"two wheel steps over the viewport", cx, cy, inOneCommand({{"click", "4"}, {"click", "4"}}), 0.0f, 2, 0.0f},
        {"a wheel step over a panel, then back over the viewport", filesX, filesY,
         inOneCommand({{"click", "5"}, moveTo(cx, cy)}), 0.0f, 0, 0.0f},
        {"a slider dragged across the viewport", sliderX, sliderY,
         inOneCommand({press, moveTo(cx, cy), moveTo(cx - 100, cy), release}), 0.0f, 0, 0.0f},
    };
    const auto check = [&](const Gesture& gesture, float radPerPixel)
    {
        SCOPED_TRACE(gesture.name);
        movePointer(gesture.startX, gesture.startY);
        const CameraPose before = settledPose();
        gesture.act();
        const CameraPose after = settledPose();
        EXPECT_NEAR(wrapped(after.yaw() - before.yaw()), gesture.turnPixels * radPerPixel, 0.02f) << "the turn";
        EXPECT_NEAR(after.distance, zoomedDistance(before.distance, gesture.wheelSteps), 0.002f * before.distance)
            << "the focus distance";
        const float panned = glm::length(after.position - before.position);
        if (gesture.turnPixels == 0.0f && gesture.wheelSteps == 0)
        {
            EXPECT_NEAR(panned, gesture.panPixels * 0.001f * before.distance, 0.002f * before.distance) << "the pan";
        }
    };
    for (const Gesture& gesture : orbit)
        check(gesture, kOrbitRadPerPixel);

    click("menu.Camera");
    click("menu.Camera.FPS");
    const Gesture firstPerson[] = {
        {"first person: pressed, dragged and released in one command", cx - 30, cy,
         inOneCommand({press, moveTo(cx + 30, cy), release}), 60.0f, 0, 0.0f},
        {"first person: released before more motion of the same frame", cx - 30, cy, releasedBeforeMoreMotion, 60.0f, 0,
         0.0f},
        {"first person: moved with no button", cx - 30, cy, inOneCommand({moveTo(cx + 30, cy), moveTo(cx + 90, cy)}),
         0.0f, 0, 0.0f},
    };
    for (const Gesture& gesture : firstPerson)
        check(gesture, kLookRadPerPixel);
    keep(captureWindow(), "slow_frames_camera.png");
    closeViewer();
}

// Checks that two separate clicks 0.4 s apart that reach the program in one slow frame stay two clicks
// on the compare divider, which a double-click puts back in the middle, while a real double-click
// still does; and that the divider follows a drag made within a frame as well as one made over frames.
TEST_F(SlowFrameProgram, ClicksApartInOneFrameDoNotDoubleClickTheDivider)
{
    setFrameMs(kSecondFrameMs);
    startWithCompareView();
    const ProbeRect view = item("viewport");
    const ProbeRect middle = item("compare.divider");
    const int y = static_cast<int>((view.minY + view.maxY) * 0.5f);
    const int from = static_cast<int>(middle.minX);
    const int to = from - 150;
    // pressed, moved and released in frames of their own
    movePointer(from, y);
    send({{"mousedown", "1"}});
    ASSERT_TRUE(waitForItem("pointer.down", true, kStepLimit));
    movePointer(to, y);
    send({{"mouseup", "1"}});
    ASSERT_TRUE(waitForItem("pointer.down", false, kStepLimit));
    const float moved = item("compare.divider").minX;
    ASSERT_NEAR(moved, static_cast<float>(to), 2.0f) << "the divider did not follow a drag over frames";

    movePointer(static_cast<int>(moved), y);
    waitForAFrameToEnd();
    send({{"click", "--repeat", "2", "--delay", "400", "1"}});
    ASSERT_TRUE(expectFramesPass(2));
    EXPECT_NEAR(item("compare.divider").minX, moved, 2.0f) << "two clicks 0.4 s apart made a double-click";

    waitForAFrameToEnd();
    send({{"click", "--repeat", "2", "--delay", "80", "1"}});
    ASSERT_TRUE(expectFramesPass(2));
    EXPECT_NEAR(item("compare.divider").minX, middle.minX, 2.0f) << "a double-click did not centre the divider";

    // pressed, moved and released within one frame
    movePointer(from, y);
    waitForAFrameToEnd();
    send({{"mousedown", "1"}, moveTo(to, y), {"mouseup", "1"}});
    ASSERT_TRUE(expectFramesPass(2));
    EXPECT_NEAR(item("compare.divider").minX, static_cast<float>(to), 2.0f)
        << "the divider did not follow a drag within a frame";
    keep(captureWindow(), "slow_frames_divider.png");
    closeViewer();
}

// Checks that two separate clicks 0.4 s apart in one slow frame leave a text field's caret where they
// put it, while a real double-click selects the word: typed after the two clicks, "X" is added to
// "alpha beta"; typed after a double-click, "Y" replaces the word under it.
TEST_F(SlowFrameProgram, ClicksApartInOneFrameDoNotSelectAWord)
{
    setFrameMs(kSecondFrameMs);
    extraEnv.push_back({"VEXA_OPEN_POPUP", "feedback"});
    startViewerWith({}, false);
    ASSERT_TRUE(expectFact("popup.modal"));
    click("popup.feedback.email");
    ASSERT_TRUE(expectFact("popup.feedback.emailText."));
    run({"type", "--delay", "12", "alpha beta"});
    ASSERT_TRUE(expectFact("popup.feedback.emailText.alpha_beta"));
    // right of the text: a click puts the caret after "beta", a double-click selects "beta"
    const ProbeRect field = item("popup.feedback.email");
    const int x = static_cast<int>(field.maxX) - 20;
    const int y = static_cast<int>((field.minY + field.maxY) * 0.5f);
    movePointer(x, y);

    waitForAFrameToEnd();
    send({{"click", "--repeat", "2", "--delay", "400", "1"}});
    run({"type", "X"});
    EXPECT_TRUE(expectFact("popup.feedback.emailText.alpha_betaX")) << "two clicks 0.4 s apart selected a word";

    waitForAFrameToEnd();
    send({{"click", "--repeat", "2", "--delay", "80", "1"}});
    run({"type", "Y"});
    EXPECT_TRUE(expectFact("popup.feedback.emailText.alpha_Y")) << "a double-click did not select the word";
    keep(captureWindow(), "slow_frames_text_field.png");
    closeViewer();
}

} // namespace
