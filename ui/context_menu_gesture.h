#pragma once

// When a right click over the viewport opens its context menu, without ImGui: a press that starts
// over the viewport while the camera may take input, and is released there without having been
// dragged more than 5 pixels. A right-button drag (the camera's pan or look) never opens the menu.

namespace vexa
{

// The right button as ImGui reports it this frame.
struct RightButtonFrame
{
    bool clicked = false;  // went down this frame
    bool down = false;     // is held
    bool released = false; // went up this frame
    float dragX = 0.0f;    // ImGui's drag delta since the click; it stays (0, 0) until the cursor has
    float dragY = 0.0f;    // moved the IO drag threshold (6 pixels) away from the click
    bool hovered = false;  // the cursor is over the viewport
    bool allowed = false;  // camera input is not blocked and the cursor is not captured
};

// Squared drag length above which a press counts as a drag: more than 5 pixels.
inline constexpr float kContextMenuDragLimitSquared = 25.0f;

class ContextMenuGesture
{
public:
    // One frame; true when the menu opens now.
    bool step(const RightButtonFrame& frame);

    bool armed() const { return isArmed; }
    bool dragged() const { return wasDragged; }

private:
    bool isArmed = false;
    bool wasDragged = false;
};

} // namespace vexa
