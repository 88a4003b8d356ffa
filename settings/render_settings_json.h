#pragma once

// The JSON form of RenderSettings (version 1): nested objects "quality", "display", "debug", "color"
// and "points", stored by config.json and workspace files under "render". The reader also accepts the
// older flat form's keys at the top level; nested values win over them.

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

} // namespace vexa
