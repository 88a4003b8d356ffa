#pragma once

// Typed readers and writers of single JSON members, shared by every settings file (config.json,
// workspaces, bookmarks). A reader changes its target only when `object` is a JSON object holding `key`
// with a value of the accepted type; otherwise the target keeps its value. None of them throws.

#include <array>
#include <cstdint>
#include <string_view>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

namespace vexa
{

// The member `key` of `object`, or null when `object` is not an object or has no such member.
const nlohmann::json* findJsonMember(const nlohmann::json& object, std::string_view key);

// A signed or unsigned integer member (a number with a fraction, even 2.0, is ignored). Values outside
// the 32-bit range are saturated to INT32_MIN or INT32_MAX.
void readJsonInt(const nlohmann::json& object, std::string_view key, int32_t& target);

// A boolean member.
void readJsonBool(const nlohmann::json& object, std::string_view key, bool& target);

// Any number member (signed, unsigned or floating). A value beyond the float range becomes an infinity
// of its sign, which the caller's sanitising then replaces; nothing is converted out of range.
void readJsonFloat(const nlohmann::json& object, std::string_view key, float& target);

// An array member of at least 3 elements; each of the first three that is a number with a finite float
// value replaces its component, every other element leaves its component as it was.
void readJsonVec3(const nlohmann::json& object, std::string_view key, std::array<float, 3>& target);
void readJsonVec3(const nlohmann::json& object, std::string_view key, glm::vec3& target);

// An array member of at least 4 elements; each of the first four that is a number replaces its
// component, also when it is beyond the float range (then an infinity, for the caller to sanitise).
// Elements past the fourth are ignored.
void readJsonVec4(const nlohmann::json& object, std::string_view key, std::array<float, 4>& target);
void readJsonVec4(const nlohmann::json& object, std::string_view key, glm::vec4& target);

// JSON arrays of the components in order; each float is written as the number of its exact double value.
nlohmann::json vec3ToJson(const std::array<float, 3>& v);
nlohmann::json vec3ToJson(const glm::vec3& v);
nlohmann::json vec4ToJson(const std::array<float, 4>& v);
nlohmann::json vec4ToJson(const glm::vec4& v);

// The float nearest to a JSON number's value: an infinity of its sign beyond the float range, NaN for
// NaN. Never converts a double outside the float range (undefined behaviour in C++).
float jsonNumberToFloat(double value);

} // namespace vexa
