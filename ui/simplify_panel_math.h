#pragma once

// The numbers the Simplify panel shows, computed without ImGui: the percentage to keep, the
// reduction of a result, and the opacity histogram's weighted median, effective pruning threshold
// and bar rectangles.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa
{

// ratio x 100 as a whole percentage, halves away from zero; the ratio is taken as a 32-bit float,
// as the panel's slider stores it.
int32_t ratioPercent(double ratio);

// 100 - floor(simplified x 100 / source) in 64-bit integers; 0 when source is 0 or the result grew.
uint32_t reductionPercent(uint32_t sourceCount, uint32_t simplifiedCount);

// The opacity at which the histogram's running count reaches half its total, interpolated inside
// that bin, as a fraction of the histogram width; 0.5 for an empty or all-zero histogram.
float weightedHistogramMedian(std::span<const uint32_t> counts);

struct HistogramSummary
{
    float median = 0.5f;    // weightedHistogramMedian
    float threshold = 0.0f; // the pruning threshold clamped to [0, 1]
    float effective = 0.0f; // min(median, threshold): what pruning really uses
    size_t cutBins = 0;     // bins below the effective threshold (the ones pruning removes)
    uint32_t maxCount = 1;  // the largest count, at least 1
};

// The summary of `counts` for a pruning `threshold` (linear opacity).
HistogramSummary summarizeHistogram(std::span<const uint32_t> counts, float threshold);

struct BarRect
{
    float x0 = 0.0f; // left
    float y0 = 0.0f; // top
    float x1 = 0.0f; // right, never left of x0
    float y1 = 0.0f; // bottom
};

// Bar `bin` of `binCount` in a widget whose rectangle starts at (minX, minY) with size width x height:
// one column per bin with a pixel gap, its height count / maxCount of (height - 4) rounded to whole
// pixels, standing on the bottom edge. maxCount must be at least 1.
BarRect histogramBarRect(size_t bin, size_t binCount, uint32_t count, uint32_t maxCount, float minX, float minY,
                         float width, float height);

} // namespace vexa
