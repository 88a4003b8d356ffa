#pragma once

// Workspace files: a JSON snapshot of the viewing state (model A's path, the camera pose, the render
// settings, the model transform, the camera bookmarks, the Splat Filter options and preview flag, the
// animation effect, compare slot B's path and the fullscreen flag). One object, keys in sorted order,
// version 2:
//   {"camera_bookmarks": [...], "camera_state": {...} or null, "compare": {"model_path"},
//    "filter": {"active", "options": {...}}, "fullscreen_viewport", "model_path", "model_transform",
//    "render", "shader_effects": {"mode", "intensity", "speed", "animate"}, "version"}
// Reading never fails: each key is read over a base state (the running viewer's), and a key that is
// missing or of another type keeps the base's value.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/camera_bookmark.h"
#include "settings/render_settings.h"
#include "simplify/splat_filter.h"
#include "src/core/model_transform.h"
#include "src/core/render_params.h"

namespace vexa
{

inline constexpr int32_t kWorkspaceVersion = 2;
inline constexpr const char* kDefaultWorkspaceFileName = "viewer-workspace.json";

struct WorkspaceState
{
    int32_t version = kWorkspaceVersion; // written, ignored when read
    std::string modelPath;               // UTF-8; empty: no model A
    bool hasCameraState = false;         // "camera_state" is an object (null when false)
    CameraBookmark cameraState;
    RenderSettings render;
    ModelTransform modelTransform;
    std::vector<CameraBookmark> cameraBookmarks;
    simplify::SplatFilterOptions filterOptions;
    bool filterActive = false;       // the Splat Filter preview is shown
    ShaderEffectParams shaderEffect; // the time is never stored
    bool animateShaderEffect = true;
    std::string comparePath; // UTF-8; empty: slot B empty (or a simplification result)
    bool fullscreenViewport = false;
};

// The object of a workspace file (all keys; "camera_state" null without a camera state).
nlohmann::json workspaceToJson(const WorkspaceState& state);

// `base` changed by every usable key of the object `json`, then with the render settings, the model
// transform and the filter options sanitised. A value that is not an object returns `base` unchanged.
WorkspaceState workspaceFromJson(const nlohmann::json& json, const WorkspaceState& base);

// {"opacity_enabled", "min_opacity", "max_opacity", "scale_enabled", "min_scale", "max_scale",
// "sample_ratio"} of the sanitised options.
nlohmann::json filterOptionsToJson(const simplify::SplatFilterOptions& options);

// `base` changed by the booleans "opacity_enabled" and "scale_enabled" and by the numbers (or
// booleans, as 0 and 1) of the five ranges, then sanitised. A number that is not finite keeps the
// base's value; a finite one beyond the float range counts as the largest float of its sign. A value
// that is not an object returns `base` unchanged.
simplify::SplatFilterOptions filterOptionsFromJson(const nlohmann::json& json,
                                                   const simplify::SplatFilterOptions& base);

// {"mode", "intensity", "speed", "animate"}, written as held (no clamping, no time).
nlohmann::json shaderEffectToJson(const ShaderEffectParams& effect, bool animate);

// `base` changed by "mode" (only a non-negative integer naming a known effect), "intensity" (a number
// or boolean, clamped to [0, 5]) and "speed" (a number, else the older "frequency" times 0.5; clamped
// to [0.01, 100]); a number that is not finite keeps the base's value. `animate` takes "animate" when
// it is a boolean. The time is kept from `base`. A value that is not an object changes nothing.
ShaderEffectParams shaderEffectFromJson(const nlohmann::json& json, const ShaderEffectParams& base, bool& animate);

// {"model_path": path}.
nlohmann::json compareSectionToJson(std::string_view path);

// The string "model_path" of the object `json`, else `base`.
std::string compareSectionFromJson(const nlohmann::json& json, const std::string& base);

// The content of the "workspace_load" and "workspace_save" events: {"success", "stage", "has_model",
// "has_compare", "camera_bookmarks" (count), "filter_active", "shader_effect" (mode)}.
nlohmann::json workspaceEventPayload(const WorkspaceState& state, bool success, std::string_view stage);

// The path a workspace's "model_path" or "compare"."model_path" names: empty stays empty, an absolute
// path is kept, a relative one is taken from the folder of `workspaceFile` (not from the current
// directory, which has nothing to do with where the workspace lies). UTF-8 in and out.
std::string resolveWorkspaceModelPath(std::string_view storedPath, const std::filesystem::path& workspaceFile);

} // namespace vexa
