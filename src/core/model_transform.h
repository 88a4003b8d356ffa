#pragma once

// The model transform (translation, Euler rotation in degrees, uniform scale) and the matrices and
// boxes derived from it. Points are column vectors: scaled first, then rotated about x, y and z,
// then translated. Matrices are glm's column-major 4 x 4.

#include <glm/glm.hpp>

#include "src/core/bounding_box.h"

namespace vexa
{

inline constexpr float kMinModelScale = 0.001f;
inline constexpr float kMaxModelScale = 1000.0f;

struct ModelTransform
{
    glm::vec3 position{0.0f};        // world units
    glm::vec3 rotationDegrees{0.0f}; // about x, y, z
    float uniformScale = 1.0f;       // [kMinModelScale, kMaxModelScale]
};

// Non-finite position and rotation components become 0, a non-finite scale 1; the scale is then
// clamped to [0.001, 1000].
ModelTransform sanitizeModelTransform(const ModelTransform& t);

// Rz * Ry * Rx * S of the sanitised transform (no translation).
glm::mat4 modelRotationScaleMatrix(const ModelTransform& t);

// T(position) * Rz * Ry * Rx * S of the sanitised transform.
glm::mat4 modelMatrix(const ModelTransform& t);

// The sanitised transform with its position moved so that modelMatrix maps the box centre to the origin.
ModelTransform centerModelTransform(const ModelTransform& t, const BoundingBox& box);

// The box around the eight corners of `box` transformed by `m` with w = 1 (no perspective division).
BoundingBox transformBoundingBox(const BoundingBox& box, const glm::mat4& m);

} // namespace vexa
