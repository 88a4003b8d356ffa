/*
 * Turns a position, Euler angles in degrees and a uniform scale into matrices, and moves bounding
 * boxes through them. Each function that takes a ModelTransform sanitizes it first, so callers may
 * pass raw input.
 */
#include "src/core/model_transform.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace vexa
{

namespace
{

constexpr float kDegToRad = 0.017453292f;

float finiteOr(float value, float replacement)
{
    return std::isfinite(value) ? value : replacement;
}

} // namespace

ModelTransform sanitizeModelTransform(const ModelTransform& t)
{
    ModelTransform s;
    for (int axis = 0; axis < 3; ++axis)
    {
        s.position[axis] = finiteOr(t.position[axis], 0.0f);
        s.rotationDegrees[axis] = finiteOr(t.rotationDegrees[axis], 0.0f);
    }
    // The finite check comes first because clamp would let a NaN through.
    s.uniformScale = std::clamp(finiteOr(t.uniformScale, 1.0f), kMinModelScale, kMaxModelScale);
    return s;
}

// glm::rotate multiplies on the right, giving Rz * Ry * Rx, so a point turns about X first and Z
// last. Scaling the first three columns leaves the translation column alone.
glm::mat4 modelRotationScaleMatrix(const ModelTransform& t)
{
    const ModelTransform s = sanitizeModelTransform(t);
    glm::mat4 m(1.0f);
    m = glm::rotate(m, s.rotationDegrees.z * kDegToRad, glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::rotate(m, s.rotationDegrees.y * kDegToRad, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, s.rotationDegrees.x * kDegToRad, glm::vec3(1.0f, 0.0f, 0.0f));
    for (int column = 0; column < 3; ++column)
        m[column] *= s.uniformScale;
    return m;
}

glm::mat4 modelMatrix(const ModelTransform& t)
{
    const ModelTransform s = sanitizeModelTransform(t);
    return glm::translate(glm::mat4(1.0f), s.position) * modelRotationScaleMatrix(s);
}

// Replaces the position so that the box centre lands on the origin. With no rotation and a
// sanitized scale of 2, centre (1, 0, 0) gives position (-2, 0, 0).
ModelTransform centerModelTransform(const ModelTransform& t, const BoundingBox& box)
{
    ModelTransform s = sanitizeModelTransform(t);
    const glm::vec4 p = modelRotationScaleMatrix(s) * glm::vec4(box.center(), 1.0f);
    s.position = -glm::vec3(p);
    return s;
}

BoundingBox transformBoundingBox(const BoundingBox& box, const glm::mat4& m)
{
    BoundingBox out;
    // Bits 0, 1 and 2 pick max over min for x, y and z: corner 5 is (max.x, min.y, max.z).
    for (int corner = 0; corner < 8; ++corner)
    {
        const glm::vec3 c((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                          (corner & 4) ? box.max.z : box.min.z);
        const glm::vec3 p = glm::vec3(m * glm::vec4(c, 1.0f));
        // The first corner seeds both bounds, so the initial contents of out do not matter.
        out.min = corner == 0 ? p : glm::min(out.min, p);
        out.max = corner == 0 ? p : glm::max(out.max, p);
    }
    return out;
}

} // namespace vexa
