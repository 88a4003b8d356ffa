/*
 * Turns camera bookmarks into JSON and back. Reading is forgiving: a value that is missing, of the
 * wrong type or not finite is taken from a fallback bookmark, so a damaged field costs only
 * itself. The list reader gives every array element its own fallback, and the single-bookmark
 * reader then brings the field of view and focus distance into range.
 */
#include "settings/camera_bookmark.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "settings/json_fields.h"
#include "src/core/camera.h" // the field-of-view range

namespace vexa
{
namespace
{

// A shorter quaternion is not normalised: [0, 0, 0, 1e-7] gives the fallback, while [0, 0, 0, 0.5]
// becomes [0, 0, 0, 1].
constexpr double kMinRotationLength = 1e-6;

// The float of a JSON number when it is finite as a float; beyond the float range it is not.
bool finiteFloat(const nlohmann::json& value, float& out)
{
    // Must come before get<double>(), which throws on a string or null.
    if (!value.is_number())
        return false;
    const float converted = jsonNumberToFloat(value.get<double>());
    if (!std::isfinite(converted))
        return false;
    // Written only on success: callers preload `out` with their fallback and ignore the return
    // value.
    out = converted;
    return true;
}

// The number member `key` when finite, else `fallback`.
float finiteMember(const nlohmann::json& object, const char* key, float fallback)
{
    float value = fallback;
    if (const nlohmann::json* found = findJsonMember(object, key))
        finiteFloat(*found, value);
    return value;
}

// [w, x, y, z] over the fallback's components; normalised, or the fallback when (nearly) zero.
glm::quat rotationFromJson(const nlohmann::json& value, const glm::quat& fallback)
{
    if (!value.is_array() || value.size() != 4)
        return fallback;
    // Order w, x, y, z, as cameraBookmarkToJson writes it. A bad component alone is replaced
    // before normalising: [null, 0, 0, 1] over the fallback [1, 0, 0, 0] becomes [1, 0, 0, 1],
    // then about [0.707, 0, 0, 0.707].
    float components[4] = {fallback.w, fallback.x, fallback.y, fallback.z};
    for (size_t i = 0; i < 4; ++i)
        finiteFloat(value[i], components[i]);
    // length and division in double: squares of floats near the float maximum would overflow a float,
    // and a tiny length would blow a float division up
    double sum = 0.0;
    for (const float c : components)
        sum += static_cast<double>(c) * static_cast<double>(c);
    const double length = std::sqrt(sum);
    // Negated so that a NaN length, which a NaN in the fallback can cause, also ends here.
    if (!(length >= kMinRotationLength))
        return fallback;
    const auto unit = [length](float c) { return static_cast<float>(static_cast<double>(c) / length); };
    return glm::quat(unit(components[0]), unit(components[1]), unit(components[2]), unit(components[3]));
}

} // namespace

nlohmann::json bookmarkVec3ToJson(const glm::vec3& v)
{
    return vec3ToJson(v);
}

glm::vec3 bookmarkVec3FromJson(const nlohmann::json& value, const glm::vec3& fallback)
{
    if (!value.is_array() || value.size() != 3)
        return fallback;
    // Replaced per component: [1, "x", 3] over (0, 5, 0) gives (1, 5, 3). An array of another size
    // is refused whole.
    glm::vec3 result = fallback;
    for (glm::length_t i = 0; i < 3; ++i)
        finiteFloat(value[static_cast<size_t>(i)], result[i]);
    return result;
}

nlohmann::json cameraBookmarkToJson(const CameraBookmark& bookmark)
{
    nlohmann::json object = nlohmann::json::object();
    object["name"] = bookmark.name;
    object["position"] = bookmarkVec3ToJson(bookmark.position);
    object["rotation"] =
        nlohmann::json::array({static_cast<double>(bookmark.rotation.w), static_cast<double>(bookmark.rotation.x),
                               static_cast<double>(bookmark.rotation.y), static_cast<double>(bookmark.rotation.z)});
    object["fov"] = static_cast<double>(bookmark.fov);
    object["focal_point"] = bookmarkVec3ToJson(bookmark.focalPoint);
    object["focus_distance"] = static_cast<double>(bookmark.focusDistance);
    return object;
}

CameraBookmark cameraBookmarkFromJson(const nlohmann::json& value, const CameraBookmark& fallback)
{
    if (!value.is_object())
        return fallback;
    CameraBookmark b = fallback;
    if (const nlohmann::json* name = findJsonMember(value, "name"); name != nullptr && name->is_string())
        b.name = name->get<std::string>();
    if (const nlohmann::json* position = findJsonMember(value, "position"))
        b.position = bookmarkVec3FromJson(*position, fallback.position);
    if (const nlohmann::json* rotation = findJsonMember(value, "rotation"))
        b.rotation = rotationFromJson(*rotation, fallback.rotation);
    if (const nlohmann::json* focal = findJsonMember(value, "focal_point"))
        b.focalPoint = bookmarkVec3FromJson(*focal, fallback.focalPoint);

    // a fallback that is itself unusable gives way to the defaults
    const float fov = finiteMember(value, "fov", fallback.fov);
    // Tested before clamping because NaN compares false with both limits and would pass through
    // std::clamp. Only the fallback can bring in such a number, as finiteMember takes none from
    // the JSON.
    b.fov = std::isfinite(fov) ? std::clamp(fov, kMinFovDeg, kMaxFovDeg) : kDefaultBookmarkFov;
    const float distance = finiteMember(value, "focus_distance", fallback.focusDistance);
    b.focusDistance =
        std::isfinite(distance) ? std::max(distance, kMinBookmarkFocusDistance) : kDefaultBookmarkFocusDistance;
    return b;
}

nlohmann::json cameraBookmarksToJson(const std::vector<CameraBookmark>& bookmarks)
{
    // An explicit array, so that no bookmarks are saved as [] and not null, which would read back
    // as the fallback list.
    nlohmann::json array = nlohmann::json::array();
    for (const CameraBookmark& bookmark : bookmarks)
        array.push_back(cameraBookmarkToJson(bookmark));
    return array;
}

std::vector<CameraBookmark> cameraBookmarksFromJson(const nlohmann::json& value,
                                                    const std::vector<CameraBookmark>& fallback)
{
    // An empty array is a valid list and gives no bookmarks; only a non-array gives `fallback`.
    if (!value.is_array())
        return fallback;
    std::vector<CameraBookmark> list;
    list.reserve(value.size()); // one per element the parser already holds
    for (size_t i = 0; i < value.size(); ++i)
    {
        // Elements fall back to the struct's defaults, not to `fallback`. One that is no object
        // still yields an entry, so positions match the array: a bad second element becomes a
        // default bookmark named "View 2".
        CameraBookmark named;
        named.name = "View " + std::to_string(i + 1);
        list.push_back(cameraBookmarkFromJson(value[i], named));
    }
    return list;
}

int32_t initialBookmarkSelection(const std::vector<CameraBookmark>& bookmarks)
{
    // The first index, or -1 when there is nothing to select.
    return bookmarks.empty() ? -1 : 0;
}

} // namespace vexa
