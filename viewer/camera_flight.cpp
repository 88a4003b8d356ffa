/*
 * Captures the camera and its controller as one pose value, blends two poses, gives a pose a
 * usable orbit centre, and plays a timed flight between two poses. A flight holds its own copies
 * of both ends, so later changes to the originals do not reach it. Each step adds the frame time
 * and derives the pose afresh from the two ends, so blending error does not build up.
 */
#include "viewer/camera_flight.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexa
{
namespace
{

// Above this dot product the two rotations are so close that sin(angle) loses all precision: blend
// the components linearly instead.
constexpr float kNearlyParallelDot = 0.9999999f;

glm::quat blendRotations(const glm::quat& from, glm::quat to, float u, float s)
{
    float d = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // Negating all four components keeps the orientation but flips the sign of the dot product:
    // -0.9 becomes 0.9, so the arc below is about 0.45 rad instead of 2.69.
    if (d < 0.0f)
    {
        to = glm::quat(-to.w, -to.x, -to.y, -to.z); // the shorter way round
        d = -d;
    }
    glm::quat q;
    if (d > kNearlyParallelDot)
    {
        q = glm::quat(u * from.w + s * to.w, u * from.x + s * to.x, u * from.y + s * to.y, u * from.z + s * to.z);
    }
    else
    {
        const float angle = std::acos(std::min(d, 1.0f));
        // Spherical weights: with u = s = 0.5 and an angle of 60 degrees, each end gets sin 30 /
        // sin 60, about 0.577.
        const float a = std::sin(u * angle);
        const float b = std::sin(s * angle);
        const float inv = 1.0f / std::sin(angle);
        q = glm::quat((a * from.w + b * to.w) * inv, (a * from.x + b * to.x) * inv, (a * from.y + b * to.y) * inv,
                      (a * from.z + b * to.z) * inv);
    }
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a NaN length also ends in the identity rotation; the linear
    // branch needs this normalisation because its result is slightly shorter than 1.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}

} // namespace

CameraBookmark makeCameraBookmark(const Camera& camera, const CameraController& controller, std::string name)
{
    CameraBookmark b;
    b.name = std::move(name);
    b.position = camera.position();
    b.rotation = camera.orientation();
    b.fov = camera.fov();
    b.focalPoint = controller.focus();
    b.focusDistance = controller.distance();
    return b;
}

CameraBookmark interpolateBookmarks(const CameraBookmark& from, const CameraBookmark& to, float t)
{
    // std::clamp would let NaN through, so a non-finite t means the start pose. An eased example:
    // t = 0.25 gives s = 0.0625 x 2.5 = 0.156.
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    const float s = t * t * (3.0f - 2.0f * t);
    const float u = 1.0f - s;
    CameraBookmark p = to;
    p.position = u * from.position + s * to.position;
    p.focalPoint = u * from.focalPoint + s * to.focalPoint;
    p.fov = u * from.fov + s * to.fov;
    p.focusDistance = u * from.focusDistance + s * to.focusDistance;
    p.rotation = blendRotations(from.rotation, to.rotation, u, s);
    return p;
}

CameraBookmark withOrbitDistance(const CameraBookmark& bookmark)
{
    if (glm::length(bookmark.focalPoint - bookmark.position) >= kMinBookmarkFocusDistance)
        return bookmark;
    glm::vec3 forward = bookmark.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
    const float length = glm::length(forward);
    forward = length > 0.0f && std::isfinite(length) ? forward / length : glm::vec3(0.0f, 0.0f, -1.0f);
    // a distance above the minimum was the user's; the minimum itself says nothing about the scene
    const bool distanceKnown =
        std::isfinite(bookmark.focusDistance) && bookmark.focusDistance > kMinBookmarkFocusDistance;
    CameraBookmark usable = bookmark;
    usable.focusDistance = distanceKnown ? bookmark.focusDistance : kDefaultBookmarkFocusDistance;
    // Built from the distance just stored, so focal point and focus distance agree.
    usable.focalPoint = bookmark.position + usable.focusDistance * forward;
    return usable;
}

void CameraFlight::start(const CameraBookmark& from, const CameraBookmark& to)
{
    fromPose = from;
    toPose = to;
    elapsedSeconds = 0.0f;
    durationSeconds = kCameraFlightSeconds;
    flying = true;
}

std::optional<CameraBookmark> CameraFlight::step(float dt)
{
    if (!flying)
        return std::nullopt;
    if (std::isfinite(dt) && dt > 0.0f)
        elapsedSeconds += dt;
    // Cannot divide by zero: start sets 0.75. With dt = 0.25 the first two steps blend at t = 1/3
    // and 2/3, and the third returns the target.
    const float t = elapsedSeconds / durationSeconds;
    if (t >= 1.0f)
    {
        flying = false;
        return toPose; // exactly the target, not a blend that rounds near it
    }
    return interpolateBookmarks(fromPose, toPose, t);
}

void CameraFlight::stop()
{
    *this = CameraFlight{};
}

} // namespace vexa
