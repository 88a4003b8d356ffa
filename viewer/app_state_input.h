#pragma once

// Input that waits for the next frame: files dropped on the window (the last of them is opened) and
// the key presses the shortcuts have not read yet. A reset of all settings drops it whole.

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "viewer/shortcut_state.h"

namespace vexa
{

struct DroppedFiles
{
    std::vector<std::string> paths; // UTF-8, in the order they arrived; empty: nothing waits
    glm::vec2 position{0.0f};       // the cursor, in window pixels, at the last drop
};

struct PendingInput
{
    DroppedFiles drops;
    ShortcutKeys keys; // the key states of the last frame and the presses noted since
};

} // namespace vexa
