#pragma once

// The application object: one per process, built by App::create in named stages ("dawn", "window",
// "surface", "imgui", "renderer") and destroyed by main. It owns the GPU context, the window and its
// surface, the renderer and model A, the viewport panel and the loading overlay, and runs the frame
// loop. Everything runs on the main thread except the background parse of a model.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "settings/render_settings.h"
#include "simplify/simplify_job.h"
#include "simplify/splat_filter.h"
#include "src/core/gpu_render_handles.h"
#include "src/core/model_transform.h"
#include "src/core/render_params.h"
#include "src/core/render_readback.h"
#include "src/core/skybox_selection.h"
#include "src/core/surface_setup.h"
#include "src/core/viewport_texture.h"
#include "ui/docked_windows.h"
#include "ui/loading_overlay.h"
#include "ui/simplify_panel.h"
#include "ui/splat_filter_panel.h"
#include "viewer/camera.h"
#include "viewer/frame_math.h"
#include "viewer/popup_requests.h"
#include "viewer/scene_load_state.h"
#include "viewer/screenshot_schedule.h"

namespace vexa
{

class GpuContext;
class ItemProbe;
class Renderer;
class Scene;
class SplatData;
class ViewportPanel;
class Window;

// What the background task hands back through its future.
struct SceneLoadResult
{
    std::unique_ptr<Scene> scene; // null on failure
    std::string path;             // UTF-8
    std::string failedStage;      // "load_scene" on failure, else empty
    double parseMs = 0.0;         // task start to the end of parsing (success only)
};

// The body of the background load: reads and parses `path` on the calling thread. Never throws: an
// exception inside the load becomes the failure result.
SceneLoadResult loadSceneTask(std::string path);

class App
{
public:
    // A fully built App, or null after a failed stage (reported, and the partly built App destroyed).
    static std::unique_ptr<App> create();
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The frame loop: returns when the window is asked to close or `running` is cleared.
    void run();

    // Replaces the command-line screenshot frames and starts at their first entry.
    void setScreenshotFrames(std::vector<int32_t> frames);

    // Loads, uploads and installs `path` as model A on this thread; true on success. A background load
    // under way is waited for and dropped first, so the two never race. Never throws.
    bool loadSceneSync(std::string_view path);

    // Starts a background load, or refuses (warning) while another one is under way.
    void loadSceneAsync(std::string_view path);

    // One step of the background load; once per frame before rendering.
    void pollSceneLoad();

    // Waits for a running background task, drops its result and returns the load state to idle.
    void waitForSceneLoad();

    // Frames the camera on model A (nothing without a loaded model).
    void focusOnScene();

    // Blocks until the GPU has finished all submitted work.
    bool waitForGpuIdle();

    // Sends the start-up failure event of a stage.
    static void reportInitFailure(std::string_view stage);
    // Sends the "gpu_error" event, at most once per run.
    void reportGpuError(std::string_view type);

    bool sceneLoaded() const;
    // The process's exit code once run() has returned: 0, or 1 when an unattended run could not take
    // its screenshots.
    int exitCode() const { return exitStatus; }
    const Camera& cameraState() const { return camera; }
    const LoadingOverlay& overlay() const { return loadingOverlay; }
    LoadStage loadStage() const { return loadState.stage(); }

private:
    App();

    // ---- Start-up stages ----
    bool initGpu();
    bool createWindow();
    bool configureSurface();
    bool initImGui();
    bool createRenderer();

    // ---- Window callbacks ----
    void onFilesDropped(const std::vector<std::string>& paths);
    void onKeyEvent(int32_t key, int32_t scanCode, int32_t action, int32_t mods);
    void onCharEvent(uint32_t codePoint);

    // ---- Frame steps ----
    bool frame(double& previousTime);
    bool acquireSurfaceTexture(GpuTexture& texture);
    bool recreateSurface();
    void pushRenderSettings();
    void updateSkybox();
    void takeScreenshots(bool rendered);
    void buildInterface();
    void submitAndPresent(WGPUCommandEncoder encoder, WGPUTexture surfaceTexture);
    void processDroppedFiles();
    void endUnattendedRun();
    void finishItemProbe(); // app_item_probe.cpp

    // ---- Scene install ----
    void installScene(std::unique_ptr<Scene> scene, std::unique_ptr<SplatData> splats);

    // ---- Splat filter preview (app_filter.cpp) ----
    void applySplatFilterPreview();
    void clearFilterPreview();
    void dropFilterPreview(); // a new model A: the preview and its counts go
    void drawSplatFilterPanel();

    // ---- Simplify job (app_simplify.cpp) ----
    void startSimplify();
    void pollSimplifyJob();
    void cancelSimplify(); // blocks until a running job has stopped; its result is dropped
    void clearSimplifyCompare();
    void exportSimplifiedModel();
    void dropSimplifyResult(); // a new model A: the result and its message go
    void setSimplifyError(std::string text, bool fromExport);
    void drawSimplifyPanel();

    // GPU, window and surface
    std::unique_ptr<GpuContext> gpu;
    std::unique_ptr<Window> window;
    GpuSurface surface;
    SurfaceSetup surfaceSetup; // format, present mode and the framebuffer size last configured
    bool surfaceConfigured = false;
    ViewportTexture viewportTexture;

    // rendering and model A
    std::unique_ptr<Renderer> renderer;
    Camera camera;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SplatData> splatData;
    RenderSettings renderSettings;  // the defaults until the Render Settings panel exists
    ModelTransform modelTransform;  // of model A
    ShaderEffectParams shaderEffect;
    bool animateShaderEffect = true;
    bool gpuTimingEnabled = false;
    bool gpuErrorReported = false;
    SkyboxSelection skyboxSelection;

    // interface
    std::unique_ptr<ViewportPanel> viewportPanel;
    DockedWindows docks;
    LoadingOverlay loadingOverlay;
    bool imguiContextCreated = false;
    bool imguiGlfwReady = false;
    bool imguiWgpuReady = false;
    bool running = false;
    bool dockLayoutBuilt = false;
    bool viewportFullscreen = false;
    bool spaceKeyPressed = false;
    PopupRequests popupRequests;

    // splat filter preview: its own copy of model A's cloud, bound in place of model A while active
    simplify::SplatFilterOptions filterOptions;
    simplify::SplatFilterResult filterResult;
    bool filterPreviewActive = false;
    std::unique_ptr<Scene> filterPreviewScene;
    std::unique_ptr<SplatData> filterPreviewSplatData;
    SplatFilterPanel splatFilterPanel;

    // simplify job and the last simplification result
    simplify::SimplifySettings simplifySettings;
    simplify::SimplifyJobResult simplifyResult; // the last successful result, kept for export
    simplify::SimplifyJob simplifyJob;
    std::string simplifyError;
    bool simplifyErrorFromExport = false; // the message is an export's, which a successful export ends
    bool simplifiedShown = false;         // the result is on screen
    bool compareIsSimplified = false;     // compare slot B holds the result
    std::unique_ptr<Scene> simplifiedScene;
    std::unique_ptr<SplatData> simplifiedSplatData;
    SimplifyPanel simplifyPanel;
    uint64_t modelGeneration = 0; // counts installed models, so panel caches know a new model A

    // dropped files
    std::vector<std::string> droppedPaths;
    bool dropPending = false;
    glm::vec2 dropPosition{0.0f};

    // background load
    std::future<SceneLoadResult> loadFuture;
    std::unique_ptr<Scene> pendingScene;
    std::string loadPath;
    SceneLoadState loadState;
    double loadParseMs = 0.0;
    std::chrono::steady_clock::time_point loadStartTime;

    // screenshots and folders
    std::string pendingScreenshotPath;
    ScreenshotSchedule screenshots;
    int32_t frameCounter = 0;
    float readbackTimer = 0.0f;
    bool countersDue = false; // a new model: read the counters on its first rendered frame
    FrameCounters lastCounters;
    bool stageTimingWarned = false;
    std::string shaderFolder;
    std::string assetFolder; // UTF-8
    std::optional<int32_t> exitAfterFrames; // VEXA_EXIT_AFTER_FRAMES, for tests
    std::unique_ptr<ItemProbe> itemProbe;   // VEXA_ITEM_PROBE_FILE, for tests; null without it
    bool exitAfterScreenshots = false;      // VEXA_EXIT_AFTER_SCREENSHOTS, set by scripts/viewer
    int exitStatus = 0;
};

} // namespace vexa
