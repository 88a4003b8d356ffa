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

#include "formats/splat_cloud.h"
#include "settings/render_settings.h"
#include "src/core/gpu_render_handles.h"
#include "src/core/model_transform.h"
#include "src/core/render_params.h"
#include "src/core/render_readback.h"
#include "src/core/skybox_selection.h"
#include "src/core/surface_setup.h"
#include "src/core/viewport_texture.h"
#include "ui/docked_windows.h"
#include "ui/loading_overlay.h"
#include "viewer/camera.h"
#include "viewer/frame_math.h"
#include "viewer/popup_requests.h"
#include "viewer/scene_load_state.h"
#include "viewer/screenshot_schedule.h"

namespace vexa
{

class GpuContext;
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

    // ---- Scene install ----
    void installScene(std::unique_ptr<Scene> scene, std::unique_ptr<SplatData> splats);
    // The GPU copy of a model about to become model A, at the highest SH degree that fits the device;
    // sets loadNotice to what the user should know about it (or clears it). Null on failure.
    std::unique_ptr<SplatData> uploadModel(const tes::SplatCloud& cloud);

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
    std::string loadNotice;                       // shown over the viewport; empty when there is nothing to say
    std::optional<uint64_t> bindingLimitOverride; // kBindingLimitVariable, for tests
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
    bool exitAfterScreenshots = false;      // VEXA_EXIT_AFTER_SCREENSHOTS, set by scripts/viewer
    int exitStatus = 0;
};

} // namespace vexa
