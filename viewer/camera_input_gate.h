#pragma once

// Which of this frame's mouse input belongs to the camera. A mouse button drives the camera only for a
// press that began over the viewport while nothing else had the mouse (no popup or text field, no
// compare-divider drag, no ImGui item active or hovered); the press keeps it until it is released,
// also when the cursor leaves the viewport on the way. While a button is held for a press that began
// elsewhere the camera takes no input at all. So dragging a slider across the viewport never orbits,
// and an orbit drag does not stop at the viewport's edge. Only motion made while a button is held
// moves the camera: the mouse delta of a frame in which a press began also holds the movement made
// before the press (a pointer moved and clicked within one frame), so that frame's delta is dropped;
// the frame of the release holds the motion made before it, so the button counts as held there.

#include <array>

namespace vexa
{

// Mouse button indices as ImGui numbers them.
inline constexpr int kLeftMouseButton = 0;
inline constexpr int kRightMouseButton = 1;
inline constexpr int kMiddleMouseButton = 2;

struct CameraInputFrame
{
    bool viewportHovered = false;
    bool blocked = false;              // a popup or text field has the input, or the compare divider is dragged
    bool imguiItemBusy = false;        // an ImGui item is active or hovered
    std::array<bool, 3> buttonsDown{}; // by ImGui button index: left, right, middle
};

struct CameraInputRouting
{
    bool inputActive = false;      // the camera takes mouse and keyboard input this frame
    std::array<bool, 3> buttons{}; // the buttons held for the camera, by ImGui button index
    bool mouseMotion = true;       // this frame's mouse delta is the camera's (false when a press began)
};

class CameraInputGate
{
public:
    // This frame's routing; remembers which presses the camera owns for the next frames.
    CameraInputRouting route(const CameraInputFrame& frame);

private:
    std::array<bool, 3> owned{};
    std::array<bool, 3> wasDown{};
};

} // namespace vexa
