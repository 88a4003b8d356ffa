#pragma once

// The Splat Filter: a filtered copy of a cloud (an opacity range, a range of each splat's largest
// scale and a deterministic sample by a hash of the splat index), and the small measures of a cloud
// the Simplify and Splat Filter panels show (largest-scale range, opacity histogram, VRAM estimate).

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/splat_cloud.h"

namespace vexa::simplify
{

struct SplatFilterOptions
{
    bool opacityEnabled = false;
    float minOpacity = 0.0f; // linear opacity, [0, 1]
    float maxOpacity = 1.0f;
    bool scaleEnabled = false;
    float minScale = 0.0f; // linear standard deviation of a splat's largest axis, >= 0
    float maxScale = 1000.0f;
    float sampleRatio = 1.0f; // share of splats the sample keeps, [0.001, 1]

    bool operator==(const SplatFilterOptions&) const = default;
};

struct SplatFilterResult
{
    tes::SplatCloud cloud; // the kept splats, in source order
    uint32_t sourceCount = 0;
    uint32_t keptCount = 0;
    uint32_t estimatedVramMB = 0; // estimateSplatVramMB of `cloud`
};

// The options with every field in its range: non-finite opacities become 0 (min) and 1 (max), then
// both are clamped to [0, 1]; non-finite scales become 0 and 1000, then at least 0; a minimum above
// its maximum is swapped with it; a non-finite sample ratio becomes 1, then it is clamped to
// [0.001, 1].
SplatFilterOptions sanitizeFilterOptions(SplatFilterOptions options);

// The sample value of splat `index`, in [0, 1): the sample keeps the splat when ratio >= value. It
// depends on the index only, so a lower ratio keeps a subset of what a higher ratio keeps.
float filterSampleValue(uint32_t index);

// The splats of `source` that pass the sample and the enabled ranges (options sanitised first; a NaN
// opacity or scale fails its range), with positions, scales, rotations, alpha, colour and higher SH
// coefficients copied; shDegree, antialiased and sourceFormat are carried over, extraAttributes are
// not. Never modifies `source`; an inconsistent cloud is read only as far as its arrays reach.
SplatFilterResult filterSplats(const tes::SplatCloud& source, const SplatFilterOptions& options);

struct ScaleRange
{
    float min = 0.0f; // the smallest finite largest-axis scale
    float max = 0.0f; // the largest one
};

// The range of exp(max(log-scale of the three axes)) over the splats whose value is finite; empty
// without splats, with scales shorter than 3 per splat, or when no value is finite and positive.
std::optional<ScaleRange> computeScaleRange(const tes::SplatCloud& cloud);

// Counts of linear opacities in `binCount` equal bins over [0, 1] (binCount clamped to [1, 256]; an
// opacity of 1 falls into the last bin). All zeros without splats or alphas.
std::vector<uint32_t> computeOpacityHistogram(const tes::SplatCloud& cloud, uint32_t binCount);

// The GPU memory of the cloud's splat buffers in MiB, rounded up: numPoints x (44 + 12 (d + 1)^2)
// bytes (10 transform floats, 1 opacity, 3 SH channels of (d + 1)^2 coefficients; d clamped to
// [0, 3]). 0 for no splats.
uint64_t estimateSplatVramMB(const tes::SplatCloud& cloud);

} // namespace vexa::simplify
