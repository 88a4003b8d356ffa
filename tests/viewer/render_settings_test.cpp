/*
 * Builds settings structs by hand, runs them through the pure derivation functions and compares
 * the results, with no window or renderer involved. The tests go from untouched defaults, through
 * enumeration values in and out of range, to numeric fields that are copied, clamped or replaced.
 */
#include "settings/render_settings.h"

#include <limits>

#include <gtest/gtest.h>

namespace
{

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Checks the start-up defaults the App pushes to the renderer.
TEST(RenderSettings, DefaultsGiveRendererDefaults)
{
    const vexa::RenderSettings s;
    EXPECT_EQ(s.shDegree, 0);
    EXPECT_TRUE(s.fxaa);
    EXPECT_TRUE(s.showGrid);
    EXPECT_TRUE(s.showAxes);
    EXPECT_FALSE(s.showBbox);
    const vexa::BackgroundColorParams bg = vexa::makeBackgroundColorParams(s);
    // A default-constructed struct is the reference, so these colours may change there without
    // editing the test, while the modes and point size are pinned to literal numbers.
    const vexa::BackgroundColorParams bgDefault;
    EXPECT_EQ(bg.backgroundMode, 0u);
    EXPECT_EQ(bg.clearColor, bgDefault.clearColor);
    EXPECT_EQ(bg.gradientTop, bgDefault.gradientTop);
    EXPECT_EQ(bg.tint, bgDefault.tint);
    const vexa::PointDisplayParams points = vexa::makePointDisplayParams(s);
    EXPECT_EQ(points.displayMode, 0u);
    EXPECT_FLOAT_EQ(points.pointSize, 2.0f);
    EXPECT_EQ(vexa::effectiveRenderMode(s), 0);
}

// Checks which enumeration values the derivations keep and which fall back to 0.
TEST(RenderSettings, DerivationsKeepKnownValuesOnly)
{
    // One value feeds all four mode fields, yet each has its own upper limit: 3 stays 3 for
    // background, colour and render mode but gives display mode 0, and 5 survives as a render mode
    // alone. The -1 row shows that a negative becomes 0 instead of wrapping to a huge unsigned
    // number.
    const struct
    {
        int32_t value;
        uint32_t background;
        uint32_t display;
        uint32_t color;
        int32_t mode;
        const char* name;
    } cases[] = {
        {-1, 0, 0, 0, 0, "beauty"}, {0, 0, 0, 0, 0, "beauty"},   {1, 1, 1, 1, 1, "depth"},
        {2, 2, 2, 2, 2, "opacity"}, {3, 3, 0, 3, 3, "radius"},   {4, 0, 0, 0, 4, "tile_heatmap"},
        {5, 0, 0, 0, 5, "overdraw"}, {6, 0, 0, 0, 0, "beauty"}, {9, 0, 0, 0, 0, "beauty"},
    };
    for (const auto& c : cases)
    {
        vexa::RenderSettings s;
        s.backgroundMode = c.value;
        s.displayMode = c.value;
        s.colorMode = c.value;
        s.renderMode = c.value;
        EXPECT_EQ(vexa::makeBackgroundColorParams(s).backgroundMode, c.background) << c.value;
        EXPECT_EQ(vexa::makePointDisplayParams(s).displayMode, c.display) << c.value;
        EXPECT_EQ(vexa::makePointDisplayParams(s).colorMode, c.color) << c.value;
        EXPECT_EQ(vexa::effectiveRenderMode(s), c.mode) << c.value;
        // The name is looked up from the already reduced mode, so 6 and 9 arrive as 0 and read
        // "beauty".
        EXPECT_STREQ(vexa::renderModeName(vexa::effectiveRenderMode(s)), c.name) << c.value;
    }
}

// Checks that copied values arrive and non-finite ones become the field defaults.
TEST(RenderSettings, CopiesAndSanitises)
{
    vexa::RenderSettings s;
    s.backgroundMode = 3;
    s.exposure = kNan;
    s.gamma = 2.5f;
    // Blue is above range on purpose: 2.0 must come out as 1.0, while red's 0.25 passes unchanged.
    s.clearColor = {0.25f, 0.5f, 2.0f, 1.0f};
    s.pointSize = 100.0f;
    s.pointOpacity = 0.5f;
    s.depthAttenuation = true;
    const vexa::BackgroundColorParams bg = vexa::makeBackgroundColorParams(s);
    EXPECT_EQ(bg.backgroundMode, 3u);
    EXPECT_FLOAT_EQ(bg.exposure, 1.0f);
    EXPECT_FLOAT_EQ(bg.gamma, 2.5f);
    EXPECT_FLOAT_EQ(bg.clearColor[0], 0.25f);
    EXPECT_FLOAT_EQ(bg.clearColor[2], 1.0f);
    const vexa::PointDisplayParams points = vexa::makePointDisplayParams(s);
    // Finite but too large, 100 is cut to the upper limit of 24 and does not fall back to the
    // default 2.
    EXPECT_FLOAT_EQ(points.pointSize, 24.0f);
    EXPECT_FLOAT_EQ(points.pointOpacity, 0.5f);
    EXPECT_TRUE(points.depthAttenuation);
}

} // namespace
