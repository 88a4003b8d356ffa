#include <vector>

#include <gtest/gtest.h>

#include "ui/simplify_panel_math.h"

namespace
{

// Checks the percentage to keep: halves away from zero, the ratio taken as a 32-bit float.
TEST(SimplifyPanelMath, RatioPercent)
{
    const struct
    {
        double ratio;
        int32_t percent;
    } cases[] = {{0.5, 50}, {0.01, 1}, {1.0, 100}, {0.3, 30}, {0.125, 13}, {0.994, 99}, {0.995, 100}, {0.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(vexa::ratioPercent(c.ratio), c.percent) << c.ratio;
}

// Checks the reduction percentage, including the cases that show 0.
TEST(SimplifyPanelMath, ReductionPercent)
{
    const struct
    {
        uint32_t source;
        uint32_t simplified;
        uint32_t percent;
    } cases[] = {
        {10000000, 3000000, 70},
        {50000000, 45000000, 10},
        {3, 1, 67},
        {3, 2, 34},
        {100, 100, 0},
        {0, 0, 0},
        {10, 11, 0},
        {4000000000u, 1, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::reductionPercent(c.source, c.simplified), c.percent) << c.source << " -> " << c.simplified;
}

// Checks the weighted median: interpolated inside its bin, 0.5 without counts.
TEST(SimplifyPanelMath, WeightedMedian)
{
    std::vector<uint32_t> one(32, 0);
    one[31] = 1; // one splat of opacity 0.99
    EXPECT_FLOAT_EQ(vexa::weightedHistogramMedian(one), (31.0f + 0.5f) / 32.0f);
    EXPECT_FLOAT_EQ(vexa::weightedHistogramMedian(std::vector<uint32_t>(32, 0)), 0.5f);
    EXPECT_FLOAT_EQ(vexa::weightedHistogramMedian({}), 0.5f);
    // 8 counts: half (4) is reached inside bin 1, three of its four counts in
    EXPECT_FLOAT_EQ(vexa::weightedHistogramMedian(std::vector<uint32_t>{1, 4, 3, 0}), (1.0f + 0.75f) / 4.0f);
}

// Checks that the effective threshold is the lower of the median and the threshold, which decides the
// bins coloured as pruned.
TEST(SimplifyPanelMath, EffectiveThresholdAndCut)
{
    std::vector<uint32_t> counts(32, 0);
    counts[4] = 10; // median inside bin 4: (4 + 0.5) / 32 = 0.140625
    const vexa::HistogramSummary belowMedian = vexa::summarizeHistogram(counts, 0.1f);
    EXPECT_FLOAT_EQ(belowMedian.median, 0.140625f);
    EXPECT_FLOAT_EQ(belowMedian.effective, 0.1f);
    EXPECT_EQ(belowMedian.cutBins, 3u); // 0.1 x 32 = 3.2
    EXPECT_EQ(belowMedian.maxCount, 10u);

    const vexa::HistogramSummary aboveMedian = vexa::summarizeHistogram(counts, 0.8f);
    EXPECT_FLOAT_EQ(aboveMedian.effective, 0.140625f);
    EXPECT_EQ(aboveMedian.cutBins, 4u);
    EXPECT_FLOAT_EQ(vexa::summarizeHistogram(counts, 7.0f).threshold, 1.0f);
    EXPECT_EQ(vexa::summarizeHistogram(std::vector<uint32_t>(8, 0), 0.3f).maxCount, 1u);
}

// Checks the bar rectangles: one column per bin with a pixel gap, heights scaled to the tallest bar.
TEST(SimplifyPanelMath, BarRects)
{
    const vexa::BarRect tallest = vexa::histogramBarRect(0, 4, 8, 8, 10.0f, 20.0f, 100.0f, 48.0f);
    EXPECT_FLOAT_EQ(tallest.x0, 10.0f);
    EXPECT_FLOAT_EQ(tallest.x1, 34.0f);
    EXPECT_FLOAT_EQ(tallest.y0, 24.0f); // 68 - 44
    EXPECT_FLOAT_EQ(tallest.y1, 68.0f);
    const vexa::BarRect half = vexa::histogramBarRect(3, 4, 4, 8, 10.0f, 20.0f, 100.0f, 48.0f);
    EXPECT_FLOAT_EQ(half.x0, 85.0f);
    EXPECT_FLOAT_EQ(half.x1, 109.0f);
    EXPECT_FLOAT_EQ(half.y0, 46.0f); // 68 - 22
    const vexa::BarRect narrow = vexa::histogramBarRect(2, 256, 0, 1, 0.0f, 0.0f, 100.0f, 48.0f);
    EXPECT_FLOAT_EQ(narrow.x1, narrow.x0); // a column under a pixel wide keeps its start
    EXPECT_FLOAT_EQ(narrow.y0, narrow.y1); // an empty bin has no height
}

} // namespace
