// The frame's interface stage: the renderers' images handed to the viewport, then the interface built
// in as many passes as queued input asks for, the last one drawn.

#include <optional>
#include <string>
#include <vector>

#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "ui/imgui_internal_shim.h"
#include "ui/imgui_wgpu_backend.h"
#include "ui/item_probe.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/frame_state.h"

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
    sceneLoad.firstDraw.panelMeasured(viewportPanel->panelWidth, viewportPanel->panelHeight);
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

// ImGui hands queued input over a portion per NewFrame (about one press, release or typed character:
// a press and its release never in one portion, so a click stays a click). So that every event that
// came before this frame is applied in it, in order, the interface is built again, without being
// drawn, as long as events wait; the last pass is the one drawn. The camera takes the pointer motion
// of all passes at once, with the frame's time step.
// A popup that one of its widgets closed (a menu item, a combo's choice) stays ImGui's focused window
// through the next NewFrame, where every item under the pointer counts as behind it; that NewFrame
// takes no input (in this frame or the next), so a click made right after the close reaches its item.
void App::buildInterface(float dt)
{
    glm::vec2 mouseDelta(0.0f);
    float wheel = 0.0f;
    for (int32_t pass = 1;; ++pass)
    {
        imguiWgpuNewFrame();
        ImGui_ImplGlfw_NewFrame();
        routeNavigationKeys();
        if (holdInputNextPass)
            imgui_shim::newFrameHoldingInput();
        else
            ImGui::NewFrame();
        const ImGuiIO& io = ImGui::GetIO();
        mouseDelta += glm::vec2(io.MouseDelta.x, io.MouseDelta.y);
        wheel += io.MouseWheel;
        const bool last = !imgui_shim::inputEventsQueued() || pass == kMaxInterfacePasses;
        const int popupsBefore = imgui_shim::openPopupCount();
        buildInterfacePass(pass == 1, last ? std::optional<CameraFrameInput>(CameraFrameInput{dt, mouseDelta, wheel})
                                           : std::nullopt);
        holdInputNextPass = imgui_shim::openPopupCount() < popupsBefore;
        if (last)
            break;
        ImGui::EndFrame();
    }
    ImGui::Render();
}

void App::buildInterfacePass(bool firstPass, std::optional<CameraFrameInput> cameraInput)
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
    if (cameraInput)
        updateCameraInput(*cameraInput);

    if (!viewportFullscreen)
    {
        drawPanelsIn(DefaultDockNode::Left);
        drawRightColumn();
        drawStatusBar();
        processFilesPanelRequests();
    }

    processDroppedFiles();
    loadingOverlay.draw();
    if (itemProbe && cameraInput)
        finishItemProbe(); // the pass drawn
}

// The panels besides Files and the viewport, in the order of the default layout's tabs.
void App::drawRightColumn()
{
    drawPanelsIn(DefaultDockNode::Right); // each panel is applied every frame, also while another tab is in front
}

void App::processDroppedFiles()
{
    if (drops.paths.empty())
        return;
    const DroppedFiles drop = std::move(drops);
    drops = {};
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
