#pragma once

// The viewer's pinhole camera: position, orientation and vertical field of view, with the derived
// direction vectors, view matrix and projection matrix. Right-handed world; the camera looks along
// its local -z, x points right and y up. Quaternions are glm's (stored x, y, z, w); matrices are
// column-major; field-of-view angles are degrees.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace vexa
{

inline constexpr float kMinFovDeg = 15.0f;
inline constexpr float kMaxFovDeg = 120.0f;

class Camera
{
public:
    Camera() = default;

    float fov() const { return fovDeg; }
    // Ignores a non-finite value; otherwise stores it clamped to [15, 120] degrees, the range every
    // projection of the viewer is defined for.
    void setFov(float degrees);

    const glm::vec3& position() const { return eye; }
    void setPosition(const glm::vec3& value) { eye = value; }

    const glm::quat& orientation() const { return rotation; }
    void setOrientation(const glm::quat& value) { rotation = value; }

    // The local axes (0, 0, -1), (1, 0, 0) and (0, 1, 0) rotated into the world, normalised.
    glm::vec3 forward() const;
    glm::vec3 right() const;
    glm::vec3 up() const;

    // World-to-camera matrix: the override when set, else a right-handed lookAt along forward().
    glm::mat4 viewMatrix() const;

    // Right-handed perspective (clip depth -1 to 1) for width / height `aspect`, with y flipped so
    // that screen y grows downwards.
    glm::mat4 projectionMatrix(float aspect) const;

    // Turns the camera towards `target` with its y axis as close to `up` as possible. A target at the
    // eye (or a non-finite one) leaves the orientation unchanged. When the direction is parallel to
    // `up` (looking straight down or up), the camera's own up, then its forward, then its right axis
    // takes the place of `up`, so the camera still faces the target and its heading is kept.
    void lookAt(const glm::vec3& target, const glm::vec3& up);

    bool hasCustomIntrinsics() const { return customIntrinsics; }
    const glm::vec2& focalLength() const { return focal; }        // pixels
    const glm::vec2& principalPoint() const { return principal; } // pixels
    void clearCustomIntrinsics() { customIntrinsics = false; }

    bool hasViewOverride() const { return viewOverrideOn; }
    const glm::mat4& viewOverride() const { return overrideMatrix; }
    void clearViewOverride() { viewOverrideOn = false; }

    float nearPlane() const { return nearDistance; }
    float farPlane() const { return farDistance; }

private:
    glm::vec3 eye{0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // w first in glm's constructor: identity
    float fovDeg = 60.0f;
    bool customIntrinsics = false;
    glm::vec2 focal{0.0f, 0.0f};
    glm::vec2 principal{0.0f, 0.0f};
    bool viewOverrideOn = false;
    glm::mat4 overrideMatrix{1.0f};
    float nearDistance = 0.01f;
    float farDistance = 1000000.0f;
};

// The Hamilton product a * b: rotates by b first, then by a.
glm::quat multiplyQuaternions(const glm::quat& a, const glm::quat& b);

// q divided by its length; a length of 0 or less gives the identity. NaN components stay NaN.
glm::quat normalizeQuaternion(const glm::quat& q);

} // namespace vexa
