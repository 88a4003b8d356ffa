#include "simplify/merge_cost.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

namespace
{

// A merge may paint a tenth more than its pair did: moment matching of two splats side by side
// widens the merged splat, and the union opacity raises it, by about that much.
constexpr double kPhantomExcess = 1.1;

// At the merged mean the pair must have covered at least this share of the merged opacity. Two
// opaque splats 3 standard deviations apart still do; 4 apart leave a gap the merge would fill.
constexpr double kGapCoverage = 0.4;

// Along the separation a splat's variance counts as at least this share of its total variance (the
// trace of its covariance; for a round flat splat a third of its radius): a flat splat's thickness
// is invisible from most views, so splats of one noisy surface (offset along its normal by a little)
// are not taken for separate layers.
constexpr double kThinFloorShare = 0.05;

// Weight of the colour change against the change of painted weight: a colour error of 0.18 (in
// display units, summed over the channels and squared) over a splat's area costs as much as losing
// the area. Chosen on captured and random scenes (bench/simplify_quality.sh).
constexpr double kColourWeight = 30.0;
constexpr double kShC0Squared = 0.07957747154594767; // 1 / (4 pi), the mean square of every SH basis function

// v^T m v for the upper triangle m of a symmetric matrix.
double quadraticForm(const std::array<float, 6>& m, const double* v)
{
    return m[0] * v[0] * v[0] + m[3] * v[1] * v[1] + m[5] * v[2] * v[2] +
           2.0 * (m[1] * v[0] * v[1] + m[2] * v[0] * v[2] + m[4] * v[1] * v[2]);
}

SymmetricMatrix3 widened(const std::array<float, 6>& m)
{
    return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

// Squared difference of `width` floats, summed in four lanes so the additions overlap.
float squaredDifference(const float* x, const float* y, size_t width)
{
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    size_t k = 0;
    for (; k + 4 <= width; k += 4)
        for (size_t l = 0; l < 4; ++l)
        {
            const float d = x[k + l] - y[k + l];
            lane[l] += d * d;
        }
    for (; k < width; ++k)
    {
        const float d = x[k] - y[k];
        lane[0] += d * d;
    }
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

size_t restFloatsOf(const WorkingCloud& cloud)
{
    return cloud.rest.empty() ? 0 : 3 * static_cast<size_t>(std::max(cloud.restPerChannel, 0));
}

// Squared difference of all SH coefficients of splats a and b: dc from their terms, rest from `cloud`.
double colourDistance(const WorkingCloud& cloud, const SplatCostTerms& ta, const SplatCostTerms& tb, size_t a, size_t b)
{
    double sum = squaredDifference(ta.dc.data(), tb.dc.data(), 3);
    const size_t restFloats = restFloatsOf(cloud);
    if (restFloats > 0)
        sum += squaredDifference(cloud.rest.data() + restFloats * a, cloud.rest.data() + restFloats * b, restFloats);
    return sum;
}

// Whether the pair covers less than kGapCoverage of the merged opacity at the merged mean, each
// splat's Gaussian read along the line between their centres.
bool leavesGap(const SplatCostTerms& a, const SplatCostTerms& b, const PairMoments& moments, double mergedOpacity)
{
    double u[3];
    for (size_t k = 0; k < 3; ++k)
        u[k] = double(b.moments.position[k]) - double(a.moments.position[k]);
    const double distance = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(distance > 0.0))
        return false; // one position: each splat covers the mean as much as it covers anything
    for (double& c : u)
        c /= distance;
    // Half the squared offset of each centre from the mean over its variance along the line: the
    // splat's opacity there is its own times exp(-x). The mean lies weightB of the way from a to b.
    const auto exponent = [&u](const SplatCostTerms& t, double offset)
    {
        const std::array<float, 6>& m = t.moments.covariance;
        const double floor = kThinFloorShare * (double(m[0]) + double(m[3]) + double(m[5]));
        return 0.5 * offset * offset / (quadraticForm(m, u) + floor);
    };
    const double xa = exponent(a, moments.weightB * distance);
    const double xb = exponent(b, moments.weightA * distance);
    const double oa = a.moments.opacity;
    const double ob = b.moments.opacity;
    const double needed = kGapCoverage * mergedOpacity;
    // exp(-x) >= 1 - x: most pairs overlap so much that either splat alone covers enough
    if (oa * (1.0 - xa) >= needed || ob * (1.0 - xb) >= needed)
        return false;
    const double covered = 1.0 - (1.0 - oa * std::exp(-xa)) * (1.0 - ob * std::exp(-xb));
    return !(covered >= needed);
}

SplatCostTerms costTermsOf(const WorkingCloud& cloud, size_t i)
{
    SplatCostTerms terms;
    terms.moments = splatMoments(cloud, i, MergeCriterion::Coverage);
    if (!cloud.dc.empty())
        std::copy_n(cloud.dc.data() + 3 * i, 3, terms.dc.begin());
    terms.visualWeight = static_cast<float>(visualWeight(terms.moments.opacity, widened(terms.moments.covariance)));
    return terms;
}

} // namespace

double visualWeight(float opacity, const SymmetricMatrix3& m)
{
    const double minors = m[0] * m[3] - m[1] * m[1] + m[0] * m[5] - m[2] * m[2] + m[3] * m[5] - m[4] * m[4];
    return static_cast<double>(opacity) * std::sqrt(std::max(minors, 0.0));
}

CostTermsArray gatherCostTerms(const WorkingCloud& cloud)
{
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    CostTermsArray terms(static_cast<SplatCostTerms*>(
        ::operator new(std::max<size_t>(n, 1) * sizeof(SplatCostTerms), std::align_val_t(alignof(SplatCostTerms)))));
#pragma omp parallel for schedule(static) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
        new (terms.get() + s) SplatCostTerms(costTermsOf(cloud, static_cast<size_t>(s)));
    return terms;
}

bool coverageMergeShape(const SplatCostTerms& ta, const SplatCostTerms& tb, MergeShape& shape)
{
    const PairMoments moments = matchPairMoments(ta.moments, tb.moments);
    const float om = mergedOpacity(ta.moments.opacity, tb.moments.opacity, moments, MergeCriterion::Coverage);
    const double va = ta.visualWeight;
    const double vb = tb.visualWeight;
    const double vm = visualWeight(om, moments.covariance);
    if (!std::isfinite(va) || !std::isfinite(vb) || !std::isfinite(vm))
        return false;

    const double wa = moments.weightA;
    const double wb = moments.weightB;
    shape.paintChange = std::fabs(vm - (va + vb));
    shape.colourScale = kColourWeight * kShC0Squared * (va * wb * wb + vb * wa * wa);
    shape.phantom = vm > kPhantomExcess * (va + vb) || leavesGap(ta, tb, moments, om);
    return true;
}

float coverageMergeCost(const WorkingCloud& cloud, const MergeShape& shape, const SplatCostTerms& ta,
                        const SplatCostTerms& tb, uint32_t a, uint32_t b)
{
    return static_cast<float>(shape.paintChange + shape.colourScale * colourDistance(cloud, ta, tb, a, b));
}

void prefetchColours(const WorkingCloud& cloud, uint32_t i)
{
    const size_t restFloats = restFloatsOf(cloud);
    if (restFloats == 0)
        return;
    const float* first = cloud.rest.data() + restFloats * static_cast<size_t>(i);
    // 16 floats to a cache line; the row need not start on one
    for (size_t offset = 0; offset < restFloats + 15; offset += 16)
        __builtin_prefetch(first + std::min(offset, restFloats - 1));
}

MergePrice coverageMergePrice(const WorkingCloud& cloud, uint32_t a, uint32_t b)
{
    const SplatCostTerms ta = costTermsOf(cloud, a);
    const SplatCostTerms tb = costTermsOf(cloud, b);
    MergeShape shape;
    if (!coverageMergeShape(ta, tb, shape))
        return {};
    return {coverageMergeCost(cloud, shape, ta, tb, a, b), shape.phantom};
}

} // namespace vexa::simplify
