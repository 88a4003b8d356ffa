#include "settings/render_settings_json.h"

#include <string_view>

#include "settings/json_fields.h"

namespace vexa
{
namespace
{

// One member read by its field's type: integers, booleans, numbers and colours with the typed
// readers (each keeps the target on a wrong type), enumerations by name.
void readValue(const nlohmann::json& object, std::string_view key, int32_t& target)
{
    readJsonInt(object, key, target);
}
void readValue(const nlohmann::json& object, std::string_view key, bool& target)
{
    readJsonBool(object, key, target);
}
void readValue(const nlohmann::json& object, std::string_view key, float& target)
{
    readJsonFloat(object, key, target);
}
void readValue(const nlohmann::json& object, std::string_view key, std::array<float, 4>& target)
{
    readJsonVec4(object, key, target);
}
template <NamedEnum Enum> void readValue(const nlohmann::json& object, std::string_view key, Enum& target)
{
    if (const nlohmann::json* member = findJsonMember(object, key))
        member->get_to(target);
}

void readField(const nlohmann::json& object, const RenderSettingField& field, RenderSettings& settings)
{
    std::visit([&](auto member) { readValue(object, field.key, settings.*member); }, field.member);
}

// Floats are stored as the JSON number of their exact double value, colours as arrays of four.
nlohmann::json valueJson(float value)
{
    return static_cast<double>(value);
}
nlohmann::json valueJson(const std::array<float, 4>& color)
{
    return vec4ToJson(color);
}
template <typename T> nlohmann::json valueJson(const T& value)
{
    return value;
}

} // namespace

RenderSettings renderSettingsFromJson(const nlohmann::json& json, const RenderSettings& base)
{
    if (!json.is_object())
        return base;
    RenderSettings r = base;
    // the legacy flat keys first, so the nested sections read after them win
    for (const RenderSettingField& field : kRenderSettingFields)
    {
        if (field.legacy)
            readField(json, field, r);
    }
    // a section that is not an object changes nothing: the readers require an object
    for (const RenderSettingField& field : kRenderSettingFields)
    {
        if (const nlohmann::json* section = findJsonMember(json, field.section))
            readField(*section, field, r);
    }
    r.sanitize();
    return r;
}

nlohmann::json renderSettingsToJson(const RenderSettings& settings)
{
    RenderSettings s = settings;
    s.sanitize();
    nlohmann::json out = nlohmann::json::object();
    out["version"] = 1;
    for (const RenderSettingField& field : kRenderSettingFields)
    {
        std::visit([&](auto member) { out[std::string(field.section)][std::string(field.key)] = valueJson(s.*member); },
                   field.member);
    }
    return out;
}

} // namespace vexa
