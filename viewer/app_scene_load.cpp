#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "online/track_event.h"
#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/shared_helpers.h"
#include "src/core/splat_data.h"
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"
#include "viewer/app.h"
#include "viewer/recent_files.h"

namespace vexa
{
namespace
{

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1.0e6;
}

std::string openFailedContent(std::string_view path, std::string_view stage)
{
    nlohmann::json content = nlohmann::json::object();
    content["format"] = eventFormatKey(path);
    content["stage"] = std::string(stage);
    return safeDumpJson(content);
}

// The notice text of a parsed model whose GPU buffers could not be made.
std::string gpuUploadFailure(uint32_t splatCount)
{
    return fmt::format("the GPU buffers for {} splats cannot be created", splatCount);
}

LoadingOverlayState overlayState(std::string_view path, const char* stageText, float progress, bool determinate)
{
    LoadingOverlayState state;
    state.title = translate("Loading model");
    state.detail = loadStageDetail(path, translate(stageText));
    state.progress = progress;
    state.determinate = determinate;
    state.showBar = false;
    return state;
}

} // namespace

SceneLoadResult loadSceneTask(std::string path, SceneLoadLimits limits)
{
    SceneLoadResult result;
    result.path = path;
    try
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Scene> loaded = Scene::create();
        if (loaded->loadFile(path, &result.error, limits))
        {
            result.parseMs = millisecondsSince(start);
            result.scene = std::move(loaded);
            return result;
        }
    }
    catch (const std::exception& error)
    {
        // memory exhausted or an impossible size inside the reader: the main thread still gets a result
        result.scene.reset();
        result.error = error.what();
    }
    catch (...)
    {
        result.scene.reset();
        result.error = "the load ended with an unknown exception";
    }
    result.failedStage = "load_scene";
    return result;
}

// ---- Background load ----

void App::loadSceneAsync(std::string_view path)
{
    if (sceneLoad.background.state.busy())
    {
        spdlog::warn("Ignoring load request while another model is loading");
        return;
    }
    const std::string absolute = absoluteUtf8Path(path);
    cancelSimplify(); // a running job belongs to the model about to be replaced
    std::future<SceneLoadResult> task;
    try
    {
        task = std::async(std::launch::async, loadSceneTask, absolute, modelLoadLimits());
    }
    catch (const std::exception& error)
    {
        spdlog::error("Failed to start the scene load task: {}", error.what());
        return;
    }
    sceneLoad.background.path = absolute;
    sceneLoad.background.parseMs = 0.0;
    sceneLoad.background.startTime = std::chrono::steady_clock::now();
    models.pending.drop();
    const bool started = sceneLoad.background.state.begin();
    static_cast<void>(started); // cannot fail: checked above
    models.loadTask = std::move(task);
    noteLoadFailure({}, {});
    loadingOverlay.show(overlayState(sceneLoad.background.path, "Reading and parsing", 0.0f, false));
}

void App::pollSceneLoad()
{
    switch (sceneLoad.background.state.stage())
    {
    case LoadStage::Idle:
        return;
    case LoadStage::Parsing:
    {
        std::error_code ignored;
        const bool held =
            !testSwitches.holdLoadUntil.empty() && !std::filesystem::exists(testSwitches.holdLoadUntil, ignored);
        if (held || !models.loadTask.valid() ||
            models.loadTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        {
            loadingOverlay.show(overlayState(sceneLoad.background.path, "Reading and parsing", 0.0f, false));
            return;
        }
        SceneLoadResult result = models.loadTask.get();
        if (result.scene)
        {
            sceneLoad.background.path = result.path;
            sceneLoad.background.parseMs = result.parseMs;
            models.pending.set(std::move(result.scene), nullptr);
            sceneLoad.background.state.taskFinished(true);
            loadingOverlay.show(overlayState(sceneLoad.background.path, "Preparing GPU upload", 0.72f, true));
            return;
        }
        spdlog::error("Failed to load scene: {}", result.path);
        trackEvent("model_open_failed",
                   openFailedContent(result.path, result.failedStage.empty() ? "load_scene" : result.failedStage));
        noteLoadFailure(result.path, result.error);
        sceneLoad.background.state.taskFinished(false);
        sceneLoad.background.path.clear();
        loadingOverlay.hide();
        return;
    }
    case LoadStage::Parsed:
    case LoadStage::UploadAnnounced:
        break;
    }

    // the upload overlay is on screen for one frame before the blocking upload runs
    loadingOverlay.show(overlayState(sceneLoad.background.path, "Uploading to GPU", 0.82f, true));
    if (sceneLoad.background.state.poll() == LoadPollAction::ShowUploading)
        return;

    std::unique_ptr<Scene> parsed = models.pending.take().scene;
    const std::string path = std::move(sceneLoad.background.path);
    sceneLoad.background.path.clear();
    const double parseMs = sceneLoad.background.parseMs;
    sceneLoad.background.parseMs = 0.0;
    loadingOverlay.hide();
    if (!parsed)
        return;
    std::string notice;
    std::unique_ptr<SplatData> splats = uploadModel(parsed->cloud(), notice);
    if (!splats)
    {
        spdlog::error("Failed to create GPU buffers from: {}", path);
        trackEvent("model_open_failed", openFailedContent(path, "gpu_upload"));
        noteLoadFailure(path, notice.empty() ? gpuUploadFailure(parsed->splatCount()) : notice);
        return;
    }
    sceneLoad.firstDrawLoadStart = sceneLoad.background.startTime;
    installScene(std::move(parsed), std::move(splats), std::move(notice));
    const double totalMs = millisecondsSince(sceneLoad.background.startTime);
    spdlog::info("Scene loaded and sent to renderer (parse {:.1f} ms, total {:.1f} ms)", parseMs, totalMs);
    nlohmann::json content = nlohmann::json::object();
    content["format"] = eventFormatKey(path);
    content["splat_count"] = models.modelA.scene()->splatCount();
    content["sh_degree"] = models.modelA.scene()->shDegree();
    content["load_ms"] = totalMs;
    content["parse_ms"] = parseMs;
    trackEvent("model_open", safeDumpJson(content));
}

void App::waitForSceneLoad()
{
    if (const std::string failure = models.finishLoad(); !failure.empty())
        spdlog::warn("Scene load task ended with exception: {}", failure);
    sceneLoad.background = {};
    loadingOverlay.hide();
}

// ---- Synchronous load ----

bool App::loadSceneSync(std::string_view path)
{
    // a background load would install its model over this one later: finish it and drop it first
    if (sceneLoad.background.state.busy() || models.loadTask.valid())
        waitForSceneLoad();

    const std::string absolute = absoluteUtf8Path(path);
    noteLoadFailure({}, {});
    cancelSimplify();
    try
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Scene> loaded = Scene::create();
        std::string reason;
        if (!loaded->loadFile(absolute, &reason, modelLoadLimits()))
        {
            spdlog::error("Failed to load scene: {}", absolute);
            trackEvent("model_open_failed", openFailedContent(absolute, "load_scene"));
            noteLoadFailure(absolute, reason);
            return false;
        }
        std::string notice;
        std::unique_ptr<SplatData> splats = uploadModel(loaded->cloud(), notice);
        if (!splats)
        {
            spdlog::error("Failed to create GPU buffers from: {}", absolute);
            trackEvent("model_open_failed", openFailedContent(absolute, "gpu_upload"));
            noteLoadFailure(absolute, notice.empty() ? gpuUploadFailure(loaded->splatCount()) : notice);
            return false;
        }
        sceneLoad.firstDrawLoadStart = start;
        installScene(std::move(loaded), std::move(splats), std::move(notice));
        spdlog::info("Scene loaded and sent to renderer");
        nlohmann::json content = nlohmann::json::object();
        content["format"] = eventFormatKey(absolute);
        content["splat_count"] = models.modelA.scene()->splatCount();
        content["sh_degree"] = models.modelA.scene()->shDegree();
        content["load_ms"] = millisecondsSince(start);
        trackEvent("model_open", safeDumpJson(content));
        return true;
    }
    catch (const std::exception& error)
    {
        spdlog::error("Failed to load scene: {} ({})", absolute, error.what());
        noteLoadFailure(absolute, error.what());
    }
    catch (...)
    {
        spdlog::error("Failed to load scene: {}", absolute);
        noteLoadFailure(absolute, "the load ended with an unknown exception");
    }
    trackEvent("model_open_failed", openFailedContent(absolute, "load_scene"));
    return false;
}

// ---- Install ----

void App::installScene(std::unique_ptr<Scene> loaded, std::unique_ptr<SplatData> splats, std::string notice)
{
    // the degree on screen: the model's, or the lower one its GPU copy holds
    const int32_t shownShDegree = std::min(loaded->shDegree(), static_cast<int32_t>(splats->shDegree()));
    // the slot waits for the GPU before the old buffers go and binds the new ones to the main renderer
    models.modelA.set(std::move(loaded), std::move(splats));
    renderSettingsPanel->setShDegree(shownShDegree);
    sceneLoad.notice = std::move(notice);
    ++modelInstalls;
    dropFilterPreview();
    dropSimplifyResult();
    sceneLoad.firstDraw.modelInstalled();
    // a simplification result shown in slot B belongs to the old model
    if (models.compare.holdsSimplified())
        closeCompareSlot();
    focusOnScene();
    addRecentFile(models.modelA.scene()->filePath());
}

void App::noteLoadFailure(std::string_view path, std::string_view reason)
{
    sceneLoad.failure.path = path;
    sceneLoad.failure.message = reason.empty() && !path.empty() ? std::string("unknown error") : std::string(reason);
}

} // namespace vexa
