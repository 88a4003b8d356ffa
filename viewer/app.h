#pragma once

// The application object: one per process, built by App::create in named stages ("dawn", "window",
// "surface", "imgui", "renderer") and destroyed by main. It owns the GPU context, the window and its
// surface, the renderer and model A, compare slot B, the load of the next model, the panels, the file
// dialogs and the loading overlay, and runs the frame loop. Each feature's state is a record of its
// own (viewer/app_state_*.h) that carries the steps needing nothing else of the App; the App wires the
// records together and carries out what the panels request. Everything runs on the main thread
// except the background parse of a model and the online and simplify jobs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_settings.h"
#include "settings/camera_bookmark.h"
#include "src/core/camera.h"
#include "src/core/gpu_render_handles.h"
#include "src/core/render_readback.h"
#include "src/core/skybox_selection.h"
#include "src/core/surface_setup.h"
#include "src/core/viewport_texture.h"
#include "ui/context_menu_gesture.h"
#include "ui/docked_windows.h"
#include "ui/file_dialogs.h"
#include "ui/loading_overlay.h"
#include "ui/ui_theme.h"
#include "viewer/app_state_bookmarks.h"
#include "viewer/app_state_config.h"
#include "viewer/app_state_effects.h"
#include "viewer/app_state_filter.h"
#include "viewer/app_state_input.h"
#include "viewer/app_state_online.h"
#include "viewer/app_state_scene_load.h"
#include "viewer/app_state_screenshots.h"
#include "viewer/app_state_simplify.h"
#include "viewer/camera_input_gate.h"
#include "viewer/file_notice.h"
#include "viewer/input_clock.h"
#include "viewer/model_slots.h"
#include "viewer/popup_requests.h"
#include "viewer/scene_load_task.h"
#include "viewer/test_switches.h"

namespace vexa
{

// What app.h only names or points to; the App's sources include what they use of them.
class CameraController;
enum class CameraMode : uint32_t;
class CameraPanel;
class FilesPanel;
class FramePhaseTimer;
struct FrameState;
class GpuContext;
class ItemProbe;
struct PerfLogState;
struct PerfViewport;
class Renderer;
struct RendererOptions;
class RenderSettingsPanel;
enum class ResetStep;
class Scene;
class SimplifyPanel;
class SplatData;
class SplatFilterPanel;
class StatisticsPanel;
class ViewportPanel;
class Window;
struct WindowPlacement;
struct WorkspaceState;

class App
{
public:
    // A fully built App, or null after a failed stage (reported, and the partly built App destroyed).
    // `online` says where the online services are; the default has none, so nothing is sent.
    static std::unique_ptr<App> create(OnlineSettings online = {});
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

    // One step of the background load, as its machine says; once per frame before rendering.
    void pollSceneLoad();

    // Waits for a running background task, drops its result and returns the load state to idle.
    void waitForSceneLoad();

    // ---- Camera commands (app_camera.cpp) ----
    // Frames model A's robust box from its -z side and sets the fly speed from its size; nothing
    // without a loaded model.
    void focusOnScene();
    // Puts the camera at (0, 0, 1) looking at the origin, whatever is loaded; the fly speed follows
    // model A's size (the unit size without a model). Releases a captured cursor first.
    void jumpToOrigin();
    // Releases a captured cursor, takes the Camera panel's field of view, drops custom intrinsics and
    // the view override, then frames model A, or returns to the start pose without a model.
    void resetCamera();
    // Switches the controller's mode; entering FPS also takes the keyboard away from text input.
    void setCameraMode(CameraMode mode);
    // Captures (hides and locks) or releases the cursor for first-person look; nothing when unchanged.
    void setCursorCaptured(bool captured);

    // ---- Dialogs, menus and shortcuts ----
    // The open dialog, then a background load of the chosen file as model A.
    void openModelDialog();
    // The save dialog, then a capture of model A's view into the chosen PNG file.
    void saveScreenshotDialog();

    // ---- Compare slot B (viewer/app_compare.cpp; its load in app_scene_load.cpp) ----
    // Loads `path` into slot B on this thread; false (slot unchanged) when any step fails.
    bool loadCompareScene(std::string_view path);
    // Loads `path` into slot B when model A is loaded; nothing otherwise.
    void openCompareFile(std::string_view path);
    // The open dialog, then openCompareFile with the chosen file.
    void browseCompareFile();
    // Empties slot B and releases its renderer; a simplification result shown there goes too.
    void closeCompareSlot();
    // Moves a model into slot B, making its renderer first when needed; `fromSimplify` marks a
    // simplification result. False, with both still owned by the caller, when no renderer can be made.
    bool installCompareModel(std::unique_ptr<Scene>&& model, std::unique_ptr<SplatData>&& splats, bool fromSimplify);

    // ---- Recent files and config.json (viewer/app_files.cpp, app_config.cpp) ----
    // Each puts the normalised path at the front of its list (at most 10); config.json is saved at the
    // start of the next frame.
    void addRecentFile(std::string_view path);
    void addRecentWorkspace(std::string_view path);
    // Removes the path; config.json is saved at the start of the next frame when the list changed.
    void removeRecentFile(std::string_view path);
    // Chooses configPath and applies what config.json holds to the window, the panels, the theme, the
    // language, the bookmarks and the recent lists; a missing or unreadable file applies nothing. A
    // place where config.json cannot be saved is told in the Files panel at once.
    void loadConfig();
    // Writes config.json whole from the live state, atomically (nothing before loadConfig ran), and
    // ends a save that was due; failures are logged, leave the old file and are told once in the Files
    // panel.
    void saveConfig();
    // Tells the user, in the Files panel, that config.json could not be read and was moved to
    // `copy`, so the settings in use are the defaults.
    void showConfigKeptAside(const std::filesystem::path& copy);
    // Tells in the Files panel, the first time in a run, that config.json cannot be saved and why.
    void showConfigSaveFailure(std::string reason);

    // ---- Camera bookmarks (viewer/app_bookmarks.cpp) ----
    // Releases the cursor, switches to Orbit and flies from the current pose to `bookmark`.
    void flyToBookmark(const CameraBookmark& bookmark);
    // Puts the pose on the camera, the controller and the Camera panel at once (no mode change).
    void applyCameraState(const CameraBookmark& bookmark);
    // The save dialog, then the bookmark list written to the chosen file all at once.
    void exportCameraBookmarks();
    // The open dialog, then the file's list in place of the bookmarks (after a confirmation when the
    // list is not empty).
    void importCameraBookmarks();

    // ---- Workspaces (viewer/app_workspace.cpp) ----
    // The running viewer's state as a workspace.
    WorkspaceState captureWorkspaceState() const;
    // The save dialog, then saveWorkspace with the chosen path.
    void saveWorkspaceAs();
    // Writes the workspace to `path` (UTF-8) all at once, adds it to the recent workspaces and sends
    // "workspace_save"; false (shown in the Workspace tab) when it could not be written.
    bool saveWorkspace(std::string_view path);
    // Reads `path` and applies it over the running state: settings, model A, camera, filter preview,
    // compare slot B; sends "workspace_load". False (viewer unchanged, shown in the Workspace tab) when
    // the file cannot be read or is not a JSON object.
    bool loadWorkspace(std::string_view path);

    // ---- Reset of all settings (viewer/app_reset.cpp) ----
    // Returns every setting to its default (planSettingsReset), keeps the recent lists, the language,
    // the window position and model A, and saves config.json.
    void resetAllSettings();

    // Blocks until the GPU has finished all submitted work.
    bool waitForGpuIdle();

    // Sends the start-up failure event of a stage.
    static void reportInitFailure(std::string_view stage);
    // Sends the "gpu_error" event, at most once per run.
    void reportGpuError(std::string_view type);

    bool sceneLoaded() const;
    // The splats of the model the main renderer draws: model A, or the filter preview in its place; 0
    // when it draws nothing.
    uint32_t shownSplatCount() const;
    // Counts the models installed as model A, from 1; 0 before the first. Caches of per-model data key
    // on it: a new scene may be allocated at the address of the one it replaces.
    uint64_t modelGeneration() const { return modelInstalls; }
    // The estimated GPU memory of model A in MiB at a render size of width x height (0 without it).
    uint64_t estimateGpuMemoryMb(uint32_t width, uint32_t height) const;
    // The process's exit code once run() has returned: 0, or 1 when an unattended run could not take
    // its screenshots.
    int exitCode() const { return exitStatus; }
    const Camera& cameraState() const { return camera; }
    const LoadingOverlay& overlay() const { return loadingOverlay; }
    LoadStage loadStage() const { return models.load.stage(); }

private:
    App();

    // ---- Start-up stages ----
    bool initGpu();
    bool createWindow();
    // With `problem` given, a failure is told there instead of the log.
    bool configureSurface(std::string* problem = nullptr);
    bool initImGui();
    bool createRenderer();
    // The options of the viewer's renderers (model A's and compare slot B's).
    RendererOptions rendererOptions() const;
    // Sizes and moves the window to `wanted`, kept on the monitor and below the GPU's texture limit.
    void placeWindow(const WindowPlacement& wanted);

    // ---- Window callbacks ----
    void onFilesDropped(const std::vector<std::string>& paths);
    void onKeyEvent(int32_t key, int32_t scanCode, int32_t action, int32_t mods);
    // Hands a typed character to ImGui, unless the first-person camera takes its key.
    void onCharEvent(uint32_t codePoint);

    // ---- Frame steps (viewer/app_frame*.cpp, in the order a frame runs them) ----
    bool frame(double& previousTime, PerfLogState& perf);
    void advanceFrame(FrameState& state, double& previousTime);
    // False when the surface gives nothing to draw into: the frame ends.
    bool acquireFrame(FrameState& state);
    void sizeFrame(FrameState& state);
    void renderFrame(FrameState& state, const PerfLogState& perf);
    void readBackFrame(FrameState& state, PerfLogState& perf);
    void buildFrameInterface(FrameState& state);
    void showFrameViews(FrameState& state);
    // Collects the finished jobs and sets model A's transform, whatever the interface drew.
    void applyFrameRequests(FrameState& state);
    void presentFrame(FrameState& state, PerfLogState& perf);
    // Makes and configures a new surface after the old one was lost; false (logged once until a later
    // attempt succeeds) leaves no surface, and the next frame tries again.
    bool recreateSurface();
    void pushRenderSettings();
    void updateSkybox();
    // `hasOutput`: the renderer drew this frame; `drawFailed`: it was asked to and could draw nothing.
    void takeScreenshots(bool hasOutput, bool drawFailed);
    // Tells in the Workspace tab (beside the workspace saves), brought to the front, that a
    // screenshot asked for through the dialog was not saved, and why.
    void noteScreenshotFailure(const std::string& why);
    // Polls the window's events, each put into ImGui's queue with the time it happened.
    void pollWindowEvents();
    void buildInterface(float dt);
    // One pass of the interface: the first of a frame also reads the shortcuts; each hands the camera
    // its own input, and the last one, which is drawn, also the frame's time step `dt` and writes the
    // item probe.
    void buildInterfacePass(bool firstPass, bool lastPass, float dt);
    void updateCameraInput(bool lastPass, float dt);
    // Draws the panels of kPanels that start in `node`, in the table's order (app_panels.cpp).
    void drawPanelsIn(DefaultDockNode node);
    void drawCameraPanel();
    // The Camera panel is the source of the controller's mode and tuning (app_camera.cpp).
    void applyCameraPanel();
    void drawRenderSettingsPanel();
    void drawStatisticsPanel();
    // The interface pass into the surface texture and the frame's one queue submission.
    void submitFrame(WGPUCommandEncoder encoder, WGPUTexture surfaceTexture);
    void processDroppedFiles();
    void endUnattendedRun();
    bool readCounters(Renderer& target, uint32_t width, uint32_t height);
    void readStageTimings(PerfLogState& perf); // app_perf_log.cpp
    // Adds the frame to the performance log and writes the report once a second has gathered.
    void accountFrame(const FramePhaseTimer& timer, const PerfViewport& viewport, bool compareShown,
                      PerfLogState& perf);
    void renderCompareView(uint32_t width, uint32_t height);

    // ---- Interface (viewer/app_menus.cpp, app_shortcuts.cpp, app_files.cpp) ----
    void handleShortcuts();
    // Keeps ImGui's keyboard navigation out of the panels while the viewport has the keys; before
    // ImGui's frame starts.
    void routeNavigationKeys();
    void drawMainMenu();
    void drawDockSpace();
    void drawViewportContextMenu();
    void drawFilesPanel();
    void processFilesPanelRequests();

    // ---- Popups and status bar (the online services' steps are the online record's) ----
    void drawFeedbackPopup();
    void drawAboutPopups();
    void drawResetSettingsPopup();    // app_reset.cpp
    void drawReplaceBookmarksPopup(); // app_bookmarks.cpp
    void drawStatusBar();
    void finishItemProbe(); // app_item_probe.cpp
    void noteFacts();
    void noteDockLayout();

    // ---- Bookmarks, effects, workspaces and reset ----
    void drawCameraBookmarks();
    void drawShaderEffectsPanel();
    void drawWorkspacePanel();
    void runResetStep(ResetStep step);

    // ---- Loads of every road (viewer/app_scene_load.cpp) ----
    // The first step of every load into `target`: the notice of an earlier failure goes (and for model
    // A a running simplify job, which belongs to the model about to be replaced); the absolute path.
    std::string beginLoad(std::string_view path, LoadTarget target);
    // The end of every load, of either road and for either slot: the model read is uploaded and
    // installed, then added to the recent files, logged and sent; a failure at either step is told
    // (how, `road` says) and leaves the slot as it was. True when the model was installed. Never throws.
    bool finishLoad(SceneLoadResult read, const LoadRoad& road);
    // Makes `scene` model A; `notice` (may be empty) is shown over the viewport while it stays; its
    // first frame is held as the load machine says, timed from `loadStart`.
    void installScene(std::unique_ptr<Scene> scene, std::unique_ptr<SplatData> splats, std::string notice,
                      std::chrono::steady_clock::time_point loadStart);
    // The GPU copy of a model about to be shown, at the highest SH degree that fits the device.
    // `notice` receives what the user should know: on success that it is shown at a lower SH degree
    // (empty when it is not); on failure (null) that it does not fit even at degree 0, or empty when
    // the upload failed for another reason.
    std::unique_ptr<SplatData> uploadModel(const tes::SplatCloud& cloud, std::string& notice);
    // What a model load may bring in: no more splats than this GPU's buffers take at all.
    SceneLoadLimits modelLoadLimits() const;

    // ---- Splat filter preview (app_filter.cpp) ----
    void applySplatFilterPreview();
    void clearFilterPreview();
    void drawSplatFilterPanel();

    // ---- Simplify job (app_simplify.cpp; its start and collection are the simplify record's) ----
    // Uploads a successful job's result and shows it in slot B.
    void pollSimplifyJob();
    // Moves the uploaded result into slot B, beside model A; it stays held when slot B cannot take it.
    void showSimplifiedInCompare();
    void clearSimplifyCompare();
    void exportSimplifiedModel();
    void drawSimplifyPanel();

    // GPU, window and surface
    std::unique_ptr<GpuContext> gpu;
    std::unique_ptr<Window> window;
    GpuSurface surface;
    SurfaceSetup surfaceSetup; // format, present mode and the framebuffer size last configured
    bool surfaceConfigured = false;
    bool surfaceRetryLogged = false; // a failed re-creation was logged; quiet until one works
    ViewportTexture viewportTexture;

    // rendering; the model slots: model A and the filter preview on `renderer`, compare slot B with a
    // renderer of its own, the simplification result, and the load of the next model A (models.load)
    std::unique_ptr<Renderer> renderer;
    ModelSlots<Renderer, Scene, SplatData, SceneLoadResult> models; // waits through waitForGpuIdle
    Camera camera;
    uint64_t modelInstalls = 0;
    EffectsFeature effects;
    bool gpuTimingEnabled = false;
    bool gpuErrorReported = false;
    SkyboxSelection skyboxSelection;

    // camera: the controller moves `camera`; the panel is the source of its tuning
    std::unique_ptr<CameraController> cameraController;
    std::unique_ptr<CameraPanel> cameraPanel;
    CameraInputGate cameraInputGate;
    bool cursorCaptured = false;

    // interface
    std::unique_ptr<ViewportPanel> viewportPanel;
    std::unique_ptr<FilesPanel> filesPanel;
    std::unique_ptr<RenderSettingsPanel> renderSettingsPanel; // the settings and model A's transform in use
    std::unique_ptr<StatisticsPanel> statisticsPanel;
    std::unique_ptr<SplatFilterPanel> splatFilterPanel;
    std::unique_ptr<SimplifyPanel> simplifyPanel;
    DockedWindows docks;
    bool holdInputNextPass = false; // a widget closed a popup: the next NewFrame takes no input
    InputClock inputClock;          // ImGui's time in each interface pass
    LoadingOverlay loadingOverlay;
    FileDialogs fileDialogs;
    bool imguiContextCreated = false;
    bool imguiGlfwReady = false;
    bool imguiWgpuReady = false;
    bool running = false;
    bool dockLayoutBuilt = false;
    bool viewportFullscreen = false;
    UiTheme theme = UiTheme::Graphite;
    ContextMenuGesture contextMenuGesture;
    PopupRequests popupRequests;

    // configuration: config.json and the recent lists it keeps
    ConfigFeature config;

    // camera bookmarks: the list config.json keeps, the fly-to, an imported list waiting for "Replace"
    BookmarksFeature bookmarks;

    // workspaces: the Workspace tab's line about the last load or save
    FileNotice workspaceNotice;

    // online services
    OnlineFeature online;

    // splat filter preview (models.filterPreview): its own copy of model A's cloud, bound in place of
    // model A while active
    FilterPreviewFeature filter;

    // simplify job and the last simplification result
    SimplifyFeature simplification;
    // the uploaded result (models.simplified) stays until it moves into slot B, whose holdsSimplified()
    // says it is on screen

    // files dropped on the window and key presses, for the next frame
    PendingInput pendingInput;

    // what the user is told about model A's loads; the load itself is models.load
    SceneLoadFeature sceneLoad;

    // screenshots and folders
    ScreenshotsFeature screenshots;
    int32_t frameCounter = 0;
    float readbackTimer = 0.0f;
    FrameCounters lastCounters;
    std::string shaderFolder;
    std::string assetFolder;   // UTF-8
    TestSwitches testSwitches; // read once at start-up; defaults in normal use
    // when this frame read its time: VEXA_TEST_MIN_FRAME_MS holds the frame from here, so the time
    // measured from one frame to the next is never under it
    std::chrono::steady_clock::time_point testFrameStart{};
    std::unique_ptr<ItemProbe> itemProbe; // VEXA_ITEM_PROBE_FILE, for tests; null without it
    int exitStatus = 0;
};

} // namespace vexa
