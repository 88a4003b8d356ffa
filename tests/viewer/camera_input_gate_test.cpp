#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/camera_input_gate.h"

namespace
{

using vexa::CameraInputFrame;
using vexa::CameraInputGate;

struct Step
{
    bool hovered;
    bool blocked;
    bool itemBusy;
    bool leftDown;
    bool rightDown;
    // expected
    bool active;
    bool left;
    bool right;
};

CameraInputFrame frameOf(const Step& step)
{
    CameraInputFrame frame;
    frame.viewportHovered = step.hovered;
    frame.blocked = step.blocked;
    frame.imguiItemBusy = step.itemBusy;
    frame.buttonsDown[vexa::kLeftMouseButton] = step.leftDown;
    frame.buttonsDown[vexa::kRightMouseButton] = step.rightDown;
    return frame;
}

// Checks frame sequences: only a press that begins over the viewport with nothing else holding the
// mouse drives the camera, for as long as it is held, inside the viewport or not, and in the frame of
// its release (which carries the motion made before it).
TEST(CameraInputGate, PressMustBeginOverTheViewport)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    //                     hover  block  busy   left   right  active left   right
    const Case cases[] = {
        {"a press over the viewport drives the camera until released",
         {{true, false, false, false, false, true, false, false},
          {true, false, false, true, false, true, true, false},
          {true, false, false, true, false, true, true, false},
          {true, false, false, false, false, true, true, false},
          {true, false, false, false, false, true, false, false}}},
        {"the drag goes on outside the viewport",
         {{true, false, false, true, false, true, true, false},
          {false, false, false, true, false, true, true, false},
          {false, false, false, false, false, true, true, false},
          {false, false, false, false, false, false, false, false}}},
        {"a slider dragged across the viewport never orbits",
         {{false, false, true, true, false, false, false, false},
          {true, false, true, true, false, false, false, false},
          {true, false, false, true, false, false, false, false},
          {true, false, false, false, false, true, false, false}}},
        {"a press on an item over the viewport is the item's",
         {{true, false, true, true, false, false, false, false},
          {true, false, false, true, false, false, false, false}}},
        {"a popup or text field takes everything",
         {{true, true, false, false, false, false, false, false},
          {true, true, false, true, false, false, false, false},
          {true, false, false, true, false, false, false, false}}},
        {"a popup opening mid-drag ends the drag",
         {{true, false, false, true, true, true, true, true},
          {true, true, false, true, true, false, false, false},
          {true, false, false, true, true, false, false, false},
          {true, false, false, false, false, true, false, false}}},
        {"buttons are owned one by one",
         {{true, false, false, true, false, true, true, false},
          {false, false, false, true, true, false, true, false},
          {true, false, false, true, true, false, true, false},
          {true, false, false, false, true, false, true, false},
          {true, false, false, false, false, true, false, false},
          {true, false, false, false, true, true, false, true}}},
        {"the wheel over the panels is not the camera's", {{false, false, false, false, false, false, false, false}}},
    };
    for (const Case& c : cases)
    {
        CameraInputGate gate;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& step = c.steps[i];
            const vexa::CameraInputRouting routing = gate.route(frameOf(step));
            EXPECT_EQ(routing.inputActive, step.active) << c.name << ", frame " << i;
            EXPECT_EQ(routing.buttons[vexa::kLeftMouseButton], step.left) << c.name << ", frame " << i;
            EXPECT_EQ(routing.buttons[vexa::kRightMouseButton], step.right) << c.name << ", frame " << i;
            EXPECT_FALSE(routing.buttons[vexa::kMiddleMouseButton]) << c.name << ", frame " << i;
        }
    }
}

// Checks which frames' mouse motion reaches the camera: not the frame in which a camera press began
// (its delta also holds the movement made before the press), but every later frame of the drag, the
// frame of the release with the button still the camera's (a drag that fits in two slow frames), and
// frames with no press at all.
TEST(CameraInputGate, MotionOfThePressFrameIsDropped)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<Step, bool>> steps; // a frame and whether its motion is the camera's
    };
    //                                hover  block  busy   left   right  active left   right
    const Step idle{true, false, false, false, false, true, false, false};
    const Step leftHeld{true, false, false, true, false, true, true, false};
    const Step leftReleased{true, false, false, false, false, true, true, false};
    const Step rightHeld{true, false, false, false, true, true, false, true};
    const Step bothHeld{true, false, false, true, true, true, true, true};
    const Step onItem{true, false, true, true, false, false, false, false};
    const Case cases[] = {
        {"a left click or a drag within two frames",
         {{idle, true}, {leftHeld, false}, {leftReleased, true}, {idle, true}}},
        {"a left drag",
         {{idle, true}, {leftHeld, false}, {leftHeld, true}, {leftHeld, true}, {leftReleased, true}, {idle, true}}},
        {"a right click", {{idle, true}, {rightHeld, false}, {idle, true}}},
        {"a second button joins a drag", {{leftHeld, false}, {leftHeld, true}, {bothHeld, false}, {bothHeld, true}}},
        {"a press on an item is not the camera's", {{onItem, true}, {idle, true}}},
    };
    for (const Case& c : cases)
    {
        CameraInputGate gate;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& [step, motion] = c.steps[i];
            const vexa::CameraInputRouting routing = gate.route(frameOf(step));
            EXPECT_EQ(routing.mouseMotion, motion) << c.name << ", frame " << i;
            EXPECT_EQ(routing.buttons[vexa::kLeftMouseButton], step.left) << c.name << ", frame " << i;
        }
    }
}

} // namespace

namespace
{

using vexa::CameraPassInput;

// A pass of a slow frame over the viewport (or `hovered` false: over a panel), with its own buttons,
// pointer motion and wheel.
struct Pass
{
    bool hovered = true;
    bool itemBusy = false;
    bool leftDown = false;
    bool rightDown = false;
    glm::vec2 delta{0.0f};
    float wheel = 0.0f;
};

CameraPassInput passOf(const Pass& pass)
{
    CameraPassInput input;
    input.frame.viewportHovered = pass.hovered;
    input.frame.imguiItemBusy = pass.itemBusy;
    input.frame.buttonsDown[vexa::kLeftMouseButton] = pass.leftDown;
    input.frame.buttonsDown[vexa::kRightMouseButton] = pass.rightDown;
    input.mouseDelta = pass.delta;
    input.wheel = pass.wheel;
    input.viewportSize = {800.0f, 600.0f};
    return input;
}

// The camera after one frame of `passes` at `dt` and its coasting: yaw about the world y axis
// (radians, growing to the left), distance to the focus and how far the focus moved.
struct Outcome
{
    float yaw = 0.0f;
    float distance = 0.0f;
    float panned = 0.0f;
};

Outcome runFrame(const std::vector<Pass>& passes, float dt)
{
    vexa::Camera camera;
    vexa::CameraController controller(camera);
    controller.setPose({0.0f, 0.0f, 5.0f}, glm::vec3(0.0f));
    vexa::CameraInputGate gate;
    for (const Pass& pass : passes)
        vexa::applyCameraPass(gate, controller, passOf(pass), dt);
    for (int step = 0; step < 200; ++step)
        controller.advance(dt);
    const glm::vec3 f = camera.forward();
    return {std::atan2(-f.x, -f.z), controller.distance(), glm::length(controller.focus())};
}

// Checks that the camera takes the passes of one slow frame as it would take the frames of a fast
// run: a drag whose press, motion and release all come in one frame turns the view as far as its
// motion while held says (whatever the frame's length), motion after the release and before the press
// does not count, a wheel step over a panel does not zoom, a slider dragged across the viewport never
// orbits, and a right drag pans.
TEST(CameraInputGate, EachPassOfASlowFrameReachesTheCamera)
{
    // 60 px of orbit drag turn 60 x 0.002 rad per 60th-of-a-second update, coasting included
    const float perPixel = 0.002f / (1.0f - std::exp(-8.0f / 60.0f));
    struct Case
    {
        const char* name;
        std::vector<Pass> passes;
        float yaw;
        float distance;
        float panned;
    };
    const Pass idle{};
    const Pass press{.leftDown = true};
    const Case cases[] = {
        {"press, drag and release in one frame",
         {idle, press, {.leftDown = true, .delta = {60.0f, 0.0f}}, {}},
         60.0f * perPixel,
         5.0f,
         0.0f},
        {"the motion before the press and after the release",
         {{.delta = {-200.0f, 0.0f}}, press, {.leftDown = true, .delta = {60.0f, 0.0f}}, {}, {.delta = {300.0f, 0.0f}}},
         60.0f * perPixel,
         5.0f,
         0.0f},
        {"the motion of the pass that holds the release",
         {press, {.leftDown = true, .delta = {20.0f, 0.0f}}, {.delta = {40.0f, 0.0f}}, {.delta = {500.0f, 0.0f}}},
         60.0f * perPixel,
         5.0f,
         0.0f},
        {"a wheel step over a panel, then the pointer back over the viewport",
         {{.hovered = false, .wheel = 1.0f}, {.delta = {-300.0f, 0.0f}}},
         0.0f,
         5.0f,
         0.0f},
        {"a wheel step over the viewport", {{.wheel = 1.0f}}, 0.0f, 5.0f * std::exp(-0.15f), 0.0f},
        {"a slider dragged across the viewport",
         {{.hovered = false, .itemBusy = true, .leftDown = true},
          {.leftDown = true, .delta = {-300.0f, 0.0f}},
          {.delta = {-10.0f, 0.0f}}},
         0.0f,
         5.0f,
         0.0f},
        {"a right drag", {{.rightDown = true}, {.rightDown = true, .delta = {100.0f, 0.0f}}, {}}, 0.0f, 5.0f, 0.5f},
    };
    for (const Case& c : cases)
        for (float dt : {1.0f / 60.0f, 0.1f})
        {
            const Outcome got = runFrame(c.passes, dt);
            EXPECT_NEAR(got.yaw, c.yaw, 0.01f) << c.name << ", frame of " << dt << " s";
            EXPECT_NEAR(got.distance, c.distance, 1e-4f) << c.name << ", frame of " << dt << " s";
            EXPECT_NEAR(got.panned, c.panned, 1e-4f) << c.name << ", frame of " << dt << " s";
        }
}

// Checks that the frame's time step is taken once, not once per pass: the same distance flown with W
// held and the same orbit coasting in a frame of one pass and in a frame of forty.
TEST(CameraInputGate, TimeStepsOncePerFrame)
{
    const auto flown = [](int passes, vexa::CameraMode mode)
    {
        vexa::Camera camera;
        vexa::CameraController controller(camera);
        controller.setPose({0.0f, 0.0f, 5.0f}, glm::vec3(0.0f));
        controller.setMode(mode);
        vexa::CameraInputGate gate;
        controller.setMovementKeys({.w = true});
        for (int frame = 0; frame < 10; ++frame)
        {
            for (int pass = 0; pass < passes; ++pass)
                vexa::applyCameraPass(gate, controller, passOf({}), 0.1f);
            controller.advance(0.1f);
        }
        return camera.position();
    };
    for (const vexa::CameraMode mode : {vexa::CameraMode::Fps, vexa::CameraMode::Fly})
    {
        const glm::vec3 one = flown(1, mode);
        const glm::vec3 many = flown(40, mode);
        EXPECT_LT(one.z, 3.0f) << "W did not fly";
        EXPECT_FLOAT_EQ(one.z, many.z);
    }
}

} // namespace
