/*
 * Converts rotations both ways between quaternions stored w first and matrices stored row by row.
 * A round trip may flip all four signs, which is still the same rotation.
 */
#include "simplify/rotation_math.h"

#include <algorithm>
#include <cmath>

namespace vexa::simplify
{

Matrix3 rotationFromQuaternion(const std::array<float, 4>& q)
{
    const float w = q[0];
    const float x = q[1];
    const float y = q[2];
    const float z = q[3];
    return {
        1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z),        2.0f * (x * z + w * y),
        2.0f * (x * y + w * z),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x),
        2.0f * (x * z - w * y),        2.0f * (y * z + w * x),        1.0f - 2.0f * (x * x + y * y),
    };
}

std::array<float, 4> quaternionFromMatrix(const Matrix3& m)
{
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];
    std::array<float, 4> q{};
    const float trace = m00 + m11 + m22;
    // 1 + trace equals 4w², so s is 4w. The identity has trace 3, giving s = 4 and q = (1, 0, 0,
    // 0).
    if (trace > 0.0f)
    {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = {s / 4.0f, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    }
    else if (m00 > m11 && m00 > m22)
    {
        // A half turn about x has diagonal (1, -1, -1) and trace -1, so w is 0 and cannot be the
        // divisor; here s = 4 and q = (0, 1, 0, 0).
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        q = {(m21 - m12) / s, s / 4.0f, (m01 + m10) / s, (m02 + m20) / s};
    }
    else if (m11 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m01 + m10) / s, s / 4.0f, (m12 + m21) / s};
    }
    else
    {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, s / 4.0f};
    }
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Rescaling takes out rounding error carried in from m; the floor keeps a zero length from
    // dividing by zero.
    const float inverse = 1.0f / std::max(length, 1e-12f);
    for (float& c : q)
        c *= inverse;
    return q;
}

} // namespace vexa::simplify
