#pragma once

// Conversions between unit quaternions (w, x, y, z) and row-major 3 x 3 rotation matrices.

#include <array>

#include "simplify/symmetric_eigen.h"

namespace vexa::simplify
{

// The rotation matrix of the unit quaternion q = (w, x, y, z); its columns are the local x, y and z
// axes.
Matrix3 rotationFromQuaternion(const std::array<float, 4>& q);

// The unit quaternion (w, x, y, z) of rotation matrix `m`, by the branch that divides by the
// largest of 1 + trace and the diagonal terms.
std::array<float, 4> quaternionFromMatrix(const Matrix3& m);

} // namespace vexa::simplify
