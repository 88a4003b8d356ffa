// The loads of a model, on both roads: in the background (a parse on a pool thread, then the upload
// over the frames the load machine steps through, with the overlay) or at once on this thread (the
// command line, a workspace, compare slot B). Every load begins with beginLoad, reads its file through
// loadSceneTask and ends in finishLoad, which uploads, installs and tells what happened.

#include <exception>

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

// The notice text of a read model whose GPU buffers could not be made.
std::string gpuUploadFailure(uint32_t splatCount)
{
    return fmt::format("the GPU buffers for {} splats cannot be created", splatCount);
}

// The overlay of each stage of the background load.
struct OverlayRow
{
    const char* stageText; // translated when shown
    float progress;
    bool determinate;
};
constexpr OverlayRow kParsingOverlay{"Reading and parsing", 0.0f, false};
constexpr OverlayRow kParsedOverlay{"Preparing GPU upload", 0.72f, true};
constexpr OverlayRow kUploadingOverlay{"Uploading to GPU", 0.82f, true};

LoadingOverlayState overlayState(std::string_view path, const OverlayRow& row)
{
    LoadingOverlayState state;
    state.title = translate("Loading model");
    state.detail = loadStageDetail(path, translate(row.stageText));
    state.progress = row.progress;
    state.determinate = row.determinate;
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
        // memory exhausted or an impossible size inside the reader: the caller still gets a result
        result.scene.reset();
        result.error = error.what();
        result.exception = true;
    }
    catch (...)
    {
        result.scene.reset();
        result.error = "the load ended with an unknown exception";
        result.exception = true;
    }
    result.failedStage = "load_scene";
    return result;
}

// ---- Background load ----

void App::loadSceneAsync(std::string_view path)
{
    if (models.load.busy())
    {
        spdlog::warn("Ignoring load request while another model is loading");
        return;
    }
    const std::string absolute = beginLoad(path, LoadTarget::ModelA);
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
    models.load.begin(absolute, std::move(task), std::chrono::steady_clock::now());
    loadingOverlay.show(overlayState(models.load.path(), kParsingOverlay));
}

void App::pollSceneLoad()
{
    switch (models.load.step(heldUntilReleased(testSwitches.holdLoadUntil)))
    {
    case LoadAction::None:
        return;
    case LoadAction::ShowParsing: // also keeps the overlay's texts current (a language switch)
        loadingOverlay.show(overlayState(models.load.path(), kParsingOverlay));
        return;
    case LoadAction::ShowParsed:
        loadingOverlay.show(overlayState(models.load.path(), kParsedOverlay));
        return;
    case LoadAction::ShowUploading:
        loadingOverlay.show(overlayState(models.load.path(), kUploadingOverlay));
        return;
    case LoadAction::Finish:
        loadingOverlay.hide();
        finishLoad(models.load.takeResult(), LoadRoad{LoadTarget::ModelA, models.load.startTime(), true});
        return;
    }
}

void App::waitForSceneLoad()
{
    if (const std::string failure = models.load.abandon(); !failure.empty())
        spdlog::warn("Scene load task ended with exception: {}", failure);
    loadingOverlay.hide();
}

// ---- Synchronous loads ----

bool App::loadSceneSync(std::string_view path)
{
    // a background load would install its model over this one later: finish it and drop it first
    if (models.load.busy())
        waitForSceneLoad();
    const std::string absolute = beginLoad(path, LoadTarget::ModelA);
    const auto start = std::chrono::steady_clock::now();
    return finishLoad(loadSceneTask(absolute, modelLoadLimits()), LoadRoad{LoadTarget::ModelA, start, false});
}

bool App::loadCompareScene(std::string_view path)
{
    const std::string absolute = beginLoad(path, LoadTarget::CompareSlot);
    const auto start = std::chrono::steady_clock::now();
    return finishLoad(loadSceneTask(absolute, modelLoadLimits()), LoadRoad{LoadTarget::CompareSlot, start, false});
}

// ---- Every load ----

std::string App::beginLoad(std::string_view path, LoadTarget target)
{
    sceneLoad.failure = {};
    if (target == LoadTarget::ModelA)
        simplification.job.cancelAndJoin(); // a running job belongs to the model about to be replaced
    return absoluteUtf8Path(path);
}

bool App::finishLoad(SceneLoadResult read, const LoadRoad& road)
{
    const bool modelA = road.target == LoadTarget::ModelA;
    const std::string path = read.path;
    // a failure at `stage`: model A's are logged and sent, and every one is told in the Files panel
    auto fail = [&](std::string_view stage, std::string_view logLine, std::string_view reason)
    {
        if (modelA)
        {
            spdlog::error("{}", logLine);
            trackEvent("model_open_failed", openFailedContent(path, stage));
        }
        sceneLoad.noteFailure(path, reason);
        return false;
    };
    try
    {
        if (!read.scene)
        {
            const std::string stage = read.failedStage.empty() ? "load_scene" : read.failedStage;
            return fail(stage,
                        // the line of a load on this thread carries an exception's message; the
                        // background load's names the file
                        read.exception && !road.parseTimed
                            ? fmt::format("Failed to load scene: {} ({})", path, read.error)
                            : fmt::format("Failed to load scene: {}", path),
                        read.error);
        }
        // model A is kept at a lower SH degree when its SH exceeds a binding, and the user is told so;
        // slot B takes the model as the device takes it
        std::string notice;
        std::unique_ptr<SplatData> splats = modelA ? uploadModel(read.scene->cloud(), notice)
                                                   : SplatData::createFromIR(gpu->device(), read.scene->cloud());
        if (!splats)
            return fail("gpu_upload", fmt::format("Failed to create GPU buffers from: {}", path),
                        notice.empty() ? gpuUploadFailure(read.scene->splatCount()) : notice);

        nlohmann::json content = nlohmann::json::object();
        content["format"] = eventFormatKey(path);
        content["splat_count"] = read.scene->splatCount();
        content["sh_degree"] = read.scene->shDegree();
        if (modelA)
        {
            installScene(std::move(read.scene), std::move(splats), std::move(notice), road.start);
        }
        else if (!installCompareModel(std::move(read.scene), std::move(splats), false))
        {
            // slot B's own step: told in the Files panel only, as its other failures
            sceneLoad.noteFailure(path, "the compare renderer cannot be created");
            return false;
        }
        addRecentFile(path);

        if (!modelA)
        {
            spdlog::info("Compare slot B loaded: {}", path);
            trackEvent("compare_load_slot_b", safeDumpJson(content));
            return true;
        }
        const double totalMs = millisecondsSince(road.start);
        if (road.parseTimed)
            spdlog::info("Scene loaded and sent to renderer (parse {:.1f} ms, total {:.1f} ms)", read.parseMs, totalMs);
        else
            spdlog::info("Scene loaded and sent to renderer");
        content["load_ms"] = totalMs;
        if (road.parseTimed)
            content["parse_ms"] = read.parseMs;
        trackEvent("model_open", safeDumpJson(content));
        return true;
    }
    catch (const std::exception& error)
    {
        return fail("load_scene", fmt::format("Failed to load scene: {} ({})", path, error.what()), error.what());
    }
    catch (...)
    {
        return fail("load_scene", fmt::format("Failed to load scene: {}", path),
                    "the load ended with an unknown exception");
    }
}

// ---- Install ----

void App::installScene(std::unique_ptr<Scene> loaded, std::unique_ptr<SplatData> splats, std::string notice,
                       std::chrono::steady_clock::time_point loadStart)
{
    // the slot waits for the GPU before the old buffers go and binds the new ones to the main renderer
    models.modelA.set(std::move(loaded), std::move(splats));
    // the setting starts at the degree the bound model holds: the model's, or the lower one its GPU
    // copy could take
    renderSettingsPanel->setShDegree(static_cast<int32_t>(models.modelA.data()->shDegree()));
    sceneLoad.notice = std::move(notice);
    ++modelInstalls;
    // the models made from the old model A go: the filter preview, the simplification result and its
    // message
    models.filterPreview.drop();
    filter.result = {};
    models.simplified.drop();
    simplification.last = {};
    models.load.installed(loadStart);
    // a simplification result shown in slot B belongs to the old model
    if (models.compare.holdsSimplified())
        closeCompareSlot();
    focusOnScene();
}

} // namespace vexa
