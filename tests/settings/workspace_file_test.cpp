#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings_reset.h"
#include "settings/workspace_file.h"
#include "settings/workspace_load.h"
#include "src/core/shared_helpers.h"

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::ResetStep;
using vexa::WorkspaceState;

// A state in which every field differs from a new state's.
WorkspaceState busyState()
{
    WorkspaceState s;
    s.modelPath = "/scans/\xe6\xa8\xa1\xe5\x9e\x8b/room.ply";
    s.hasCameraState = true;
    s.cameraState.name = "Current";
    s.cameraState.position = glm::vec3(1.0f, 2.0f, 3.0f);
    s.cameraState.rotation = glm::quat(0.5f, 0.5f, -0.5f, 0.5f);
    s.cameraState.fov = 50.0f;
    s.cameraState.focalPoint = glm::vec3(0.0f, 1.0f, 0.0f);
    s.cameraState.focusDistance = 4.0f;
    s.render.shDegree = 2;
    s.render.fxaa = false;
    s.render.exposure = 1.5f;
    s.render.backgroundMode = vexa::BackgroundMode::Gradient;
    s.modelTransform.position = glm::vec3(0.5f, 0.0f, -2.0f);
    s.modelTransform.rotationDegrees = glm::vec3(0.0f, 90.0f, 0.0f);
    s.modelTransform.uniformScale = 2.0f;
    vexa::CameraBookmark bookmark = s.cameraState;
    bookmark.name = "Front";
    s.cameraBookmarks = {bookmark, vexa::CameraBookmark{}};
    s.filterOptions.opacityEnabled = true;
    s.filterOptions.minOpacity = 0.25f;
    s.filterOptions.maxOpacity = 0.75f;
    s.filterOptions.scaleEnabled = true;
    s.filterOptions.minScale = 0.5f;
    s.filterOptions.maxScale = 8.0f;
    s.filterOptions.sampleRatio = 0.5f;
    s.filterActive = true;
    s.shaderEffect.mode = 6;
    s.shaderEffect.intensity = 1.25f;
    s.shaderEffect.speed = 2.5f;
    s.animateShaderEffect = false;
    s.comparePath = "/scans/other.spz";
    s.fullscreenViewport = true;
    return s;
}

// Every field of `a` and `b` agrees (the effect's time included).
void expectSameState(const WorkspaceState& a, const WorkspaceState& b, const std::string& context)
{
    EXPECT_EQ(a.version, b.version) << context;
    EXPECT_EQ(a.modelPath, b.modelPath) << context;
    EXPECT_EQ(a.hasCameraState, b.hasCameraState) << context;
    EXPECT_EQ(a.cameraState, b.cameraState) << context;
    EXPECT_EQ(a.render, b.render) << context;
    EXPECT_EQ(a.modelTransform.position, b.modelTransform.position) << context;
    EXPECT_EQ(a.modelTransform.rotationDegrees, b.modelTransform.rotationDegrees) << context;
    EXPECT_EQ(a.modelTransform.uniformScale, b.modelTransform.uniformScale) << context;
    EXPECT_EQ(a.cameraBookmarks, b.cameraBookmarks) << context;
    EXPECT_EQ(a.filterOptions, b.filterOptions) << context;
    EXPECT_EQ(a.filterActive, b.filterActive) << context;
    EXPECT_EQ(a.shaderEffect.mode, b.shaderEffect.mode) << context;
    EXPECT_EQ(a.shaderEffect.time, b.shaderEffect.time) << context;
    EXPECT_EQ(a.shaderEffect.intensity, b.shaderEffect.intensity) << context;
    EXPECT_EQ(a.shaderEffect.speed, b.shaderEffect.speed) << context;
    EXPECT_EQ(a.animateShaderEffect, b.animateShaderEffect) << context;
    EXPECT_EQ(a.comparePath, b.comparePath) << context;
    EXPECT_EQ(a.fullscreenViewport, b.fullscreenViewport) << context;
}

// Checks that a written workspace holds every key, version 2, and reads back over a new state as the
// same state, field for field.
TEST(WorkspaceFile, RoundTripsEveryField)
{
    const WorkspaceState saved = busyState();
    const json object = vexa::workspaceToJson(saved);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"camera_bookmarks", "camera_state", "compare", "filter", "fullscreen_viewport",
                                        "model_path", "model_transform", "render", "shader_effects", "version"}));
    EXPECT_EQ(object["version"], 2);
    EXPECT_EQ(object["shader_effects"], json::parse(R"({"mode": 6, "intensity": 1.25, "speed": 2.5,
                                                        "animate": false})"));

    WorkspaceState base; // what a fresh viewer would capture
    WorkspaceState read = vexa::workspaceFromJson(json::parse(object.dump(2)), base);
    expectSameState(read, saved, "round trip");

    // no camera state is written as null, and null keeps the base's
    WorkspaceState withoutCamera = saved;
    withoutCamera.hasCameraState = false;
    const json noCamera = vexa::workspaceToJson(withoutCamera);
    EXPECT_TRUE(noCamera["camera_state"].is_null());
    read = vexa::workspaceFromJson(noCamera, busyState());
    EXPECT_TRUE(read.hasCameraState);
    EXPECT_EQ(read.cameraState, busyState().cameraState);
}

// Checks the animation effect's reading rules: the legacy "frequency", the speed and intensity limits
// (clamped in double, so huge numbers land on the limit), and modes that are not a known effect
// written as a non-negative integer.
TEST(WorkspaceFile, ReadsShaderEffects)
{
    vexa::ShaderEffectParams base;
    base.mode = 2;
    base.time = 7.5f;
    base.intensity = 0.5f;
    base.speed = 3.0f;
    const struct
    {
        const char* text;
        uint32_t mode;
        float intensity;
        float speed;
        bool animate;
    } cases[] = {
        {R"({"frequency": 4})", 2, 0.5f, 2.0f, true},
        {R"({"frequency": 4, "speed": 0})", 2, 0.5f, 0.01f, true},
        {R"({"speed": 500})", 2, 0.5f, 100.0f, true},
        {R"({"speed": "fast", "frequency": 1})", 2, 0.5f, 0.5f, true},
        {R"({"speed": 1e300, "intensity": 1e300})", 2, 5.0f, 100.0f, true},
        {R"({"intensity": -2})", 2, 0.0f, 3.0f, true},
        {R"({"intensity": true})", 2, 1.0f, 3.0f, true},
        {R"({"intensity": "high"})", 2, 0.5f, 3.0f, true},
        {R"({"mode": 3})", 2, 0.5f, 3.0f, true},
        {R"({"mode": 4})", 2, 0.5f, 3.0f, true},
        {R"({"mode": -1})", 2, 0.5f, 3.0f, true},
        {R"({"mode": 9})", 2, 0.5f, 3.0f, true},
        {R"({"mode": 5.0})", 2, 0.5f, 3.0f, true},
        {R"({"mode": "5"})", 2, 0.5f, 3.0f, true},
        {R"({"mode": 4294967301})", 2, 0.5f, 3.0f, true}, // 2^32 + 5 is not 5
        {R"({"mode": 8})", 8, 0.5f, 3.0f, true},
        {R"({"mode": 0, "animate": false})", 0, 0.5f, 3.0f, false},
        {R"({"animate": 1})", 2, 0.5f, 3.0f, true},
        {R"([1, 2])", 2, 0.5f, 3.0f, true},
    };
    for (const auto& c : cases)
    {
        bool animate = true;
        const vexa::ShaderEffectParams read = vexa::shaderEffectFromJson(json::parse(c.text), base, animate);
        EXPECT_EQ(read.mode, c.mode) << c.text;
        EXPECT_EQ(read.intensity, c.intensity) << c.text;
        EXPECT_EQ(read.speed, c.speed) << c.text;
        EXPECT_EQ(read.time, 7.5f) << c.text; // never stored, never read
        EXPECT_EQ(animate, c.animate) << c.text;
    }
}

// Checks the filter options: ranges as numbers or booleans, swapped minimum and maximum, values
// beyond the float range and every wrong type.
TEST(WorkspaceFile, ReadsFilterOptions)
{
    const vexa::simplify::SplatFilterOptions base = busyState().filterOptions;
    const auto read = [&](const char* text) { return vexa::filterOptionsFromJson(json::parse(text), base); };

    const vexa::simplify::SplatFilterOptions swapped = read(R"({"min_opacity": 0.8, "max_opacity": 0.2})");
    EXPECT_EQ(swapped.minOpacity, 0.2f);
    EXPECT_EQ(swapped.maxOpacity, 0.8f);
    const vexa::simplify::SplatFilterOptions flags =
        read(R"({"opacity_enabled": false, "scale_enabled": 1, "max_opacity": true, "min_opacity": false})");
    EXPECT_FALSE(flags.opacityEnabled);
    EXPECT_TRUE(flags.scaleEnabled); // 1 is not a boolean
    EXPECT_EQ(flags.minOpacity, 0.0f);
    EXPECT_EQ(flags.maxOpacity, 1.0f);
    EXPECT_EQ(read(R"({"max_scale": 1e300})").maxScale, std::numeric_limits<float>::max());
    EXPECT_EQ(read(R"({"sample_ratio": -1})").sampleRatio, 0.001f);
    EXPECT_EQ(read(R"({"min_scale": "big", "max_scale": null})"), base);
    EXPECT_EQ(read("[0.5]"), base);
    EXPECT_EQ(vexa::filterOptionsFromJson(vexa::filterOptionsToJson(base), {}), base);
}

// Checks that a key of another type than its own keeps the base's value, key by key, and that a root
// that is not an object gives the base unchanged.
TEST(WorkspaceFile, WrongTypesKeepTheBase)
{
    const WorkspaceState base = busyState();
    const char* texts[] = {
        R"({"filter": {"active": "yes"}})",
        R"({"filter": "on"})",
        R"({"fullscreen_viewport": 1})",
        R"({"model_path": 5})",
        R"({"camera_state": null})",
        R"({"camera_state": [1, 2, 3]})",
        R"({"compare": "/x.ply"})",
        R"({"compare": {"model_path": 7}})",
        R"({"camera_bookmarks": {"name": "A"}})",
        R"({"render": [1]})",
        R"({"model_transform": "identity"})",
        R"({"shader_effects": 5})",
    };
    WorkspaceState unversioned = base;
    unversioned.version = 1; // a file without "version" reads as 1
    for (const char* text : texts)
        expectSameState(vexa::workspaceFromJson(json::parse(text), base), unversioned, text);

    WorkspaceState fromArray = vexa::workspaceFromJson(json::parse(R"([{"model_path": "/a.ply"}])"), base);
    expectSameState(fromArray, base, "array root");

    // a readable key changes only its own field; "version" is read and otherwise ignored
    WorkspaceState expected = base;
    expected.fullscreenViewport = false;
    expected.version = 7;
    expectSameState(vexa::workspaceFromJson(json::parse(R"({"fullscreen_viewport": false, "version": 7.9})"), base),
                    expected, "fullscreen false");
    EXPECT_EQ(vexa::workspaceFromJson(json::object(), base).version, 1);
    EXPECT_EQ(vexa::workspaceFromJson(json::parse(R"({"version": 1e300})"), base).version,
              std::numeric_limits<int32_t>::max());
}

// Checks the event content of a successful save (model open, no compare model, 3 bookmarks, no preview,
// effect 5) and of a failed load, as the compact text that is sent.
TEST(WorkspaceFile, EventPayloadText)
{
    WorkspaceState s;
    s.modelPath = "/m.ply";
    s.cameraBookmarks.resize(3);
    s.shaderEffect.mode = 5;
    EXPECT_EQ(vexa::safeDumpJson(vexa::workspaceEventPayload(s, true, "ok")),
              R"({"camera_bookmarks":3,"filter_active":false,"has_compare":false,"has_model":true,)"
              R"("shader_effect":5,"stage":"ok","success":true})");
    EXPECT_EQ(vexa::safeDumpJson(vexa::workspaceEventPayload(WorkspaceState{}, false, "parse")),
              R"({"camera_bookmarks":0,"filter_active":false,"has_compare":false,"has_model":false,)"
              R"("shader_effect":0,"stage":"parse","success":false})");
}

// Checks where a stored model path points: relative paths from the workspace's folder, not from the
// current directory.
TEST(WorkspaceFile, ResolvesModelPathsAgainstTheWorkspaceFolder)
{
    const struct
    {
        const char* stored;
        const char* workspace;
        const char* resolved;
    } cases[] = {
        {"", "/ws/view.json", ""},
        {"/data/a.ply", "/ws/view.json", "/data/a.ply"},
        {"a.ply", "/ws/view.json", "/ws/a.ply"},
        {"../models/a.ply", "/ws/sub/view.json", "/ws/models/a.ply"},
        {"./b/\xe6\xa8\xa1.spz", "/ws/view.json", "/ws/b/\xe6\xa8\xa1.spz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::resolveWorkspaceModelPath(c.stored, c.workspace), c.resolved) << c.stored;
}

// Checks the steps after model A's load: without model A the filter preview ends and compare slot B
// stays empty; with it, both follow the file, slot B's path resolved against the workspace's folder.
TEST(WorkspaceLoad, FilterAndCompareNeedModelA)
{
    WorkspaceState w;
    w.filterActive = true;
    w.comparePath = "b.ply";
    w.hasCameraState = true;
    const vexa::WorkspaceAfterModel withoutModel = vexa::planWorkspaceAfterModel(w, "/ws/view.json", false);
    EXPECT_TRUE(withoutModel.applyCamera);
    EXPECT_FALSE(withoutModel.startFilterPreview);
    EXPECT_EQ(withoutModel.comparePath, "");

    const vexa::WorkspaceAfterModel withModel = vexa::planWorkspaceAfterModel(w, "/ws/view.json", true);
    EXPECT_TRUE(withModel.startFilterPreview);
    EXPECT_EQ(withModel.comparePath, "/ws/b.ply");

    w.filterActive = false;
    w.comparePath.clear();
    w.hasCameraState = false;
    const vexa::WorkspaceAfterModel nothing = vexa::planWorkspaceAfterModel(w, "/ws/view.json", true);
    EXPECT_FALSE(nothing.applyCamera);
    EXPECT_FALSE(nothing.startFilterPreview);
    EXPECT_EQ(nothing.comparePath, "");
}

// Checks that only a regular file (also through a link) counts as a model file: a missing path, a
// folder and a FIFO (which would block the load) are refused without being opened.
TEST(WorkspaceLoad, ModelPathMustBeARegularFile)
{
    const fs::path folder = fs::temp_directory_path() / ("workspace_load_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "dir.ply");
    std::ofstream(folder / "model.ply") << "ply\n";
    fs::create_symlink(folder / "model.ply", folder / "link.ply");
    ASSERT_EQ(::mkfifo((folder / "fifo.ply").c_str(), 0600), 0);

    EXPECT_EQ(vexa::modelFileProblem(folder / "model.ply"), "");
    EXPECT_EQ(vexa::modelFileProblem(folder / "link.ply"), "");
    EXPECT_EQ(vexa::modelFileProblem(folder / "missing.ply"), "the file does not exist");
    EXPECT_EQ(vexa::modelFileProblem(folder / "dir.ply"), "not a regular file");
    EXPECT_EQ(vexa::modelFileProblem(folder / "fifo.ply"), "not a regular file");
    fs::remove_all(folder);
}

// Checks the reset's steps: always the settings, bookmarks, slot B, filter, effect, layout, theme,
// camera, window and config.json in that order; model A rebound only when its buffers exist, the
// compare map cleared only with a compare renderer, the GPU waited for only before a filter preview's
// buffers go.
TEST(SettingsReset, PlanFollowsWhatExists)
{
    const std::vector<ResetStep> always = {ResetStep::ClearPendingInput,
                                           ResetStep::DefaultRenderSettings,
                                           ResetStep::PushMainRenderer,
                                           ResetStep::ClearMainEnvironment,
                                           ResetStep::ClearBookmarks,
                                           ResetStep::CloseCompareSlot,
                                           ResetStep::DropFilterPreview,
                                           ResetStep::DefaultFilter,
                                           ResetStep::DefaultEffect,
                                           ResetStep::ResetReadbackTimer,
                                           ResetStep::LeaveFullscreen,
                                           ResetStep::RebuildLayout,
                                           ResetStep::DefaultTheme,
                                           ResetStep::DefaultCameraPanel,
                                           ResetStep::DefaultCameraController,
                                           ResetStep::ReleaseCursor,
                                           ResetStep::ResetCamera,
                                           ResetStep::DefaultWindowSize,
                                           ResetStep::SaveConfig};

    vexa::ResetFacts noModel;
    noModel.mainRenderer = true;
    EXPECT_EQ(vexa::planSettingsReset(noModel), always);

    vexa::ResetFacts everything = noModel;
    everything.modelGpuData = true;
    everything.compareRenderer = true;
    everything.filterPreviewGpuData = true;
    const std::vector<ResetStep> plan = vexa::planSettingsReset(everything);
    const std::vector<ResetStep> expected = {ResetStep::ClearPendingInput,  ResetStep::DefaultRenderSettings,
                                             ResetStep::PushMainRenderer,   ResetStep::ClearMainEnvironment,
                                             ResetStep::RebindModelA,       ResetStep::ClearCompareEnvironment,
                                             ResetStep::ClearBookmarks,     ResetStep::CloseCompareSlot,
                                             ResetStep::WaitForGpuIdle,     ResetStep::DropFilterPreview,
                                             ResetStep::DefaultFilter,      ResetStep::DefaultEffect,
                                             ResetStep::ResetReadbackTimer, ResetStep::LeaveFullscreen,
                                             ResetStep::RebuildLayout,      ResetStep::DefaultTheme,
                                             ResetStep::DefaultCameraPanel, ResetStep::DefaultCameraController,
                                             ResetStep::ReleaseCursor,      ResetStep::ResetCamera,
                                             ResetStep::DefaultWindowSize,  ResetStep::SaveConfig};
    EXPECT_EQ(plan, expected);

    // model A without preview or slot B: rebound, nothing waited for, no compare map
    vexa::ResetFacts modelOnly = noModel;
    modelOnly.modelGpuData = true;
    const std::vector<ResetStep> modelPlan = vexa::planSettingsReset(modelOnly);
    EXPECT_EQ(std::count(modelPlan.begin(), modelPlan.end(), ResetStep::RebindModelA), 1);
    EXPECT_EQ(std::count(modelPlan.begin(), modelPlan.end(), ResetStep::WaitForGpuIdle), 0);
    EXPECT_EQ(std::count(modelPlan.begin(), modelPlan.end(), ResetStep::ClearCompareEnvironment), 0);
    EXPECT_EQ(modelPlan.size(), always.size() + 1);
}

} // namespace
