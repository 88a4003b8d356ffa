/*
 * Decides how much of a splat cloud fits the GPU and lays its values out as flat float arrays.
 * planSplatUpload picks the SH degree, splatPackingProblem checks that the cloud's arrays are long
 * enough, and packedFloats gives the sizes for the destinations. packSplatsInto then fills them
 * block by block and returns the radius bound; it relies on those earlier checks and repeats them
 * only as asserts. packSplats does the same into vectors it allocates itself.
 */
#include "src/core/splat_packing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <fmt/format.h>

#include "formats/parallel_blocks.h"
#include "src/core/buffer_limits.h"

namespace vexa
{

// Three channels times (degree + 1)^2 coefficients: 3 floats at degree 0, 12 at 1, 27 at 2 and 48
// at 3. Widening comes before the + 1 so that the addition cannot wrap at 32 bits.
uint64_t shFloatsPerSplat(uint32_t shDegree)
{
    const uint64_t side = static_cast<uint64_t>(shDegree) + 1;
    return 3 * side * side;
}

// Tests first what does not depend on the degree, since lowering it could not cure a failure
// there. The SH buffer is then tried from shDegree downwards. With a binding limit of 134,217,728
// bytes, 1,000,000 splats need 192,000,000 at degree 3, too many, but 108,000,000 at degree 2,
// which is taken if the buffer limit allows it too.
SplatUploadPlan planSplatUpload(uint64_t splatCount, uint32_t shDegree, const SplatUploadLimits& limits)
{
    // Sizes in 64 bits; a count of 2^31 splats at degree 3 stays far below 2^64.
    const auto problemOf = [&](const char* label, uint64_t bytes)
    { return checkBufferSize(label, bytes, true, limits.maxBufferBytes, limits.maxBindingBytes); };
    SplatUploadPlan plan;
    plan.problem = problemOf("splat_transforms", splatCount * kTransformFloatsPerSplat * 4);
    if (plan.problem.empty())
        plan.problem = problemOf("splat_opacities", splatCount * 4);
    if (plan.problem.empty())
    {
        RenderLimits renderer;
        renderer.maxBufferSize = limits.maxBufferBytes;
        renderer.maxStorageBufferBindingSize = limits.maxBindingBytes;
        renderer.maxSplatCount = limits.maxSplatCount;
        plan.problem = checkSplatCount(splatCount, renderer);
    }
    if (!plan.problem.empty())
        return plan;
    // The test decrements before the body runs, so shDegree 3 tries 3, 2, 1 and 0, and the
    // unsigned counter still ends the loop.
    for (uint32_t degree = shDegree + 1; degree-- > 0;)
    {
        plan.problem = problemOf("splat_sh", splatCount * shFloatsPerSplat(degree) * 4);
        if (plan.problem.empty())
        {
            plan.fits = true;
            plan.shDegree = degree;
            return plan;
        }
    }
    return plan; // the degree-0 message
}

uint64_t maxUploadSplatCount(const SplatUploadLimits& limits)
{
    // every buffer grows with the count, so what fits is a range from 0: search its end
    uint64_t fits = 0;
    // Throughout the search `fits` counts as fitting and `breaks` as too many; starting one past
    // the limit lets the limit itself be the answer. Degree 0 is tested because planSplatUpload
    // goes down to it before refusing. With a limit of 10 the first middle is 5, and if that fits
    // the next is 8.
    uint64_t breaks = limits.maxSplatCount + 1;
    while (breaks - fits > 1)
    {
        const uint64_t middle = fits + (breaks - fits) / 2;
        (planSplatUpload(middle, 0, limits).fits ? fits : breaks) = middle;
    }
    return fits;
}

// For 3,000,000 splats and a maximum of 1,000,000 the ratio 0.3333 is cut to 0.33, which keeps
// about 990,000.
std::string splatCountLimitMessage(uint64_t splatCount, uint64_t maxSplatCount)
{
    // the kept fraction rounded down to hundredths, so the result is sure to fit
    const double ratio = std::max(
        0.01, std::floor(static_cast<double>(maxSplatCount) / static_cast<double>(splatCount) * 100.0) / 100.0);
    return fmt::format("the model has {} splats and this GPU shows at most {}; reduce it with splat-simplify "
                       "(for example --ratio {:.2f}) and open the result",
                       splatCount, maxSplatCount, ratio);
}

std::string splatPackingProblem(const tes::SplatCloud& cloud)
{
    if (cloud.numPoints <= 0)
        return fmt::format("SplatData::createFromIR: invalid args (N={})", cloud.numPoints);
    const uint64_t n = static_cast<uint64_t>(cloud.numPoints);
    if (cloud.positions.size() < 3 * n || cloud.rotations.size() < 4 * n || cloud.scales.size() < 3 * n ||
        cloud.alphas.size() < n || cloud.colors.size() < 3 * n)
        return "SplatData::createFromIR: incomplete IR data";
    const uint32_t degree = static_cast<uint32_t>(std::max(cloud.shDegree, 0));
    // The first 3 SH floats of a splat come from `colors`, so cloud.sh holds the others: 45 per
    // splat at degree 3 and none at degree 0, where the rest > 0 test also prevents a division by
    // zero.
    const uint64_t rest = shFloatsPerSplat(degree) - 3;
    // divide rather than multiply: n * rest can overflow for absurd degrees
    if (rest > 0 && cloud.sh.size() / rest < n)
        return fmt::format("SplatData::createFromIR: SH data insufficient for degree {}", degree);
    return std::string();
}

namespace
{

// The largest sqrt(x^2 + z^2) over the splats [first, last) whose x and z are finite; 0 for none.
float largestRadius(std::span<const float> positions, size_t first, size_t last)
{
    float radius = 0.0f;
    for (size_t i = first; i < last; ++i)
    {
        const float x = positions[i * 3 + 0];
        const float z = positions[i * 3 + 2];
        // A single infinite coordinate would otherwise make the bound of the whole cloud infinite.
        if (std::isfinite(x) && std::isfinite(z))
            radius = std::max(radius, std::sqrt(x * x + z * z));
    }
    return radius;
}

// One block of splats [first, last) of every record; the destinations are whole-cloud arrays.
void packBlock(std::span<float> transforms, std::span<float> opacities, std::span<float> sh,
               const tes::SplatCloud& cloud, size_t recordFloats, size_t cloudRest, size_t first, size_t last)
{
    for (size_t i = first; i < last; ++i)
    {
        float* record = transforms.data() + i * kTransformFloatsPerSplat;
        std::copy_n(cloud.positions.begin() + i * 3, 3, record + 0);
        std::copy_n(cloud.rotations.begin() + i * 4, 4, record + 3); // w, x, y, z, not normalised
        std::copy_n(cloud.scales.begin() + i * 3, 3, record + 7);    // natural log, not exponentiated
    }
    std::copy(cloud.alphas.begin() + first, cloud.alphas.begin() + last, opacities.begin() + first);
    // the cloud's own stride: a lower upload degree keeps the first `rest` of each splat's values
    const size_t rest = recordFloats - 3;
    for (size_t i = first; i < last; ++i)
    {
        // The strides differ when the degree is lowered: for degree 1 from a degree 3 cloud, splat
        // 2 reads 9 values starting at cloud.sh[90] and writes its 12-float record at sh[24].
        float* record = sh.data() + i * recordFloats;
        std::copy_n(cloud.colors.begin() + i * 3, 3, record);
        if (rest > 0)
            std::copy_n(cloud.sh.begin() + i * cloudRest, rest, record + 3);
    }
}

} // namespace

float splatRadiusBound(std::span<const float> positions, size_t count)
{
    count = std::min(count, positions.size() / 3);
    // one largest radius per block, then the largest of those: max is exact in any order
    const size_t blocks = (count + tes::kParallelBlockSplats - 1) / tes::kParallelBlockSplats;
    std::vector<float> radii(blocks, 0.0f);
    tes::forEachBlock(count, tes::kParallelBlockSplats, [&](size_t first, size_t last)
                      { radii[first / tes::kParallelBlockSplats] = largestRadius(positions, first, last); });
    const float radius = radii.empty() ? 0.0f : *std::max_element(radii.begin(), radii.end());
    // Adds a 5 percent margin and keeps a floor of 5: radius 10 gives 10.5, while radius 4 or an
    // empty cloud gives 5.
    return std::max(5.0f, radius * 1.05f);
}

PackedFloats packedFloats(size_t splatCount, uint32_t shDegree)
{
    return {splatCount * kTransformFloatsPerSplat, splatCount,
            splatCount * static_cast<size_t>(shFloatsPerSplat(shDegree))};
}

float packSplatsInto(std::span<float> transforms, std::span<float> opacities, std::span<float> sh,
                     const tes::SplatCloud& cloud, uint32_t shDegree)
{
    assert(splatPackingProblem(cloud).empty() && "pack only clouds that passed splatPackingProblem");
    assert(shDegree <= static_cast<uint32_t>(std::max(cloud.shDegree, 0)) && "the cloud holds no higher degree");
    const size_t n = static_cast<size_t>(cloud.numPoints);
    const PackedFloats floats = packedFloats(n, shDegree);
    assert(transforms.size() == floats.transforms && opacities.size() == floats.opacities && sh.size() == floats.sh &&
           "destinations sized by packedFloats");
    // With asserts compiled out `floats` has no other use; the cast avoids a warning.
    static_cast<void>(floats);
    const size_t recordFloats = static_cast<size_t>(shFloatsPerSplat(shDegree));
    const size_t cloudRest =
        static_cast<size_t>(shFloatsPerSplat(static_cast<uint32_t>(std::max(cloud.shDegree, 0)))) - 3;
    tes::forEachBlock(n, tes::kParallelBlockSplats, [&](size_t first, size_t last)
                      { packBlock(transforms, opacities, sh, cloud, recordFloats, cloudRest, first, last); });
    return splatRadiusBound(cloud.positions, n);
}

PackedSplats packSplats(const tes::SplatCloud& cloud)
{
    return packSplats(cloud, static_cast<uint32_t>(std::max(cloud.shDegree, 0)));
}

PackedSplats packSplats(const tes::SplatCloud& cloud, uint32_t shDegree)
{
    PackedSplats packed;
    // The vectors are sized before packSplatsInto asserts anything, so the cloud must have passed
    // splatPackingProblem already; a negative count would become a huge size here.
    const size_t n = static_cast<size_t>(cloud.numPoints);
    const PackedFloats floats = packedFloats(n, shDegree);
    packed.splatCount = static_cast<uint32_t>(cloud.numPoints);
    packed.shDegree = shDegree;
    packed.transforms.resize(floats.transforms);
    packed.opacities.resize(floats.opacities);
    packed.sh.resize(floats.sh);
    packed.radiusBound = packSplatsInto(packed.transforms, packed.opacities, packed.sh, cloud, shDegree);
    return packed;
}

} // namespace vexa
