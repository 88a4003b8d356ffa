// The keyboard shortcuts, read once per frame before the menus.

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "ui/viewport_panel.h"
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

    const ShortcutActions actions = pendingInput.keys.step(input);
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

void App::routeNavigationKeys()
{
    // Home, End, Page Up and Down, Space and the arrows are the viewer's (and the camera's) while the
    // pointer is over the viewport, the viewport was clicked last or the cursor is captured; ImGui's
    // navigation would also act on them in the panel focused before (scrolling it, showing a focus ring
    // on one of its widgets). A text field or a popup keeps the keys as ever.
    ImGuiIO& io = ImGui::GetIO();
    const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool viewportKeys = cursorCaptured || (viewportPanel && (viewportPanel->hovered || viewportPanel->focused));
    if (viewportKeys && !popupOpen && !io.WantTextInput)
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    else
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

} // namespace vexa
