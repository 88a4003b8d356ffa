/*
 * Builds two kinds of sparse cloud by filling the arrays of a cloud sized up front, one splat at a
 * time. Scales are stored as natural logs and opacities as logits, so linear options are converted
 * before they are written. Both builders draw from one generator in a fixed sequence, so adding or
 * moving a draw changes the cloud that a given seed produces.
 */
#include "tests/support/sparse_clouds.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tests/support/test_clouds.h"

namespace vexa::test
{

namespace
{

constexpr float kTinySpacing = 0.74f; // 20,000 splats fill a 20 m cube

float logit(float opacity)
{
    // The opacity must lie strictly between 0 and 1, since either end gives an infinite result.
    // For 0.9 this is log(9), about 2.2.
    return std::log(opacity / (1.0f - opacity));
}

} // namespace

tes::SplatCloud makeSplatGrid(const SplatGridOptions& options)
{
    const int side = options.side;
    tes::SplatCloud cloud = tes::makeSizedCloud(side * side * side, options.shDegree, "");
    SeededRandom random(options.seed);
    const float phase[3] = {random.uniform(0, 6.3f), random.uniform(0, 6.3f), random.uniform(0, 6.3f)};
    const float spacing = options.sigma * options.spacingSigmas;
    const float logScale = std::log(options.sigma);
    const float alpha = logit(options.opacity);
    // Coefficients per splat, taken from the array's size so that the layout for each degree stays
    // in makeSizedCloud. The division needs a side of at least 1.
    const size_t restFloats = cloud.sh.size() / static_cast<size_t>(cloud.numPoints);
    size_t i = 0;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z, ++i)
            {
                const int cell[3] = {x, y, z};
                for (size_t a = 0; a < 3; ++a)
                {
                    cloud.positions[3 * i + a] = static_cast<float>(cell[a]) * spacing;
                    cloud.scales[3 * i + a] = logScale;
                    // a slow colour gradient, as a scanned surface has, not noise
                    cloud.colors[3 * i + a] = 0.8f * std::sin(0.3f * static_cast<float>(cell[a]) + phase[a]);
                }
                // Only the first component is written; the identity rotation relies on the other
                // three being zero from makeSizedCloud.
                cloud.rotations[4 * i] = 1.0f;
                cloud.alphas[i] = alpha;
                for (size_t k = 0; k < restFloats; ++k)
                    cloud.sh[restFloats * i + k] = random.uniform(-0.05f, 0.05f);
            }
    return cloud;
}

tes::SplatCloud makeTinyOpaqueCloud(int numPoints, int shDegree, uint64_t seed)
{
    SeededRandom random(seed);
    tes::SplatCloud cloud = tes::makeSizedCloud(numPoints, shDegree, "");
    // The cube's side is the spacing times the cube root of the count: for 20,000 that is 0.74 *
    // 27.14, about 20.1, so positions run from about -10 to 10.
    const float half = 0.5f * kTinySpacing * std::cbrt(static_cast<float>(numPoints));
    const size_t n = static_cast<size_t>(numPoints);
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t a = 0; a < 3; ++a)
        {
            cloud.positions[3 * i + a] = random.uniform(-half, half);
            cloud.scales[3 * i + a] = std::min(random.uniform(-6.0f, 0.5f), -3.0f); // half of them at -3
            cloud.colors[3 * i + a] = random.uniform(-1.5f, 1.5f);
        }
        const std::array<float, 4> q = randomUnitQuaternion(random);
        std::copy(q.begin(), q.end(), cloud.rotations.begin() + static_cast<std::ptrdiff_t>(4 * i));
        cloud.alphas[i] = random.uniform(0.0f, 6.0f);
    }
    for (float& v : cloud.sh)
        v = random.uniform(-0.2f, 0.2f);
    return cloud;
}

} // namespace vexa::test
