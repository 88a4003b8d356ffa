#pragma once

// Merging pairs of splats into single splats whose weight, mean and covariance match the pair's
// (moment matching).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "simplify/knn_graph.h"
#include "simplify/progress_reporter.h"
#include "simplify/simplify_options.h"
#include "simplify/symmetric_eigen.h"
#include "simplify/working_cloud.h"

namespace vexa::simplify
{

struct CovarianceFrame
{
    Matrix3 rotation{}; // row-major; columns are the splat's local axes
    double weight = 0;  // opacity times the integral of the unnormalised Gaussian, (2 pi)^1.5 sx sy sz
};

// A symmetric 3 x 3 matrix by its upper triangle: xx, xy, xz, yy, yz, zz.
using SymmetricMatrix3 = std::array<double, 6>;

// The rotation and merge weight of splat `index`. The weight is kept in 64 bits: for splats a
// micrometre across it is around 1e-18, which a float sum would lose against any fixed epsilon.
CovarianceFrame splatCovarianceFrame(const WorkingCloud& cloud, size_t index);

// Splat `index`'s share of the image: its opacity times sx sy + sy sz + sz sx (linear scales floored
// at 1e-12), the sum of its three principal sections' areas up to a constant; in 64 bits as above.
double imageContribution(const WorkingCloud& cloud, size_t index);

// What moment matching reads of one splat.
struct SplatMoments
{
    std::array<float, 3> position{};
    float opacity = 0;                 // linear
    std::array<float, 6> covariance{}; // R diag(s^2) R^T (scales floored at 1e-12): xx, xy, xz, yy, yz, zz
    double weight = 0;                 // merge weight: splatCovarianceFrame's, or imageContribution's
};

// Splat `index`'s moments, with the merge weight of `criterion`.
SplatMoments splatMoments(const WorkingCloud& cloud, size_t index, MergeCriterion criterion);

// The moments of the merge of two splats, before it is written.
struct PairMoments
{
    double weightA = 0.5; // normalised merge weights, summing to 1
    double weightB = 0.5;
    std::array<double, 3> mean{};
    SymmetricMatrix3 covariance{}; // sum_w w (R diag(s^2) R^T + d d^T), regularised on the diagonal
    double regularisation = 0;     // what was added to the diagonal: every true eigenvalue is at least this
};

// The weighted mean and covariance of two splats, in 64 bits; two weightless splats (zero opacity)
// count equally.
PairMoments matchPairMoments(const SplatMoments& a, const SplatMoments& b);

// The opacity of the merge of splats with opacities oa and ob: with MergeCriterion::Coverage their
// union, oa + ob - oa ob; with Contribution the mean weighted by `moments`.
float mergedOpacity(float oa, float ob, const PairMoments& moments, MergeCriterion criterion);

// Writes the moment-matched merge of splats a and b of `cloud` into slot `slot` of `out` (sized by
// resizeLike with the layout of `cloud`): the mean and covariance of matchPairMoments, mergedOpacity,
// and colours and extras weighted as the moments are.
void mergeSplatPair(const WorkingCloud& cloud, uint32_t a, uint32_t b, WorkingCloud& out, size_t slot,
                    MergeCriterion criterion = MergeCriterion::Coverage);

// Builds `out`: first the splats of no pair, ascending, then one merged splat per pair in pair
// order. `used` and `unmatched` are scratch arrays the caller keeps between passes. Returns false
// (with `out` incomplete) when `progress` asked to stop.
bool mergePairs(const WorkingCloud& cloud, std::span<const Edge> pairs, std::vector<uint8_t>& used,
                std::vector<uint32_t>& unmatched, WorkingCloud& out, ProgressReporter* progress = nullptr,
                MergeCriterion criterion = MergeCriterion::Coverage);

} // namespace vexa::simplify
