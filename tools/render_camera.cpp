/*
 * Places the camera by taking the framing of the untransformed box and swinging its eye around the
 * target, at constant height and distance.
 */
#include "tools/render_camera.h"

#include <cmath>
#include <numbers>

#include "src/core/camera_framing.h"
#include "src/core/model_transform.h"

namespace vexa::tools
{

RenderPose orbitPose(const BoundingBox& robustBox, float fovDeg, float aspect, uint32_t index, uint32_t count)
{
    const FramingPose framing = focusOnScene(robustBox, ModelTransform{}, fovDeg, aspect);
    const double turn = count > 0 ? 2.0 * std::numbers::pi * double(index - 1) / double(count) : 0.0;
    const float c = static_cast<float>(std::cos(turn));
    const float s = static_cast<float>(std::sin(turn));
    // a right-handed turn about +y: x towards -z
    const glm::vec3 offset = framing.eye - framing.target;
    // View 2 of 4 has c = 0 and s = 1, so an offset of (0, 1, -5) becomes (-5, 1, 0).
    const glm::vec3 turned(c * offset.x + s * offset.z, offset.y, -s * offset.x + c * offset.z);
    return {framing.target + turned, framing.target, glm::vec3(0.0f, 1.0f, 0.0f)};
}

} // namespace vexa::tools
