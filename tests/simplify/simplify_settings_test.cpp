/*
 * Pins down how simplifier settings are cleaned up and then turned into options. The first test
 * compares whole structs, so it also catches a clamp that disturbs a neighbouring field; the
 * second checks the conversion field by field.
 */
#include <limits>

#include <gtest/gtest.h>

#include "simplify/simplify_settings.h"

namespace
{

using vexa::simplify::sanitizeSimplifySettings;
using vexa::simplify::SimplifySettings;

// The ratio and merge cap are doubles while the two thresholds below them are floats, hence a NaN
// of each type.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Checks every field's clamp and its replacement when not finite.
TEST(SimplifySettings, Sanitizes)
{
    // Values are positional: ratio, kNN, merge cap, opacity threshold, SH degree, SOR neighbours,
    // SOR std ratio. Rows after the first alter one default, and {} expects all defaults back.
    // Minus infinity must give the default merge cap 0.5, not the lower bound 0.01 that a plain
    // clamp would give.
    const struct
    {
        const char* name;
        SimplifySettings in;
        SimplifySettings out;
    } cases[] = {
        {"defaults", {}, {}},
        {"kNN 0", {0.5, 0, 0.5, 0.1f, -1, 0, 2.0f}, {0.5, 1, 0.5, 0.1f, -1, 0, 2.0f}},
        {"kNN 100", {0.5, 100, 0.5, 0.1f, -1, 0, 2.0f}, {0.5, 64, 0.5, 0.1f, -1, 0, 2.0f}},
        {"degree 7", {0.5, 16, 0.5, 0.1f, 7, 0, 2.0f}, {0.5, 16, 0.5, 0.1f, 3, 0, 2.0f}},
        {"degree -5", {0.5, 16, 0.5, 0.1f, -5, 0, 2.0f}, {}},
        {"SOR 300", {0.5, 16, 0.5, 0.1f, -1, 300, 2.0f}, {0.5, 16, 0.5, 0.1f, -1, 256, 2.0f}},
        {"SOR -3", {0.5, 16, 0.5, 0.1f, -1, -3, 2.0f}, {}},
        {"ratio NaN", {kNaN, 16, 0.5, 0.1f, -1, 0, 2.0f}, {}},
        {"ratio 0", {0.0, 16, 0.5, 0.1f, -1, 0, 2.0f}, {0.01, 16, 0.5, 0.1f, -1, 0, 2.0f}},
        {"ratio 3", {3.0, 16, 0.5, 0.1f, -1, 0, 2.0f}, {1.0, 16, 0.5, 0.1f, -1, 0, 2.0f}},
        {"merge cap 0.9", {0.5, 16, 0.9, 0.1f, -1, 0, 2.0f}, {}},
        {"merge cap infinite", {0.5, 16, -std::numeric_limits<double>::infinity(), 0.1f, -1, 0, 2.0f}, {}},
        {"merge cap 0", {0.5, 16, 0.0, 0.1f, -1, 0, 2.0f}, {0.5, 16, 0.01, 0.1f, -1, 0, 2.0f}},
        {"threshold NaN", {0.5, 16, 0.5, kNaNf, -1, 0, 2.0f}, {}},
        {"threshold 2", {0.5, 16, 0.5, 2.0f, -1, 0, 2.0f}, {0.5, 16, 0.5, 1.0f, -1, 0, 2.0f}},
        {"std ratio NaN", {0.5, 16, 0.5, 0.1f, -1, 0, kNaNf}, {}},
        {"std ratio 0", {0.5, 16, 0.5, 0.1f, -1, 0, 0.0f}, {0.5, 16, 0.5, 0.1f, -1, 0, 0.1f}},
        {"std ratio 50", {0.5, 16, 0.5, 0.1f, -1, 0, 50.0f}, {0.5, 16, 0.5, 0.1f, -1, 0, 10.0f}},
    };
    // The row name identifies a failing case, and EXPECT lets the remaining rows run.
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeSimplifySettings(c.in), c.out) << c.name;
}

// Checks that the options carry the seven fields, a box weight of 3 and no boxes.
TEST(SimplifySettings, ToOptions)
{
    // Each value differs from its default in the settings, so a field left at that default would
    // show up.
    const SimplifySettings settings{0.25, 8, 0.3, 0.05f, 1, 12, 1.5f};
    const vexa::simplify::SimplifyOptions options = vexa::simplify::toSimplifyOptions(settings);
    EXPECT_EQ(options.ratio, 0.25);
    EXPECT_EQ(options.knnNeighbors, 8);
    // Exact equality is intended: 0.3 passed through a float would no longer match.
    EXPECT_EQ(options.mergeCap, 0.3);
    EXPECT_EQ(options.opacityPruneThreshold, 0.05f);
    EXPECT_EQ(options.targetShDegree, 1);
    EXPECT_EQ(options.sorNeighbors, 12);
    EXPECT_EQ(options.sorStdRatio, 1.5f);
    EXPECT_EQ(options.boxWeight, 3.0f);
    EXPECT_TRUE(options.boxes.empty());
}

} // namespace
