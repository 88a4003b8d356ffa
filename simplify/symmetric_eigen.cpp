#include "simplify/symmetric_eigen.h"

#include <cmath>
#include <utility>

namespace vexa::simplify
{

namespace
{

constexpr int kMaxRotations = 32;

// Off-diagonal entries at or below this fraction of the largest entry count as zero. Far below
// float precision, so the decomposition is as accurate as floats allow, yet relative, so a
// covariance in small units (entries of 1e-14) still gets rotated into its true axes.
constexpr float kRelativeTolerance = 1e-10f;

float& at(Matrix3& m, int r, int c)
{
    return m[static_cast<size_t>(3 * r + c)];
}

float determinant(const Matrix3& m)
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

} // namespace

Eigen3 jacobiEigen3(const Matrix3& input)
{
    Matrix3 a = input;
    Matrix3 v = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    float largest = 0.0f;
    for (float x : a)
        largest = std::fmax(largest, std::fabs(x));
    const float tolerance = kRelativeTolerance * largest;

    for (int rotation = 0; rotation < kMaxRotations; ++rotation)
    {
        // Pivot: the largest off-diagonal magnitude; a later candidate wins only when strictly larger.
        int p = 0;
        int q = 1;
        float pivot = std::fabs(at(a, 0, 1));
        if (std::fabs(at(a, 0, 2)) > pivot)
        {
            p = 0;
            q = 2;
            pivot = std::fabs(at(a, 0, 2));
        }
        if (std::fabs(at(a, 1, 2)) > pivot)
        {
            p = 1;
            q = 2;
            pivot = std::fabs(at(a, 1, 2));
        }
        // Written negated so a NaN matrix stops as well.
        if (!(pivot > tolerance))
            break;

        const float apq = at(a, p, q);
        const float app = at(a, p, p);
        const float aqq = at(a, q, q);
        const float theta = (aqq - app) / (2.0f * apq);
        const float sign = std::signbit(theta) ? -1.0f : 1.0f;
        const float t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
        const float c = 1.0f / std::sqrt(t * t + 1.0f);
        const float s = t * c;

        at(a, p, p) = c * c * app - 2.0f * s * c * apq + s * s * aqq;
        at(a, q, q) = s * s * app + 2.0f * s * c * apq + c * c * aqq;
        at(a, p, q) = 0.0f;
        at(a, q, p) = 0.0f;
        const int r = 3 - p - q;
        const float arp = at(a, r, p);
        const float arq = at(a, r, q);
        at(a, r, p) = at(a, p, r) = c * arp - s * arq;
        at(a, r, q) = at(a, q, r) = c * arq + s * arp;
        for (int k = 0; k < 3; ++k)
        {
            const float vkp = at(v, k, p);
            const float vkq = at(v, k, q);
            at(v, k, p) = c * vkp - s * vkq;
            at(v, k, q) = c * vkq + s * vkp;
        }
    }

    // Descending eigenvalues; equal values keep ascending index order.
    int order[3] = {0, 1, 2};
    const float diagonal[3] = {at(a, 0, 0), at(a, 1, 1), at(a, 2, 2)};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && diagonal[order[j]] > diagonal[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);

    Eigen3 result;
    for (int c = 0; c < 3; ++c)
    {
        result.values[static_cast<size_t>(c)] = diagonal[order[c]];
        for (int r = 0; r < 3; ++r)
            at(result.vectors, r, c) = at(v, r, order[c]);
    }
    // Reordering can mirror the frame; a rotation needs a right-handed one.
    if (determinant(result.vectors) < 0.0f)
        for (int r = 0; r < 3; ++r)
            at(result.vectors, r, 2) = -at(result.vectors, r, 2);
    return result;
}

} // namespace vexa::simplify
