#pragma once

// Which of an interface pass's mouse input belongs to the camera. A slow frame applies its queued
// input in several passes (each about what one frame at a high rate would hold), and the camera takes
// each pass's buttons, hover, motion and wheel in turn, so it sees the presses, motions, releases and
// wheel steps in the order they happened, over the items they happened over.
// A mouse button drives the camera only for a press that began over the viewport while nothing else
// had the mouse (no popup or text field, no compare-divider drag, no ImGui item active or hovered);
// the press keeps it until it is released, also when the cursor leaves the viewport on the way. While
// a button is held for a press that began elsewhere the camera takes no input at all. So dragging a
// slider across the viewport never orbits, and an orbit drag does not stop at the viewport's edge.
// Only motion made while a button is held moves the camera: the mouse delta of a pass in which a
// press began also holds the movement made before the press, so that pass's delta is dropped; the
// pass of the release holds the motion made before it, so the button counts as held there.

#include <array>

#include <glm/vec2.hpp>

#include "viewer/camera_controller.h"

namespace vexa
{

// Mouse button indices as ImGui numbers them.
inline constexpr int kLeftMouseButton = 0;
inline constexpr int kRightMouseButton = 1;
inline constexpr int kMiddleMouseButton = 2;

// One pass's facts for the routing.
struct CameraInputFrame
{
    bool viewportHovered = false;
    bool blocked = false;              // a popup or text field has the input, or the compare divider is dragged
    bool imguiItemBusy = false;        // an ImGui item is active or hovered
    std::array<bool, 3> buttonsDown{}; // by ImGui button index: left, right, middle
};

struct CameraInputRouting
{
    bool inputActive = false;      // the camera takes mouse and keyboard input in this pass
    std::array<bool, 3> buttons{}; // the buttons held for the camera, by ImGui button index
    bool mouseMotion = true;       // this pass's mouse delta is the camera's (false when a press began)
};

class CameraInputGate
{
public:
    // This pass's routing; remembers which presses the camera owns for the next passes.
    CameraInputRouting route(const CameraInputFrame& frame);

private:
    std::array<bool, 3> owned{};
    std::array<bool, 3> wasDown{};
};

// One interface pass's input for the camera.
struct CameraPassInput
{
    CameraInputFrame frame;
    glm::vec2 mouseDelta{0.0f}; // the pass's pointer motion, pixels
    float wheel = 0.0f;         // the pass's wheel steps, positive away from the user
    glm::vec2 mouseInViewport{0.0f};
    glm::vec2 viewportSize{1.0f};
};

// Routes `pass` through `gate` and applies it to `controller` at once (CameraController::applyInput)
// in a frame of `frameDt` seconds: the buttons the camera owns, the motion and wheel it may take (none
// while blocked), the pointer's place and the viewport's size. Returns the routing; the frame's time
// step (keys, advance) follows after the frame's last pass.
CameraInputRouting applyCameraPass(CameraInputGate& gate, CameraController& controller, const CameraPassInput& pass,
                                   float frameDt);

} // namespace vexa
