#pragma once

// Merging pairs of splats into single splats whose weight, mean and covariance match the pair's
// (moment matching).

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

// The rotation and merge weight of splat `index`. The weight is kept in 64 bits: for splats a
// micrometre across it is around 1e-18, which a float sum would lose against any fixed epsilon.
CovarianceFrame splatCovarianceFrame(const WorkingCloud& cloud, size_t index);

// Splat `index`'s share of the image: its opacity times sx sy + sy sz + sz sx (linear scales floored
// at 1e-12), the sum of its three principal sections' areas up to a constant; in 64 bits as above.
double imageContribution(const WorkingCloud& cloud, size_t index);

// Writes the moment-matched merge of splats a and b of `cloud` into slot `slot` of `out` (sized by
// resizeLike with the layout of `cloud`): weighted mean, covariance
// sum_w w (R diag(s^2) R^T + d d^T), and weighted colours and extras. With MergeCriterion::Distance
// the weights are splatCovarianceFrame's and the opacity is oa + ob - oa ob; with Contribution the
// weights are imageContribution's and the opacity is their weighted mean.
void mergeSplatPair(const WorkingCloud& cloud, uint32_t a, uint32_t b, WorkingCloud& out, size_t slot,
                    MergeCriterion criterion = MergeCriterion::Distance);

// Builds `out`: first the splats of no pair, ascending, then one merged splat per pair in pair
// order. `used` and `unmatched` are scratch arrays the caller keeps between passes. Returns false
// (with `out` incomplete) when `progress` asked to stop.
bool mergePairs(const WorkingCloud& cloud, std::span<const Edge> pairs, std::vector<uint8_t>& used,
                std::vector<uint32_t>& unmatched, WorkingCloud& out, ProgressReporter* progress = nullptr,
                MergeCriterion criterion = MergeCriterion::Distance);

} // namespace vexa::simplify
