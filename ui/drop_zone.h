#pragma once

// A screen rectangle that takes file drops while it is armed (ImGui screen units, which are the
// window coordinates GLFW reports for a drop).

namespace vexa
{

struct DropZone
{
    bool active = false; // drawn, visible and accepting drops this frame
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;

    // True when armed and (x, y) lies inside, borders included.
    bool contains(float x, float y) const { return active && x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

} // namespace vexa
