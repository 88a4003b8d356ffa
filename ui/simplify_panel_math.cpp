/*
 * Turns counts and settings into the figures and bar rectangles the panel draws, with no state and
 * no ImGui. summarizeHistogram() combines the largest count, the median and the threshold, and its
 * maxCount is then the scale that histogramBarRect() needs for each bar.
 */
#include "ui/simplify_panel_math.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vexa
{

int32_t ratioPercent(double ratio)
{
    return static_cast<int32_t>(std::lround(static_cast<float>(ratio) * 100.0f));
}

uint32_t reductionPercent(uint32_t sourceCount, uint32_t simplifiedCount)
{
    // Also keeps the unsigned subtraction below from wrapping when the result is larger than its
    // source.
    if (sourceCount == 0 || simplifiedCount > sourceCount)
        return 0;
    // 50 million splats times 100 no longer fits in 32 bits. Flooring the kept share rounds the
    // reduction up: 2 of 3 kept is 66, so 34 is returned.
    const uint64_t kept = uint64_t(simplifiedCount) * 100 / uint64_t(sourceCount);
    return static_cast<uint32_t>(100 - kept);
}

float weightedHistogramMedian(std::span<const uint32_t> counts)
{
    uint64_t total = 0;
    for (const uint32_t count : counts)
        total += count;
    if (total == 0)
        return 0.5f;
    const double half = static_cast<double>(total) * 0.5;
    uint64_t running = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        const uint64_t count = counts[i];
        if (static_cast<double>(running + count) >= half)
        {
            // For counts {1, 3}, half is 2 and bin 0 reaches only 1. Bin 1 needs 1 of its 3, so
            // the median is (1 + 1/3) / 2, about 0.67.
            const double inside = count > 0 ? (half - static_cast<double>(running)) / static_cast<double>(count) : 0.0;
            return static_cast<float>((static_cast<double>(i) + inside) / static_cast<double>(counts.size()));
        }
        running += count;
    }
    return 0.5f;
}

HistogramSummary summarizeHistogram(std::span<const uint32_t> counts, float threshold)
{
    HistogramSummary summary;
    for (const uint32_t count : counts)
        summary.maxCount = std::max(summary.maxCount, count);
    summary.median = weightedHistogramMedian(counts);
    // clamp would let NaN through, and converting that to a bin count below is undefined.
    summary.threshold = std::isnan(threshold) ? 0.0f : std::clamp(threshold, 0.0f, 1.0f);
    summary.effective = std::min(summary.median, summary.threshold);
    const float scaled = summary.effective * static_cast<float>(counts.size());
    // Truncation leaves the bin containing the threshold uncut: 0.10 over 32 bins is 3.2, so 3 are
    // cut.
    summary.cutBins = std::min(static_cast<size_t>(scaled), counts.size());
    return summary;
}

BarRect histogramBarRect(size_t bin, size_t binCount, uint32_t count, uint32_t maxCount, float minX, float minY,
                         float width, float height)
{
    assert(binCount > 0 && maxCount > 0 && "a histogram has bins and a non-zero scale");
    const float bins = static_cast<float>(binCount);
    BarRect bar;
    bar.x0 = minX + static_cast<float>(bin) * width / bins;
    // Columns narrower than the one-pixel gap would otherwise end left of their start.
    bar.x1 = std::max(minX + static_cast<float>(bin + 1) * width / bins - 1.0f, bar.x0);
    bar.y1 = minY + height;
    const float share = static_cast<float>(count) / static_cast<float>(maxCount);
    bar.y0 = bar.y1 - std::round(share * (height - 4.0f));
    return bar;
}

} // namespace vexa
