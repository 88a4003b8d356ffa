// Camera commands of the menus, the context menu and the shortcuts.

#include "viewer/app.h"

#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

#include "src/core/scene.h"
#include "viewer/window.h"

namespace vexa
{
namespace
{

constexpr glm::vec3 kOriginEye(0.0f, 0.0f, 1.0f);

} // namespace

void App::jumpToOrigin()
{
    setCursorCaptured(false);
    glm::vec3 centre(0.0f);
    float diagonal = 1.0f;
    const bool loaded = sceneLoaded();
    if (loaded)
    {
        const BoundingBox robust = transformBoundingBox(scene->robustBoundingBox(0.98f), modelMatrix(modelTransform));
        centre = robust.center();
        diagonal = robust.diagonal() < 0.001f ? 1.0f : robust.diagonal();
    }
    // the pose is the same whatever the scene: near the origin, looking at it
    camera.setPosition(kOriginEye);
    camera.lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    spdlog::info("jumpToOrigin: scene_loaded={} scene_center=({:.3f},{:.3f},{:.3f}) diag={:.3f} "
                 "eye=({:.3f},{:.3f},{:.3f}) target=(0.000,0.000,0.000)",
                 loaded, centre.x, centre.y, centre.z, diagonal, kOriginEye.x, kOriginEye.y, kOriginEye.z);
}

void App::resetCamera()
{
    setCursorCaptured(false);
    if (sceneLoaded())
    {
        focusOnScene();
        return;
    }
    camera.setPosition(kOriginEye);
    camera.lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

void App::setCameraMode(int32_t mode)
{
    const int32_t next = mode == 3 ? 3 : 0;
    const bool changed = next != cameraMode;
    cameraMode = next;
    // first person takes W, A, S and D: nothing half-typed may keep them
    if (changed && next == 3)
    {
        disableImeForWindow(window ? window->handle() : nullptr);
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
    if (window)
        glfwSetInputMode(window->handle(), GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

} // namespace vexa
