#pragma once

// Where splat-render puts its camera: the viewer's framing of a new scene, turned about the vertical
// axis for evenly spaced views around it. Pure: no GPU.

#include <cstdint>

#include <glm/glm.hpp>

#include "src/core/bounding_box.h"

namespace vexa::tools
{

struct RenderPose
{
    glm::vec3 eye{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
};

// View `index` (1-based) of `count` around `robustBox`: the pose the viewer frames the box with at
// vertical field of view `fovDeg` and width / height `aspect`, its eye turned about the world y axis
// through the target by (index - 1) / count of a full turn (view 1 is the viewer's own framing).
RenderPose orbitPose(const BoundingBox& robustBox, float fovDeg, float aspect, uint32_t index, uint32_t count);

} // namespace vexa::tools
