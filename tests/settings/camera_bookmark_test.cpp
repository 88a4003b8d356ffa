#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/camera_bookmark.h"

namespace
{

using nlohmann::json;
using vexa::CameraBookmark;

CameraBookmark sampleBookmark()
{
    CameraBookmark b;
    b.name = "Front \xe6\xad\xa3\xe9\x9d\xa2"; // non-ASCII survives
    b.position = glm::vec3(1.5f, -2.25f, 3.0f);
    b.rotation = glm::quat(0.5f, -0.5f, 0.5f, 0.5f); // unit length exactly: reads back bit for bit
    b.fov = 42.5f;
    b.focalPoint = glm::vec3(0.1f, 0.2f, 0.3f);
    b.focusDistance = 7.75f;
    return b;
}

// Checks the object form: sorted keys, the rotation written w first, numbers as the floats' values.
TEST(CameraBookmarkJson, WritesObjectWithRotationWFirst)
{
    CameraBookmark b;
    b.name = "A";
    b.position = glm::vec3(1.0f, 2.0f, 3.0f);
    b.rotation = glm::quat(0.5f, 0.5f, -0.5f, 0.5f); // w, x, y, z
    b.fov = 60.0f;
    b.focalPoint = glm::vec3(0.0f, 0.5f, 0.0f);
    b.focusDistance = 2.0f;
    EXPECT_EQ(vexa::cameraBookmarkToJson(b).dump(),
              R"({"focal_point":[0.0,0.5,0.0],"focus_distance":2.0,"fov":60.0,"name":"A","position":[1.0,2.0,3.0],)"
              R"("rotation":[0.5,0.5,-0.5,0.5]})");
    EXPECT_EQ(vexa::cameraBookmarksToJson({}), json::array());
}

// Checks that a written list reads back as the same bookmarks, bit for bit.
TEST(CameraBookmarkJson, RoundTripsLists)
{
    CameraBookmark second = sampleBookmark();
    second.name = "";
    second.fov = 15.0f;
    second.focusDistance = 0.01f;
    const std::vector<CameraBookmark> list = {sampleBookmark(), second};
    const json text = json::parse(vexa::cameraBookmarksToJson(list).dump(2));
    EXPECT_EQ(vexa::cameraBookmarksFromJson(text, {}), list);

    // any other unit rotation comes back normalised again, equal up to float precision
    CameraBookmark turned = sampleBookmark();
    turned.rotation = glm::normalize(glm::quat(0.9f, 0.1f, -0.3f, 0.2f));
    const CameraBookmark back =
        vexa::cameraBookmarkFromJson(json::parse(vexa::cameraBookmarkToJson(turned).dump()), CameraBookmark{});
    for (glm::length_t i = 0; i < 4; ++i)
        EXPECT_NEAR(back.rotation[i], turned.rotation[i], 1e-7f) << i;
    CameraBookmark withoutRotation = back;
    withoutRotation.rotation = turned.rotation;
    EXPECT_EQ(withoutRotation, turned);
}

// Checks the reading rules member by member against a fallback bookmark.
TEST(CameraBookmarkJson, ReadsEachMemberOverFallback)
{
    const CameraBookmark fallback = sampleBookmark();
    const auto read = [&](const char* text) { return vexa::cameraBookmarkFromJson(json::parse(text), fallback); };

    EXPECT_EQ(read("[1, 2]"), fallback);
    EXPECT_EQ(read("{}"), fallback);
    EXPECT_EQ(read(R"({"name": 5})").name, fallback.name);
    EXPECT_EQ(read(R"({"name": "B"})").name, "B");

    EXPECT_EQ(read(R"({"position": [1, "x", 3]})").position, glm::vec3(1.0f, fallback.position.y, 3.0f));
    EXPECT_EQ(read(R"({"position": [1, 2]})").position, fallback.position);
    EXPECT_EQ(read(R"({"position": [1, 2, 3, 4]})").position, fallback.position);
    EXPECT_EQ(read(R"({"position": [1e39, -1e39, 4]})").position,
              glm::vec3(fallback.position.x, fallback.position.y, 4.0f));
    EXPECT_EQ(read(R"({"focal_point": [7, 8, 9]})").focalPoint, glm::vec3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(read(R"({"focal_point": "no"})").focalPoint, fallback.focalPoint);

    EXPECT_EQ(read(R"({"rotation": [0, 0, 0, 0]})").rotation, fallback.rotation);
    EXPECT_EQ(read(R"({"rotation": [2, 0, 0, 0]})").rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(read(R"({"rotation": [0, 0, 3, 0]})").rotation, glm::quat(0.0f, 0.0f, 1.0f, 0.0f)); // y
    EXPECT_EQ(read(R"({"rotation": [1, 0, 0]})").rotation, fallback.rotation);
    const glm::quat huge = read(R"({"rotation": [3e38, 3e38, 0, 0]})").rotation; // no overflow to NaN
    EXPECT_NEAR(huge.w, std::sqrt(0.5f), 1e-7f);
    EXPECT_NEAR(huge.x, std::sqrt(0.5f), 1e-7f);
    EXPECT_EQ(huge.y, 0.0f);
    EXPECT_EQ(huge.z, 0.0f);

    EXPECT_EQ(read(R"({"fov": 10})").fov, 15.0f);
    EXPECT_EQ(read(R"({"fov": 500})").fov, 120.0f);
    EXPECT_EQ(read(R"({"fov": 1e39})").fov, fallback.fov);
    EXPECT_EQ(read(R"({"fov": "wide"})").fov, fallback.fov);
    EXPECT_EQ(read(R"({"focus_distance": -3})").focusDistance, 0.01f);
    EXPECT_EQ(read(R"({"focus_distance": 12})").focusDistance, 12.0f);
    EXPECT_EQ(read(R"({"focus_distance": -1e39})").focusDistance, fallback.focusDistance);
}

// Checks the numbers a hand-edited file may hold: each value beyond the float range falls back by
// itself, and rotations are normalised in double, so neither huge nor tiny components turn into NaN,
// while a length below 1e-6 keeps the fallback.
TEST(CameraBookmarkJson, HugeAndTinyNumbersFallBackPerComponent)
{
    const CameraBookmark fallback = sampleBookmark();
    const struct
    {
        const char* text;
        glm::vec3 position;
        glm::quat rotation; // w, x, y, z
        float fov;
        float focusDistance;
    } cases[] = {
        {R"({"position": [1e39, 2, -1e300]})",
         {fallback.position.x, 2.0f, fallback.position.z},
         fallback.rotation,
         fallback.fov,
         fallback.focusDistance},
        {R"({"fov": 1e300, "focus_distance": 1e39})", fallback.position, fallback.rotation, fallback.fov,
         fallback.focusDistance},
        {R"({"rotation": [1e38, 1e38, 1e38, 1e38]})", fallback.position, glm::quat(0.5f, 0.5f, 0.5f, 0.5f),
         fallback.fov, fallback.focusDistance},
        {R"({"rotation": [3e-6, 4e-6, 0, 0]})", fallback.position, glm::quat(0.6f, 0.8f, 0.0f, 0.0f), fallback.fov,
         fallback.focusDistance},
        {R"({"rotation": [1e-7, 0, 0, 0]})", fallback.position, fallback.rotation, fallback.fov,
         fallback.focusDistance},
        {R"({"rotation": [1e-30, 1e-30, 1e-30, 1e-30]})", fallback.position, fallback.rotation, fallback.fov,
         fallback.focusDistance},
        {R"({"rotation": [1e300, 0, 0, 0]})", fallback.position, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), fallback.fov,
         fallback.focusDistance}, // the infinite w falls back to the fallback's w (0.5), then normalised
        {R"({"rotation": [0, 0, 0, "z"]})", fallback.position, glm::quat(0.0f, 0.0f, 0.0f, 1.0f), fallback.fov,
         fallback.focusDistance}, // z stays the fallback's 0.5

    };
    for (const auto& c : cases)
    {
        const CameraBookmark read = vexa::cameraBookmarkFromJson(json::parse(c.text), fallback);
        EXPECT_EQ(read.position, c.position) << c.text;
        for (glm::length_t i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(std::isfinite(read.rotation[i])) << c.text;
            EXPECT_NEAR(read.rotation[i], c.rotation[i], 1e-6f) << c.text << " component " << i;
        }
        EXPECT_EQ(read.fov, c.fov) << c.text;
        EXPECT_EQ(read.focusDistance, c.focusDistance) << c.text;
        EXPECT_EQ(read.name, fallback.name) << c.text;
    }
}

// Checks that an unusable fallback gives way to the defaults instead of passing NaN on.
TEST(CameraBookmarkJson, UnusableFallbackGivesDefaults)
{
    CameraBookmark broken;
    broken.fov = std::numeric_limits<float>::quiet_NaN();
    broken.focusDistance = std::numeric_limits<float>::infinity();
    const CameraBookmark read = vexa::cameraBookmarkFromJson(json::object(), broken);
    EXPECT_EQ(read.fov, 75.0f);
    EXPECT_EQ(read.focusDistance, 5.0f);
}

// Checks list reading: a non-array keeps the fallback list; each element reads over a default named
// "View <n>", so non-objects become default bookmarks; an empty array gives an empty list.
TEST(CameraBookmarkJson, ReadsListsWithDefaultNames)
{
    const std::vector<CameraBookmark> fallback = {sampleBookmark()};
    EXPECT_EQ(vexa::cameraBookmarksFromJson(json::object(), fallback), fallback);
    EXPECT_EQ(vexa::cameraBookmarksFromJson(json("x"), fallback), fallback);
    EXPECT_TRUE(vexa::cameraBookmarksFromJson(json::array(), fallback).empty());

    const std::vector<CameraBookmark> list =
        vexa::cameraBookmarksFromJson(json::parse(R"([{"name": "Named"}, 5, {"fov": 500}])"), fallback);
    ASSERT_EQ(list.size(), 3u);
    CameraBookmark expected;
    expected.name = "Named";
    EXPECT_EQ(list[0], expected);
    expected.name = "View 2";
    EXPECT_EQ(list[1], expected);
    expected.name = "View 3";
    expected.fov = 120.0f;
    EXPECT_EQ(list[2], expected);

    EXPECT_EQ(vexa::initialBookmarkSelection(list), 0);
    EXPECT_EQ(vexa::initialBookmarkSelection({}), -1);
}

} // namespace
