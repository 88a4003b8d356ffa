/*
 * Replaces pairs of splats with single splats that match the weighted mean and covariance of the
 * two, and builds the cloud that results. For a pair, splatMoments turns scales and quaternion
 * into a covariance and a merge weight, matchPairMoments mixes the two, and mergeSplatPair
 * decomposes the mixture back into scales and a rotation. mergePairs drives this over a list of
 * disjoint pairs: it copies the splats no pair names to the front of the output and then writes
 * the merges behind them in pair order. The output is sized before the parallel loops start, and
 * their iterations write separate slots, so they need no locking.
 */
#include "simplify/moment_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simplify/parallel_loops.h"
#include "simplify/rotation_math.h"

namespace vexa::simplify
{

namespace
{

constexpr double kGaussianIntegral = 15.749609945722419; // (2 pi)^(3/2)
constexpr float kMinScale = 1e-12f;
// exp(30) is about 1.07e13, the largest scale a merge can write. The lower end is never reached,
// because log(kMinScale) is about -27.6.
constexpr float kLogScaleLimit = 30.0f;

// Added to the merged covariance's diagonal, as a fraction of its mean variance, so the matrix stays
// positive definite; relative, so a scene in millimetres or micrometres keeps its shapes (a fixed
// epsilon would round small splats into spheres). The floor keeps it positive when every scale is
// at the 1e-12 floor.
constexpr double kRelativeRegularisation = 1e-8;
// Too small for a float: narrowed it becomes 0, which is why mergeSplatPair applies a floor of its
// own after the cast.
constexpr double kMinRegularisation = 1e-300;

// Writes wa * row a + wb * row b into row `slot` of `dst`, where a row is `width` consecutive
// floats.
void blendRow(std::span<const float> src, size_t a, size_t b, float wa, float wb, std::span<float> dst, size_t slot,
              size_t width)
{
    for (size_t c = 0; c < width; ++c)
        dst[slot * width + c] = wa * src[a * width + c] + wb * src[b * width + c];
}

} // namespace

// The weight is the integral of the splat's Gaussian, opacity * (2 pi)^(3/2) * sx * sy * sz.
// Scales are linear here, and flooring them keeps a splat with a zero axis from losing its weight
// entirely. The product is taken in double, since three floored scales already give 1e-36, near
// the bottom of the float range.
CovarianceFrame splatCovarianceFrame(const WorkingCloud& cloud, size_t index)
{
    const float* q = cloud.rotations.data() + 4 * index;
    const float* s = cloud.scales.data() + 3 * index;
    CovarianceFrame frame;
    frame.rotation = rotationFromQuaternion({q[0], q[1], q[2], q[3]});
    frame.weight = static_cast<double>(cloud.opacities[index]) * kGaussianIntegral *
                   static_cast<double>(std::max(s[0], kMinScale)) * static_cast<double>(std::max(s[1], kMinScale)) *
                   static_cast<double>(std::max(s[2], kMinScale));
    return frame;
}

// Sums the pairwise products of the scales, so a flat splat keeps its weight: scales 2, 3 and
// 1e-12 give about 6 times the opacity, where a weight by volume would all but vanish.
double imageContribution(const WorkingCloud& cloud, size_t index)
{
    const float* s = cloud.scales.data() + 3 * index;
    const double x = std::max(s[0], kMinScale);
    const double y = std::max(s[1], kMinScale);
    const double z = std::max(s[2], kMinScale);
    return static_cast<double>(cloud.opacities[index]) * (x * y + y * z + z * x);
}

SplatMoments splatMoments(const WorkingCloud& cloud, size_t index, MergeCriterion criterion)
{
    const CovarianceFrame frame = splatCovarianceFrame(cloud, index);
    const float* s = cloud.scales.data() + 3 * index;
    float d[3];
    for (size_t k = 0; k < 3; ++k)
    {
        const float f = std::max(s[k], kMinScale);
        d[k] = f * f;
    }
    const Matrix3& r = frame.rotation;
    // Entry (i, j) of R D R^T, with the squared scales as the diagonal D. Only the upper triangle
    // is stored, in the order 00, 01, 02, 11, 12, 22, so the diagonal sits at 0, 3 and 5.
    const auto entry = [&r, &d](size_t i, size_t j)
    { return r[3 * i] * d[0] * r[3 * j] + r[3 * i + 1] * d[1] * r[3 * j + 1] + r[3 * i + 2] * d[2] * r[3 * j + 2]; };
    SplatMoments moments;
    std::copy_n(cloud.positions.data() + 3 * index, 3, moments.position.begin());
    moments.opacity = cloud.opacities[index];
    moments.covariance = {entry(0, 0), entry(0, 1), entry(0, 2), entry(1, 1), entry(1, 2), entry(2, 2)};
    moments.weight = criterion == MergeCriterion::Contribution ? imageContribution(cloud, index) : frame.weight;
    return moments;
}

PairMoments matchPairMoments(const SplatMoments& a, const SplatMoments& b)
{
    PairMoments moments;
    const double total = a.weight + b.weight;
    // A zero, NaN or infinite total cannot be divided by; the weights then keep the defaults of
    // PairMoments.
    if (total > 0.0 && std::isfinite(total))
    {
        moments.weightA = a.weight / total;
        moments.weightB = b.weight / total;
    }

    double da[3];
    double db[3];
    for (size_t i = 0; i < 3; ++i)
    {
        moments.mean[i] = moments.weightA * a.position[i] + moments.weightB * b.position[i];
        da[i] = a.position[i] - moments.mean[i];
        db[i] = b.position[i] - moments.mean[i];
    }
    constexpr int kRow[6] = {0, 0, 0, 1, 1, 2};
    constexpr int kColumn[6] = {0, 1, 2, 1, 2, 2};
    // The mixture's covariance is the weighted covariances plus the spread of the two centres
    // about the mean. Two splats of equal weight and variance 1 along x, centred at x = 0 and x =
    // 2, have mean 1 and merge to variance 0.5 * (1 + 1) + 0.5 * (1 + 1) = 2.
    for (size_t e = 0; e < 6; ++e)
        moments.covariance[e] = moments.weightB * (b.covariance[e] + db[kRow[e]] * db[kColumn[e]]) +
                                moments.weightA * (a.covariance[e] + da[kRow[e]] * da[kColumn[e]]);

    SymmetricMatrix3& m = moments.covariance;
    const double meanVariance = (m[0] + m[3] + m[5]) / 3.0;
    moments.regularisation = std::max(kRelativeRegularisation * meanVariance, kMinRegularisation);
    // Adding one amount to the whole diagonal raises the eigenvalues equally and leaves the axes
    // where they were.
    m[0] += moments.regularisation;
    m[3] += moments.regularisation;
    m[5] += moments.regularisation;
    return moments;
}

float mergedOpacity(float oa, float ob, const PairMoments& moments, MergeCriterion criterion)
{
    if (criterion == MergeCriterion::Contribution)
        return static_cast<float>(moments.weightA * oa + moments.weightB * ob);
    // Union opacity: 0.5 and 0.5 give 0.75, where the weighted mean above gives 0.5. Inputs within
    // 0 to 1 keep the result there.
    return oa + ob - oa * ob;
}

// Expects the arrays of `out` to hold `slot` already and `out` to be a different cloud from
// `cloud`; writes nothing outside that slot.
void mergeSplatPair(const WorkingCloud& cloud, uint32_t a, uint32_t b, WorkingCloud& out, size_t slot,
                    MergeCriterion criterion)
{
    const PairMoments moments = matchPairMoments(splatMoments(cloud, a, criterion), splatMoments(cloud, b, criterion));
    const SymmetricMatrix3& m = moments.covariance;
    const Matrix3 covariance = {
        float(m[0]), float(m[1]), float(m[2]), //
        float(m[1]), float(m[3]), float(m[4]), //
        float(m[2]), float(m[4]), float(m[5]),
    };
    // The eigenvalues are the variances along the merged splat's axes and the vectors are those
    // axes. Scale k belongs to axis k, so neither may be reordered without the other.
    const Eigen3 eigen = jacobiEigen3(covariance);

    float* position = out.positions.data() + 3 * slot;
    float* scale = out.scales.data() + 3 * slot;
    // Every true eigenvalue is at least the regularisation; anything below it is rounding.
    const float floor = std::max(static_cast<float>(moments.regularisation), std::numeric_limits<float>::min());
    for (size_t k = 0; k < 3; ++k)
    {
        position[k] = static_cast<float>(moments.mean[k]);
        const float s = std::sqrt(std::max(eigen.values[k], floor));
        const float l = std::log(std::max(s, kMinScale));
        scale[k] = std::max(std::exp(std::clamp(l, -kLogScaleLimit, kLogScaleLimit)), kMinScale);
    }
    const std::array<float, 4> rotation = quaternionFromMatrix(eigen.vectors);
    std::copy(rotation.begin(), rotation.end(), out.rotations.begin() + static_cast<std::ptrdiff_t>(4 * slot));
    out.opacities[slot] = mergedOpacity(cloud.opacities[a], cloud.opacities[b], moments, criterion);

    // Colours and extra attributes are blended linearly with the same weights that placed the
    // mean.
    const float wa = static_cast<float>(moments.weightA);
    const float wb = static_cast<float>(moments.weightB);
    if (!cloud.dc.empty())
        blendRow(cloud.dc, a, b, wa, wb, out.dc, slot, 3);
    const size_t restFloats = 3 * static_cast<size_t>(std::max(cloud.restPerChannel, 0));
    if (restFloats > 0 && !cloud.rest.empty())
        blendRow(cloud.rest, a, b, wa, wb, out.rest, slot, restFloats);
    for (size_t j = 0; j < cloud.extras.size(); ++j)
    {
        const size_t width = static_cast<size_t>(std::max(cloud.extras[j].components, 0));
        if (width > 0)
            blendRow(cloud.extras[j].values, a, b, wa, wb, out.extras[j].values, slot, width);
    }
}

// Pair indices must be below cloud.count, and a splat named by two pairs would be merged into
// both. `used` and `unmatched` are scratch buffers the caller can reuse between passes. When the
// run is asked to stop the result is false, and `out` has its full size but may lack merges.
bool mergePairs(const WorkingCloud& cloud, std::span<const Edge> pairs, std::vector<uint8_t>& used,
                std::vector<uint32_t>& unmatched, WorkingCloud& out, ProgressReporter* progress,
                MergeCriterion criterion)
{
    // With nothing to merge the cloud is copied whole, and `used` and `unmatched` keep their
    // earlier contents.
    if (pairs.empty())
    {
        out = cloud;
        return true;
    }

    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    used.assign(n, 0);
    for (const Edge& pair : pairs)
    {
        used[pair.first] = 1;
        used[pair.second] = 1;
    }
    unmatched.clear();
    unmatched.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (!used[i])
            unmatched.push_back(static_cast<uint32_t>(i));

    const size_t unmatchedCount = unmatched.size();
    const size_t restFloats = 3 * static_cast<size_t>(std::max(cloud.restPerChannel, 0));
    // Ten splats with three disjoint pairs leave four unmatched: slots 0 to 3 take the copies,
    // slots 4 to 6 the merges, seven splats in all.
    WorkingCloud::resizeLike(out, static_cast<int32_t>(unmatchedCount + pairs.size()), restFloats, !cloud.dc.empty(),
                             !cloud.rest.empty(), cloud.extras);
    out.restPerChannel = cloud.restPerChannel;

#pragma omp parallel for schedule(static) if (unmatchedCount >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(unmatchedCount); ++s)
        cloud.copySplat(unmatched[static_cast<size_t>(s)], out, static_cast<size_t>(s));

    // Small dynamic chunks: one eigen-decomposition per pair is the expensive part.
    return forEachChunk(pairs.size(), progress,
                        [&](size_t begin, size_t end)
                        {
#pragma omp parallel for schedule(dynamic, 16) if (pairs.size() >= kMinParallelQueries)
                            for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
                            {
                                const Edge pair = pairs[static_cast<size_t>(s)];
                                mergeSplatPair(cloud, pair.first, pair.second, out,
                                               unmatchedCount + static_cast<size_t>(s), criterion);
                            }
                        });
}

} // namespace vexa::simplify
