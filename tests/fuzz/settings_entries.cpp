// The settings files' fuzz entries: config.json, the render settings object and bookmark files. Each
// reads the text as the program does, writes back what it read with the program's JSON writers, reads
// that again and expects the same written object: a saved file must load as what was saved.

#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "settings/camera_bookmark.h"
#include "settings/config_file.h"
#include "settings/json_file.h"
#include "settings/render_settings_json.h"
#include "settings/workspace_file.h"
#include "tests/fuzz/entry_functions.h"
#include "tests/fuzz/memory_file.h"

namespace vexa::fuzz
{
namespace
{

// The object of a settings file holding `bytes`, read through the program's file reader; a refusal's
// verdict otherwise.
struct FileRead
{
    std::optional<nlohmann::json> object;
    FuzzVerdict verdict;
};

FileRead readSettingsFile(std::span<const uint8_t> bytes, std::string_view stage, JsonRoot root = JsonRoot::Object)
{
    const MemoryFile file(bytes);
    if (!file.ok())
        return {std::nullopt, fault(fmt::format("{}: no memory file for the input", stage))};
    JsonFileRead read = readJsonFileChecked(file.path(), root);
    switch (read.state)
    {
    case JsonFileState::Object:
        return {std::move(read.object), roundTripped()};
    case JsonFileState::Invalid:
        return {std::nullopt, refused(std::move(read.problem))};
    case JsonFileState::Missing:
    case JsonFileState::NotAFile:
    case JsonFileState::Unreadable:
        break;
    }
    return {std::nullopt,
            fault(fmt::format("{}: the memory file reads as missing or unreadable ({})", stage, read.problem))};
}

// The text the program saves for `value`, read back through the file reader.
FileRead writeAndReadBack(const nlohmann::json& value)
{
    const std::string text = jsonFileText(value);
    if (text.empty())
        return {std::nullopt, fault("the JSON writer gives no text")};
    FileRead again = readSettingsFile(textBytes(text), "read of the written file");
    if (!again.object && again.verdict.outcome == FuzzOutcome::Refused)
        return {std::nullopt, fault("the file reader refuses the written text: " + again.verdict.detail)};
    return again;
}

// True when `loaded` is `saved` read back: equal values, except that the four numbers of each
// "rotation" may differ by float rounding (a read rotation is normalised again, and normalising a unit
// quaternion in float can move its last bits). Sets `where` to the first difference.
bool sameAsSaved(const nlohmann::json& saved, const nlohmann::json& loaded, std::string& where, bool rotation = false)
{
    if (rotation && saved.is_number() && loaded.is_number())
    {
        if (std::fabs(saved.get<double>() - loaded.get<double>()) <= 1e-6)
            return true;
        where = fmt::format("rotation component {} becomes {}", saved.dump(), loaded.dump());
        return false;
    }
    if (saved.type() != loaded.type() || saved.size() != loaded.size())
    {
        where = fmt::format("{} becomes {}", saved.dump(), loaded.dump());
        return false;
    }
    if (saved.is_object())
    {
        for (auto it = saved.begin(); it != saved.end(); ++it)
        {
            const auto other = loaded.find(it.key());
            if (other == loaded.end())
            {
                where = fmt::format("\"{}\" is lost", it.key());
                return false;
            }
            if (!sameAsSaved(it.value(), *other, where, it.key() == "rotation"))
                return false;
        }
        return true;
    }
    if (saved.is_array())
    {
        for (size_t i = 0; i < saved.size(); ++i)
            if (!sameAsSaved(saved[i], loaded[i], where, rotation))
                return false;
        return true;
    }
    if (saved != loaded)
    {
        where = fmt::format("{} becomes {}", saved.dump(), loaded.dump());
        return false;
    }
    return true;
}

// ---- config.json ----

// What App::saveConfig writes after App::loadConfig applied `contents` to a default state.
ConfigSnapshot snapshotOf(const ConfigContents& contents)
{
    ConfigSnapshot snapshot;
    snapshot.recentFiles = contents.recentFiles;
    snapshot.recentWorkspaces = contents.recentWorkspaces;
    if (contents.windowSize && contents.windowPosition)
        snapshot.window = ConfigWindow{contents.windowPosition->x, contents.windowPosition->y,
                                       contents.windowSize->width, contents.windowSize->height};
    snapshot.panels =
        ConfigPanelState{contents.render.value_or(RenderSettings{}), contents.modelTransform.value_or(ModelTransform{}),
                         contents.cameraBookmarks.value_or(std::vector<CameraBookmark>{})};
    snapshot.theme = contents.theme.value_or("graphite");
    snapshot.language = contents.language.value_or("en");
    return snapshot;
}

FuzzVerdict runConfig(std::span<const uint8_t> input)
{
    FileRead read = readSettingsFile(input, "read");
    if (!read.object)
        return read.verdict;
    const nlohmann::json saved =
        configToJson(snapshotOf(readConfigContents(*read.object, RenderSettings{}, ModelTransform{})));

    FileRead again = writeAndReadBack(saved);
    if (!again.object)
        return again.verdict;
    const nlohmann::json savedAgain =
        configToJson(snapshotOf(readConfigContents(*again.object, RenderSettings{}, ModelTransform{})));
    if (std::string where; !sameAsSaved(saved, savedAgain, where))
        return fault("a saved config.json reads back as something else: " + where);
    return roundTripped();
}

// ---- render settings ----

FuzzVerdict runRenderSettings(std::span<const uint8_t> input)
{
    FileRead read = readSettingsFile(input, "read");
    if (!read.object)
        return read.verdict;
    const RenderSettings settings = renderSettingsFromJson(*read.object, RenderSettings{});
    RenderSettings resanitised = settings;
    resanitised.sanitize();
    if (!(resanitised == settings))
        return fault("the settings read are not sanitised");
    const nlohmann::json saved = renderSettingsToJson(settings);

    FileRead again = writeAndReadBack(saved);
    if (!again.object)
        return again.verdict;
    const RenderSettings settingsAgain = renderSettingsFromJson(*again.object, RenderSettings{});
    if (std::string where; !sameAsSaved(saved, renderSettingsToJson(settingsAgain), where))
        return fault("saved render settings read back as something else: " + where);
    return roundTripped();
}

// ---- bookmark files ----

// What is wrong with a bookmark as read, or nothing: every value finite, the rotation of unit length,
// the field of view and the focus distance within their ranges.
std::optional<std::string> bookmarkProblem(const CameraBookmark& b)
{
    const float values[] = {b.position.x, b.position.y, b.position.z, b.focalPoint.x, b.focalPoint.y, b.focalPoint.z,
                            b.rotation.w, b.rotation.x, b.rotation.y, b.rotation.z,   b.fov,          b.focusDistance};
    for (float v : values)
        if (!std::isfinite(v))
            return fmt::format("bookmark \"{}\" holds a non-finite value", b.name);
    const float length = std::sqrt(b.rotation.w * b.rotation.w + b.rotation.x * b.rotation.x +
                                   b.rotation.y * b.rotation.y + b.rotation.z * b.rotation.z);
    if (std::fabs(length - 1.0f) > 1e-5f)
        return fmt::format("bookmark \"{}\" has a rotation of length {}", b.name, length);
    if (b.fov < 15.0f || b.fov > 120.0f)
        return fmt::format("bookmark \"{}\" has a field of view of {} degrees", b.name, b.fov);
    if (b.focusDistance < kMinBookmarkFocusDistance)
        return fmt::format("bookmark \"{}\" has a focus distance of {}", b.name, b.focusDistance);
    return std::nullopt;
}

// The list a bookmark file holds, read through the file reader as an import reads it; nothing for a
// file that is not an array (`read` then says why).
std::optional<std::vector<CameraBookmark>> importBookmarks(std::span<const uint8_t> bytes, FileRead& read)
{
    read = readSettingsFile(bytes, "import", JsonRoot::AnyValue);
    if (!read.object)
        return std::nullopt;
    if (!read.object->is_array())
    {
        read.verdict = refused("not a JSON array");
        return std::nullopt;
    }
    return cameraBookmarksFromJson(*read.object, {});
}

FuzzVerdict runBookmarks(std::span<const uint8_t> input)
{
    FileRead read;
    const std::optional<std::vector<CameraBookmark>> list = importBookmarks(input, read);
    if (!list)
        return read.verdict;
    for (const CameraBookmark& bookmark : *list)
        if (std::optional<std::string> problem = bookmarkProblem(bookmark))
            return fault(std::move(*problem));
    const nlohmann::json saved = cameraBookmarksToJson(*list);
    const std::string text = jsonFileText(saved);
    if (text.empty())
        return fault("the JSON writer gives no text");

    FileRead readAgain;
    const std::optional<std::vector<CameraBookmark>> again = importBookmarks(textBytes(text), readAgain);
    if (!again)
        return fault("an exported bookmark file does not import: " + readAgain.verdict.detail);
    if (std::string where; !sameAsSaved(saved, cameraBookmarksToJson(*again), where))
        return fault("exported bookmarks import as something else: " + where);
    return roundTripped();
}

// ---- workspace files ----

// A workspace file read over the default state, as a fresh viewer loads it; what it read is saved,
// read again over the defaults, and must save the same object.
FuzzVerdict runWorkspace(std::span<const uint8_t> input)
{
    FileRead read = readSettingsFile(input, "read");
    if (!read.object)
        return read.verdict;
    const WorkspaceState state = workspaceFromJson(*read.object, WorkspaceState{});
    RenderSettings resanitised = state.render;
    resanitised.sanitize();
    if (!(resanitised == state.render))
        return fault("the workspace's render settings are not sanitised");
    for (const CameraBookmark& bookmark : state.cameraBookmarks)
        if (std::optional<std::string> problem = bookmarkProblem(bookmark))
            return fault("workspace bookmark: " + *problem);
    if (state.hasCameraState)
        if (std::optional<std::string> problem = bookmarkProblem(state.cameraState))
            return fault("workspace camera state: " + *problem);
    const nlohmann::json saved = workspaceToJson(state);

    FileRead again = writeAndReadBack(saved);
    if (!again.object)
        return again.verdict;
    const WorkspaceState stateAgain = workspaceFromJson(*again.object, WorkspaceState{});
    if (std::string where; !sameAsSaved(saved, workspaceToJson(stateAgain), where))
        return fault("a saved workspace reads back as something else: " + where);
    return roundTripped();
}

template <typename Run> FuzzVerdict guarded(Run run, std::span<const uint8_t> input)
{
    try
    {
        return run(input);
    }
    catch (const std::exception& e)
    {
        return fault(fmt::format("an exception leaves the reader or writer: {}", e.what()));
    }
}

CameraBookmark sampleBookmark(std::string name, float shift)
{
    CameraBookmark b;
    b.name = std::move(name);
    b.position = {1.5f + shift, -2.0f, 3.25f};
    b.rotation = glm::normalize(glm::quat(0.9f, 0.1f, -0.3f, 0.2f));
    b.fov = 60.0f + shift;
    b.focalPoint = {0.0f, 0.5f, -shift};
    b.focusDistance = 4.0f + shift;
    return b;
}

} // namespace

FuzzVerdict runConfigEntry(std::span<const uint8_t> input, FuzzSession&)
{
    return guarded(runConfig, input);
}

FuzzVerdict runRenderSettingsEntry(std::span<const uint8_t> input, FuzzSession&)
{
    return guarded(runRenderSettings, input);
}

FuzzVerdict runBookmarksEntry(std::span<const uint8_t> input, FuzzSession&)
{
    return guarded(runBookmarks, input);
}

FuzzVerdict runWorkspaceEntry(std::span<const uint8_t> input, FuzzSession&)
{
    return guarded(runWorkspace, input);
}

std::vector<Bytes> configSeeds()
{
    ConfigSnapshot full;
    full.recentFiles = {"/data/scenes/garden.ply", "/data/scenes/\u00e9t\u00e9.spz"};
    full.recentWorkspaces = {"/data/work/review.json"};
    full.window = ConfigWindow{40, 60, 1600, 900};
    full.panels = ConfigPanelState{applyRenderPreset("Presentation", RenderSettings{}),
                                   ModelTransform{{1.0f, 2.0f, 3.0f}, {0.0f, 90.0f, 0.0f}, 2.0f},
                                   {sampleBookmark("Front", 0.0f), sampleBookmark("Top", 1.0f)}};
    full.deviceId = "0123456789abcdef0123456789abcdef";
    full.theme = "midnight";
    full.language = "zh-CN";
    ConfigSnapshot bare;
    bare.theme = "light";
    bare.language = "en";
    return {textBytes(jsonFileText(configToJson(full))), textBytes(jsonFileText(configToJson(bare))),
            deepestNestingText()};
}

std::vector<Bytes> renderSettingsSeeds()
{
    std::vector<Bytes> seeds = {textBytes(jsonFileText(renderSettingsToJson(RenderSettings{})))};
    for (const char* preset : {"Inspection", "Presentation", "Debug", "Performance"})
        seeds.push_back(textBytes(jsonFileText(renderSettingsToJson(applyRenderPreset(preset, RenderSettings{})))));
    seeds.push_back(deepestNestingText());
    return seeds;
}

std::vector<Bytes> bookmarksSeeds()
{
    return {textBytes(jsonFileText(cameraBookmarksToJson({}))),
            textBytes(jsonFileText(cameraBookmarksToJson({sampleBookmark("View 1", 0.0f)}))),
            textBytes(jsonFileText(cameraBookmarksToJson(
                {sampleBookmark("A", 0.5f), sampleBookmark("\u4e2d\u6587", 2.0f), sampleBookmark("", -1.0f)})))};
}

std::vector<Bytes> workspaceSeeds()
{
    WorkspaceState full;
    full.modelPath = "/data/scenes/garden.ply";
    full.hasCameraState = true;
    full.cameraState = sampleBookmark("camera", 0.25f);
    full.render = applyRenderPreset("Inspection", RenderSettings{});
    full.modelTransform = ModelTransform{{1.0f, 2.0f, 3.0f}, {0.0f, 90.0f, 0.0f}, 2.0f};
    full.cameraBookmarks = {sampleBookmark("Front", 0.0f), sampleBookmark("\u4e2d\u6587", 1.0f)};
    full.filterActive = true;
    full.comparePath = "relative/other.spz";
    full.fullscreenViewport = true;
    return {textBytes(jsonFileText(workspaceToJson(WorkspaceState{}))), textBytes(jsonFileText(workspaceToJson(full))),
            deepestNestingText()};
}

namespace
{

// An object whose "render" member holds `levels` nested arrays.
Bytes nestedRender(int levels)
{
    return textBytes("{\"render\": " + std::string(size_t(levels), '[') + std::string(size_t(levels), ']') + "}");
}

} // namespace

std::vector<Bytes> deepNestingTexts()
{
    // a megabyte of '[', keys nesting objects, a valid array nested half a million levels deep, and
    // one level past the deepest nesting the readers take
    std::string objects;
    for (int i = 0; i < 40000; ++i)
        objects += "{\"a\":";
    constexpr size_t kHalfMillion = 500000;
    return {Bytes(size_t(1) << 20, '['), textBytes(objects),
            textBytes(std::string(kHalfMillion, '[') + std::string(kHalfMillion, ']')), nestedRender(kMaxJsonNesting)};
}

Bytes deepestNestingText()
{
    return nestedRender(kMaxJsonNesting - 1);
}

} // namespace vexa::fuzz
