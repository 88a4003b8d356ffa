/*
 * Feeds NaN, infinite and out-of-range values to the sanitisers of the render parameters and
 * compares the results with exact expected values, which pins down both defaults and limits. The
 * common rule is that a non-finite number is replaced by a fallback, while a finite one is clamped
 * to its range. The later tests build on this: the whole-record check must reject what a sanitiser
 * would alter, and the guide predicates combine the enabled flag with opacity. Everything runs on
 * the CPU, and no test depends on another. Changing a default or a limit means changing the
 * numbers here too.
 */
#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "src/core/render_params.h"

namespace vexa
{
namespace
{

// Kept at namespace scope so that the captureless lambdas further down can use both constants.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Checks that colour components fall back to their default when non-finite and are clamped to [0, 1].
TEST(RenderParams, BackgroundColorsAreSanitisedPerComponent)
{
    BackgroundColorParams in;
    in.clearColor = {kNaN, 2.0f, -1.0f, 0.5f};
    // Negative infinity in the last component becomes the default 1, not the lower limit 0, which
    // shows that the finite check comes before the clamp. The finite 0.25 beside it survives, so
    // one bad component does not reset the whole colour.
    in.gradientTop = {kInf, kNaN, 0.25f, -kInf};
    // With every component NaN, the result is the complete default colour, opaque black.
    in.gradientBottom = {kNaN, kNaN, kNaN, kNaN};
    in.tint = {kNaN, 3.0f, -2.0f, 0.75f};
    const BackgroundColorParams out = sanitizeBackgroundColor(in);
    EXPECT_EQ(out.clearColor, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(out.gradientTop, (std::array<float, 4>{0.03f, 0.05f, 0.25f, 1.0f}));
    EXPECT_EQ(out.gradientBottom, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(out.tint, (std::array<float, 4>{1.0f, 1.0f, 0.0f, 0.75f}));
}

// One row of a table: the raw input, the exact result wanted, and a label for the failure message.
struct ScalarCase
{
    const char* name;
    float in;
    float expected;
};

// Checks the fallbacks and ranges of the scalar background fields.
TEST(RenderParams, BackgroundScalarsAreClamped)
{
    // Together the rows give each field's limits and default, such as 0 to 8 with default 1 for
    // exposure. Infinite gamma yields the default 1 and not the upper limit 5, just as negative
    // infinite contrast yields 1 and not 0.
    const ScalarCase exposure[] = {{"9", 9, 8}, {"NaN", kNaN, 1}, {"-1", -1, 0}, {"2.5", 2.5f, 2.5f}};
    const ScalarCase gamma[] = {{"0", 0, 0.1f}, {"inf", kInf, 1}, {"6", 6, 5}, {"2.2", 2.2f, 2.2f}};
    const ScalarCase saturation[] = {{"4", 4, 3}, {"NaN", kNaN, 1}, {"-1", -1, 0}};
    const ScalarCase contrast[] = {{"4", 4, 3}, {"-inf", -kInf, 1}, {"0.5", 0.5f, 0.5f}};
    const ScalarCase opacity[] = {{"2", 2, 1}, {"NaN", kNaN, 1}, {"-1", -1, 0}};
    const ScalarCase ambient[] = {{"NaN", kNaN, 1}, {"5", 5, 4}, {"-1", -1, 0}, {"3", 3, 3}};
    for (const ScalarCase& c : exposure)
    {
        // A new record for each row leaves the other fields at their defaults. Exact float
        // comparison works because the result is the input itself, a limit or a default, with no
        // arithmetic in between.
        BackgroundColorParams in;
        in.exposure = c.in;
        EXPECT_EQ(sanitizeBackgroundColor(in).exposure, c.expected) << "exposure " << c.name;
    }
    for (const ScalarCase& c : gamma)
    {
        BackgroundColorParams in;
        in.gamma = c.in;
        EXPECT_EQ(sanitizeBackgroundColor(in).gamma, c.expected) << "gamma " << c.name;
    }
    for (const ScalarCase& c : saturation)
    {
        BackgroundColorParams in;
        in.saturation = c.in;
        EXPECT_EQ(sanitizeBackgroundColor(in).saturation, c.expected) << "saturation " << c.name;
    }
    for (const ScalarCase& c : contrast)
    {
        BackgroundColorParams in;
        in.contrast = c.in;
        EXPECT_EQ(sanitizeBackgroundColor(in).contrast, c.expected) << "contrast " << c.name;
    }
    for (const ScalarCase& c : opacity)
    {
        BackgroundColorParams in;
        in.opacity = c.in;
        EXPECT_EQ(sanitizeBackgroundColor(in).opacity, c.expected) << "opacity " << c.name;
    }
    for (const ScalarCase& c : ambient)
    {
        BackgroundColorParams in;
        in.ambientStrength = c.in;
        EXPECT_EQ(sanitizeBackgroundColor(in).ambientStrength, c.expected) << "ambient " << c.name;
    }
}

// Checks point size and opacity limits while the modes pass through unchanged.
TEST(RenderParams, PointDisplayIsSanitised)
{
    // Sizes are held to 0.5 to 24 pixels, and NaN becomes 2. Each row also carries a NaN opacity
    // and non-default modes, so a bad number must not disturb its neighbours.
    const ScalarCase sizes[] = {{"0.1", 0.1f, 0.5f}, {"100", 100, 24}, {"NaN", kNaN, 2}, {"7", 7, 7}};
    for (const ScalarCase& c : sizes)
    {
        PointDisplayParams in;
        in.displayMode = PointDisplayMode::GaussianPoints;
        in.colorMode = PointColorMode::Index;
        in.pointSize = c.in;
        in.pointOpacity = kNaN;
        in.depthAttenuation = true;
        const PointDisplayParams out = sanitizePointDisplay(in);
        EXPECT_EQ(out.pointSize, c.expected) << c.name;
        EXPECT_EQ(out.pointOpacity, 1.0f);
        EXPECT_EQ(out.displayMode, PointDisplayMode::GaussianPoints);
        EXPECT_EQ(out.colorMode, PointColorMode::Index);
        EXPECT_TRUE(out.depthAttenuation);
    }
    // Opacity 1.5 also gives 1, but by the upper limit, whereas the NaN above gets there by the
    // default.
    PointDisplayParams in;
    in.pointOpacity = 1.5f;
    EXPECT_EQ(sanitizePointDisplay(in).pointOpacity, 1.0f);
}

// Checks that only the defined effect modes survive and that the other fields are sanitised regardless.
TEST(RenderParams, ShaderEffectModesAndRanges)
{
    // The valid modes have a gap: 3 and 4 become 0 and are not moved to a neighbour, and so does
    // anything above 8.
    const struct
    {
        uint32_t mode;
        uint32_t expected;
    } modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 0}, {0xffffffffu, 0}};
    for (const auto& m : modes)
    {
        // The bad time, intensity and speed accompany every mode, including those that turn into
        // 0, so an effect that is off still gets its numbers cleaned. Zero speed is raised to
        // 0.01, while the non-finite time and intensity fall back to 0.
        ShaderEffectParams in;
        in.mode = m.mode;
        in.time = kInf;
        in.intensity = kNaN;
        in.speed = 0.0f;
        const ShaderEffectParams out = sanitizeShaderEffect(in);
        EXPECT_EQ(out.mode, m.expected) << "mode " << m.mode;
        EXPECT_EQ(out.time, 0.0f);
        EXPECT_EQ(out.intensity, 0.0f);
        EXPECT_EQ(out.speed, 0.01f);
    }
    ShaderEffectParams in;
    in.time = 12345.5f; // not clamped
    in.intensity = 9;
    in.speed = kNaN;
    const ShaderEffectParams out = sanitizeShaderEffect(in);
    EXPECT_EQ(out.time, 12345.5f);
    EXPECT_EQ(out.intensity, 5.0f);
    EXPECT_EQ(out.speed, 1.0f);
    // Completes the speed range: 0.01 at the bottom, 100 at the top, and 1 for NaN.
    in.speed = 1000;
    EXPECT_EQ(sanitizeShaderEffect(in).speed, 100.0f);
}

// Checks the grid guide's fallbacks and clamps.
TEST(RenderParams, GridGuideIsSanitised)
{
    GridGuideParams in;
    in.enabled = true;
    // Each coordinate falls back to 0 on its own, so the finite 2 is kept.
    in.center = {kInf, 2.0f, kNaN};
    in.range = 0.0f;
    in.spacing = 1e9f;
    in.opacity = kNaN;
    GridGuideParams out = sanitizeGridGuide(in);
    EXPECT_TRUE(out.enabled);
    EXPECT_EQ(out.center, (std::array<float, 3>{0.0f, 2.0f, 0.0f}));
    EXPECT_EQ(out.range, 0.01f);
    EXPECT_EQ(out.spacing, 10000.0f);
    EXPECT_EQ(out.opacity, 0.55f);
    // The same record is reused with the causes exchanged: range now takes its default 10 where it
    // hit a limit before, and opacity hits its limit 1 where it took the default 0.55.
    in.range = kNaN;
    in.spacing = 0.0f;
    in.opacity = 3.0f;
    out = sanitizeGridGuide(in);
    EXPECT_EQ(out.range, 10.0f);
    EXPECT_EQ(out.spacing, 0.001f);
    EXPECT_EQ(out.opacity, 1.0f);
    in.range = 1e9f;
    in.spacing = kNaN;
    out = sanitizeGridGuide(in);
    EXPECT_EQ(out.range, 100000.0f);
    EXPECT_EQ(out.spacing, 1.0f);
}

// Checks that bounds corners get their fallbacks first and are then ordered per axis.
TEST(RenderParams, BoundsGuideCornersAreOrdered)
{
    BoundsGuideParams in;
    // The NaN first becomes -1, then each axis is sorted separately: x swaps 1 and 0, y swaps 5
    // and 2, and z keeps -1 and 3.
    in.min = {1.0f, 5.0f, kNaN};
    in.max = {0.0f, 2.0f, 3.0f};
    in.opacity = -1.0f;
    BoundsGuideParams out = sanitizeBoundsGuide(in);
    EXPECT_EQ(out.min, (std::array<float, 3>{0.0f, 2.0f, -1.0f}));
    EXPECT_EQ(out.max, (std::array<float, 3>{1.0f, 5.0f, 3.0f}));
    EXPECT_EQ(out.opacity, 0.0f);
    in.min = {kNaN, kNaN, kNaN};
    // Here the order of steps shows on y: the NaN minimum becomes -1, which is above the maximum
    // -5, so the pair is swapped to -5 and -1. Sorting before the fallback would leave these
    // corners reversed.
    in.max = {-kInf, -5.0f, kNaN};
    in.opacity = kNaN;
    out = sanitizeBoundsGuide(in);
    EXPECT_EQ(out.min, (std::array<float, 3>{-1.0f, -5.0f, -1.0f}));
    EXPECT_EQ(out.max, (std::array<float, 3>{1.0f, -1.0f, 1.0f}));
    EXPECT_EQ(out.opacity, 0.65f);
}

// Checks that a non-finite minimum pixel radius keeps the previous value and others are clamped to [0, 8].
TEST(RenderParams, MinPixelRadius)
{
    // The second argument is the value in use so far. It matters only for non-finite input: 20
    // with a previous value of 1 gives the limit 8.
    EXPECT_EQ(sanitizeMinPixelRadius(kNaN, 1.5f), 1.5f);
    EXPECT_EQ(sanitizeMinPixelRadius(kInf, 2.0f), 2.0f);
    EXPECT_EQ(sanitizeMinPixelRadius(20.0f, 1.0f), 8.0f);
    EXPECT_EQ(sanitizeMinPixelRadius(-3.0f, 1.0f), 0.0f);
    EXPECT_EQ(sanitizeMinPixelRadius(0.75f, 1.0f), 0.75f);
}

// Checks the renderer's check of a whole parameter record: the defaults pass, and any one value its
// sanitiser would change (NaN, out of range, an unknown effect mode, unordered corners) fails it.
TEST(RenderParams, SanitizedCheckFindsEveryBlock)
{
    // If the defaults did not pass, the rejections below would prove nothing about the spoiled
    // fields.
    EXPECT_TRUE(rendererParamsSanitized(RendererParams{}));
    const struct
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one alters
        // a single block of the record, so a new block needs a row of its own here.
        void (*spoil)(RendererParams&);
    } cases[] = {
        {"exposure NaN", [](RendererParams& p) { p.background.exposure = kNaN; }},
        {"clear colour above 1", [](RendererParams& p) { p.background.clearColor[1] = 1.5f; }},
        {"point size 100", [](RendererParams& p) { p.points.pointSize = 100.0f; }},
        {"effect mode 3", [](RendererParams& p) { p.effect.mode = 3; }},
        {"effect time infinite", [](RendererParams& p) { p.effect.time = kInf; }},
        {"grid range 0", [](RendererParams& p) { p.grid.range = 0.0f; }},
        {"bounds corners swapped", [](RendererParams& p) { std::swap(p.bounds.min, p.bounds.max); }},
        {"min pixel radius 9", [](RendererParams& p) { p.minPixelRadius = 9.0f; }},
        {"min pixel radius NaN", [](RendererParams& p) { p.minPixelRadius = kNaN; }},
    };
    for (const auto& c : cases)
    {
        // Starting from defaults every time means only the spoiled value can cause the rejection.
        RendererParams params;
        c.spoil(params);
        EXPECT_FALSE(rendererParamsSanitized(params)) << c.name;
    }
}

// Checks that a guide with opacity 0 counts as off even when enabled.
TEST(RenderParams, GuidesNeedOpacity)
{
    GridGuideParams grid;
    grid.enabled = true;
    grid.opacity = 0.0f;
    EXPECT_FALSE(gridGuideOn(grid));
    grid.opacity = 0.1f;
    EXPECT_TRUE(gridGuideOn(grid));
    // Opacity is still 0.1 here, so this shows that the flag alone can switch the guide off.
    grid.enabled = false;
    EXPECT_FALSE(gridGuideOn(grid));
    BoundsGuideParams bounds;
    bounds.enabled = true;
    bounds.opacity = 0.0f;
    EXPECT_FALSE(boundsGuideOn(bounds));
    bounds.opacity = 0.5f;
    EXPECT_TRUE(boundsGuideOn(bounds));
}

} // namespace
} // namespace vexa
