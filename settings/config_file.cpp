/*
 * Converts between a parsed JSON object and plain records, in both directions, without touching
 * the disk. Reading looks each key up, checks its type and leaves the matching member empty on a
 * mismatch, so one bad key does not spoil the others. Render settings, transform and bookmarks are
 * handed to their own converters. Writing builds a fresh object from the snapshot alone, so a key
 * that the snapshot does not supply is absent from the result, whatever an earlier file held.
 */
#include "settings/config_file.h"

#include "settings/json_fields.h"
#include "settings/model_transform_json.h"
#include "settings/render_settings_json.h"

namespace vexa
{
namespace
{

// Elements of another type are skipped without rejecting the list: ["a", 3, "b"] gives {"a", "b"}.
// Order and duplicates are kept.
std::vector<std::string> stringElements(const nlohmann::json& object, const char* key)
{
    std::vector<std::string> strings;
    const nlohmann::json* list = findJsonMember(object, key);
    if (list == nullptr || !list->is_array())
        return strings;
    for (const nlohmann::json& element : *list)
        if (element.is_string())
            strings.push_back(element.get<std::string>());
    return strings;
}

// Both members signed or unsigned integers (2.0 is not one); read saturated to 32 bits.
std::optional<std::pair<int32_t, int32_t>> integerPair(const nlohmann::json& object, const char* first,
                                                       const char* second)
{
    const nlohmann::json* a = findJsonMember(object, first);
    const nlohmann::json* b = findJsonMember(object, second);
    // Both types are checked before either value is read, because readJsonInt leaves its target
    // alone on a mismatch: a width without a height would otherwise come back paired with 0.
    if (a == nullptr || b == nullptr || !a->is_number_integer() || !b->is_number_integer())
        return std::nullopt;
    std::pair<int32_t, int32_t> values(0, 0);
    readJsonInt(object, first, values.first);
    readJsonInt(object, second, values.second);
    return values;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key)
{
    // An empty string in the file is returned as a present value, so callers can tell it from a
    // missing key.
    const nlohmann::json* found = findJsonMember(object, key);
    if (found == nullptr || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

nlohmann::json stringArray(const std::vector<std::string>& strings)
{
    // A default-constructed json is null; starting from array() makes an empty list come out as
    // [].
    nlohmann::json array = nlohmann::json::array();
    for (const std::string& text : strings)
        array.push_back(text);
    return array;
}

} // namespace

ConfigContents readConfigContents(const nlohmann::json& config, const RenderSettings& currentRender,
                                  const ModelTransform& currentTransform)
{
    ConfigContents contents;
    if (!config.is_object())
        return contents;
    contents.recentFiles = stringElements(config, "recent_files");
    contents.recentWorkspaces = stringElements(config, "recent_workspaces");

    if (const nlohmann::json* window = findJsonMember(config, "window"); window != nullptr && window->is_object())
    {
        // the two pairs are independent: a size without a position still applies
        if (const auto size = integerPair(*window, "width", "height"))
            contents.windowSize = ConfigWindowSize{size->first, size->second};
        if (const auto position = integerPair(*window, "x", "y"))
            contents.windowPosition = ConfigWindowPosition{position->first, position->second};
    }
    // The type is tested here so that a missing or mistyped key leaves the optional empty, instead
    // of filling it with a copy of the current settings.
    if (const nlohmann::json* render = findJsonMember(config, "render"); render != nullptr && render->is_object())
        contents.render = renderSettingsFromJson(*render, currentRender);
    if (const nlohmann::json* transform = findJsonMember(config, "model_transform");
        transform != nullptr && transform->is_object())
        contents.modelTransform = modelTransformFromJson(*transform, currentTransform);
    if (const nlohmann::json* ui = findJsonMember(config, "ui"); ui != nullptr && ui->is_object())
    {
        contents.theme = stringMember(*ui, "theme");
        contents.language = stringMember(*ui, "language");
    }
    // Only arrays get this far, so the empty fallback list is not what decides the result. An
    // empty array still sets the optional, to a list without bookmarks.
    if (const nlohmann::json* bookmarks = findJsonMember(config, "camera_bookmarks");
        bookmarks != nullptr && bookmarks->is_array())
        contents.cameraBookmarks = cameraBookmarksFromJson(*bookmarks, {});
    return contents;
}

nlohmann::json configToJson(const ConfigSnapshot& snapshot)
{
    nlohmann::json config = nlohmann::json::object();
    config["recent_files"] = stringArray(snapshot.recentFiles);
    config["recent_workspaces"] = stringArray(snapshot.recentWorkspaces);
    if (snapshot.window)
    {
        nlohmann::json window = nlohmann::json::object();
        window["x"] = snapshot.window->x;
        window["y"] = snapshot.window->y;
        window["width"] = snapshot.window->width;
        window["height"] = snapshot.window->height;
        config["window"] = std::move(window);
    }
    // These three keys are written together or not at all; without panels, reading the result back
    // leaves all three optionals empty.
    if (snapshot.panels)
    {
        config["render"] = renderSettingsToJson(snapshot.panels->render);
        config["model_transform"] = modelTransformToJson(snapshot.panels->modelTransform);
        config["camera_bookmarks"] = cameraBookmarksToJson(snapshot.panels->cameraBookmarks);
    }
    // The id has to come in through the snapshot to survive a save, since nothing is merged from
    // the existing file.
    if (!snapshot.deviceId.empty())
        config["device_id"] = snapshot.deviceId;
    nlohmann::json ui = nlohmann::json::object();
    ui["theme"] = snapshot.theme;
    ui["language"] = snapshot.language;
    config["ui"] = std::move(ui);
    return config;
}

} // namespace vexa
