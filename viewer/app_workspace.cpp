// Workspaces on the App's side: the running state captured and saved, a saved state loaded back in a
// fixed order (settings, model A, camera, filter preview, compare slot B), and the Workspace tab.

#include <filesystem>
#include <utility>

#include <spdlog/spdlog.h>

#include "online/track_event.h"
#include "settings/json_file.h"
#include "settings/utf8_path.h"
#include "settings/workspace_load.h"
#include "src/core/scene.h"
#include "src/core/shared_helpers.h"
#include "ui/recent_file_label.h"
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"
#include "ui/workspace_panel.h"
#include "viewer/app.h"
#include "viewer/camera_controller.h"
#include "viewer/dialog_flows.h"
#include "viewer/recent_files.h"

namespace vexa
{
namespace
{

void sendWorkspaceEvent(const char* action, const WorkspaceState& state, bool success, std::string_view stage)
{
    trackEvent(action, safeDumpJson(workspaceEventPayload(state, success, stage)));
}

// "<translated what>: <path> (<why>)".
std::string skippedText(const char* what, const std::string& path, std::string_view why)
{
    return std::string(translate(what)) + ": " + path + " (" + std::string(why) + ")";
}

} // namespace

WorkspaceState App::captureWorkspaceState() const
{
    WorkspaceState s;
    s.modelPath = models.modelA.scene() ? models.modelA.scene()->filePath() : std::string();
    if (cameraController)
    {
        s.hasCameraState = true;
        s.cameraState = makeCameraBookmark(camera, *cameraController, "Current");
    }
    if (renderSettingsPanel)
    {
        s.render = renderSettingsPanel->settings();
        s.modelTransform = renderSettingsPanel->transform();
    }
    s.cameraBookmarks = bookmarks.list;
    s.filterOptions = filter.options;
    s.filterActive = models.filterPreview.shown();
    s.shaderEffect = effects.params;
    s.animateShaderEffect = effects.animate;
    s.comparePath = models.compare.scenePtr() ? models.compare.scenePtr()->filePath() : std::string();
    s.fullscreenViewport = viewportFullscreen;
    return s;
}

// ---- Save ----

void App::saveWorkspaceAs()
{
    if (const std::optional<std::string> path = chooseFileToSave(fileDialogs, workspaceFileSaveRequest(), ".json"))
        saveWorkspace(*path);
}

bool App::saveWorkspace(std::string_view path)
{
    const std::string absolute = absoluteUtf8Path(path);
    const WorkspaceState state = captureWorkspaceState();
    // all or nothing: a failed write leaves an older workspace of that name as it was
    const std::string error = writeJsonFile(pathFromUtf8(absolute), workspaceToJson(state));
    const bool saved = error.empty();
    if (saved)
    {
        addRecentWorkspace(absolute);
        workspaceNotice =
            FileNotice{std::string(translate("Workspace saved")) + ": " + recentFileLabel(absolute), false};
        spdlog::info("Workspace saved: {}", absolute);
    }
    else
    {
        workspaceNotice = FileNotice{std::string(translate("Failed to save workspace")) + ": " + error, true};
        spdlog::warn("Workspace not saved: {}", error);
    }
    sendWorkspaceEvent("workspace_save", state, saved, saved ? "ok" : "open_write");
    return saved;
}

// ---- Load ----

bool App::loadWorkspace(std::string_view path)
{
    const std::string absolute = absoluteUtf8Path(path);
    const std::filesystem::path file = pathFromUtf8(absolute);
    const JsonFileRead read = readJsonFileChecked(file);
    if (read.state != JsonFileState::Object)
    {
        // nothing of the viewer has changed yet
        const bool opened = read.state == JsonFileState::Invalid;
        const std::string why = read.state == JsonFileState::Missing ? "the file does not exist" : read.problem;
        workspaceNotice = FileNotice{std::string(translate("Failed to load workspace")) + ": " +
                                         recentFileLabel(absolute) + " (" + why + ")",
                                     true};
        spdlog::warn("Workspace not loaded: {}: {}", absolute, why);
        sendWorkspaceEvent("workspace_load", WorkspaceState{}, false, opened ? "parse" : "open");
        return false;
    }

    // keys the file lacks keep the running viewer's values
    const WorkspaceState w = workspaceFromJson(read.object, captureWorkspaceState());
    std::vector<std::string> skipped;

    // settings first
    renderSettingsPanel->setRenderSettings(w.render);
    renderSettingsPanel->setModelTransform(w.modelTransform);
    bookmarks.list = w.cameraBookmarks;
    if (bookmarks.selected >= static_cast<int32_t>(bookmarks.list.size()))
        bookmarks.selected = -1; // the old row is gone
    bookmarks.flight.stop();     // a flight under way would carry the camera off the workspace's pose
    filter.options = w.filterOptions;
    viewportFullscreen = w.fullscreenViewport;
    effects.params = w.shaderEffect;
    effects.animate = w.animateShaderEffect;

    // model A, on this thread; the model already open is not loaded again
    if (const std::string model = resolveWorkspaceModelPath(w.modelPath, file); !model.empty())
    {
        const std::string modelAbsolute = absoluteUtf8Path(model);
        if (models.load.busy())
            waitForSceneLoad(); // a background load would install another model over the workspace's
        const bool alreadyOpen = sceneLoaded() && models.modelA.scene()->filePath() == modelAbsolute;
        if (!alreadyOpen)
        {
            if (const std::string why = modelFileProblem(pathFromUtf8(modelAbsolute)); !why.empty())
                skipped.push_back(skippedText("Model not loaded", modelAbsolute, why));
            else if (!loadSceneSync(modelAbsolute))
                skipped.push_back(skippedText("Model not loaded", modelAbsolute, sceneLoad.failure.message));
        }
    }

    const Scene* modelA = models.modelA.scene();
    const WorkspaceAfterModel after = planWorkspaceAfterModel(w, file, modelA && modelA->isLoaded());
    if (after.applyCamera)
        applyCameraState(w.cameraState);
    if (after.startFilterPreview)
        applySplatFilterPreview();
    else
        clearFilterPreview();

    // slot B is emptied always, and filled again only beside a loaded model A
    closeCompareSlot();
    if (!after.comparePath.empty())
    {
        const std::string comparedAbsolute = absoluteUtf8Path(after.comparePath);
        if (const std::string why = modelFileProblem(pathFromUtf8(comparedAbsolute)); !why.empty())
            skipped.push_back(skippedText("Compare model not loaded", comparedAbsolute, why));
        else if (!loadCompareScene(comparedAbsolute))
            skipped.push_back(skippedText("Compare model not loaded", comparedAbsolute, sceneLoad.failure.message));
    }

    addRecentWorkspace(absolute);
    if (skipped.empty())
    {
        workspaceNotice =
            FileNotice{std::string(translate("Workspace loaded")) + ": " + recentFileLabel(absolute), false};
    }
    else
    {
        std::string text;
        for (const std::string& line : skipped)
        {
            spdlog::warn("Workspace {}: {}", absolute, line);
            text += (text.empty() ? "" : "\n") + line;
        }
        workspaceNotice = FileNotice{std::move(text), true};
    }
    sendWorkspaceEvent("workspace_load", w, true, "ok");
    return true;
}

// ---- Workspace tab ----

void App::drawWorkspacePanel()
{
    WorkspacePanelView view;
    view.recentWorkspaces = config.recentWorkspaces;
    view.message = workspaceNotice.text;
    view.messageIsFailure = workspaceNotice.failure;
    const WorkspacePanelRequests requests = vexa::drawWorkspacePanel(docks, view);

    if (requests.preset)
        renderSettingsPanel->setRenderSettings(applyRenderPreset(*requests.preset, renderSettingsPanel->settings()));
    if (requests.save)
        saveWorkspaceAs();
    if (requests.load)
    {
        if (const std::optional<std::string> path = chooseFileToOpen(fileDialogs, workspaceFileOpenRequest()))
            loadWorkspace(*path);
    }
    // a copy: loading moves the entry to the front of the list
    if (requests.recentPath)
        loadWorkspace(*requests.recentPath);
}

} // namespace vexa
