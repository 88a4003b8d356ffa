/*
 * Feeds small JSON texts to the settings reader and checks which parts of the result are filled
 * in, then goes the other way and checks the JSON built from a snapshot of the live state. Most
 * reading tests go through one helper that parses a literal and passes on the current render
 * settings and model transform, over which those sections are read. A section that is missing or
 * of the wrong type must come out as an empty optional, or as an empty list for the recent
 * entries. The last test closes the circle by turning a snapshot into file text and reading it
 * back. The tests share no state, so their order does not matter.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/config_file.h"
#include "settings/json_file.h"
#include "settings/model_transform_json.h"
#include "settings/render_settings_json.h"

namespace
{

using nlohmann::json;

// Malformed text makes json::parse throw, so a typo in a literal fails its test instead of passing
// for a missing section. The defaults serve tests that do not look at the current values.
vexa::ConfigContents readText(const char* text, const vexa::RenderSettings& render = {},
                              const vexa::ModelTransform& transform = {})
{
    return vexa::readConfigContents(json::parse(text), render, transform);
}

// Checks the window pairs: each applies only when both of its members are integers (signed or
// unsigned; 1600.0 is not one), independently of the other pair, saturated to 32 bits.
TEST(ConfigFile, ReadsWindowPairsIndependently)
{
    // The saturation row covers both integer kinds: 99999999999 fits a signed 64-bit number, while
    // 18446744073709551615 is 2^64 - 1 and parses as unsigned. A plain cast of the latter to
    // int32_t would give -1, not the expected 2147483647.
    const struct
    {
        const char* text;
        // Width, then height; nullopt means the pair must not be reported at all.
        std::optional<std::pair<int32_t, int32_t>> size;
        // x, then y, with the same meaning of nullopt.
        std::optional<std::pair<int32_t, int32_t>> position;
    } cases[] = {
        {R"({"window": {"width": 1600, "height": 900}})", std::pair(1600, 900), std::nullopt},
        {R"({"window": {"width": 1600.0, "height": 900, "x": 5, "y": -7}})", std::nullopt, std::pair(5, -7)},
        {R"({"window": {"width": 1600, "height": 900, "x": 5}})", std::pair(1600, 900), std::nullopt},
        {R"({"window": {"width": "1600", "height": 900, "x": 1, "y": 2}})", std::nullopt, std::pair(1, 2)},
        {R"({"window": {"width": 0, "height": -5}})", std::pair(0, -5), std::nullopt}, // the window ignores it
        {R"({"window": {"width": 99999999999, "height": 18446744073709551615}})", std::pair(2147483647, 2147483647),
         std::nullopt},
        {R"({"window": [1600, 900]})", std::nullopt, std::nullopt},
    };
    for (const auto& test : cases)
    {
        const vexa::ConfigContents read = readText(test.text);
        // Must be an ASSERT: with a mismatch, the lines below would dereference an empty optional.
        ASSERT_EQ(read.windowSize.has_value(), test.size.has_value()) << test.text;
        if (test.size)
        {
            EXPECT_EQ(read.windowSize->width, test.size->first) << test.text;
            EXPECT_EQ(read.windowSize->height, test.size->second) << test.text;
        }
        ASSERT_EQ(read.windowPosition.has_value(), test.position.has_value()) << test.text;
        if (test.position)
        {
            EXPECT_EQ(read.windowPosition->x, test.position->first) << test.text;
            EXPECT_EQ(read.windowPosition->y, test.position->second) << test.text;
        }
    }
}

// Checks "ui": theme and language are taken separately, only as strings.
TEST(ConfigFile, ReadsUiStrings)
{
    const vexa::ConfigContents light = readText(R"({"ui": {"theme": "light"}})");
    // A missing language is nullopt rather than an empty string, so absent and empty stay
    // distinguishable.
    EXPECT_EQ(light.theme, "light");
    EXPECT_EQ(light.language, std::nullopt);
    const vexa::ConfigContents both = readText(R"({"ui": {"theme": 2, "language": "zh-CN"}})");
    EXPECT_EQ(both.theme, std::nullopt);
    EXPECT_EQ(both.language, "zh-CN");
    const vexa::ConfigContents wrong = readText(R"({"ui": "light"})");
    EXPECT_EQ(wrong.theme, std::nullopt);
    EXPECT_EQ(wrong.language, std::nullopt);
}

// Checks the model transform's JSON form: read over the current transform, a short position array
// ignored, the scale clamped, numbers beyond the float range rejected, and the written object.
TEST(ConfigFile, ReadsAndWritesModelTransform)
{
    // Position, yaw and scale differ from what a reset would give, so a value kept from here shows
    // up in the checks.
    vexa::ModelTransform current;
    current.position = glm::vec3(1.0f, 2.0f, 3.0f);
    current.rotationDegrees = glm::vec3(0.0f, 90.0f, 0.0f);
    current.uniformScale = 2.0f;

    const vexa::ConfigContents scaled = readText(R"({"model_transform": {"uniform_scale": 5000}})", {}, current);
    ASSERT_TRUE(scaled.modelTransform.has_value());
    EXPECT_EQ(scaled.modelTransform->uniformScale, 1000.0f);
    EXPECT_EQ(scaled.modelTransform->position, current.position);

    // Two elements are too few, so the whole position stays (1, 2, 3). The rotation has three and
    // is judged per component: 1e39 is beyond the float maximum of about 3.4e38, so x ends at 0,
    // while 45 still replaces 90.
    const vexa::ModelTransform shortArray = vexa::modelTransformFromJson(
        json::parse(R"({"position": [7, 8], "rotation_degrees": [1e39, 45, 0]})"), current);
    EXPECT_EQ(shortArray.position, current.position);
    EXPECT_EQ(shortArray.rotationDegrees, glm::vec3(0.0f, 45.0f, 0.0f));
    // A scale too large for a float is neither clamped to 1000 nor replaced by the current 2; it
    // gives 1. Only numbers a float can hold are clamped, as 5000 is above and 0 below.
    EXPECT_EQ(vexa::modelTransformFromJson(json::parse(R"({"uniform_scale": 1e39})"), current).uniformScale, 1.0f);
    EXPECT_EQ(vexa::modelTransformFromJson(json::parse(R"({"uniform_scale": 0.0})"), current).uniformScale, 0.001f);
    EXPECT_EQ(vexa::modelTransformFromJson(json("x"), current).uniformScale, 2.0f);
    // The section reader differs from modelTransformFromJson here: a mistyped value gives no
    // transform at all, not a copy of the current one.
    EXPECT_FALSE(readText(R"({"model_transform": [1, 2, 3]})", {}, current).modelTransform.has_value());

    EXPECT_EQ(vexa::modelTransformToJson(current).dump(),
              R"({"position":[1.0,2.0,3.0],"rotation_degrees":[0.0,90.0,0.0],"uniform_scale":2.0})");
    // Read over a default transform, so the values of current can only arrive through the JSON.
    const vexa::ModelTransform back = vexa::modelTransformFromJson(vexa::modelTransformToJson(current), {});
    EXPECT_EQ(back.position, current.position);
    EXPECT_EQ(back.rotationDegrees, current.rotationDegrees);
    EXPECT_EQ(back.uniformScale, current.uniformScale);
}

// Checks the lists and sections: string elements only, in file order; render settings read over the
// current ones; an empty bookmark array is an empty list; mistyped sections are skipped.
TEST(ConfigFile, ReadsListsAndSections)
{
    // The JSON below has no exposure, so finding 2.0 afterwards proves the section was read over
    // these settings and not over defaults.
    vexa::RenderSettings current;
    current.exposure = 2.0f;
    const vexa::ConfigContents read = readText(R"({
        "recent_files": ["/b.ply", 5, {"x": 1}, "/a.ply", null],
        "recent_workspaces": "not a list",
        "render": {"quality": {"sh_degree": 2}},
        "camera_bookmarks": [],
        "device_id": "ignored-here"
    })",
                                               current);
    EXPECT_EQ(read.recentFiles, (std::vector<std::string>{"/b.ply", "/a.ply"}));
    // The recent lists are plain vectors, so a mistyped list looks the same as an empty one.
    EXPECT_TRUE(read.recentWorkspaces.empty());
    ASSERT_TRUE(read.render.has_value());
    EXPECT_EQ(read.render->shDegree, 2);
    EXPECT_EQ(read.render->exposure, 2.0f);
    // An empty array is present but empty, which replaces existing bookmarks; the object given
    // further down yields nullopt instead.
    ASSERT_TRUE(read.cameraBookmarks.has_value());
    EXPECT_TRUE(read.cameraBookmarks->empty());
    EXPECT_FALSE(read.modelTransform.has_value());

    const vexa::ConfigContents wrong = readText(R"({"render": [1], "camera_bookmarks": {}, "recent_files": {}})");
    EXPECT_FALSE(wrong.render.has_value());
    EXPECT_FALSE(wrong.cameraBookmarks.has_value());
    EXPECT_TRUE(wrong.recentFiles.empty());
    // A root that is not an object is tolerated too, and fills in nothing.
    EXPECT_FALSE(vexa::readConfigContents(json::array(), {}, {}).render.has_value());
}

// Checks the saved object: every key from the live state, sorted, and nothing else (unknown keys of
// the old file are gone); without the window or the panels their keys are left out.
TEST(ConfigFile, WritesWholeObjectFromState)
{
    vexa::ConfigSnapshot snapshot;
    snapshot.recentFiles = {"/b.ply", "/a.ply"};
    snapshot.recentWorkspaces = {"/w.json"};
    snapshot.window = vexa::ConfigWindow{10, 20, 1600, 900};
    vexa::CameraBookmark bookmark;
    bookmark.name = "View 1";
    // Render settings, transform and bookmarks travel as one optional, so their three keys appear
    // or vanish together.
    snapshot.panels = vexa::ConfigPanelState{vexa::RenderSettings{}, vexa::ModelTransform{}, {bookmark}};
    snapshot.deviceId = "abc";
    snapshot.theme = "light";
    snapshot.language = "zh-CN";

    const json written = vexa::configToJson(snapshot);
    std::vector<std::string> keys;
    for (const auto& item : written.items())
        keys.push_back(item.key());
    // nlohmann::json keeps object keys sorted, so this order does not depend on the order of
    // insertion.
    EXPECT_EQ(keys, (std::vector<std::string>{"camera_bookmarks", "device_id", "model_transform", "recent_files",
                                              "recent_workspaces", "render", "ui", "window"}));
    EXPECT_EQ(written["window"].dump(), R"({"height":900,"width":1600,"x":10,"y":20})");
    EXPECT_EQ(written["ui"].dump(), R"({"language":"zh-CN","theme":"light"})");
    EXPECT_EQ(written["render"], vexa::renderSettingsToJson(vexa::RenderSettings{}));
    EXPECT_EQ(written["camera_bookmarks"], vexa::cameraBookmarksToJson({bookmark}));
    EXPECT_EQ(written["recent_files"], json::array({"/b.ply", "/a.ply"}));

    // it reads back as what was written
    const vexa::ConfigContents back = vexa::readConfigContents(json::parse(vexa::jsonFileText(written)), {}, {});
    EXPECT_EQ(back.recentFiles, snapshot.recentFiles);
    EXPECT_EQ(back.recentWorkspaces, snapshot.recentWorkspaces);
    ASSERT_TRUE(back.windowPosition && back.windowSize);
    EXPECT_EQ(back.windowSize->width, 1600);
    EXPECT_EQ(back.windowPosition->y, 20);
    // An optional compares equal to a plain value only when it holds one, so this also checks
    // presence.
    EXPECT_EQ(back.cameraBookmarks, std::vector<vexa::CameraBookmark>{bookmark});

    // With nothing set, device_id is left out as well, while the two lists and both ui strings are
    // still written.
    const json bare = vexa::configToJson(vexa::ConfigSnapshot{});
    EXPECT_EQ(bare.dump(), R"({"recent_files":[],"recent_workspaces":[],"ui":{"language":"","theme":""}})");
}

} // namespace
