#pragma once

// Eigen-decomposition of a symmetric 3 x 3 matrix by the classical Jacobi method.

#include <array>

namespace vexa::simplify
{

using Matrix3 = std::array<float, 9>; // row-major: element (r, c) at 3r + c

struct Eigen3
{
    std::array<float, 3> values{}; // descending
    Matrix3 vectors{};             // column c is the unit eigenvector of values[c]; determinant +1
};

// Decomposes the symmetric matrix `a` (only its upper triangle is trusted to be exact). The
// stopping tolerance is relative to the matrix's largest entry, so the result does not depend on
// the units: a matrix and the same matrix times 1e-12 give the same eigenvectors.
Eigen3 jacobiEigen3(const Matrix3& a);

} // namespace vexa::simplify
