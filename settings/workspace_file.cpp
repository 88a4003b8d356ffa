/*
 * Converts the viewing state to and from JSON, section by section. workspaceToJson and
 * workspaceFromJson handle the outer object and hand the render, transform, camera, filter, effect
 * and compare sections to their own converters. Reading works on a copy of a base state that
 * accepted keys overwrite, so a bad value costs only its own key. Filter ranges, effect intensity
 * and speed are checked and clamped as doubles before they are narrowed to float. Model paths are
 * carried as stored text; resolveWorkspaceModelPath turns them into usable paths in a separate
 * step.
 */
#include "settings/workspace_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/json_fields.h"
#include "settings/model_transform_json.h"
#include "settings/render_settings_json.h"
#include "settings/utf8_path.h"

namespace vexa
{
namespace
{

constexpr double kLegacyFrequencyToSpeed = 0.5; // older files stored the effect's frequency

// A JSON number's value in double; false for anything else and for a value that is not finite.
bool finiteNumber(const nlohmann::json* value, double& out)
{
    // The null test lets callers pass findJsonMember's result straight in, so a missing key and a
    // wrong type end the same way. On false, out is left as it was.
    if (value == nullptr || !value->is_number())
        return false;
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return false;
    out = number;
    return true;
}

// As finiteNumber, also taking a boolean as 0 or 1.
bool finiteNumberOrBool(const nlohmann::json* value, double& out)
{
    // Booleans need their own branch because is_number is false for them; a null pointer falls
    // through to finiteNumber, which rejects it.
    if (value != nullptr && value->is_boolean())
    {
        out = value->get<bool>() ? 1.0 : 0.0;
        return true;
    }
    return finiteNumber(value, out);
}

// A finite double as a float, saturated at the float range instead of overflowing to an infinity.
float saturatedFloat(double value)
{
    // The limit is widened to double so the comparison happens before narrowing: 1e300 becomes
    // about 3.4e38. std::clamp lets NaN through, so callers must have ruled it out, as
    // finiteNumber does.
    const double limit = static_cast<double>(std::numeric_limits<float>::max());
    return static_cast<float>(std::clamp(value, -limit, limit));
}

void readRange(const nlohmann::json& object, const char* key, float& target)
{
    // The target is written only on success, so the base value survives a missing or unusable key.
    // The option's own limits are not applied here; filterOptionsFromJson sanitises afterwards.
    double number = 0.0;
    if (finiteNumberOrBool(findJsonMember(object, key), number))
        target = saturatedFloat(number);
}

// "version": a number or a boolean converted to int32 (saturated), else 1.
int32_t readVersion(const nlohmann::json* value)
{
    if (value == nullptr)
        return 1;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // Unsigned must be tested before integer, because is_number_integer is also true for unsigned
    // values. Read as int64, 18446744073709551615 would become -1; here it saturates to
    // 2147483647.
    if (value->is_number_unsigned())
        return static_cast<int32_t>(
            std::min<uint64_t>(value->get<uint64_t>(), static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
    if (value->is_number_integer())
        return static_cast<int32_t>(std::clamp<int64_t>(value->get<int64_t>(), std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    double number = 0.0;
    if (!finiteNumber(value, number))
        return 1;
    // Clamping comes before the cast because converting an out-of-range double to int32 is
    // undefined. The cast drops the fraction, so 2.7 gives 2.
    return static_cast<int32_t>(std::clamp(number, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// The range test comes first because narrowing would wrap: 4294967297 would turn into mode 1 and
// could pass as a known effect.
bool knownEffectMode(uint64_t mode)
{
    return mode <= std::numeric_limits<uint32_t>::max() && isKnownShaderEffectMode(static_cast<uint32_t>(mode));
}

} // namespace

nlohmann::json filterOptionsToJson(const simplify::SplatFilterOptions& options)
{
    const simplify::SplatFilterOptions s = simplify::sanitizeFilterOptions(options);
    nlohmann::json object = nlohmann::json::object();
    object["opacity_enabled"] = s.opacityEnabled;
    object["min_opacity"] = static_cast<double>(s.minOpacity);
    object["max_opacity"] = static_cast<double>(s.maxOpacity);
    object["scale_enabled"] = s.scaleEnabled;
    object["min_scale"] = static_cast<double>(s.minScale);
    object["max_scale"] = static_cast<double>(s.maxScale);
    object["sample_ratio"] = static_cast<double>(s.sampleRatio);
    return object;
}

simplify::SplatFilterOptions filterOptionsFromJson(const nlohmann::json& json, const simplify::SplatFilterOptions& base)
{
    if (!json.is_object())
        return base;
    simplify::SplatFilterOptions o = base;
    readJsonBool(json, "opacity_enabled", o.opacityEnabled);
    readJsonBool(json, "scale_enabled", o.scaleEnabled);
    readRange(json, "min_opacity", o.minOpacity);
    readRange(json, "max_opacity", o.maxOpacity);
    readRange(json, "min_scale", o.minScale);
    readRange(json, "max_scale", o.maxScale);
    readRange(json, "sample_ratio", o.sampleRatio);
    // Sanitising once at the end sees the final mix of base and file values rather than a
    // half-read one.
    return simplify::sanitizeFilterOptions(o);
}

nlohmann::json shaderEffectToJson(const ShaderEffectParams& effect, bool animate)
{
    nlohmann::json object = nlohmann::json::object();
    object["mode"] = effect.mode;
    // Widening a float to double is exact, so reading the number back and narrowing it gives the
    // same float.
    object["intensity"] = static_cast<double>(effect.intensity);
    object["speed"] = static_cast<double>(effect.speed);
    object["animate"] = animate;
    return object;
}

ShaderEffectParams shaderEffectFromJson(const nlohmann::json& json, const ShaderEffectParams& base, bool& animate)
{
    if (!json.is_object())
        return base;
    ShaderEffectParams p = base;

    // a mode written as 5.0 or 5e0 is not an integer and is ignored like 3 or -1
    if (const nlohmann::json* mode = findJsonMember(json, "mode"))
    {
        // Parsed non-negative integers are unsigned in nlohmann::json, while a value built in code
        // from a signed int is not, hence the second branch. Its sign test must precede the cast
        // to uint64_t, where -1 would become a huge number.
        if (mode->is_number_unsigned() && knownEffectMode(mode->get<uint64_t>()))
            p.mode = static_cast<uint32_t>(mode->get<uint64_t>());
        else if (mode->is_number_integer() && mode->get<int64_t>() >= 0 &&
                 knownEffectMode(static_cast<uint64_t>(mode->get<int64_t>())))
            p.mode = static_cast<uint32_t>(mode->get<int64_t>());
    }

    // clamped in double, so a huge number lands on the limit rather than turning infinite
    double intensity = 0.0;
    // A stored 7 becomes 5 and true becomes 1. Without a usable number, the base's own intensity
    // still goes through clampOrDefault with the same limits.
    if (finiteNumberOrBool(findJsonMember(json, "intensity"), intensity))
        p.intensity = static_cast<float>(std::clamp(intensity, static_cast<double>(kShaderEffectIntensityMin),
                                                    static_cast<double>(kShaderEffectIntensityMax)));
    else
        p.intensity = clampOrDefault(p.intensity, ShaderEffectParams{}.intensity, kShaderEffectIntensityMin,
                                     kShaderEffectIntensityMax);

    double speed = 0.0;
    const nlohmann::json* speedMember = findJsonMember(json, "speed");
    // Any numeric "speed" settles the choice, even one that is not finite: the base's speed is
    // then kept and "frequency" is not consulted. A boolean or string "speed" counts as absent and
    // lets "frequency" in.
    const bool hasSpeed = speedMember != nullptr && speedMember->is_number();
    double frequency = 0.0;
    if (hasSpeed ? finiteNumber(speedMember, speed) : finiteNumber(findJsonMember(json, "frequency"), frequency))
    {
        // The conversion happens before the clamp, so the limits apply to the speed: a frequency
        // of 3 gives 1.5, and 0 gives 0, which is raised to 0.01.
        if (!hasSpeed)
            speed = frequency * kLegacyFrequencyToSpeed;
        p.speed = static_cast<float>(
            std::clamp(speed, static_cast<double>(kShaderEffectSpeedMin), static_cast<double>(kShaderEffectSpeedMax)));
    }
    else
        p.speed = clampOrDefault(p.speed, ShaderEffectParams{}.speed, kShaderEffectSpeedMin, kShaderEffectSpeedMax);

    // This writes to the caller's variable, not to the returned parameters, so a caller must pass
    // in the flag's current value to keep it when the key is missing.
    readJsonBool(json, "animate", animate);
    return p;
}

nlohmann::json compareSectionToJson(std::string_view path)
{
    nlohmann::json object = nlohmann::json::object();
    object["model_path"] = std::string(path);
    return object;
}

std::string compareSectionFromJson(const nlohmann::json& json, const std::string& base)
{
    const nlohmann::json* path = findJsonMember(json, "model_path");
    // An empty string is a valid value and replaces the base, so a workspace saved with slot B
    // empty also clears the path on reading.
    return path != nullptr && path->is_string() ? path->get<std::string>() : base;
}

nlohmann::json workspaceToJson(const WorkspaceState& state)
{
    nlohmann::json object = nlohmann::json::object();
    object["camera_bookmarks"] = cameraBookmarksToJson(state.cameraBookmarks);
    // A default-constructed json is null, so the key is present even without a camera state.
    object["camera_state"] = state.hasCameraState ? cameraBookmarkToJson(state.cameraState) : nlohmann::json();
    object["compare"] = compareSectionToJson(state.comparePath);
    nlohmann::json filter = nlohmann::json::object();
    filter["active"] = state.filterActive;
    filter["options"] = filterOptionsToJson(state.filterOptions);
    object["filter"] = std::move(filter);
    object["fullscreen_viewport"] = state.fullscreenViewport;
    object["model_path"] = state.modelPath;
    object["model_transform"] = modelTransformToJson(state.modelTransform);
    object["render"] = renderSettingsToJson(state.render);
    object["shader_effects"] = shaderEffectToJson(state.shaderEffect, state.animateShaderEffect);
    object["version"] = state.version;
    return object;
}

WorkspaceState workspaceFromJson(const nlohmann::json& json, const WorkspaceState& base)
{
    if (!json.is_object())
        return base;
    WorkspaceState r = base;
    // Unlike the other keys, a missing version does not keep the base's value but becomes 1.
    // Nothing below branches on it.
    r.version = readVersion(findJsonMember(json, "version"));
    if (const nlohmann::json* path = findJsonMember(json, "model_path"); path != nullptr && path->is_string())
        r.modelPath = path->get<std::string>();
    // A null "camera_state" leaves both the base's pose and its hasCameraState untouched, so
    // reading can set the flag but never clears it.
    if (const nlohmann::json* camera = findJsonMember(json, "camera_state"); camera != nullptr && camera->is_object())
    {
        r.cameraState = cameraBookmarkFromJson(*camera, r.cameraState);
        r.hasCameraState = true;
    }
    if (const nlohmann::json* render = findJsonMember(json, "render"); render != nullptr && render->is_object())
        r.render = renderSettingsFromJson(*render, r.render);
    if (const nlohmann::json* transform = findJsonMember(json, "model_transform");
        transform != nullptr && transform->is_object())
        r.modelTransform = modelTransformFromJson(*transform, r.modelTransform);
    if (const nlohmann::json* bookmarks = findJsonMember(json, "camera_bookmarks");
        bookmarks != nullptr && bookmarks->is_array())
        r.cameraBookmarks = cameraBookmarksFromJson(*bookmarks, r.cameraBookmarks);
    if (const nlohmann::json* filter = findJsonMember(json, "filter"); filter != nullptr && filter->is_object())
    {
        readJsonBool(*filter, "active", r.filterActive);
        // No type test is needed here, since filterOptionsFromJson returns its base for a value
        // that is not an object.
        if (const nlohmann::json* options = findJsonMember(*filter, "options"))
            r.filterOptions = filterOptionsFromJson(*options, r.filterOptions);
    }
    if (const nlohmann::json* effects = findJsonMember(json, "shader_effects");
        effects != nullptr && effects->is_object())
        r.shaderEffect = shaderEffectFromJson(*effects, r.shaderEffect, r.animateShaderEffect);
    if (const nlohmann::json* compare = findJsonMember(json, "compare"); compare != nullptr && compare->is_object())
        r.comparePath = compareSectionFromJson(*compare, r.comparePath);
    readJsonBool(json, "fullscreen_viewport", r.fullscreenViewport);

    // The section readers sanitise only when their section is present. This pass also covers
    // values taken over from the base, for example when "render" is missing.
    r.render.sanitize();
    r.modelTransform = sanitizeModelTransform(r.modelTransform);
    r.filterOptions = simplify::sanitizeFilterOptions(r.filterOptions);
    return r;
}

nlohmann::json workspaceEventPayload(const WorkspaceState& state, bool success, std::string_view stage)
{
    nlohmann::json payload = nlohmann::json::object();
    payload["success"] = success;
    payload["stage"] = std::string(stage);
    // Paths are reduced to yes-or-no flags here, and "camera_bookmarks" is a count, unlike the
    // array of the same name in the workspace file.
    payload["has_model"] = !state.modelPath.empty();
    payload["has_compare"] = !state.comparePath.empty();
    payload["camera_bookmarks"] = static_cast<uint64_t>(state.cameraBookmarks.size());
    payload["filter_active"] = state.filterActive;
    payload["shader_effect"] = state.shaderEffect.mode;
    return payload;
}

std::string resolveWorkspaceModelPath(std::string_view storedPath, const std::filesystem::path& workspaceFile)
{
    if (storedPath.empty())
        return {};
    const std::filesystem::path stored = pathFromUtf8(storedPath);
    // An absolute path is returned exactly as stored, without normalising it.
    if (stored.is_absolute())
        return std::string(storedPath);
    // With /data/scenes/a.json, a stored ../models/b.ply becomes /data/models/b.ply. The
    // normalising is purely textual and never touches the disk, so the file need not exist. If
    // workspaceFile has no folder part, the result stays relative.
    return pathToUtf8((workspaceFile.parent_path() / stored).lexically_normal());
}

} // namespace vexa
