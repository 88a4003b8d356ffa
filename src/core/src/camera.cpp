#include "src/core/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace vexa
{

namespace
{

constexpr float kDegToRad = 0.017453292f;
// Below this sine of the angle between the view direction and the up vector, the roll is taken
// from another axis: glm's quatLookAt loses its orthonormal basis near 0.003.
constexpr float kMinUpSine = 0.01f;

bool usableUp(const glm::vec3& direction, const glm::vec3& up)
{
    const float length = glm::length(up);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    return glm::length(glm::cross(direction, up / length)) > kMinUpSine;
}

} // namespace

void Camera::setFov(float degrees)
{
    if (std::isfinite(degrees))
        fovDeg = std::clamp(degrees, kMinFovDeg, kMaxFovDeg);
}

glm::vec3 Camera::forward() const
{
    return glm::normalize(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
}

glm::vec3 Camera::right() const
{
    return glm::normalize(rotation * glm::vec3(1.0f, 0.0f, 0.0f));
}

glm::vec3 Camera::up() const
{
    return glm::normalize(rotation * glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 Camera::viewMatrix() const
{
    if (viewOverrideOn)
        return overrideMatrix;
    return glm::lookAtRH(eye, eye + forward(), up());
}

glm::mat4 Camera::projectionMatrix(float aspect) const
{
    const float t = std::tan(fovDeg * kDegToRad / 2.0f);
    const float n = nearDistance;
    const float f = farDistance;
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (t * aspect);
    m[1][1] = -1.0f / t;
    m[2][2] = -(f + n) / (f - n);
    m[2][3] = -1.0f;
    m[3][2] = -(2.0f * f * n) / (f - n);
    return m;
}

void Camera::lookAt(const glm::vec3& target, const glm::vec3& upHint)
{
    const glm::vec3 offset = target - eye;
    const float distance = glm::length(offset);
    if (!(distance > 0.0f) || !std::isfinite(distance))
        return; // no direction: keep the current orientation
    const glm::vec3 direction = offset / distance;

    // looking along the up vector leaves the roll open: take it from the camera's own axes instead;
    // turning to look up, the old forward becomes the new down, looking down it becomes the new up
    const float towardsUp = glm::dot(direction, upHint) > 0.0f ? -1.0f : 1.0f;
    const glm::vec3 candidates[] = {
        upHint, up(), forward() * towardsUp, right(), glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(1.0f, 0.0f, 0.0f)};
    for (const glm::vec3& candidate : candidates)
    {
        if (!usableUp(direction, candidate))
            continue;
        rotation = normalizeQuaternion(glm::quatLookAtRH(direction, glm::normalize(candidate)));
        return;
    }
}

glm::quat multiplyQuaternions(const glm::quat& a, const glm::quat& b)
{
    glm::quat r;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
    r.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    return r;
}

glm::quat normalizeQuaternion(const glm::quat& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length <= 0.0f)
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}

} // namespace vexa
