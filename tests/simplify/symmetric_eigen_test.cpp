#include <cmath>

#include <gtest/gtest.h>

#include "simplify/rotation_math.h"
#include "simplify/symmetric_eigen.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::simplify::Eigen3;
using vexa::simplify::jacobiEigen3;
using vexa::simplify::Matrix3;

double determinant(const Matrix3& m)
{
    return static_cast<double>(m[0]) * (static_cast<double>(m[4]) * m[8] - static_cast<double>(m[5]) * m[7]) -
           static_cast<double>(m[1]) * (static_cast<double>(m[3]) * m[8] - static_cast<double>(m[5]) * m[6]) +
           static_cast<double>(m[2]) * (static_cast<double>(m[3]) * m[7] - static_cast<double>(m[4]) * m[6]);
}

// A random symmetric matrix R diag(l) R^T with eigenvalues l in [-1, 1] * scale.
Matrix3 randomSymmetric(vexa::test::SeededRandom& random, float scale)
{
    const Matrix3 r = vexa::simplify::rotationFromQuaternion(vexa::test::randomUnitQuaternion(random));
    const double spread = scale;
    const double l[3] = {random.uniform(-1, 1) * spread, random.uniform(-1, 1) * spread,
                         random.uniform(-1, 1) * spread};
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
        {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += static_cast<double>(r[3 * i + k]) * l[k] * static_cast<double>(r[3 * j + k]);
            m[3 * i + j] = m[3 * j + i] = static_cast<float>(s);
        }
    return m;
}

void expectValidDecomposition(const Matrix3& a, const Eigen3& e, const std::string& label)
{
    double largest = 0;
    for (float x : a)
        largest = std::fmax(largest, std::fabs(static_cast<double>(x)));
    EXPECT_GE(e.values[0], e.values[1]) << label;
    EXPECT_GE(e.values[1], e.values[2]) << label;
    EXPECT_NEAR(determinant(e.vectors), 1.0, 1e-5) << label;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double dot = 0;
            double rebuilt = 0;
            for (int k = 0; k < 3; ++k)
            {
                dot += static_cast<double>(e.vectors[3 * k + i]) * e.vectors[3 * k + j];
                rebuilt += static_cast<double>(e.vectors[3 * i + k]) * e.values[k] * e.vectors[3 * j + k];
            }
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << label << " columns " << i << "," << j;
            EXPECT_NEAR(rebuilt, a[3 * i + j], 1e-5 * largest) << label << " entry " << i << "," << j;
        }
}

// Checks that the decomposition rebuilds its matrix with an orthonormal, right-handed basis and
// descending eigenvalues, for random symmetric matrices at very different scales.
TEST(SymmetricEigen, RebuildsMatrix)
{
    vexa::test::SeededRandom random(51);
    for (float scale : {1.0f, 1e-14f, 1e-20f, 1e12f})
        for (int trial = 0; trial < 100; ++trial)
        {
            const Matrix3 a = randomSymmetric(random, scale);
            expectValidDecomposition(a, jacobiEigen3(a),
                                     "scale " + std::to_string(scale) + " trial " + std::to_string(trial));
        }
}

// Checks that a matrix and the same matrix times 1e-14 give the same eigenvectors: the tolerance is
// relative, so a covariance in small units is still rotated into its axes.
TEST(SymmetricEigen, ScaleInvariantVectors)
{
    const Matrix3 a = {4.0f, 1.5f, 0.5f, 1.5f, 3.0f, -0.7f, 0.5f, -0.7f, 1.0f};
    Matrix3 small{};
    for (size_t i = 0; i < 9; ++i)
        small[i] = a[i] * 1e-14f;
    const Eigen3 big = jacobiEigen3(a);
    const Eigen3 tiny = jacobiEigen3(small);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(tiny.vectors[i], big.vectors[i], 1e-5f) << i;
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(tiny.values[k] * 1e14f, big.values[k], 1e-5f * big.values[0]) << k;
}

// Checks that a diagonal matrix is only reordered: values descending, columns permuted and the third
// negated where needed to keep the frame right-handed; equal values keep their index order.
TEST(SymmetricEigen, DiagonalOnlyReorders)
{
    const Eigen3 e = jacobiEigen3({1, 0, 0, 0, 4, 0, 0, 0, 9});
    EXPECT_EQ(e.values, (std::array<float, 3>{9, 4, 1}));
    EXPECT_EQ(e.vectors, (Matrix3{0, 0, -1, 0, 1, 0, 1, 0, 0}));

    const Eigen3 sorted = jacobiEigen3({3, 0, 0, 0, 2, 0, 0, 0, 1});
    EXPECT_EQ(sorted.vectors, (Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    const Eigen3 ties = jacobiEigen3({2, 0, 0, 0, 5, 0, 0, 0, 2});
    EXPECT_EQ(ties.values, (std::array<float, 3>{5, 2, 2}));
    EXPECT_EQ(ties.vectors, (Matrix3{0, 1, 0, 1, 0, 0, 0, 0, -1}));
}

// Checks that the zero matrix and a NaN matrix end without rotating (no division by a zero pivot).
TEST(SymmetricEigen, DegenerateInput)
{
    const Eigen3 zero = jacobiEigen3({});
    EXPECT_EQ(zero.values, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(zero.vectors, (Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const float nan = std::nanf("");
    const Eigen3 broken = jacobiEigen3({nan, nan, nan, nan, nan, nan, nan, nan, nan});
    EXPECT_EQ(determinant(broken.vectors), 1.0);
}

} // namespace
