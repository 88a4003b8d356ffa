#pragma once

// Camera bookmarks: named camera poses, and their JSON form shared by config.json, workspace files and
// bookmark files. One bookmark is an object
//   {"name", "position": [x, y, z], "rotation": [w, x, y, z], "fov", "focal_point": [x, y, z],
//    "focus_distance"}
// and a list is an array of them. Reading never fails: a missing or unusable value keeps a fallback.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

namespace vexa
{

inline constexpr float kDefaultBookmarkFov = 75.0f;          // degrees
inline constexpr float kDefaultBookmarkFocusDistance = 5.0f; // world units
inline constexpr float kMinBookmarkFocusDistance = 0.01f;    // world units

struct CameraBookmark
{
    std::string name; // UTF-8
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};          // w first in glm's constructor: identity
    float fov = kDefaultBookmarkFov;                     // vertical, degrees, [15, 120] after reading
    glm::vec3 focalPoint{0.0f};                          // orbit centre of the camera controller
    float focusDistance = kDefaultBookmarkFocusDistance; // at least 0.01 after reading

    bool operator==(const CameraBookmark&) const = default;
};

// [x, y, z] as JSON numbers (each float's exact value).
nlohmann::json bookmarkVec3ToJson(const glm::vec3& v);

// `fallback` with each component replaced whose element of a 3-element array is a number with a
// finite float value (numbers are checked in double before they become floats). Any value that is not
// an array of exactly 3 elements gives `fallback`.
glm::vec3 bookmarkVec3FromJson(const nlohmann::json& value, const glm::vec3& fallback);

// The object form of one bookmark (keys in sorted order).
nlohmann::json cameraBookmarkToJson(const CameraBookmark& bookmark);

// `fallback` changed by every usable member of the object `value`: "name" (a string), "position" and
// "focal_point" (bookmarkVec3FromJson), "rotation" (4 numbers w, x, y, z over the fallback's; used
// normalised when its length is at least 1e-6), "fov" (finite, then clamped to [15, 120]) and
// "focus_distance" (finite, then at least 0.01). A value that is not an object gives `fallback`.
CameraBookmark cameraBookmarkFromJson(const nlohmann::json& value, const CameraBookmark& fallback);

// The array form of a list (an empty list gives an empty array).
nlohmann::json cameraBookmarksToJson(const std::vector<CameraBookmark>& bookmarks);

// A value that is not an array gives a copy of `fallback`. An array gives a new list with one bookmark
// per element: element i read over a default bookmark named "View <i + 1>", so an element that is not
// an object becomes that default bookmark.
std::vector<CameraBookmark> cameraBookmarksFromJson(const nlohmann::json& value,
                                                    const std::vector<CameraBookmark>& fallback);

// The bookmark selected after a list was read or replaced: 0 for a non-empty list, -1 for none.
int32_t initialBookmarkSelection(const std::vector<CameraBookmark>& bookmarks);

} // namespace vexa
