#include "simplify/merge_cost.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Along the separation a splat counts at least this fraction of its largest scale as its extent:
// a flat splat's thickness is invisible from most views, so splats of one noisy surface (offset
// along its normal by a little) are not taken for separate layers.
constexpr double kThinFloor = 0.3;

// Weight of the colour change against the change of painted weight: a colour error of 0.18 (in
// display units, summed over the channels and squared) over a splat's area costs as much as losing
// the area. Chosen on captured and random scenes (bench/simplify_quality.sh).
constexpr double kColourWeight = 30.0;
constexpr double kShC0Squared = 0.07957747154594767; // 1 / (4 pi), the mean square of every SH basis function

// v^T m v
double quadraticForm(const SymmetricMatrix3& m, const double* v)
{
    return m[0] * v[0] * v[0] + m[3] * v[1] * v[1] + m[5] * v[2] * v[2] +
           2.0 * (m[1] * v[0] * v[1] + m[2] * v[0] * v[2] + m[4] * v[1] * v[2]);
}

double largestScale(const WorkingCloud& cloud, size_t i)
{
    const float* s = cloud.scales.data() + 3 * i;
    return std::max({s[0], s[1], s[2], 1e-12f});
}

// Squared difference of all SH coefficients of splats a and b.
double colourDistance(const WorkingCloud& cloud, size_t a, size_t b)
{
    double sum = 0.0;
    const auto add = [&sum](const float* x, const float* y, size_t width) {
        for (size_t k = 0; k < width; ++k)
        {
            const double d = static_cast<double>(x[k]) - static_cast<double>(y[k]);
            sum += d * d;
        }
    };
    if (!cloud.dc.empty())
        add(cloud.dc.data() + 3 * a, cloud.dc.data() + 3 * b, 3);
    const size_t restFloats = cloud.rest.empty() ? 0 : 3 * static_cast<size_t>(std::max(cloud.restPerChannel, 0));
    if (restFloats > 0)
        add(cloud.rest.data() + restFloats * a, cloud.rest.data() + restFloats * b, restFloats);
    return sum;
}

// The share of the merged opacity the pair covers at the merged mean, each splat's Gaussian read along
// the line between their centres.
bool leavesGap(const WorkingCloud& cloud, uint32_t a, uint32_t b, const PairMoments& moments,
               const SymmetricMatrix3& sa, const SymmetricMatrix3& sb, double mergedOpacity)
{
    const float* pa = cloud.positions.data() + 3 * static_cast<size_t>(a);
    const float* pb = cloud.positions.data() + 3 * static_cast<size_t>(b);
    double u[3] = {double(pb[0]) - pa[0], double(pb[1]) - pa[1], double(pb[2]) - pa[2]};
    const double distance = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(distance > 0.0))
        return false; // one position: each splat covers the mean as much as it covers anything
    for (double& c : u)
        c /= distance;
    const auto covered = [&u](float opacity, const SymmetricMatrix3& s, double largest, double offset) {
        const double variance = quadraticForm(s, u) + kThinFloor * kThinFloor * largest * largest;
        return static_cast<double>(opacity) * std::exp(-0.5 * offset * offset / variance);
    };
    // The mean lies on the segment, weightB of the way from a to b.
    const double ca = covered(cloud.opacities[a], sa, largestScale(cloud, a), moments.weightB * distance);
    const double cb = covered(cloud.opacities[b], sb, largestScale(cloud, b), moments.weightA * distance);
    return !(1.0 - (1.0 - ca) * (1.0 - cb) >= kGapCoverage * mergedOpacity);
}

} // namespace

double visualWeight(float opacity, const SymmetricMatrix3& m)
{
    const double minors = m[0] * m[3] - m[1] * m[1] + m[0] * m[5] - m[2] * m[2] + m[3] * m[5] - m[4] * m[4];
    return static_cast<double>(opacity) * std::sqrt(std::max(minors, 0.0));
}

float coverageMergeCost(const WorkingCloud& cloud, uint32_t a, uint32_t b)
{
    constexpr float kNever = std::numeric_limits<float>::infinity();
    const PairMoments moments = matchPairMoments(cloud, a, b, MergeCriterion::Coverage);
    const SymmetricMatrix3 sa = splatCovariance(cloud, a);
    const SymmetricMatrix3 sb = splatCovariance(cloud, b);
    const float oa = cloud.opacities[a];
    const float ob = cloud.opacities[b];
    const float om = mergedOpacity(oa, ob, moments, MergeCriterion::Coverage);

    const double va = visualWeight(oa, sa);
    const double vb = visualWeight(ob, sb);
    const double vm = visualWeight(om, moments.covariance);
    // Written so that a NaN weight never merges either.
    if (!(vm <= kPhantomExcess * (va + vb)) || leavesGap(cloud, a, b, moments, sa, sb, om))
        return kNever;

    const double wa = moments.weightA;
    const double wb = moments.weightB;
    const double colour = kColourWeight * kShC0Squared * (va * wb * wb + vb * wa * wa) * colourDistance(cloud, a, b);
    return static_cast<float>(std::fabs(vm - (va + vb)) + colour);
}

} // namespace vexa::simplify
