/*
 * Checks how render settings become JSON and are read back. Writing is compared with a fixed text
 * and with the type and number of the keys. Reading starts from a base record and overlays what
 * the JSON holds, so a key that is absent or of the wrong type leaves the base's value in place.
 * The round trips therefore read over a base that differs from the expected record, which makes a
 * skipped key visible. The round-trip and key-by-key tests compare whole records, so a change to
 * an unrelated field fails them too.
 */
#include <string>

#include <gtest/gtest.h>

#include "settings/render_settings_json.h"

namespace
{

using nlohmann::json;
using vexa::BackgroundMode;
using vexa::PointColorMode;
using vexa::PointDisplayMode;
using vexa::RenderMode;
using vexa::RenderSettings;
using vexa::SkyboxId;

// Parses without exceptions: malformed text gives a discarded value, which is reported with the
// text while the test goes on. A typing slip in a case is then not mistaken for a reading rule.
json parse(const char* text)
{
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

RenderSettings fromText(const char* text, const RenderSettings& base = RenderSettings{})
{
    return vexa::renderSettingsFromJson(parse(text), base);
}

// A record whose every field differs from the defaults, with values no decimal prints exactly.
RenderSettings offDefaultSettings()
{
    // The floats also lie inside the ranges that reading clamps to, such as a render scale of 0.33
    // above the minimum of 0.25. A value outside its range would come back changed and break the
    // round trip.
    RenderSettings s;
    s.shDegree = 2;
    s.fxaa = false;
    s.minPixelRadius = 2.7f;
    s.renderScale = 0.33f;
    s.renderMode = RenderMode::Overdraw;
    s.showGrid = false;
    s.showAxes = false;
    s.showBbox = true;
    s.gridSpacing = 0.3f;
    s.gridRange = 33.3f;
    s.backgroundMode = BackgroundMode::EnvironmentMap;
    s.skyboxId = SkyboxId::Kloofendal;
    s.clearColor = {0.1f, 0.2f, 0.3f, 0.4f};
    s.gradientTop = {0.51f, 0.61f, 0.71f, 0.81f};
    s.gradientBottom = {0.9f, 0.8f, 0.7f, 0.6f};
    s.exposure = 2.1f;
    s.gamma = 2.2f;
    s.saturation = 0.7f;
    s.contrast = 1.3f;
    s.tint = {0.25f, 0.55f, 0.75f, 0.95f};
    s.opacity = 0.45f;
    s.ambientStrength = 3.3f;
    s.displayMode = PointDisplayMode::GaussianPoints;
    s.colorMode = PointColorMode::Index;
    s.pointSize = 6.6f;
    s.pointOpacity = 0.35f;
    s.depthAttenuation = true;
    return s;
}

// Checks the default record's JSON text byte for byte: every key, sorted, floats at their exact
// double values.
TEST(RenderSettingsJson, WritesDefaultsExactly)
{
    // The pieces are adjacent raw literals that join into one text without spaces, as dump()
    // writes it when no indent is given. A float is widened to double before printing, so 0.03f
    // appears as 0.029999999329447746, and a whole number keeps its ".0".
    const std::string expected =
        R"({"color":{"ambient_strength":1.0,"contrast":1.0,"exposure":1.0,"gamma":1.0,"opacity":1.0,)"
        R"("saturation":1.0,"tint":[1.0,1.0,1.0,1.0]},"debug":{"render_mode":"beauty"},)"
        R"("display":{"background_mode":"solid","clear_color":[0.0,0.0,0.0,1.0],)"
        R"("gradient_bottom":[0.0,0.0,0.0,1.0],)"
        R"("gradient_top":[0.029999999329447746,0.05000000074505806,0.07999999821186066,1.0],)"
        R"("grid_range":10.0,"grid_spacing":1.0,"show_axes":true,"show_bbox":false,"show_grid":true,)"
        R"("skybox_id":"none"},"points":{"color_mode":"sh0_color","depth_attenuation":false,)"
        R"("display_mode":"gaussian","point_opacity":1.0,"point_size":2.0},)"
        R"("quality":{"fxaa":true,"min_pixel_radius":1.0,"render_scale":1.0,"sh_degree":0},"version":1})";
    EXPECT_EQ(vexa::renderSettingsToJson(RenderSettings{}).dump(), expected);
}

// Checks the JSON types of every written key.
TEST(RenderSettingsJson, WritesTypedMembers)
{
    // The const matters: operator[] on a const json cannot insert a missing key, so the lookups
    // below do not alter the sizes checked at the end.
    const json j = vexa::renderSettingsToJson(offDefaultSettings());
    EXPECT_TRUE(j["version"].is_number_integer());
    EXPECT_TRUE(j["quality"]["sh_degree"].is_number_integer());
    EXPECT_TRUE(j["quality"]["fxaa"].is_boolean());
    EXPECT_TRUE(j["quality"]["render_scale"].is_number_float());
    EXPECT_TRUE(j["display"]["background_mode"].is_string());
    EXPECT_TRUE(j["display"]["clear_color"].is_array());
    EXPECT_EQ(j["display"]["clear_color"].size(), 4u);
    EXPECT_EQ(j["display"]["skybox_id"], "kloofendal");
    EXPECT_EQ(j["display"]["background_mode"], "environment_map");
    EXPECT_EQ(j["debug"]["render_mode"], "overdraw");
    EXPECT_EQ(j["points"]["display_mode"], "gaussian_points");
    EXPECT_EQ(j["points"]["color_mode"], "index");
    // The written number is the float widened to double. Comparing with the double literal 0.45
    // would fail, because 0.45f is a slightly different value.
    EXPECT_EQ(j["color"]["opacity"].get<double>(), static_cast<double>(0.45f));
    // Six is the version plus the five groups. The sizes catch an added key that no lookup above
    // asks for.
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j["quality"].size(), 4u);
    EXPECT_EQ(j["display"].size(), 10u);
    EXPECT_EQ(j["debug"].size(), 1u);
    EXPECT_EQ(j["color"].size(), 7u);
    EXPECT_EQ(j["points"].size(), 5u);
}

// Checks that every field survives writing, dumping, parsing and reading, bit for bit.
TEST(RenderSettingsJson, RoundTripsEveryField)
{
    const RenderSettings original = offDefaultSettings();
    // Widening a float to double loses nothing, and dump() prints enough digits to restore that
    // double, so narrowing it again gives the same float.
    const json reparsed = json::parse(vexa::renderSettingsToJson(original).dump(), nullptr, false);
    EXPECT_EQ(vexa::renderSettingsFromJson(reparsed, RenderSettings{}), original);
    // and the defaults come back over a base that differs in every field
    const json defaults = json::parse(vexa::renderSettingsToJson(RenderSettings{}).dump(), nullptr, false);
    // The base now holds the off-default values, so a key that was not written or not read would
    // leave one of them in the result.
    EXPECT_EQ(vexa::renderSettingsFromJson(defaults, original), RenderSettings{});
}

// Checks that values without a name are written as the value-0 name and read back as 0.
TEST(RenderSettingsJson, WritesUnnamedEnumerationsAsValueZero)
{
    RenderSettings s;
    // Each number lies outside its enumeration's named values, four past the end and one below
    // zero.
    s.renderMode = static_cast<RenderMode>(9);
    s.backgroundMode = static_cast<BackgroundMode>(4);
    s.skyboxId = static_cast<SkyboxId>(12);
    s.displayMode = static_cast<PointDisplayMode>(3);
    s.colorMode = static_cast<PointColorMode>(-1);
    const json j = vexa::renderSettingsToJson(s);
    EXPECT_EQ(j["debug"]["render_mode"], "beauty");
    EXPECT_EQ(j["display"]["background_mode"], "solid");
    EXPECT_EQ(j["display"]["skybox_id"], "none");
    EXPECT_EQ(j["points"]["display_mode"], "gaussian");
    EXPECT_EQ(j["points"]["color_mode"], "sh0_color");
    // The base still holds the unnamed values, so the defaults can only come from the names in the
    // JSON. A name that was not recognised would keep, for example, render mode 9.
    EXPECT_EQ(vexa::renderSettingsFromJson(j, s), RenderSettings{});
}

// Checks that a value that is not an object returns the base unchanged and unsanitised, and that an
// empty object returns it sanitised.
TEST(RenderSettingsJson, NonObjectKeepsBaseUnsanitised)
{
    RenderSettings base;
    // 0.1 is below the render scale's minimum of 0.25, so the result shows whether sanitising ran:
    // 0.1 if not, 0.25 if it did.
    base.renderScale = 0.1f;
    for (const char* text : {"[1, 2]", "\"render\"", "null", "3"})
        EXPECT_EQ(fromText(text, base).renderScale, 0.1f) << text;
    EXPECT_EQ(fromText("{}", base).renderScale, 0.25f);
}

// Checks the reading rules key by key: nested over legacy, strict types, exact names, clamping and
// the replacement of non-finite or out-of-range numbers.
TEST(RenderSettingsJson, ReadsKeyByKey)
{
    RenderSettings base;
    // These three fields differ from the defaults, so keeping the base can be told apart from
    // falling back to a default: a rejected degree gives 1, not 0.
    base.shDegree = 1;
    base.backgroundMode = BackgroundMode::ProceduralSky;
    base.clearColor = {0.2f, 0.3f, 0.4f, 0.5f};
    const struct
    {
        const char* text;
        // Each expected record is the base itself or a copy changed by a lambda that is called on
        // the spot, so a case states only what differs from the base.
        RenderSettings expected;
    } cases[] = {
        {R"({"sh_degree": 2, "quality": {"sh_degree": 3}})",
         [&]
         {
             auto s = base;
             s.shDegree = 3;
             return s;
         }()},
        {R"({"sh_degree": 2})",
         [&]
         {
             auto s = base;
             s.shDegree = 2;
             return s;
         }()},
        {R"({"quality": {"sh_degree": 2.0}})", base},
        {R"({"quality": {"sh_degree": 7}})",
         [&]
         {
             // The integer 7 is accepted and then clamped to 3, while 2.0 in the case before is a
             // JSON float and is ignored for this integer field.
             auto s = base;
             s.shDegree = 3;
             return s;
         }()},
        {R"({"quality": 5, "display": "x", "color": [1]})", base},
        {R"({"display": {"background_mode": "Gradient"}})", base},
        {R"({"display": {"background_mode": 1}})", base},
        {R"({"display": {"background_mode": "gradient"}})",
         [&]
         {
             auto s = base;
             s.backgroundMode = BackgroundMode::Gradient;
             return s;
         }()},
        {R"({"display": {"clear_color": [0.9, 0.9]}})", base},
        {R"({"display": {"clear_color": [2, "x", 0.5, 1, 9]}})",
         [&]
         {
             auto s = base;
             // Components are judged one by one: 2 is clamped to 1, "x" keeps the base's 0.3, 0.5
             // and 1 are taken, and the fifth element is ignored. The two-element array in the
             // case before is too short and is ignored as a whole.
             s.clearColor = {1.0f, 0.3f, 0.5f, 1.0f};
             return s;
         }()},
        {R"({"clear_color": [0, 0, 1, 1], "display": {"clear_color": [1, 0, 0, 1]}})",
         [&]
         {
             auto s = base;
             s.clearColor = {1, 0, 0, 1};
             return s;
         }()},
        {R"({"display": {"gradient_top": [1e300, 0, 0, 1]}})",
         [&]
         {
             auto s = base;
             // 1e300 fits a double but not a float, so it is replaced instead of clamped: the
             // component stays 0.03 and does not become 1. The exposure cases below likewise stay
             // at 1 instead of moving to 8 or 0.
             s.gradientTop = {0.03f, 0, 0, 1};
             return s;
         }()},
        {R"({"color": {"exposure": 1e300}})", base},
        {R"({"color": {"exposure": -1e300}})", base},
        {R"({"color": {"gamma": 0}})",
         [&]
         {
             auto s = base;
             s.gamma = 0.1f;
             return s;
         }()},
        {R"({"points": {"point_size": 100}})",
         [&]
         {
             auto s = base;
             s.pointSize = 24.0f;
             return s;
         }()},
        {R"({"exposure": 3, "render_mode": "depth"})", base},
        {R"({"debug": {"render_mode": "tile_heatmap"}})",
         [&]
         {
             auto s = base;
             // The next case shows that a part of this name is not enough: "heatmap" keeps the
             // base's mode.
             s.renderMode = RenderMode::TileHeatmap;
             return s;
         }()},
        {R"({"debug": {"render_mode": "heatmap"}})", base},
        {R"({"display": {"skybox_id": "music_hall"}})",
         [&]
         {
             auto s = base;
             s.skyboxId = SkyboxId::MusicHall;
             return s;
         }()},
        {R"({"display": {"skybox_id": 4}})", base},
        {R"({"points": {"display_mode": "points", "color_mode": "depth"}})",
         [&]
         {
             auto s = base;
             s.displayMode = PointDisplayMode::Points;
             s.colorMode = PointColorMode::Depth;
             return s;
         }()},
        {R"({"points": {"display_mode": "Points", "color_mode": "rgb"}})", base},
        {R"({"points": {"depth_attenuation": 1}})", base},
        {R"({"points": {"depth_attenuation": true}})",
         [&]
         {
             auto s = base;
             // Only a JSON boolean sets this field; the number 1 in the case before leaves it
             // false.
             s.depthAttenuation = true;
             return s;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromText(c.text, base), c.expected) << c.text;
}

// Checks the legacy flat form: its ten keys are read at the top level, no other key is.
TEST(RenderSettingsJson, ReadsLegacyFlatKeys)
{
    const RenderSettings s = fromText(R"({"sh_degree": 2, "fxaa": false, "render_scale": 0.5,
        "min_pixel_radius": 3, "show_grid": false, "show_axes": false, "show_bbox": true, "grid_spacing": 2,
        "grid_range": 20, "clear_color": [0.5, 0.25, 0, 1], "exposure": 4, "point_size": 9,
        "background_mode": "gradient", "tint": [0, 0, 0, 0]})");
    // Starts from the defaults, so the four other keys in the text must have no effect: exposure
    // stays 1, the point size 2, the background solid and the tint white. The whole numbers given
    // for float fields, such as 3 for the minimum pixel radius, are accepted.
    RenderSettings expected;
    expected.shDegree = 2;
    expected.fxaa = false;
    expected.renderScale = 0.5f;
    expected.minPixelRadius = 3.0f;
    expected.showGrid = false;
    expected.showAxes = false;
    expected.showBbox = true;
    expected.gridSpacing = 2.0f;
    expected.gridRange = 20.0f;
    expected.clearColor = {0.5f, 0.25f, 0.0f, 1.0f};
    EXPECT_EQ(s, expected);
}

} // namespace
