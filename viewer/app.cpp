#include "viewer/app.h"

#include <optional>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <spdlog/spdlog.h>
#include <webgpu/webgpu_glfw.h>

#include "online/track_event.h"
#include "src/core/adapter_description.h"
#include "src/core/adapter_info.h"
#include "src/core/gpu_context.h"
#include "src/core/gpu_idle.h"
#include "src/core/gpu_resources.h"
#include "src/core/renderer.h"
#include "src/core/resource_folders.h"
#include "src/core/scene.h"
#include "src/core/shared_helpers.h"
#include "src/core/splat_data.h"
#include "ui/camera_input_block.h"
#include "ui/camera_panel.h"
#include "ui/files_panel.h"
#include "ui/gtk_file_dialogs.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/item_probe.h"
#include "ui/render_settings_panel.h"
#include "ui/simplify_panel.h"
#include "ui/splat_filter_panel.h"
#include "ui/statistics_panel.h"
#include "ui/theme_style.h"
#include "ui/ui_fonts.h"
#include "ui/viewport_panel.h"
#include "viewer/camera_controller.h"
#include "viewer/upload_notice.h"
#include "viewer/window.h"
#include "viewer/window_placement.h"

namespace vexa
{
namespace
{

std::string adapterBackendName(WGPUAdapter adapter)
{
    const std::optional<WGPUBackendType> type = adapterBackendType(adapter);
    return type ? backendTypeName(static_cast<uint32_t>(*type)) : "Unknown";
}

// False for the Null backend and for an adapter whose backend cannot be read.
bool usableBackend(WGPUAdapter adapter)
{
    const std::optional<WGPUBackendType> type = adapterBackendType(adapter);
    return type && *type != WGPUBackendType_Null && *type != WGPUBackendType_Undefined;
}

bool gpuTimingRequested()
{
    return envFlagEnabled("VEXA_PERF_LOG") && envFlagEnabled("VEXA_PERF_GPU_TIMING");
}

} // namespace

App::App() : models([this] { waitForGpuIdle(); })
{
    testSwitches = readTestSwitches([](const char* name) { return std::getenv(name); });
    screenshots.exitAfterLast = envFlagEnabled("VEXA_EXIT_AFTER_SCREENSHOTS");
    if (!testSwitches.openPopup.empty())
        requestPopupByName(popupRequests, testSwitches.openPopup);
    if (!testSwitches.itemProbeFile.empty())
        itemProbe = std::make_unique<ItemProbe>(testSwitches.itemProbeFile);
}

// ---- Creation ----

std::unique_ptr<App> App::create(OnlineSettings online)
{
    std::unique_ptr<App> app(new App());
    app->online.settings = std::move(online);
    // a failing stage reports itself; the partly built App is destroyed on the way out
    auto fail = [](std::string_view stage) -> std::unique_ptr<App>
    {
        reportInitFailure(stage);
        return nullptr;
    };

    if (!app->initGpu())
        return fail("dawn");
    if (!app->createWindow())
        return fail("window");
    if (!app->configureSurface())
        return fail("surface");
    app->window->setKeyCallback([raw = app.get()](int32_t key, int32_t scanCode, int32_t action, int32_t mods)
                                { raw->onKeyEvent(key, scanCode, action, mods); });
    if (!app->initImGui())
        return fail("imgui");

    app->viewportPanel = std::make_unique<ViewportPanel>();
    app->viewportPanel->setCompareSplit(0.5f);
    app->viewportPanel->setDevice(app->gpu->device(), app->surfaceSetup.format);
    app->filesPanel = std::make_unique<FilesPanel>();
    app->filesPanel->setRecentFiles(app->config.recentFiles);
    app->fileDialogs = gtkFileDialogs();
    app->cameraPanel = std::make_unique<CameraPanel>();
    app->renderSettingsPanel = std::make_unique<RenderSettingsPanel>(); // default settings, identity transform
    app->statisticsPanel = std::make_unique<StatisticsPanel>();
    app->splatFilterPanel = std::make_unique<SplatFilterPanel>();
    app->simplifyPanel = std::make_unique<SimplifyPanel>();
    app->loadConfig();

    app->shaderFolder = shaderDirectory();
    app->assetFolder = assetDirectory().string(); // UTF-8 on Linux
    spdlog::debug("Shader directory: {}", app->shaderFolder);
    spdlog::debug("Asset directory: {}", app->assetFolder);

    if (!app->createRenderer())
        return fail("renderer");
    if (gpuTimingRequested())
    {
        app->gpuTimingEnabled = app->renderer->enableStageTiming(true);
        spdlog::info("Performance GPU stage timing {}", app->gpuTimingEnabled ? "enabled" : "unavailable");
    }
    const std::string adapterDescription = describeAdapter(app->gpu->adapter());
    spdlog::info("GPU: {}", adapterDescription);
    app->statisticsPanel->setBackendName(adapterDescription);
    nlohmann::json capability = nlohmann::json::object();
    capability["backend"] = adapterBackendName(app->gpu->adapter());
    capability["gpu_timing"] = app->gpuTimingEnabled;
    trackEvent("render_capability", safeDumpJson(capability));

    // the camera starts at (0, 0, 1) looking at the origin, with the Camera panel's field of view
    app->camera.setFov(app->cameraPanel->fov());
    app->camera.setPosition(glm::vec3(0.0f, 0.0f, 1.0f));
    app->camera.lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    app->cameraController = std::make_unique<CameraController>(app->camera);
    app->cameraController->setPose(glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f));

    app->window->setDropCallback([raw = app.get()](const std::vector<std::string>& paths)
                                 { raw->onFilesDropped(paths); });
    app->online.startVersionCheck();
    return app;
}

bool App::initGpu()
{
    const bool timing = gpuTimingRequested();
    if (timing)
        spdlog::info("Requesting optional TimestampQuery feature for VEXA_PERF_GPU_TIMING");
    gpu = GpuContext::create(startupGpuContextOptions(timing));
    if (gpu && !usableBackend(gpu->adapter()))
    {
        // without a driver Dawn still offers its Null backend, which draws nothing and presents nothing
        spdlog::error("GPU adapter has no usable backend ({})", describeAdapter(gpu->adapter()));
        gpu.reset();
    }
    if (!gpu)
    {
        spdlog::error("Failed to initialize Dawn");
        return false;
    }
    return true;
}

bool App::createWindow()
{
    const WGPULimits limits = deviceLimits(gpu->device());
    WindowParams params;
    const WindowPlacement wanted =
        clampWindowPlacement(WindowPlacement{}, std::nullopt, limits.maxTextureDimension2D, 1.0f);
    params.width = wanted.width;
    params.height = wanted.height;
    params.title = "Pellix Viewer";
    window = Window::create(params);
    if (!window)
    {
        spdlog::error("Failed to create window");
        return false;
    }
    placeWindow(wanted); // now that GLFW runs, the monitor is known: keep the window on it
    return true;
}

void App::placeWindow(const WindowPlacement& wanted)
{
    std::optional<MonitorArea> area;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
    {
        MonitorArea work;
        glfwGetMonitorWorkarea(monitor, &work.x, &work.y, &work.width, &work.height);
        area = work;
    }
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    glfwGetWindowContentScale(window->handle(), &scaleX, &scaleY);
    const WGPULimits limits = deviceLimits(gpu->device());
    const WindowPlacement placed =
        clampWindowPlacement(wanted, area, limits.maxTextureDimension2D, std::max(scaleX, scaleY));
    if (placed.width != window->width() || placed.height != window->height())
        window->setSize(placed.width, placed.height);
    if (placed.x && placed.y)
        window->setPosition(*placed.x, *placed.y);
}

bool App::configureSurface(std::string* problem)
{
    surface = GpuSurface(wgpuGlfwCreateSurfaceForWindow(gpu->instance(), window->handle()));
    if (!surface)
    {
        if (problem != nullptr)
            *problem = "Failed to create the window surface";
        else
            spdlog::error("Failed to create the window surface");
        return false;
    }
    const auto setup = vexa::configureSurface(
        surface.get(), gpu->adapter(), gpu->device(), static_cast<uint32_t>(std::max(window->framebufferWidth(), 0)),
        static_cast<uint32_t>(std::max(window->framebufferHeight(), 0)), presentModeFromEnv(), problem);
    if (!setup)
        return false;
    surfaceSetup = *setup;
    surfaceConfigured = true;
    return true;
}

bool App::initImGui()
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imguiContextCreated = true;
    installItemProbe(itemProbe.get()); // the panels find it in the context; null without VEXA_ITEM_PROBE_FILE
    ImGuiIO& io = ImGui::GetIO();
    // docking is the dock layer's (ui/docked_windows.h), which this ImGui has no flags for: a tab
    // docks only when dragged with Shift held
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr; // the default layout is built on every start; nothing is saved
    loadUiFonts(io, 15.0f);
    applyTheme(theme);

    if (!ImGui_ImplGlfw_InitForOther(window->handle(), true))
    {
        spdlog::error("Failed to init ImGui GLFW backend");
        return false;
    }
    imguiGlfwReady = true;
    window->setCharCallback([this](uint32_t codePoint) { onCharEvent(codePoint); });

    ImguiWgpuInitInfo info;
    info.device = gpu->device();
    info.renderTargetFormat = surfaceSetup.format;
    info.sampleCount = 1;
    if (!imguiWgpuInit(info))
    {
        spdlog::error("Failed to init ImGui WebGPU backend");
        return false;
    }
    imguiWgpuReady = true;
    spdlog::info("ImGui initialized");
    return true;
}

RendererOptions App::rendererOptions() const
{
    RendererOptions options;
    options.maxIntersectionBufferBytes = testSwitches.intersectionLimitBytes.value_or(0); // only tests lower it
    return options;
}

bool App::createRenderer()
{
    renderer = Renderer::create(gpu->device(), shaderFolder, rendererOptions());
    if (!renderer)
    {
        spdlog::error("Failed to create Renderer");
        return false;
    }
    models.mainView.attach(renderer.get());
    return true;
}

// ---- Events ----

void App::reportInitFailure(std::string_view stage)
{
    nlohmann::json content = nlohmann::json::object();
    content["stage"] = std::string(stage);
    trackEvent("renderer_init_failed", safeDumpJson(content));
}

void App::reportGpuError(std::string_view type)
{
    if (gpuErrorReported)
        return;
    gpuErrorReported = true;
    nlohmann::json content = nlohmann::json::object();
    content["type"] = std::string(type);
    trackEvent("gpu_error", safeDumpJson(content));
}

void App::onFilesDropped(const std::vector<std::string>& paths)
{
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window->handle(), &x, &y);
    pendingInput.drops.position = glm::vec2(static_cast<float>(x), static_cast<float>(y));
    pendingInput.drops.paths.insert(pendingInput.drops.paths.end(), paths.begin(), paths.end());
}

void App::onKeyEvent(int32_t key, int32_t, int32_t action, int32_t mods)
{
    // the shortcuts poll key states once per frame; a press that is over before the next poll is
    // remembered here, with the modifiers it was made with
    if (action == GLFW_PRESS)
        pendingInput.keys.notePress(key, (mods & (GLFW_MOD_CONTROL | GLFW_MOD_SUPER)) != 0);
}

void App::onCharEvent(uint32_t codePoint)
{
    // while the first-person camera is steered with W, A, S, D, Q and E those letters are not typed,
    // unless a popup is open or a text field takes text: those always receive them
    const bool imguiTakesText = imguiBlocksCameraInput();
    const bool cameraTakesKeys = cameraController && cameraController->mode() == CameraMode::Fps &&
                                 (cursorCaptured || (viewportPanel && viewportPanel->hovered));
    if (!imguiTakesText && cameraTakesKeys)
        return;
    ImGui_ImplGlfw_CharCallback(window->handle(), codePoint);
}

bool App::waitForGpuIdle()
{
    if (!gpu)
        return false;
    return vexa::waitForGpuIdle(gpu->instance(), gpu->device());
}

uint32_t App::shownSplatCount() const
{
    const SplatData* shown = models.mainView.bound();
    return shown ? shown->splatCount() : 0;
}

bool App::sceneLoaded() const
{
    return models.modelA.scene() && models.modelA.scene()->isLoaded() && models.modelA.data();
}

// ---- Destruction ----

App::~App()
{
    saveConfig(); // only once the configuration was loaded
    online.stop();
    waitForSceneLoad();
    simplification.job.cancelAndJoin(); // blocks until a running job has stopped; its result is dropped
    cameraController.reset();

    // slot B, then the simplification result, the filter preview and model A, each slot waiting for the
    // GPU before its buffers go; the main renderer last, once submitted work no longer reads it
    models.release();
    if (renderer)
        waitForGpuIdle();
    renderer.reset();

    viewportPanel.reset();
    filesPanel.reset();
    cameraPanel.reset();
    renderSettingsPanel.reset();
    statisticsPanel.reset();
    splatFilterPanel.reset();
    simplifyPanel.reset();
    viewportTexture.release();

    if (imguiWgpuReady)
        imguiWgpuShutdown();
    if (imguiGlfwReady)
        ImGui_ImplGlfw_Shutdown();
    if (imguiContextCreated)
        ImGui::DestroyContext();
    imguiWgpuReady = imguiGlfwReady = imguiContextCreated = false;

    if (surface && surfaceConfigured)
        wgpuSurfaceUnconfigure(surface.get());
    surface.reset();
    // The device goes before the window: the swap chain it still holds presents through the window's X
    // connection (on a driver thread with FIFO), and closing that connection first corrupts the heap.
    if (gpu)
        waitForGpuIdle();
    gpu.reset();
    window.reset();
    spdlog::info("Application resources released");
}

} // namespace vexa
