#pragma once

// Files dropped on the window, waiting for the next frame to open the last of them.

#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace vexa
{

struct DroppedFiles
{
    std::vector<std::string> paths; // UTF-8, in the order they arrived; empty: nothing waits
    glm::vec2 position{0.0f};       // the cursor, in window pixels, at the last drop
};

} // namespace vexa
