/*
 * Checks the settings record through its defaults, sanitising, presets, the records derived for
 * the renderer and its enumeration names. Two tables list the float and colour fields with their
 * defaults, and the default and sanitising tests both loop over them, so a changed default or
 * range is edited in one place. Sanitising clamps numbers but leaves enumerations alone; an
 * unknown enumeration value is replaced only when a renderer record or a name is derived from it.
 * Presets and derivations sanitise by themselves, so callers may pass a record that has not been
 * sanitised.
 */
#include <array>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/render_settings.h"

namespace
{

using vexa::BackgroundMode;
using vexa::PointColorMode;
using vexa::PointDisplayMode;
using vexa::RenderMode;
using vexa::RenderSettings;
using vexa::SkyboxId;

// NaN compares unequal even to itself, so it serves only as an input here; an expected value of
// NaN could never match.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A record whose every field differs from the defaults, all inside their ranges.
RenderSettings offDefaultSettings()
{
    // Being inside the ranges makes this record a fixed point of sanitising. The preset and
    // derivation tests rely on that: a difference they find comes from the preset or the copy, not
    // from clamping.
    RenderSettings s;
    s.shDegree = 2;
    s.fxaa = false;
    s.minPixelRadius = 2.5f;
    s.renderScale = 0.5f;
    s.renderMode = RenderMode::Radius;
    s.showGrid = false;
    s.showAxes = false;
    s.showBbox = true;
    s.gridSpacing = 0.5f;
    s.gridRange = 50.0f;
    s.backgroundMode = BackgroundMode::Gradient;
    s.skyboxId = SkyboxId::MusicHall;
    s.clearColor = {0.1f, 0.2f, 0.3f, 0.4f};
    s.gradientTop = {0.5f, 0.6f, 0.7f, 0.8f};
    s.gradientBottom = {0.9f, 0.8f, 0.7f, 0.6f};
    s.exposure = 2.0f;
    s.gamma = 2.2f;
    s.saturation = 0.5f;
    s.contrast = 1.5f;
    s.tint = {0.25f, 0.5f, 0.75f, 1.0f};
    s.opacity = 0.5f;
    s.ambientStrength = 3.0f;
    s.displayMode = PointDisplayMode::GaussianPoints;
    s.colorMode = PointColorMode::Index;
    s.pointSize = 6.0f;
    s.pointOpacity = 0.25f;
    s.depthAttenuation = true;
    return s;
}

// Describes one float field by a pointer to member, so that a single loop can set and read it on
// different records.
struct FloatField
{
    const char* name;
    // Used as s.*f.member, where f.member is evaluated first and then selects the field inside s.
    float RenderSettings::* member;
    float defaultValue;
    // Both ends are inclusive: lo and hi themselves must come through unchanged.
    float lo;
    float hi;
};

// Every float field with its default and its range after sanitising.
constexpr FloatField kFloatFields[] = {
    {"minPixelRadius", &RenderSettings::minPixelRadius, 1.0f, 0.0f, 8.0f},
    {"renderScale", &RenderSettings::renderScale, 1.0f, 0.25f, 1.0f},
    {"gridSpacing", &RenderSettings::gridSpacing, 1.0f, 0.1f, 10.0f},
    {"gridRange", &RenderSettings::gridRange, 10.0f, 1.0f, 200.0f},
    {"exposure", &RenderSettings::exposure, 1.0f, 0.0f, 8.0f},
    {"gamma", &RenderSettings::gamma, 1.0f, 0.1f, 5.0f},
    {"saturation", &RenderSettings::saturation, 1.0f, 0.0f, 3.0f},
    {"contrast", &RenderSettings::contrast, 1.0f, 0.0f, 3.0f},
    {"opacity", &RenderSettings::opacity, 1.0f, 0.0f, 1.0f},
    {"ambientStrength", &RenderSettings::ambientStrength, 1.0f, 0.0f, 4.0f},
    {"pointSize", &RenderSettings::pointSize, 2.0f, 0.5f, 24.0f},
    {"pointOpacity", &RenderSettings::pointOpacity, 1.0f, 0.0f, 1.0f},
};

// Holds no range, because the components of all the colours share the range 0 to 1.
struct ColorField
{
    const char* name;
    // Points to the whole array, so one assignment sets four components and one comparison checks
    // them.
    std::array<float, 4> RenderSettings::* member;
    std::array<float, 4> defaultValue;
};

// The gradient top has four different default components, so a replacement taken from the wrong
// position is noticed there. In the other three colours some components are equal.
constexpr ColorField kColorFields[] = {
    {"clearColor", &RenderSettings::clearColor, {0.0f, 0.0f, 0.0f, 1.0f}},
    {"gradientTop", &RenderSettings::gradientTop, {0.03f, 0.05f, 0.08f, 1.0f}},
    {"gradientBottom", &RenderSettings::gradientBottom, {0.0f, 0.0f, 0.0f, 1.0f}},
    {"tint", &RenderSettings::tint, {1.0f, 1.0f, 1.0f, 1.0f}},
};

// Checks the default record field by field: the values the App starts with.
TEST(RenderSettings, Defaults)
{
    const RenderSettings s;
    EXPECT_EQ(s.shDegree, 0);
    EXPECT_TRUE(s.fxaa);
    EXPECT_EQ(s.renderMode, RenderMode::Beauty);
    EXPECT_TRUE(s.showGrid);
    EXPECT_TRUE(s.showAxes);
    EXPECT_FALSE(s.showBbox);
    EXPECT_EQ(s.backgroundMode, BackgroundMode::Solid);
    EXPECT_EQ(s.skyboxId, SkyboxId::None);
    EXPECT_EQ(s.displayMode, PointDisplayMode::Gaussian);
    EXPECT_EQ(s.colorMode, PointColorMode::Sh0Color);
    EXPECT_FALSE(s.depthAttenuation);
    // Exact comparison of floats is right here, since no arithmetic lies between the default and
    // the table's value.
    for (const FloatField& f : kFloatFields)
        EXPECT_EQ(s.*f.member, f.defaultValue) << f.name;
    for (const ColorField& f : kColorFields)
        EXPECT_EQ(s.*f.member, f.defaultValue) << f.name;
}

// Checks every float field's range: ends kept, values past them clamped, NaN and both infinities
// replaced by the default (unclamped), a value inside kept bit for bit.
TEST(RenderSettings, SanitizeClampsFloatsAndReplacesNonFinite)
{
    for (const FloatField& f : kFloatFields)
    {
        // Lies strictly inside the range, for example 100.5 for a grid range of 1 to 200 and 0.625
        // for a render scale of 0.25 to 1.
        const float middle = (f.lo + f.hi) * 0.5f;
        // For the point size, with range 0.5 to 24 and default 2, the input -0.5 gives 0.5 and
        // 1024 gives 24, but infinity gives 2. An infinity handled by clamping alone would end at
        // 24, which is why both signs are tested apart from the large finite values.
        const struct
        {
            float input;
            float expected;
        } cases[] = {{f.lo, f.lo},     {f.hi, f.hi},           {f.lo - 1.0f, f.lo},    {f.hi + 1000.0f, f.hi},
                     {middle, middle}, {kNan, f.defaultValue}, {kInf, f.defaultValue}, {-kInf, f.defaultValue}};
        for (const auto& c : cases)
        {
            // A fresh record for each input keeps an earlier case from hiding a field that
            // sanitising failed to change.
            RenderSettings s;
            s.*f.member = c.input;
            s.sanitize();
            EXPECT_EQ(s.*f.member, c.expected) << f.name << " from " << c.input;
        }
    }
}

// Checks the colours per component: finite ones clamped to [0, 1], non-finite ones take the default's
// component, the other components untouched.
TEST(RenderSettings, SanitizeColorsPerComponent)
{
    for (const ColorField& f : kColorFields)
    {
        RenderSettings s;
        // Each component takes a different path: NaN, above the range, below it, and negative
        // infinity. For the gradient top the result is 0.03, 1, 0 and 1, where the last value is
        // the default alpha. Clamping negative infinity would have given 0.
        s.*f.member = {kNan, 2.0f, -1.0f, -kInf};
        s.sanitize();
        const std::array<float, 4> expected = {f.defaultValue[0], 1.0f, 0.0f, f.defaultValue[3]};
        EXPECT_EQ(s.*f.member, expected) << f.name;
    }
}

// Checks the SH degree's clamp and that enumerations and booleans are left as they are.
TEST(RenderSettings, SanitizeClampsShDegreeOnly)
{
    // The degree is signed and kept within 0 to 3. The negative inputs, down to the smallest
    // int32_t, must give 0; a conversion to unsigned before the clamp would turn them into huge
    // numbers and give 3.
    const struct
    {
        int32_t input;
        int32_t expected;
    } degrees[] = {{-1, 0}, {0, 0}, {3, 3}, {7, 3}, {std::numeric_limits<int32_t>::min(), 0}};
    for (const auto& c : degrees)
    {
        RenderSettings s;
        s.shDegree = c.input;
        s.sanitize();
        EXPECT_EQ(s.shDegree, c.expected) << c.input;
    }

    // These values have no name, and sanitising must still keep them. Replacing them with value 0
    // is left to the derivations and the name functions.
    RenderSettings s;
    s.renderMode = static_cast<RenderMode>(9);
    s.backgroundMode = static_cast<BackgroundMode>(-4);
    s.skyboxId = static_cast<SkyboxId>(12);
    s.displayMode = static_cast<PointDisplayMode>(7);
    s.colorMode = static_cast<PointColorMode>(100);
    s.sanitize();
    EXPECT_EQ(s.renderMode, static_cast<RenderMode>(9));
    EXPECT_EQ(s.backgroundMode, static_cast<BackgroundMode>(-4));
    EXPECT_EQ(s.skyboxId, static_cast<SkyboxId>(12));
    EXPECT_EQ(s.displayMode, static_cast<PointDisplayMode>(7));
    EXPECT_EQ(s.colorMode, static_cast<PointColorMode>(100));

    RenderSettings inRange = offDefaultSettings();
    inRange.sanitize();
    EXPECT_EQ(inRange, offDefaultSettings());
}

// Checks each preset: exactly its fields change, on a record whose other fields all differ from the
// defaults.
TEST(RenderSettings, PresetsChangeOnlyTheirFields)
{
    // Each expected record below starts as a copy of this base and changes only the preset's own
    // fields, so the whole-record comparison also proves that the other fields were left alone.
    const RenderSettings base = offDefaultSettings();
    RenderSettings inspection = base;
    inspection.showGrid = inspection.showAxes = inspection.showBbox = true;
    inspection.renderMode = RenderMode::Beauty;
    inspection.opacity = 1.0f;
    RenderSettings presentation = base;
    presentation.showGrid = presentation.showAxes = presentation.showBbox = false;
    presentation.fxaa = true;
    presentation.saturation = 1.15f;
    presentation.contrast = 1.08f;
    RenderSettings debug = base;
    debug.showGrid = debug.showAxes = debug.showBbox = true;
    debug.renderMode = RenderMode::TileHeatmap;
    RenderSettings performance = base;
    performance.displayMode = PointDisplayMode::Points;
    performance.pointSize = 2.0f;
    performance.depthAttenuation = true;
    performance.renderScale = 0.75f;
    performance.fxaa = false;

    // Names must match exactly. A lower-case first letter, an empty name and a trailing space all
    // select no preset and return the base, which is already in range and so is not altered by
    // sanitising.
    const struct
    {
        const char* name;
        RenderSettings expected;
    } cases[] = {{"Inspection", inspection},   {"Presentation", presentation}, {"Debug", debug},
                 {"Performance", performance}, {"performance", base},          {"", base},
                 {"Inspection ", base}};
    // The quotes in the message make the empty name and the trailing space visible when a case
    // fails.
    for (const auto& c : cases)
        EXPECT_EQ(vexa::applyRenderPreset(c.name, base), c.expected) << '"' << c.name << '"';
}

// Checks that a preset sanitises its input first and its result after.
TEST(RenderSettings, PresetsSanitise)
{
    // The Debug preset sets none of these three fields, so their new values can only come from
    // sanitising: NaN becomes the default 1, 100 is clamped to 24 and 9 to 3.
    RenderSettings s;
    s.exposure = kNan;
    s.pointSize = 100.0f;
    s.shDegree = 9;
    const RenderSettings debug = vexa::applyRenderPreset("Debug", s);
    EXPECT_EQ(debug.exposure, 1.0f);
    EXPECT_EQ(debug.pointSize, 24.0f);
    EXPECT_EQ(debug.shDegree, 3);
    // A name that selects no preset still returns a sanitised record, not the input as it was.
    EXPECT_EQ(vexa::applyRenderPreset("unknown", s).exposure, 1.0f);
}

// Checks which enumeration values the derivations keep and which fall back to 0, and the names.
TEST(RenderSettings, DerivationsKeepKnownValuesOnly)
{
    // One raw number is cast to all four enumerations, which have different lengths. With 3, the
    // background, colour and render mode keep it, while the display mode, whose last value is 2,
    // falls back to 0. With 5, only the render mode keeps it, and with 6 or -1 none does.
    const struct
    {
        int32_t value;
        uint32_t background;
        uint32_t display;
        uint32_t color;
        int32_t mode;
        const char* name;
    } cases[] = {
        {-1, 0, 0, 0, 0, "beauty"},  {0, 0, 0, 0, 0, "beauty"}, {1, 1, 1, 1, 1, "depth"},
        {2, 2, 2, 2, 2, "opacity"},  {3, 3, 0, 3, 3, "radius"}, {4, 0, 0, 0, 4, "tile_heatmap"},
        {5, 0, 0, 0, 5, "overdraw"}, {6, 0, 0, 0, 0, "beauty"}, {9, 0, 0, 0, 0, "beauty"},
    };
    for (const auto& c : cases)
    {
        RenderSettings s;
        s.backgroundMode = static_cast<BackgroundMode>(c.value);
        s.displayMode = static_cast<PointDisplayMode>(c.value);
        s.colorMode = static_cast<PointColorMode>(c.value);
        s.renderMode = static_cast<RenderMode>(c.value);
        EXPECT_EQ(vexa::makeBackgroundColorParams(s).backgroundMode, static_cast<BackgroundMode>(c.background))
            << c.value;
        EXPECT_EQ(vexa::makePointDisplayParams(s).displayMode, static_cast<PointDisplayMode>(c.display)) << c.value;
        EXPECT_EQ(vexa::makePointDisplayParams(s).colorMode, static_cast<PointColorMode>(c.color)) << c.value;
        EXPECT_EQ(vexa::effectiveRenderMode(s), static_cast<RenderMode>(c.mode)) << c.value;
        // Receives the raw value, not the result of effectiveRenderMode, so the name function has
        // to do its own fallback: 6 gives "beauty".
        EXPECT_STREQ(vexa::renderModeName(static_cast<RenderMode>(c.value)), c.name) << c.value;
    }
}

// Checks that the derivations copy every field into the renderer's records exactly.
TEST(RenderSettings, DerivationsCopyEveryField)
{
    // The values differ from the defaults, so a field that a derivation forgot to copy would show
    // its default instead. They are in range too, so the derivation's own sanitising does not
    // change them.
    const RenderSettings s = offDefaultSettings();
    const vexa::BackgroundColorParams bg = vexa::makeBackgroundColorParams(s);
    EXPECT_EQ(bg.backgroundMode, BackgroundMode::Gradient);
    EXPECT_EQ(bg.clearColor, s.clearColor);
    EXPECT_EQ(bg.gradientTop, s.gradientTop);
    EXPECT_EQ(bg.gradientBottom, s.gradientBottom);
    EXPECT_EQ(bg.exposure, s.exposure);
    EXPECT_EQ(bg.gamma, s.gamma);
    EXPECT_EQ(bg.saturation, s.saturation);
    EXPECT_EQ(bg.contrast, s.contrast);
    EXPECT_EQ(bg.tint, s.tint);
    EXPECT_EQ(bg.opacity, s.opacity);
    EXPECT_EQ(bg.ambientStrength, s.ambientStrength);

    const vexa::PointDisplayParams points = vexa::makePointDisplayParams(s);
    EXPECT_EQ(points.displayMode, PointDisplayMode::GaussianPoints);
    EXPECT_EQ(points.colorMode, PointColorMode::Index);
    EXPECT_EQ(points.pointSize, s.pointSize);
    EXPECT_EQ(points.pointOpacity, s.pointOpacity);
    EXPECT_TRUE(points.depthAttenuation);
    EXPECT_EQ(vexa::effectiveRenderMode(s), RenderMode::Radius);
}

// Checks that the derivations work on a sanitised copy: NaN exposure gives 1, the mode stays 3.
TEST(RenderSettings, DerivationsSanitise)
{
    RenderSettings s;
    // Environment map is value 3, the last background mode, and must not be lost when the floats
    // around it are repaired.
    s.backgroundMode = BackgroundMode::EnvironmentMap;
    s.exposure = kNan;
    s.clearColor = {0.25f, 0.5f, 2.0f, kNan};
    s.pointSize = 100.0f;
    const vexa::BackgroundColorParams bg = vexa::makeBackgroundColorParams(s);
    EXPECT_EQ(bg.backgroundMode, BackgroundMode::EnvironmentMap);
    EXPECT_EQ(bg.exposure, 1.0f);
    // The first two components are in range and kept, 2 is clamped to 1, and the NaN alpha takes
    // the clear colour's default alpha, which is 1.
    const std::array<float, 4> clear = {0.25f, 0.5f, 1.0f, 1.0f};
    EXPECT_EQ(bg.clearColor, clear);
    EXPECT_EQ(vexa::makePointDisplayParams(s).pointSize, 24.0f);
}

// Checks the whole record the renderer is handed: every setting in its place, the transform's model
// matrix, the effect sanitised, and a record the renderer accepts as it is.
TEST(RenderSettings, RendererParamsCarryEverySetting)
{
    const RenderSettings s = offDefaultSettings();
    // The matrix is compared with modelMatrix for the same transform, so this test covers only
    // that it is passed on, not how it is computed. Position, rotation and scale are all set so
    // that a matrix left at identity would not match.
    vexa::ModelTransform transform;
    transform.position = glm::vec3(1.0f, 2.0f, 3.0f);
    transform.rotationDegrees = glm::vec3(0.0f, 90.0f, 0.0f);
    transform.uniformScale = 2.0f;
    vexa::ShaderEffectParams effect;
    effect.mode = 4; // not a mode
    effect.time = 3.5f;
    // Above the effect's limit: it must arrive as 5, while the time of 3.5 passes through
    // unchanged.
    effect.intensity = 9.0f;
    // The six coordinates differ from each other, so a swapped axis or a swapped corner would be
    // seen in the bounds below.
    const vexa::BoundingBox box{glm::vec3(-1.0f, -2.0f, -3.0f), glm::vec3(4.0f, 5.0f, 6.0f)};
    const vexa::RendererParams p = vexa::makeRendererParams(s, transform, effect, box);
    EXPECT_EQ(p.background, vexa::makeBackgroundColorParams(s));
    EXPECT_EQ(p.points, vexa::makePointDisplayParams(s));
    EXPECT_EQ(p.renderMode, RenderMode::Radius);
    EXPECT_FALSE(p.fxaaEnabled);
    EXPECT_EQ(p.shDegree, 2u);
    EXPECT_EQ(p.minPixelRadius, 2.5f);
    EXPECT_EQ(p.modelMatrix, vexa::modelMatrix(transform));
    EXPECT_EQ(p.effect.mode, 0u);
    EXPECT_EQ(p.effect.time, 3.5f);
    EXPECT_EQ(p.effect.intensity, 5.0f);
    EXPECT_FALSE(p.grid.enabled); // show_grid is off in this record
    // Needs both the box passed in and show_bbox, which this record turns on.
    EXPECT_TRUE(p.bounds.enabled);
    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as separate macro arguments.
    EXPECT_EQ(p.bounds.min, (std::array<float, 3>{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(p.bounds.max, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(vexa::rendererParamsSanitized(p));
}

// Checks that settings not sanitised yet still give a record the renderer accepts, derived from their
// sanitised copy.
TEST(RenderSettings, RendererParamsOfUnsanitisedSettings)
{
    RenderSettings s;
    s.exposure = kNan;
    s.minPixelRadius = 20.0f;
    // Must be clamped before it becomes unsigned: -2 gives 0, whereas a direct conversion would
    // give a number near four billion.
    s.shDegree = -2;
    s.renderMode = static_cast<RenderMode>(9);
    // The last argument is an empty optional, so no model is present and the record has to be
    // acceptable without a box.
    const vexa::RendererParams p = vexa::makeRendererParams(s, vexa::ModelTransform{}, vexa::ShaderEffectParams{}, {});
    EXPECT_EQ(p.background.exposure, 1.0f);
    EXPECT_EQ(p.minPixelRadius, 8.0f);
    EXPECT_EQ(p.shDegree, 0u);
    EXPECT_EQ(p.renderMode, RenderMode::Beauty);
    EXPECT_TRUE(vexa::rendererParamsSanitized(p));
}

// Checks the guides: the grid only with a model and show_grid, with the settings' range and spacing;
// the bounds only with a model, show_bbox and a box of non-zero size.
TEST(RenderSettings, RendererParamsGuidesNeedAModel)
{
    const vexa::BoundingBox box{glm::vec3(0.0f), glm::vec3(2.0f)};
    // Both corners coincide, so there is a model but no extent to outline. The grid needs only the
    // model and is still drawn.
    const vexa::BoundingBox point{glm::vec3(1.0f), glm::vec3(1.0f)};
    const struct
    {
        const char* name;
        bool showGrid;
        bool showBbox;
        // An empty optional stands for no model, which switches both guides off even when the
        // settings ask for them.
        std::optional<vexa::BoundingBox> sceneBox;
        bool grid;
        bool bounds;
    } cases[] = {
        {"no model", true, true, std::nullopt, false, false},
        {"both shown", true, true, box, true, true},
        {"neither shown", false, false, box, false, false},
        {"a box of no size", true, true, point, true, false},
    };
    for (const auto& c : cases)
    {
        RenderSettings s;
        s.showGrid = c.showGrid;
        s.showBbox = c.showBbox;
        // Range and spacing differ from their defaults of 10 and 1, so the checks below show that
        // they come from the settings.
        s.gridRange = 50.0f;
        s.gridSpacing = 0.5f;
        const vexa::RendererParams p =
            vexa::makeRendererParams(s, vexa::ModelTransform{}, vexa::ShaderEffectParams{}, c.sceneBox);
        EXPECT_EQ(p.grid.enabled, c.grid) << c.name;
        EXPECT_EQ(p.bounds.enabled, c.bounds) << c.name;
        // The range and spacing are checked only when the grid is enabled; for a disabled grid the
        // test sets no rule about them.
        if (c.grid)
        {
            EXPECT_EQ(p.grid.range, 50.0f) << c.name;
            EXPECT_EQ(p.grid.spacing, 0.5f) << c.name;
        }
    }
}

// Checks the enumeration names both ways: exact, case-sensitive matches only.
TEST(RenderSettings, EnumerationNames)
{
    // The position in the array is the enumeration's number, so the order fixes the values as well
    // as the spelling. A new mode needs its name here and a higher loop count.
    const char* const renderModes[] = {"beauty", "depth", "opacity", "radius", "tile_heatmap", "overdraw"};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(vexa::renderModeName(static_cast<RenderMode>(i)), renderModes[i]);
        EXPECT_EQ(vexa::parseRenderMode(renderModes[i], vexa::RenderMode::Overdraw), static_cast<vexa::RenderMode>(i));
    }
    const char* const skyboxes[] = {"none",       "spruit_sunrise", "whipple_creek", "workshop",
                                    "music_hall", "flower_road",    "overcast_soil", "kloofendal"};
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_STREQ(vexa::jsonName(static_cast<SkyboxId>(i)), skyboxes[i]);
        EXPECT_EQ(vexa::parseSkyboxId(skyboxes[i], vexa::SkyboxId::Workshop), static_cast<vexa::SkyboxId>(i));
    }
    // The fallback, radius, is neither the mode that "Depth" resembles nor value 0, so the result
    // shows that the caller's fallback is returned rather than a loose match or the default mode.
    EXPECT_EQ(vexa::parseRenderMode("Depth", vexa::RenderMode::Radius), vexa::RenderMode::Radius);
    EXPECT_EQ(vexa::parseRenderMode("", vexa::RenderMode::Radius), vexa::RenderMode::Radius);
    EXPECT_EQ(vexa::parseSkyboxId("Workshop", vexa::SkyboxId::Kloofendal), vexa::SkyboxId::Kloofendal);
    // The function is overloaded on the enumeration type, so the cast chooses which set of names
    // is used. 8 is the first value past the last skybox, and the lines below test the last named
    // value of each remaining enumeration together with one outside it.
    EXPECT_STREQ(vexa::jsonName(static_cast<SkyboxId>(8)), "none");
    EXPECT_STREQ(vexa::jsonName(static_cast<BackgroundMode>(3)), "environment_map");
    EXPECT_STREQ(vexa::jsonName(static_cast<BackgroundMode>(4)), "solid");
    EXPECT_STREQ(vexa::jsonName(static_cast<PointDisplayMode>(2)), "gaussian_points");
    EXPECT_STREQ(vexa::jsonName(static_cast<PointDisplayMode>(-1)), "gaussian");
    EXPECT_STREQ(vexa::jsonName(static_cast<PointColorMode>(3)), "index");
    EXPECT_STREQ(vexa::jsonName(static_cast<PointColorMode>(4)), "sh0_color");
}

} // namespace
