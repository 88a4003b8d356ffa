#include <array>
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
