#pragma once

// The JSON form of RenderSettings (version 1): nested objects "quality", "display", "debug", "color"
// and "points", stored by config.json and workspace files under "render". The reader also accepts the
// older flat form's keys at the top level; nested values win over them. Keys and sections come from
// kRenderSettingFields, the enumerations' names from their name tables.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/render_settings.h"

namespace vexa
{

// `base` changed by every key of `json` that is present with an accepted type, then sanitised. Wrong
// types and unknown names are skipped key by key. A `json` that is not an object returns `base`
// unchanged and unsanitised.
RenderSettings renderSettingsFromJson(const nlohmann::json& json, const RenderSettings& base);

// The version-1 object of a sanitised copy of `settings`, with every key; enumeration values without
// a name are written as their value-0 name.
nlohmann::json renderSettingsToJson(const RenderSettings& settings);

// nlohmann::json's conversions of the named enumerations, found by argument-dependent lookup: a value
// is written as its JSON name (the value-0 name for a value without one), and reading changes it only
// for a string that is one of its names, so an unknown name or a member of another type keeps it.
template <NamedEnum Enum> void to_json(nlohmann::json& json, Enum value)
{
    json = jsonName(value);
}

template <NamedEnum Enum> void from_json(const nlohmann::json& json, Enum& value)
{
    if (!json.is_string())
        return;
    if (const std::optional<Enum> found = findByJsonName<Enum>(json.get_ref<const std::string&>()))
        value = *found;
}

} // namespace vexa
