// The keyboard shortcuts, read once per frame before the menus.

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "viewer/app.h"
#include "viewer/window.h"

namespace vexa
{
namespace
{

static_assert(kKeyF == GLFW_KEY_F && kKeyO == GLFW_KEY_O && kKeyS == GLFW_KEY_S && kKeySpace == GLFW_KEY_SPACE &&
              kKeyEscape == GLFW_KEY_ESCAPE && kKeyHome == GLFW_KEY_HOME && GLFW_KEY_LAST < kKeyCodeCount);

bool keyPressed(GLFWwindow* handle, int key)
{
    return glfwGetKey(handle, key) == GLFW_PRESS;
}

} // namespace

void App::handleShortcuts()
{
    GLFWwindow* handle = window->handle();
    ShortcutInput input;
    if (ImGui::GetCurrentContext() != nullptr)
    {
        input.popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        input.wantTextInput = ImGui::GetIO().WantTextInput;
    }
    input.commandModifier = keyPressed(handle, GLFW_KEY_LEFT_CONTROL) || keyPressed(handle, GLFW_KEY_RIGHT_CONTROL) ||
                            keyPressed(handle, GLFW_KEY_LEFT_SUPER) || keyPressed(handle, GLFW_KEY_RIGHT_SUPER);
    input.f = keyPressed(handle, GLFW_KEY_F);
    input.escape = keyPressed(handle, GLFW_KEY_ESCAPE);
    input.o = keyPressed(handle, GLFW_KEY_O);
    input.s = keyPressed(handle, GLFW_KEY_S);
    input.space = keyPressed(handle, GLFW_KEY_SPACE);
    input.home = keyPressed(handle, GLFW_KEY_HOME);
    input.fullscreen = viewportFullscreen;
    input.cursorCaptured = cursorCaptured;

    const ShortcutActions actions = shortcutKeys.step(input);
    if (actions.toggleFullscreen)
        viewportFullscreen = !viewportFullscreen;
    if (actions.leaveFullscreen)
        viewportFullscreen = false;
    if (actions.releaseCursor)
        setCursorCaptured(false);
    if (actions.openDialog)
        openModelDialog();
    if (actions.saveDialog)
        saveScreenshotDialog();
    if (actions.jumpToOrigin)
        jumpToOrigin();
    if (actions.focusOnScene)
        focusOnScene();
}

} // namespace vexa
