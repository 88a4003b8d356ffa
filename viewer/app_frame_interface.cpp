// The frame's interface stage: the renderers' images handed to the viewport, then the interface built
// in as many passes as queued input asks for, the last one drawn.

#include <optional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "ui/files_panel.h"
#include "ui/imgui_internal_shim.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/item_probe.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/frame_state.h"
#include "viewer/window.h"
#include "viewer/window_input_peek.h"

namespace vexa
{
namespace
{

// The interface passes of one frame at most; each applies a portion of the queued input, so this
// bounds the work a flood of events can ask of one frame (the rest waits for the next).
constexpr int32_t kMaxInterfacePasses = 256;

} // namespace

void App::buildFrameInterface(FrameState& state)
{
    showFrameViews(state);
    const ScopedPhase phase(state.timer, PerfPhase::Imgui);
    buildInterface(state.dt);
    models.load.panelMeasured(viewportPanel->panelWidth, viewportPanel->panelHeight);
}

// Views: model A's image, or the cleared fallback texture while the renderer has none. The clear is
// recorded into the frame's encoder, before the interface pass that shows it.
void App::showFrameViews(FrameState& state)
{
    const uint32_t width = state.sizes.renderWidth;
    const uint32_t height = state.sizes.renderHeight;
    {
        WGPUCommandEncoderDescriptor desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
        desc.label = toStringView("frame_encoder");
        state.encoder = GpuCommandEncoder(wgpuDeviceCreateCommandEncoder(gpu->device(), &desc));
    }
    if (!sceneLoaded())
    {
        viewportPanel->setMainView(nullptr, 0, 0);
        viewportPanel->setCompareView(nullptr, 0, 0);
        return;
    }
    if (renderer->outputView() != nullptr)
    {
        viewportPanel->setMainView(renderer->outputView(), width, height);
    }
    else if (viewportTexture.view() != nullptr)
    {
        WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
        attachment.view = viewportTexture.view();
        attachment.loadOp = WGPULoadOp_Clear;
        attachment.storeOp = WGPUStoreOp_Store;
        const auto& c = renderSettingsPanel->settings().clearColor;
        attachment.clearValue = WGPUColor{c[0], c[1], c[2], c[3]};
        WGPURenderPassDescriptor passDesc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
        passDesc.colorAttachmentCount = 1;
        passDesc.colorAttachments = &attachment;
        GpuRenderPass pass(wgpuCommandEncoderBeginRenderPass(state.encoder.get(), &passDesc));
        wgpuRenderPassEncoderEnd(pass.get());
        viewportPanel->setMainView(viewportTexture.view(), viewportTexture.width(), viewportTexture.height());
    }
    state.compareShown = models.compare.open() && models.compare.scenePtr()->isLoaded() &&
                         models.compare.rendererPtr()->outputView() != nullptr;
    if (state.compareShown)
        viewportPanel->setCompareView(models.compare.rendererPtr()->outputView(), width, height);
    else
        viewportPanel->setCompareView(nullptr, 0, 0);
}

// The window's events, polled with the times the window system stamped them with: GLFW hands them to
// ImGui's queue without, and the interface passes that apply them need them (input_clock.h).
void App::pollWindowEvents()
{
    const std::vector<WindowInputEvent> waiting = peekWindowInput(window->handle());
    const double polledAt = glfwGetTime();
    const uint32_t firstNewId = imgui_shim::nextInputEventId();
    glfwPollEvents();
    inputClock.polled(polledAt, waiting, imgui_shim::queuedInputEvents(firstNewId));
}

// ImGui hands queued input over a portion per NewFrame (about one press, release or typed character:
// a press and its release never in one portion, so a click stays a click; a press after pointer
// motion in the next one, so the items under the pointer are known before the press reaches them).
// So that every event that came before this frame is applied in it, in order, the interface is built
// again, without being drawn, as long as events wait; the last pass is the one drawn. Each pass runs
// at ImGui's time of the events it takes, so two clicks stay as far apart as they were made, and
// hands the camera its own buttons, hover, motion and wheel; the camera's time step, the frame's, is
// taken once, in the last pass.
// A popup that one of its widgets closed (a menu item, a combo's choice) stays ImGui's focused window
// through the next NewFrame, where every item under the pointer counts as behind it; that NewFrame
// takes no input (in this frame or the next), so a click made right after the close reaches its item.
void App::buildInterface(float dt)
{
    for (int32_t pass = 1;; ++pass)
    {
        imguiWgpuNewFrame();
        ImGui_ImplGlfw_NewFrame();
        routeNavigationKeys();
        const std::optional<uint32_t> taken = holdInputNextPass ? std::nullopt : imgui_shim::takeInputPortion();
        const bool more = imgui_shim::inputEventsQueued();
        ImGui::GetIO().DeltaTime = inputClock.passStep(taken, more);
        imgui_shim::newFrameHoldingInput();
        const bool last = !more || pass == kMaxInterfacePasses;
        const int popupsBefore = imgui_shim::openPopupCount();
        buildInterfacePass(pass == 1, last, dt);
        holdInputNextPass = imgui_shim::openPopupCount() < popupsBefore;
        if (last)
            break;
        ImGui::EndFrame();
    }
    ImGui::Render();
}

void App::buildInterfacePass(bool firstPass, bool lastPass, float dt)
{
    if (itemProbe)
        itemProbe->beginFrame();

    if (firstPass)
        handleShortcuts(); // key states read once per frame
    filesPanel->beginFrame();
    if (!viewportFullscreen)
    {
        drawMainMenu();
        drawDockSpace();
        drawFeedbackPopup();
        drawAboutPopups();
        drawResetSettingsPopup();
        drawReplaceBookmarksPopup();
    }

    const bool loaded = sceneLoaded();
    viewportPanel->showDropZone = !loaded;
    viewportPanel->notice = sceneLoad.notice;
    viewportPanel->buildOverlayLines(camera, loaded && renderSettingsPanel->settings().showAxes);
    viewportPanel->draw(docks, viewportFullscreen);
    drawViewportContextMenu();
    if (viewportPanel->takeOpenRequest())
        openModelDialog();
    updateCameraInput(lastPass, dt);

    if (!viewportFullscreen)
    {
        drawPanelsIn(DefaultDockNode::Left);
        // the panels besides Files and the viewport, in the order of the default layout's tabs; each is
        // applied every frame, also while another tab is in front
        drawPanelsIn(DefaultDockNode::Right);
        drawStatusBar();
        processFilesPanelRequests();
    }

    processDroppedFiles();
    loadingOverlay.draw();
    if (itemProbe && lastPass)
        finishItemProbe(); // the pass drawn
}

void App::processDroppedFiles()
{
    if (pendingInput.drops.paths.empty())
        return;
    const DroppedFiles drop = std::exchange(pendingInput.drops, {});
    const std::vector<std::string>& paths = drop.paths;
    // the compare drop target takes the drop only where it was drawn on screen this frame
    const bool toCompare =
        !viewportFullscreen && filesPanel && filesPanel->isOverCompareDropZone(drop.position.x, drop.position.y);
    // only the last file of a drop is opened
    if (toCompare)
        openCompareFile(paths.back());
    else
        loadSceneAsync(paths.back());
}

} // namespace vexa
