#pragma once

// The content of config.json as plain records: what a file holds, key by key, and the object the
// program writes from its live state. The file is one object with the keys (written in sorted order)
//   "camera_bookmarks"   array, the camera bookmarks
//   "device_id"          string
//   "model_transform"    object, model A's transform
//   "recent_files"       array of strings, newest first
//   "recent_workspaces"  array of strings, newest first
//   "render"             object, the render settings
//   "ui"                 {"language": "en" | "zh-CN", "theme": "graphite" | "midnight" | "light"}
//   "window"             {"height", "width", "x", "y"}: integers in screen coordinates

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/camera_bookmark.h"
#include "settings/render_settings.h"
#include "src/core/model_transform.h"

namespace vexa
{

struct ConfigWindowSize
{
    int32_t width = 0; // screen coordinates, as stored (not checked)
    int32_t height = 0;
};

struct ConfigWindowPosition
{
    int32_t x = 0; // screen coordinates
    int32_t y = 0;
};

// What a config object holds. Every member stays empty when its key is missing or of another type.
struct ConfigContents
{
    std::vector<std::string> recentFiles;       // the string elements of "recent_files", in file order, as stored
    std::vector<std::string> recentWorkspaces;  // the same for "recent_workspaces"
    std::optional<ConfigWindowSize> windowSize; // "width" and "height" both integers
    std::optional<ConfigWindowPosition> windowPosition; // "x" and "y" both integers
    std::optional<RenderSettings> render;               // read over the settings in use
    std::optional<ModelTransform> modelTransform;       // read over the transform in use
    std::optional<std::string> theme;                   // "ui"."theme" when a string
    std::optional<std::string> language;                // "ui"."language" when a string
    std::optional<std::vector<CameraBookmark>> cameraBookmarks;
};

// Reads `config` key by key. "render" and "model_transform" are read over `currentRender` and
// `currentTransform`; integers of "window" beyond 32 bits are saturated. A `config` that is not an
// object gives empty contents.
ConfigContents readConfigContents(const nlohmann::json& config, const RenderSettings& currentRender,
                                  const ModelTransform& currentTransform);

// The window part of a save.
struct ConfigWindow
{
    int32_t x = 0; // screen coordinates
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The Render Settings panel's part of a save.
struct ConfigPanelState
{
    RenderSettings render;
    ModelTransform modelTransform;
    std::vector<CameraBookmark> cameraBookmarks;
};

// The live state a save writes.
struct ConfigSnapshot
{
    std::vector<std::string> recentFiles;
    std::vector<std::string> recentWorkspaces;
    std::optional<ConfigWindow> window;     // written when the window exists
    std::optional<ConfigPanelState> panels; // "render", "model_transform", "camera_bookmarks"
    std::string deviceId;                   // written when not empty
    std::string theme;                      // the theme's config name
    std::string language;                   // the language code
};

// The config object of `snapshot`.
nlohmann::json configToJson(const ConfigSnapshot& snapshot);

} // namespace vexa
