/*
 * Derives a camera pose from a bounding box: it looks at the centre from below, on the negative z
 * side, at a distance that grows with the box and with a narrower view. An unusable aspect, field
 * of view or box size is replaced by a default instead of being refused.
 */
#include "src/core/camera_framing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexa
{

FramingPose computeFramingPose(const BoundingBox& box, float fovDeg, float aspect)
{
    if (!std::isfinite(aspect) || !(aspect > 0.0f))
        aspect = kDefaultAspect;
    if (!std::isfinite(fovDeg))
        fovDeg = 75.0f;
    // Keeps the half-angle between 7.5 and 60 degrees, so its tangent stays positive and finite
    // for the divisions below.
    fovDeg = std::clamp(fovDeg, 15.0f, 120.0f);

    const glm::vec3 centre = box.center();
    float size = box.diagonal();
    // A box shrunk to a point would put the eye on the target.
    if (!std::isfinite(size) || size < 0.001f)
        size = 1.0f;

    // the sphere of radius r fits when it fits both the vertical and the horizontal half-angle
    const double pi = std::numbers::pi;
    const double tanVertical = std::tan(static_cast<double>(fovDeg) * pi / 180.0 / 2.0);
    const double tanHorizontal = std::tan(std::atan(tanVertical * aspect));
    const double radius = size / 2.0;
    // The smaller tangent decides. For 90 degrees, aspect 0.5 and size 2 the tangents are 1 and
    // 0.5, so the distance is max(2, 1) * 1.2 = 2.4.
    const double distance = std::max(radius / tanHorizontal, radius / tanVertical) * 1.2;

    FramingPose pose;
    pose.target = centre;
    pose.distance = static_cast<float>(distance);
    const double below = pi / 8.0; // 22.5 degrees under the centre
    pose.eye = centre + glm::vec3(0.0f, static_cast<float>(-std::sin(below) * distance),
                                  static_cast<float>(-std::cos(below) * distance));
    return pose;
}

float framingAspect(uint32_t panelWidth, uint32_t panelHeight, uint32_t surfaceWidth, uint32_t surfaceHeight)
{
    // The panel takes precedence; a zero side in either pair skips it, which also avoids dividing
    // by zero.
    if (panelWidth != 0 && panelHeight != 0)
        return static_cast<float>(panelWidth) / static_cast<float>(panelHeight);
    if (surfaceWidth != 0 && surfaceHeight != 0)
        return static_cast<float>(surfaceWidth) / static_cast<float>(surfaceHeight);
    return kDefaultAspect;
}

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

FramingPose focusOnScene(const BoundingBox& robustBox, const ModelTransform& transform, float fovDeg, float aspect)
{
    // Transformed before framing, so the model's scale affects the distance as well as the target.
    const BoundingBox moved = transformBoundingBox(robustBox, modelMatrix(transform));
    return computeFramingPose(moved, fovDeg, aspect);
}

} // namespace vexa
