// The App's camera commands (framing the scene, jumping to the origin, resetting the camera, the mode
// and cursor-capture switches) and the per-frame hand-over of input to the camera controller and of
// the Camera panel's values to the camera.

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "src/core/camera_framing.h"
#include "src/core/scene.h"
#include "ui/camera_input_block.h"
#include "ui/camera_panel.h"
#include "ui/item_probe.h"
#include "ui/render_settings_panel.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/camera_controller.h"
#include "viewer/window.h"

namespace vexa
{
namespace
{

const glm::vec3 kOriginEye(0.0f, 0.0f, 1.0f);
const glm::vec3 kWorldOrigin(0.0f);

// A diagonal too small to size anything by counts as 1.
float usableDiagonal(const BoundingBox& box)
{
    const float diagonal = box.diagonal();
    return diagonal < 0.001f ? 1.0f : diagonal;
}

bool keyDown(GLFWwindow* window, int key)
{
    return glfwGetKey(window, key) == GLFW_PRESS;
}

} // namespace

// ---- Commands ----

void App::focusOnScene()
{
    const Scene* modelA = models.modelA.scene();
    if (!modelA || !modelA->isLoaded() || !cameraController)
        return;
    bookmarks.flight.stop(); // a bookmark flight under way would carry the camera off the framing
    const glm::mat4 model = modelMatrix(renderSettingsPanel->transform());
    const BoundingBox full = transformBoundingBox(modelA->boundingBox(), model);
    const BoundingBox robust = transformBoundingBox(modelA->robustBoundingBox(0.98f), model);

    const float diagonal = usableDiagonal(robust);
    const float speed = adaptiveMoveSpeed(diagonal);
    if (cameraPanel)
        cameraPanel->setMoveSpeed(speed);
    cameraController->setMoveSpeed(speed);

    const float aspect =
        framingAspect(viewportPanel ? viewportPanel->panelWidth : 0u, viewportPanel ? viewportPanel->panelHeight : 0u,
                      surfaceSetup.width, surfaceSetup.height);
    const FramingPose pose = computeFramingPose(robust, camera.fov(), aspect);
    cameraController->setPose(pose.eye, pose.target);

    const glm::vec3 c = robust.center();
    const glm::vec3 f = camera.forward();
    spdlog::info("focusOnScene: robust center=({:.3f},{:.3f},{:.3f}) target=({:.3f},{:.3f},{:.3f}) diag={:.3f} "
                 "full_diag={:.3f}",
                 c.x, c.y, c.z, pose.target.x, pose.target.y, pose.target.z, diagonal, full.diagonal());
    spdlog::info("focusOnScene: eye=({:.3f},{:.3f},{:.3f}) forward=({:.3f},{:.3f},{:.3f})", pose.eye.x, pose.eye.y,
                 pose.eye.z, f.x, f.y, f.z);
    spdlog::info("focusOnScene: fov={:.1f} aspect={:.3f} focus_dist={:.3f}", camera.fov(), aspect,
                 cameraController->distance());
    spdlog::info("focusOnScene: adaptive FPS move speed={:.3f}", speed);
}

void App::jumpToOrigin()
{
    if (!cameraController)
        return;
    setCursorCaptured(false);
    bookmarks.flight.stop(); // the command's pose wins over a bookmark flight under way

    // only the move speed follows the model; the pose is the same whatever is loaded
    const Scene* modelA = models.modelA.scene();
    const bool loaded = modelA && modelA->isLoaded();
    glm::vec3 centre(0.0f);
    float diagonal = 1.0f;
    if (loaded)
    {
        const BoundingBox robust =
            transformBoundingBox(modelA->robustBoundingBox(0.98f), modelMatrix(renderSettingsPanel->transform()));
        centre = robust.center();
        diagonal = usableDiagonal(robust);
    }
    const float speed = adaptiveMoveSpeed(diagonal);
    if (cameraPanel)
        cameraPanel->setMoveSpeed(speed);
    cameraController->setMoveSpeed(speed);
    cameraController->setPose(kOriginEye, kWorldOrigin);

    spdlog::info("jumpToOrigin: scene_loaded={} scene_center=({:.3f},{:.3f},{:.3f}) diag={:.3f} "
                 "eye=({:.3f},{:.3f},{:.3f}) target=(0.000,0.000,0.000)",
                 loaded, centre.x, centre.y, centre.z, diagonal, kOriginEye.x, kOriginEye.y, kOriginEye.z);
}

void App::resetCamera()
{
    if (!cameraController)
        return;
    setCursorCaptured(false);
    bookmarks.flight.stop(); // also without a model, where focusOnScene does not run
    if (cameraPanel)
        camera.setFov(cameraPanel->fov());
    camera.clearCustomIntrinsics();
    camera.clearViewOverride();
    if (models.modelA.scene() && models.modelA.scene()->isLoaded())
        focusOnScene();
    else
        cameraController->setPose(kOriginEye, kWorldOrigin);
}

void App::setCameraMode(CameraMode mode)
{
    if (!cameraController)
        return;
    const CameraMode previous = cameraController->mode();
    cameraController->setMode(mode);
    if (mode != previous && mode == CameraMode::Fps)
    {
        // W, A, S and D must reach the camera, not a half-typed text field
        disableImeForWindow(window->handle());
        clearImGuiTextInput();
    }
}

void App::setCursorCaptured(bool captured)
{
    if (captured == cursorCaptured)
        return;
    cursorCaptured = captured;
    if (captured)
        clearImGuiTextInput();
    glfwSetInputMode(window->handle(), GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
    if (cameraController)
        cameraController->setCursorCaptured(captured);
}

// ---- Per frame ----

// Each interface pass hands the camera its own buttons, hover, motion and wheel; the movement keys and
// the time step come once per frame, after its last pass.
void App::updateCameraInput(bool lastPass, float dt)
{
    if (!cameraController || !viewportPanel)
        return;
    const bool blocked = imguiBlocksCameraInput() || viewportPanel->draggingDivider;
    CameraPassInput pass;
    pass.frame.viewportHovered = viewportPanel->hovered;
    pass.frame.blocked = blocked;
    pass.frame.imguiItemBusy = ImGui::IsAnyItemActive() || ImGui::IsAnyItemHovered();
    for (int button = 0; button < 3; ++button)
        pass.frame.buttonsDown[static_cast<size_t>(button)] = ImGui::IsMouseDown(button);
    const ImGuiIO& io = ImGui::GetIO();
    pass.mouseDelta = glm::vec2(io.MouseDelta.x, io.MouseDelta.y);
    pass.wheel = io.MouseWheel;
    pass.mouseInViewport = viewportPanel->mouseInPanel;
    pass.viewportSize =
        glm::vec2(static_cast<float>(viewportPanel->panelWidth), static_cast<float>(viewportPanel->panelHeight));
    applyCameraPass(cameraInputGate, *cameraController, pass, dt);
    if (!lastPass)
        return;

    MovementKeys keys;
    if (!blocked)
    {
        GLFWwindow* handle = window->handle();
        keys.w = keyDown(handle, GLFW_KEY_W);
        keys.a = keyDown(handle, GLFW_KEY_A);
        keys.s = keyDown(handle, GLFW_KEY_S);
        keys.d = keyDown(handle, GLFW_KEY_D);
        keys.q = keyDown(handle, GLFW_KEY_Q);
        keys.e = keyDown(handle, GLFW_KEY_E);
        keys.shift = keyDown(handle, GLFW_KEY_LEFT_SHIFT) || keyDown(handle, GLFW_KEY_RIGHT_SHIFT);
    }
    cameraController->setMovementKeys(keys);
    // nothing captures the cursor for long: a capture is released on the next frame
    if (cursorCaptured)
        setCursorCaptured(false);
    cameraController->advance(dt);
}

void App::applyCameraPanel()
{
    setCameraMode(static_cast<CameraMode>(cameraPanel->mode()));
    cameraController->setMoveSpeed(cameraPanel->moveSpeed());
    cameraController->setSensitivity(cameraPanel->sensitivity());
    cameraController->setZoomSpeed(cameraPanel->zoomSpeed());
    cameraController->setDamping(cameraPanel->damping());
}

void App::drawCameraPanel()
{
    if (!cameraPanel || !cameraController)
        return;
    cameraPanel->setPosition(camera.position());
    cameraPanel->draw(docks, [this] { drawCameraBookmarks(); });

    // the panel is the source of the camera's tuning
    applyCameraPanel();
    camera.setFov(cameraPanel->fov());
    if (cameraPanel->takeResetRequest())
        resetCamera();
    if (cameraPanel->takeJumpToOriginRequest())
        jumpToOrigin();
}

} // namespace vexa
