/*
 * Moves single values between JSON members and C++ variables. The readers look the member up with
 * findJsonMember and test its type before extracting it, so a mismatch leaves the target alone
 * instead of throwing. Values bound for a float are widened to double and then narrowed by
 * jsonNumberToFloat, the one place that deals with the float range. The glm overloads go through
 * std::array, so both forms share the same templates.
 */
#include "settings/json_fields.h"

#include <cmath>
#include <limits>

namespace vexa
{
namespace
{

// The value of a number element as a float; unsigned and signed integers convert exactly enough.
float numberAsFloat(const nlohmann::json& number)
{
    // Unsigned is tested first because is_number_integer is true for unsigned values as well, and
    // one above INT64_MAX would turn negative when read as int64_t.
    if (number.is_number_unsigned())
        return jsonNumberToFloat(static_cast<double>(number.get<uint64_t>()));
    if (number.is_number_integer())
        return jsonNumberToFloat(static_cast<double>(number.get<int64_t>()));
    return jsonNumberToFloat(number.get<double>());
}

// With target {1, 2, 3} and the array [9, "x", 1e300], finiteOnly gives {9, 2, 3}; without it the
// third component becomes infinity.
template <size_t N>
void readFloatArray(const nlohmann::json& object, std::string_view key, std::array<float, N>& target, bool finiteOnly)
{
    const nlohmann::json* member = findJsonMember(object, key);
    // An array that is too short changes nothing at all, while elements past N are ignored.
    if (member == nullptr || !member->is_array() || member->size() < N)
        return;
    for (size_t i = 0; i < N; ++i)
    {
        const nlohmann::json& element = (*member)[i];
        if (!element.is_number())
            continue;
        const float value = numberAsFloat(element);
        if (!finiteOnly || std::isfinite(value))
            target[i] = value;
    }
}

// Float 0.1 is stored as about 0.100000001490116, which narrows to the same float when read back.
// A non-finite component is dumped as null by the JSON library, and the readers then skip it.
template <size_t N> nlohmann::json floatArrayToJson(const std::array<float, N>& components)
{
    nlohmann::json array = nlohmann::json::array();
    for (const float component : components)
        array.push_back(static_cast<double>(component)); // the float's exact value
    return array;
}

} // namespace

const nlohmann::json* findJsonMember(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    // find is used because operator[] on a const object requires the key to exist.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

float jsonNumberToFloat(double value)
{
    // The limit is compared in double, where the largest float is exact: 1e39 gives infinity. NaN
    // fails both comparisons and reaches the cast.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value); // in range or NaN: well defined
}

void readJsonInt(const nlohmann::json& object, std::string_view key, int32_t& target)
{
    const nlohmann::json* member = findJsonMember(object, key);
    if (member == nullptr || !member->is_number_integer())
        return;
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Unsigned values get their own branch because a huge one read as int64_t could wrap to a
    // negative number and saturate at the wrong end; here 4294967295 gives 2147483647.
    if (member->is_number_unsigned())
    {
        const uint64_t value = member->get<uint64_t>();
        target = value > static_cast<uint64_t>(kMax) ? static_cast<int32_t>(kMax) : static_cast<int32_t>(value);
        return;
    }
    const int64_t value = member->get<int64_t>();
    // Clamped in 64 bits before narrowing, so -3000000000 gives -2147483648 and does not wrap.
    target = static_cast<int32_t>(value < kMin ? kMin : (value > kMax ? kMax : value));
}

void readJsonBool(const nlohmann::json& object, std::string_view key, bool& target)
{
    // Only true and false count; 0, 1 and "true" leave the target as it was.
    const nlohmann::json* member = findJsonMember(object, key);
    if (member != nullptr && member->is_boolean())
        target = member->get<bool>();
}

void readJsonFloat(const nlohmann::json& object, std::string_view key, float& target)
{
    const nlohmann::json* member = findJsonMember(object, key);
    if (member != nullptr && member->is_number())
        target = numberAsFloat(*member);
}

void readJsonVec3(const nlohmann::json& object, std::string_view key, std::array<float, 3>& target)
{
    readFloatArray(object, key, target, /*finiteOnly=*/true);
}

void readJsonVec3(const nlohmann::json& object, std::string_view key, glm::vec3& target)
{
    // Seeded from the target, so components that the array does not replace are written back
    // unchanged.
    std::array<float, 3> components = {target.x, target.y, target.z};
    readJsonVec3(object, key, components);
    target = glm::vec3(components[0], components[1], components[2]);
}

void readJsonVec4(const nlohmann::json& object, std::string_view key, std::array<float, 4>& target)
{
    readFloatArray(object, key, target, /*finiteOnly=*/false);
}

void readJsonVec4(const nlohmann::json& object, std::string_view key, glm::vec4& target)
{
    // Seeded like the vec3 form, but an infinity can come through here, so the caller has to
    // sanitise the result.
    std::array<float, 4> components = {target.x, target.y, target.z, target.w};
    readJsonVec4(object, key, components);
    target = glm::vec4(components[0], components[1], components[2], components[3]);
}

nlohmann::json vec3ToJson(const std::array<float, 3>& v)
{
    return floatArrayToJson(v);
}

nlohmann::json vec3ToJson(const glm::vec3& v)
{
    return floatArrayToJson(std::array<float, 3>{v.x, v.y, v.z});
}

nlohmann::json vec4ToJson(const std::array<float, 4>& v)
{
    return floatArrayToJson(v);
}

nlohmann::json vec4ToJson(const glm::vec4& v)
{
    // Components are named one by one, which fixes the order x, y, z, w that readJsonVec4 expects.
    return floatArrayToJson(std::array<float, 4>{v.x, v.y, v.z, v.w});
}

} // namespace vexa
