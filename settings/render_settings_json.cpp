#include "settings/render_settings_json.h"

#include <optional>
#include <string>
#include <string_view>

#include "settings/json_fields.h"

namespace vexa
{
namespace
{

// The member `key` of `object` when `object` is an object and the member a string.
std::optional<std::string_view> stringMember(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

// Runs `read` on the member `key` of `object` when it is present (of any type: the typed readers
// themselves ignore a section that is not an object).
template <typename Read> void withSection(const nlohmann::json& object, std::string_view key, Read read)
{
    const auto it = object.find(key);
    if (it != object.end())
        read(*it);
}

// An enumeration member given by name: an unknown name or another type keeps `target`.
template <typename Find> void readNamed(const nlohmann::json& object, std::string_view key, int32_t& target, Find find)
{
    if (const std::optional<std::string_view> text = stringMember(object, key))
    {
        if (const std::optional<int32_t> value = find(*text))
            target = *value;
    }
}

void readQuality(const nlohmann::json& q, RenderSettings& r)
{
    readJsonInt(q, "sh_degree", r.shDegree);
    readJsonBool(q, "fxaa", r.fxaa);
    readJsonFloat(q, "render_scale", r.renderScale);
    readJsonFloat(q, "min_pixel_radius", r.minPixelRadius);
}

void readDisplay(const nlohmann::json& d, RenderSettings& r)
{
    readJsonBool(d, "show_grid", r.showGrid);
    readJsonBool(d, "show_axes", r.showAxes);
    readJsonBool(d, "show_bbox", r.showBbox);
    readJsonFloat(d, "grid_spacing", r.gridSpacing);
    readJsonFloat(d, "grid_range", r.gridRange);
    readJsonVec4(d, "clear_color", r.clearColor);
    readJsonVec4(d, "gradient_top", r.gradientTop);
    readJsonVec4(d, "gradient_bottom", r.gradientBottom);
    readNamed(d, "background_mode", r.backgroundMode, findBackgroundMode);
    readNamed(d, "skybox_id", r.skyboxId, [&r](std::string_view text) -> std::optional<int32_t>
              { return static_cast<int32_t>(parseSkyboxId(text, static_cast<SkyboxId>(r.skyboxId))); });
}

void readDebug(const nlohmann::json& d, RenderSettings& r)
{
    readNamed(d, "render_mode", r.renderMode,
              [&r](std::string_view text) -> std::optional<int32_t>
              {
                  // the current value may have no name; it travels through the enumeration unchanged
                  const RenderMode current = static_cast<RenderMode>(static_cast<uint32_t>(r.renderMode));
                  return static_cast<int32_t>(static_cast<uint32_t>(parseRenderMode(text, current)));
              });
}

void readColor(const nlohmann::json& c, RenderSettings& r)
{
    readJsonFloat(c, "exposure", r.exposure);
    readJsonFloat(c, "gamma", r.gamma);
    readJsonFloat(c, "saturation", r.saturation);
    readJsonFloat(c, "contrast", r.contrast);
    readJsonVec4(c, "tint", r.tint);
    readJsonFloat(c, "opacity", r.opacity);
    readJsonFloat(c, "ambient_strength", r.ambientStrength);
}

void readPoints(const nlohmann::json& p, RenderSettings& r)
{
    readNamed(p, "display_mode", r.displayMode, findPointDisplayMode);
    readNamed(p, "color_mode", r.colorMode, findPointColorMode);
    readJsonFloat(p, "point_size", r.pointSize);
    readJsonFloat(p, "point_opacity", r.pointOpacity);
    readJsonBool(p, "depth_attenuation", r.depthAttenuation);
}

// The legacy flat form: these keys only, at the top level.
void readLegacyFlat(const nlohmann::json& j, RenderSettings& r)
{
    readJsonInt(j, "sh_degree", r.shDegree);
    readJsonBool(j, "fxaa", r.fxaa);
    readJsonFloat(j, "render_scale", r.renderScale);
    readJsonFloat(j, "min_pixel_radius", r.minPixelRadius);
    readJsonBool(j, "show_grid", r.showGrid);
    readJsonBool(j, "show_axes", r.showAxes);
    readJsonBool(j, "show_bbox", r.showBbox);
    readJsonFloat(j, "grid_spacing", r.gridSpacing);
    readJsonFloat(j, "grid_range", r.gridRange);
    readJsonVec4(j, "clear_color", r.clearColor);
}

// Floats are stored as the JSON number of their exact double value.
nlohmann::json number(float value)
{
    return static_cast<double>(value);
}

} // namespace

RenderSettings renderSettingsFromJson(const nlohmann::json& json, const RenderSettings& base)
{
    if (!json.is_object())
        return base;
    RenderSettings r = base;
    // legacy keys first, so the nested sections read later win
    readLegacyFlat(json, r);
    withSection(json, "quality", [&r](const nlohmann::json& s) { readQuality(s, r); });
    withSection(json, "display", [&r](const nlohmann::json& s) { readDisplay(s, r); });
    withSection(json, "debug", [&r](const nlohmann::json& s) { readDebug(s, r); });
    withSection(json, "color", [&r](const nlohmann::json& s) { readColor(s, r); });
    withSection(json, "points", [&r](const nlohmann::json& s) { readPoints(s, r); });
    r.sanitize();
    return r;
}

nlohmann::json renderSettingsToJson(const RenderSettings& settings)
{
    RenderSettings s = settings;
    s.sanitize();

    nlohmann::json quality = nlohmann::json::object();
    quality["sh_degree"] = s.shDegree;
    quality["fxaa"] = s.fxaa;
    quality["render_scale"] = number(s.renderScale);
    quality["min_pixel_radius"] = number(s.minPixelRadius);

    nlohmann::json display = nlohmann::json::object();
    display["show_grid"] = s.showGrid;
    display["show_axes"] = s.showAxes;
    display["show_bbox"] = s.showBbox;
    display["grid_spacing"] = number(s.gridSpacing);
    display["grid_range"] = number(s.gridRange);
    display["background_mode"] = backgroundModeName(s.backgroundMode);
    display["skybox_id"] = skyboxIdName(s.skyboxId);
    display["clear_color"] = vec4ToJson(s.clearColor);
    display["gradient_top"] = vec4ToJson(s.gradientTop);
    display["gradient_bottom"] = vec4ToJson(s.gradientBottom);

    nlohmann::json debug = nlohmann::json::object();
    debug["render_mode"] = renderModeName(s.renderMode);

    nlohmann::json color = nlohmann::json::object();
    color["exposure"] = number(s.exposure);
    color["gamma"] = number(s.gamma);
    color["saturation"] = number(s.saturation);
    color["contrast"] = number(s.contrast);
    color["tint"] = vec4ToJson(s.tint);
    color["opacity"] = number(s.opacity);
    color["ambient_strength"] = number(s.ambientStrength);

    nlohmann::json points = nlohmann::json::object();
    points["display_mode"] = pointDisplayModeName(s.displayMode);
    points["color_mode"] = pointColorModeName(s.colorMode);
    points["point_size"] = number(s.pointSize);
    points["point_opacity"] = number(s.pointOpacity);
    points["depth_attenuation"] = s.depthAttenuation;

    nlohmann::json out = nlohmann::json::object();
    out["version"] = 1;
    out["quality"] = std::move(quality);
    out["display"] = std::move(display);
    out["debug"] = std::move(debug);
    out["color"] = std::move(color);
    out["points"] = std::move(points);
    return out;
}

} // namespace vexa
