/*
 * Selects splats by index sample, opacity and largest scale, and measures a cloud for display.
 * filterSplats brings its options into range, collects the indices that pass in one ascending
 * list, and only then copies the arrays, so all of them share one row order. Scales are stored as
 * logarithms and opacities as logits: both are made linear for the comparisons, while the copied
 * rows keep the stored form. The measuring functions need no earlier call and leave the cloud
 * unchanged.
 */
#include "simplify/splat_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "simplify/working_cloud.h"

namespace vexa::simplify
{

namespace
{

constexpr float kDefaultMaxScale = 1000.0f;
constexpr float kMinSampleRatio = 0.001f;
constexpr uint32_t kMaxHistogramBins = 256;

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

void orderPair(float& lo, float& hi)
{
    if (lo > hi)
        std::swap(lo, hi);
}

// The largest of the three linear scales of splat i; NaN stays NaN so it fails every range.
float largestScale(std::span<const float> logScales, size_t i)
{
    const float* s = logScales.data() + 3 * i;
    const float a = std::exp(s[0]);
    const float b = std::exp(s[1]);
    const float c = std::exp(s[2]);
    // Tested explicitly because std::max can drop a NaN: max(a, NaN) returns a, and the splat
    // could then pass a range.
    if (std::isnan(a) || std::isnan(b) || std::isnan(c))
        return std::numeric_limits<float>::quiet_NaN();
    return std::max(a, std::max(b, c));
}

// Appends row rows[k] (width floats) of `src` to `dst` for every row `src` holds in full.
void appendRows(std::vector<float>& dst, const std::vector<float>& src, size_t width, std::span<const uint32_t> rows)
{
    if (width == 0)
        return;
    // A partial row at the end of the source is not counted, so the copy never reads past the
    // array.
    const size_t available = src.size() / width;
    dst.reserve(rows.size() * width);
    for (const uint32_t row : rows)
        if (row < available)
            dst.insert(dst.end(), src.begin() + static_cast<std::ptrdiff_t>(row * width),
                       src.begin() + static_cast<std::ptrdiff_t>((row + 1) * width));
}

// Higher SH floats per splat, 3 x ((d + 1)^2 - 1) for d > 0; in 64 bits so no degree can wrap.
size_t higherShFloats(int32_t shDegree)
{
    if (shDegree <= 0)
        return 0;
    const uint64_t d = std::min<uint64_t>(static_cast<uint64_t>(shDegree), 1u << 20);
    // Degree 3 gives 3 x (16 - 1) = 45 floats; the cap on d keeps the square far inside 64 bits.
    return static_cast<size_t>(3 * ((d + 1) * (d + 1) - 1));
}

} // namespace

SplatFilterOptions sanitizeFilterOptions(SplatFilterOptions options)
{
    // The non-finite check comes first because clamp would pass a NaN on. The swap comes after the
    // clamps: a minimum of 2 with a maximum of 0.3 becomes 1 and 0.3, then the range 0.3 to 1.
    options.minOpacity = std::clamp(finiteOr(options.minOpacity, 0.0f), 0.0f, 1.0f);
    options.maxOpacity = std::clamp(finiteOr(options.maxOpacity, 1.0f), 0.0f, 1.0f);
    orderPair(options.minOpacity, options.maxOpacity);

    options.minScale = std::max(finiteOr(options.minScale, 0.0f), 0.0f);
    options.maxScale = std::max(finiteOr(options.maxScale, kDefaultMaxScale), 0.0f);
    orderPair(options.minScale, options.maxScale);

    options.sampleRatio = std::clamp(finiteOr(options.sampleRatio, 1.0f), kMinSampleRatio, 1.0f);
    return options;
}

float filterSampleValue(uint32_t index)
{
    // a linear congruential step of the index, folded and cut to 24 bits so the float is exact
    const uint32_t v = 1013904223u + 1664525u * index; // mod 2^32 by unsigned wrap-around
    // Index 0 gives about 0.433, so a ratio of 0.5 keeps that splat and 0.4 drops it. The largest
    // value is just below 1, so a ratio of 1 keeps every splat.
    return static_cast<float>((v ^ (v >> 16)) & 0xFFFFFFu) * 0x1p-24f;
}

SplatFilterResult filterSplats(const tes::SplatCloud& source, const SplatFilterOptions& options)
{
    const SplatFilterOptions o = sanitizeFilterOptions(options);
    SplatFilterResult result;
    result.cloud.shDegree = source.shDegree;
    result.cloud.antialiased = source.antialiased;
    result.cloud.sourceFormat = source.sourceFormat;
    // The positions bound the splats that are read, while sourceCount reports the declared number,
    // which can be larger. A negative count is treated as 0.
    const size_t n = std::min(static_cast<size_t>(std::max(source.numPoints, 0)), source.positions.size() / 3);
    result.sourceCount = static_cast<uint32_t>(std::max(source.numPoints, 0));

    // select: sample, opacity and scale tests (every comparison with NaN fails)
    std::vector<uint32_t> kept;
    kept.reserve(n);
    const bool testOpacity = o.opacityEnabled;
    const bool testScale = o.scaleEnabled;
    for (size_t i = 0; i < n; ++i)
    {
        // The sample runs first, so a dropped splat costs no exponentials.
        if (!(o.sampleRatio >= filterSampleValue(static_cast<uint32_t>(i))))
            continue;
        // A splat beyond the end of the alphas has no opacity to test and passes; the scale test
        // below treats short scales alike.
        if (testOpacity && i < source.alphas.size())
        {
            const float opacity = tes::opacityFromLogit(source.alphas[i]);
            if (!(o.minOpacity <= opacity && opacity <= o.maxOpacity))
                continue;
        }
        if (testScale && i < source.scales.size() / 3)
        {
            const float largest = largestScale(source.scales, i);
            if (!(o.minScale <= largest && largest <= o.maxScale))
                continue;
        }
        kept.push_back(static_cast<uint32_t>(i));
    }

    // gather every per-splat array but the extra attributes
    tes::SplatCloud& out = result.cloud;
    const SplatLayout layout{3, higherShFloats(source.shDegree), {}};
    auto target = splatCloudArrays(out);
    const auto from = splatCloudArrays(source);
    // The kept indices ascend, so when a source array is short the rows it lacks are the last
    // ones, and the output array simply ends earlier.
    forEachSplatArray(
        layout, [&kept](SplatArray, size_t width, std::vector<float>& to, const std::vector<float>& values)
        { appendRows(to, values, width, kept); }, target, from);

    result.keptCount = static_cast<uint32_t>(kept.size());
    // Set before the estimate below, which reads the count and the degree from the output cloud.
    out.numPoints = static_cast<int32_t>(kept.size());
    result.estimatedVramMB =
        static_cast<uint32_t>(std::min<uint64_t>(estimateSplatVramMB(out), std::numeric_limits<uint32_t>::max()));
    return result;
}

std::optional<ScaleRange> computeScaleRange(const tes::SplatCloud& cloud)
{
    if (cloud.numPoints <= 0)
        return std::nullopt;
    const size_t n = static_cast<size_t>(cloud.numPoints);
    if (cloud.scales.size() / 3 < n)
        return std::nullopt;
    float lo = std::numeric_limits<float>::max();
    float hi = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float largest = largestScale(cloud.scales, i);
        // An exponential can overflow: a log-scale of 100 is infinite as a float and is left out
        // of the range.
        if (!std::isfinite(largest))
            continue;
        lo = std::min(lo, largest);
        hi = std::max(hi, largest);
    }
    // The untouched start value of lo means that no finite scale was seen; hi stays 0 when every
    // exponential underflowed to 0.
    if (lo == std::numeric_limits<float>::max() || hi <= 0.0f)
        return std::nullopt;
    return ScaleRange{lo, hi};
}

std::vector<uint32_t> computeOpacityHistogram(const tes::SplatCloud& cloud, uint32_t binCount)
{
    const uint32_t bins = std::clamp<uint32_t>(binCount, 1, kMaxHistogramBins);
    std::vector<uint32_t> counts(bins, 0);
    if (cloud.numPoints <= 0 || cloud.alphas.empty())
        return counts;
    const size_t n = std::min(static_cast<size_t>(cloud.numPoints), cloud.alphas.size());
    for (size_t i = 0; i < n; ++i)
    {
        const float opacity = std::clamp(tes::opacityFromLogit(cloud.alphas[i]), 0.0f, 1.0f);
        // a NaN opacity casts to an unspecified bin: count it in bin 0 like the lowest opacities
        const float scaled = std::isnan(opacity) ? 0.0f : static_cast<float>(bins) * opacity;
        // With 64 bins an opacity of 0.5 goes to bin 32, and an opacity of 1 gives 64, which is
        // held to bin 63.
        const uint32_t bin = std::min(static_cast<uint32_t>(scaled), bins - 1);
        ++counts[bin];
    }
    return counts;
}

uint64_t estimateSplatVramMB(const tes::SplatCloud& cloud)
{
    const uint64_t n = static_cast<uint64_t>(std::max(cloud.numPoints, 0));
    const uint64_t d = static_cast<uint64_t>(std::clamp(cloud.shDegree, 0, 3));
    // At degree 3 a splat takes 12 x 16 + 44 = 236 bytes, so a million splats take 236,000,000
    // bytes, reported as 226 after rounding up.
    const uint64_t bytes = n * (12 * (d + 1) * (d + 1) + 44);
    return (bytes + 0xFFFFF) >> 20;
}

} // namespace vexa::simplify
