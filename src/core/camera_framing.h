#pragma once

// Framing the loaded model: where the camera goes so the model's robust box fills the view; and the
// small value guard that camera poses read from outside go through.

#include <glm/glm.hpp>

#include "src/core/bounding_box.h"
#include "src/core/model_transform.h"

namespace vexa
{

struct FramingPose
{
    glm::vec3 eye{0.0f};
    glm::vec3 target{0.0f};
    float distance = 0.0f; // from eye to target, world units
};

inline constexpr float kDefaultAspect = 1.7777778f; // 16 / 9

// A pose that shows `box` whole at vertical field of view `fovDeg` and width / height `aspect`: the
// eye sits on the -z side of the box centre, 22.5 degrees below it, looking at the centre, at 1.2
// times the distance at which the box's bounding sphere touches the tighter of the two view angles.
// A non-finite or non-positive aspect uses 16 / 9; a non-finite fov uses 75, then fov is clamped to
// [15, 120]; a box diagonal that is non-finite or below 0.001 counts as 1.
FramingPose computeFramingPose(const BoundingBox& box, float fovDeg, float aspect);

// The aspect used for framing: the viewport panel's when both its sizes are non-zero, else the
// surface's when both of those are, else 16 / 9.
float framingAspect(uint32_t panelWidth, uint32_t panelHeight, uint32_t surfaceWidth, uint32_t surfaceHeight);

// `fallback` when `value` is NaN or infinite, else `value`.
float finiteOr(float value, float fallback);

// The framing of a scene: its robust box moved by the model transform, then computeFramingPose.
FramingPose focusOnScene(const BoundingBox& robustBox, const ModelTransform& transform, float fovDeg, float aspect);

} // namespace vexa
