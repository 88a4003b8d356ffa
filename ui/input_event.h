#pragma once

// One input event as both the window system's queue and ImGui's queue carry it, reduced to what tells
// the two apart and pairs them: its kind, the button or key state, and the pointer position. No
// ImGui or window-system types, so the pairing is pure logic.

#include <cstdint>

namespace vexa
{

enum class InputKind : uint8_t
{
    Pointer,     // the pointer moved to (x, y)
    PointerLeft, // the pointer left the window
    Button,      // a mouse button went down or up
    Wheel,       // a wheel step
    Key,         // a key went down or up
    Text,        // a typed character (it comes from the key press before it)
    Other,       // anything else (focus, modifier state): carries no time of its own
};

struct InputEvent
{
    InputKind kind = InputKind::Other;
    bool down = false;  // Button, Key: pressed rather than released
    int32_t button = 0; // Button: ImGui's index (0 left, 1 right, 2 middle, 3 and 4 the side buttons)
    float x = 0.0f;     // Pointer: window coordinates, pixels
    float y = 0.0f;
};

// An event of the window system's queue, seen before the window library took it.
struct WindowInputEvent
{
    InputEvent event;
    uint32_t serverMs = 0; // the window system's time stamp, milliseconds (wraps around)
};

// An event of ImGui's input queue.
struct QueuedInputEvent
{
    uint32_t id = 0; // ImGui's event id: increasing in queue order
    InputEvent event;
};

} // namespace vexa
