/*
 * Builds seeded clouds for the simplifier tests and compares clouds bit for bit. The clustered,
 * grid and duplicate builders start from makeUniformCloud at the full splat count and then
 * overwrite positions only, so the other arrays keep what makeTestCloud put there.
 * makeWorkingCloud works differently: it copies hand-written splats into the simplifier's own
 * layout.
 */
#include "tests/simplify/simplify_fixtures.h"

#include <algorithm>
#include <cstring>

#include "tests/support/test_clouds.h"

namespace vexa::test
{

namespace
{

bool sameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bytes lets equal NaN patterns match and tells 0.0 from -0.0. Empty arrays skip
    // memcmp because their data() may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

tes::SplatCloud makeUniformCloud(int numPoints, int shDegree, uint64_t seed)
{
    tes::SplatCloud cloud = makeTestCloud(numPoints, shDegree, seed);
    for (float& alpha : cloud.alphas)
        alpha = std::max(alpha, 0.0f);
    return cloud;
}

tes::SplatCloud makeClusteredCloud(int clusters, int perCluster, int shDegree, uint64_t seed)
{
    tes::SplatCloud cloud = makeUniformCloud(clusters * perCluster, shDegree, seed);
    // Changing the seed keeps these draws from replaying the sequence that makeTestCloud's seed
    // starts.
    SeededRandom random(seed ^ 0x5DEECE66Dull);
    for (int c = 0; c < clusters; ++c)
    {
        // A braced list evaluates left to right, so x, y and z take their draws in a fixed order.
        const float centre[3] = {random.uniform(-10, 10), random.uniform(-10, 10), random.uniform(-10, 10)};
        for (int j = 0; j < perCluster; ++j)
            for (int d = 0; d < 3; ++d)
                cloud.positions[static_cast<size_t>(3 * (c * perCluster + j) + d)] =
                    centre[d] + random.uniform(-0.2f, 0.2f);
    }
    return cloud;
}

tes::SplatCloud makeGridCloud(int side, int shDegree, uint64_t seed)
{
    tes::SplatCloud cloud = makeUniformCloud(side * side * side, shDegree, seed);
    // z runs fastest: with side 7, the point (1, 2, 3) is splat 1 * 49 + 2 * 7 + 3 = 66.
    size_t i = 0;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z, ++i)
            {
                cloud.positions[3 * i] = static_cast<float>(x);
                cloud.positions[3 * i + 1] = static_cast<float>(y);
                cloud.positions[3 * i + 2] = static_cast<float>(z);
            }
    return cloud;
}

tes::SplatCloud makeDuplicateCloud(int distinct, int copies, int shDegree, uint64_t seed)
{
    tes::SplatCloud cloud = makeUniformCloud(distinct * copies, shDegree, seed);
    for (size_t i = 0; i < static_cast<size_t>(distinct * copies); ++i)
    {
        // Rounds i down to the first splat of its group: with 4 copies, splat 6 takes its position
        // from splat 4. That first splat is skipped below, so the source is never overwritten.
        const size_t source = (i / static_cast<size_t>(copies)) * static_cast<size_t>(copies);
        if (source == i)
            continue;
        std::copy_n(cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * source), 3,
                    cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    return cloud;
}

simplify::WorkingCloud makeWorkingCloud(const std::vector<SplatSpec>& splats)
{
    simplify::WorkingCloud cloud;
    // The arrays need their full size first, because the copies below write in place and do not
    // grow them.
    simplify::WorkingCloud::resizeLike(cloud, static_cast<int32_t>(splats.size()), 0, true, false, {});
    for (size_t i = 0; i < splats.size(); ++i)
    {
        std::copy_n(splats[i].position.begin(), 3, cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * i));
        std::copy_n(splats[i].scale.begin(), 3, cloud.scales.begin() + static_cast<std::ptrdiff_t>(3 * i));
        std::copy_n(splats[i].rotation.begin(), 4, cloud.rotations.begin() + static_cast<std::ptrdiff_t>(4 * i));
        // Stored as the linear value, unlike the logits in SplatCloud::alphas.
        cloud.opacities[i] = splats[i].opacity;
        std::copy_n(splats[i].dc.begin(), 3, cloud.dc.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    return cloud;
}

bool sameBits(const tes::SplatCloud& a, const tes::SplatCloud& b)
{
    if (a.numPoints != b.numPoints || a.shDegree != b.shDegree || a.antialiased != b.antialiased ||
        a.sourceFormat != b.sourceFormat || a.extraAttributes.size() != b.extraAttributes.size())
        return false;
    if (!sameFloats(a.positions, b.positions) || !sameFloats(a.scales, b.scales) ||
        !sameFloats(a.rotations, b.rotations) || !sameFloats(a.alphas, b.alphas) || !sameFloats(a.colors, b.colors) ||
        !sameFloats(a.sh, b.sh))
        return false;
    // Looking up only a's names is enough: the attribute counts already match and map keys are
    // unique, so b cannot hold an additional name.
    for (const auto& [name, values] : a.extraAttributes)
    {
        auto other = b.extraAttributes.find(name);
        if (other == b.extraAttributes.end() || !sameFloats(values, other->second))
            return false;
    }
    return true;
}

} // namespace vexa::test
