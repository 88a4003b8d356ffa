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
constexpr float kLogScaleLimit = 30.0f;

// Added to the merged covariance's diagonal, as a fraction of its mean variance, so the matrix stays
// positive definite; relative, so a scene in millimetres or micrometres keeps its shapes (a fixed
// epsilon would round small splats into spheres).
constexpr float kRelativeRegularisation = 1e-8f;

float squaredScale(float s)
{
    const float f = std::max(s, kMinScale);
    return f * f;
}

// R diag(s^2) R^T for splat i.
Matrix3 splatCovariance(const Matrix3& r, const float* s)
{
    const float d[3] = {squaredScale(s[0]), squaredScale(s[1]), squaredScale(s[2])};
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += r[static_cast<size_t>(3 * i + k)] * d[k] * r[static_cast<size_t>(3 * j + k)];
            m[static_cast<size_t>(3 * i + j)] = sum;
        }
    return m;
}

void blendRow(std::span<const float> src, size_t a, size_t b, float wa, float wb, std::span<float> dst, size_t slot,
              size_t width)
{
    for (size_t c = 0; c < width; ++c)
        dst[slot * width + c] = wa * src[a * width + c] + wb * src[b * width + c];
}

} // namespace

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

double imageContribution(const WorkingCloud& cloud, size_t index)
{
    const float* s = cloud.scales.data() + 3 * index;
    const double x = std::max(s[0], kMinScale);
    const double y = std::max(s[1], kMinScale);
    const double z = std::max(s[2], kMinScale);
    return static_cast<double>(cloud.opacities[index]) * (x * y + y * z + z * x);
}

void mergeSplatPair(const WorkingCloud& cloud, uint32_t a, uint32_t b, WorkingCloud& out, size_t slot,
                    MergeCriterion criterion)
{
    const CovarianceFrame frameA = splatCovarianceFrame(cloud, a);
    const CovarianceFrame frameB = splatCovarianceFrame(cloud, b);
    const bool byContribution = criterion == MergeCriterion::Contribution;
    const double weightA = byContribution ? imageContribution(cloud, a) : frameA.weight;
    const double weightB = byContribution ? imageContribution(cloud, b) : frameB.weight;

    // Normalised weights; two weightless splats (zero opacity) count equally.
    const double total = weightA + weightB;
    float wa = 0.5f;
    float wb = 0.5f;
    if (total > 0.0 && std::isfinite(total))
    {
        wa = static_cast<float>(weightA / total);
        wb = static_cast<float>(weightB / total);
    }

    const float* pa = cloud.positions.data() + 3 * static_cast<size_t>(a);
    const float* pb = cloud.positions.data() + 3 * static_cast<size_t>(b);
    float mu[3];
    float da[3];
    float db[3];
    for (int i = 0; i < 3; ++i)
    {
        mu[i] = wa * pa[i] + wb * pb[i];
        da[i] = pa[i] - mu[i];
        db[i] = pb[i] - mu[i];
    }

    const Matrix3 sa = splatCovariance(frameA.rotation, cloud.scales.data() + 3 * static_cast<size_t>(a));
    const Matrix3 sb = splatCovariance(frameB.rotation, cloud.scales.data() + 3 * static_cast<size_t>(b));
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const size_t e = static_cast<size_t>(3 * i + j);
            m[e] = wb * (sb[e] + db[i] * db[j]) + wa * (sa[e] + da[i] * da[j]);
        }

    const float meanVariance = (m[0] + m[4] + m[8]) / 3.0f;
    const float regularisation = std::max(kRelativeRegularisation * meanVariance, std::numeric_limits<float>::min());
    Matrix3 covariance{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            covariance[static_cast<size_t>(3 * i + j)] =
                i == j ? m[static_cast<size_t>(4 * i)] + regularisation
                       : (m[static_cast<size_t>(3 * i + j)] + m[static_cast<size_t>(3 * j + i)]) * 0.5f;

    const Eigen3 eigen = jacobiEigen3(covariance);

    float* position = out.positions.data() + 3 * slot;
    float* scale = out.scales.data() + 3 * slot;
    for (int k = 0; k < 3; ++k)
    {
        position[k] = mu[k];
        // Every true eigenvalue is at least the regularisation; anything below it is rounding.
        const float s = std::sqrt(std::max(eigen.values[static_cast<size_t>(k)], regularisation));
        const float l = std::log(std::max(s, kMinScale));
        scale[k] = std::max(std::exp(std::clamp(l, -kLogScaleLimit, kLogScaleLimit)), kMinScale);
    }
    const std::array<float, 4> rotation = quaternionFromMatrix(eigen.vectors);
    std::copy(rotation.begin(), rotation.end(), out.rotations.begin() + static_cast<std::ptrdiff_t>(4 * slot));

    const float oa = cloud.opacities[a];
    const float ob = cloud.opacities[b];
    out.opacities[slot] = byContribution ? wa * oa + wb * ob : oa + ob - oa * ob;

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

bool mergePairs(const WorkingCloud& cloud, std::span<const Edge> pairs, std::vector<uint8_t>& used,
                std::vector<uint32_t>& unmatched, WorkingCloud& out, ProgressReporter* progress,
                MergeCriterion criterion)
{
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
    WorkingCloud::resizeLike(out, static_cast<int32_t>(unmatchedCount + pairs.size()), restFloats, !cloud.dc.empty(),
                             !cloud.rest.empty(), cloud.extras);
    out.restPerChannel = cloud.restPerChannel;

#pragma omp parallel for schedule(static) if (unmatchedCount >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(unmatchedCount); ++s)
        cloud.copySplat(unmatched[static_cast<size_t>(s)], out, static_cast<size_t>(s));

    // Small dynamic chunks: one eigen-decomposition per pair is the expensive part.
    return forEachChunk(pairs.size(), progress, [&](size_t begin, size_t end) {
#pragma omp parallel for schedule(dynamic, 16) if (pairs.size() >= kMinParallelQueries)
        for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
        {
            const Edge pair = pairs[static_cast<size_t>(s)];
            mergeSplatPair(cloud, pair.first, pair.second, out, unmatchedCount + static_cast<size_t>(s), criterion);
        }
    });
}

} // namespace vexa::simplify
