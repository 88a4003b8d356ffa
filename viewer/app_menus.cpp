// The main menu bar, the panel layout and the viewport's context menu.

#include <algorithm>

#include <imgui.h>

#include "ui/camera_input_block.h"
#include "ui/camera_panel.h"
#include "ui/item_probe.h"
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"
#include "ui/theme_style.h"
#include "ui/viewport_panel.h"
#include "viewer/app.h"
#include "viewer/camera_controller.h"

namespace vexa
{
namespace
{

// Submits the menu bar, the dock space and the viewport's right-click menu to ImGui anew each
// frame. Entries mostly change state rather than act at once: they set flags in popupRequests,
// clear running or dockLayoutBuilt, or flip switches inside the render settings through pointers.
// drawDockSpace picks up a cleared dockLayoutBuilt and builds the default layout before drawing.
// Choices that lead to a file dialog are kept in local flags until the surrounding ImGui scope is
// closed.
constexpr UiTheme kThemes[] = {UiTheme::Graphite, UiTheme::Midnight, UiTheme::Light};
constexpr UiLanguage kLanguages[] = {UiLanguage::English, UiLanguage::SimplifiedChinese};
// OpenPopup and BeginPopup must be given this same string at the same ID stack level, or the popup
// is opened but never drawn.
constexpr const char* kContextMenuId = "ViewportContextMenu";

} // namespace

void App::drawMainMenu()
{
    if (!ImGui::BeginMainMenuBar())
        return;

    // the dialogs block the frame, so they run once the menu bar is closed
    bool openDialog = false;
    bool screenshotDialog = false;
    if (ImGui::BeginMenu(translate("File")))
    {
        // ImGui only displays the shortcut text; the key press itself has to be handled elsewhere.
        openDialog = ImGui::MenuItem(translate("Open..."), "Cmd/Ctrl+O");
        ImGui::MenuItem(translate("Open Recent"), nullptr, false, false); // recent files open from the Files panel
        ImGui::Separator();
        screenshotDialog = ImGui::MenuItem(translate("Screenshot"), "Cmd/Ctrl+S");
        ImGui::Separator();
        if (ImGui::MenuItem(translate("Exit")))
            running = false;
        ImGui::EndMenu();
    }
    const bool viewMenuOpen = ImGui::BeginMenu(translate("View"));
    if (!viewMenuOpen)
        probeLastItem("menu.View"); // the header; once open the last item is the menu window
    if (viewMenuOpen)
    {
        // The third argument only draws the check mark, so the flag is toggled by hand.
        if (ImGui::MenuItem(translate("Fullscreen"), "F", viewportFullscreen))
            viewportFullscreen = !viewportFullscreen;
        if (ImGui::MenuItem(translate("Reset Layout")))
            dockLayoutBuilt = false;
        probeLastItem("menu.View.ResetLayout");
        if (ImGui::MenuItem(translate("Reset All Settings...")))
            popupRequests.resetSettings = true;
        probeLastItem("menu.View.ResetAllSettings");
        if (ImGui::BeginMenu(translate("Interface Style")))
        {
            for (const UiTheme option : kThemes)
            {
                // The mark is decided before the click is handled: with Graphite active and Light
                // clicked, Graphite already has its mark this frame, and Light gets it the next
                // time the list is drawn.
                if (ImGui::MenuItem(translate(themeDisplayName(option)), nullptr, theme == option))
                {
                    theme = option;
                    applyTheme(theme);
                }
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(translate("Language")))
        {
            for (const UiLanguage option : kLanguages)
            {
                // The name depends on the option alone and skips translate, so a user can find
                // their language whatever the current one is.
                if (ImGui::MenuItem(languageDisplayName(option), nullptr, currentLanguage() == option))
                {
                    setLanguage(option);
                    dockLayoutBuilt = false; // the panels keep their ids; the layout is placed again
                }
            }
            ImGui::EndMenu();
        }
        ImGui::Separator();
        // Given a pointer, MenuItem flips the bool itself, so the return value is not needed.
        ImGui::MenuItem(translate("Show Grid"), nullptr, &renderSettingsPanel->settings().showGrid);
        ImGui::MenuItem(translate("Show Axes"), nullptr, &renderSettingsPanel->settings().showAxes);
        ImGui::MenuItem(translate("Show BBox"), nullptr, &renderSettingsPanel->settings().showBbox);
        ImGui::EndMenu();
    }
    const bool cameraMenuOpen = ImGui::BeginMenu(translate("Camera"));
    if (!cameraMenuOpen)
        probeLastItem("menu.Camera");
    if (cameraMenuOpen)
    {
        // Read once before both entries, so that choosing Orbit does not change the mark of FPS
        // within the same frame.
        const CameraMode mode = cameraController->mode();
        if (ImGui::MenuItem(translate("Orbit"), nullptr, mode == CameraMode::Orbit))
        {
            // The panel and the app are each told of the mode; leaving out either call would leave
            // that side uninformed.
            cameraPanel->setMode(static_cast<int32_t>(CameraMode::Orbit));
            setCameraMode(CameraMode::Orbit);
        }
        if (ImGui::MenuItem(translate("FPS"), nullptr, mode == CameraMode::Fps))
        {
            cameraPanel->setMode(static_cast<int32_t>(CameraMode::Fps));
            setCameraMode(CameraMode::Fps);
        }
        probeLastItem("menu.Camera.FPS");
        ImGui::Separator();
        if (ImGui::MenuItem(translate("Reset Camera")))
            resetCamera();
        ImGui::EndMenu();
    }
    const bool feedbackMenuOpen = ImGui::BeginMenu(translate("Feedback"));
    if (!feedbackMenuOpen)
        probeLastItem("menu.Feedback");
    if (feedbackMenuOpen)
    {
        if (ImGui::MenuItem(translate("Send Feedback...")))
            popupRequests.feedback = true;
        probeLastItem("menu.Feedback.Send");
        ImGui::EndMenu();
    }
    const bool helpMenuOpen = ImGui::BeginMenu(translate("Help"));
    if (!helpMenuOpen)
        probeLastItem("menu.Help");
    if (helpMenuOpen)
    {
        if (ImGui::MenuItem(translate("About")))
            popupRequests.about = true;
        probeLastItem("menu.Help.About");
        if (ImGui::MenuItem(translate("Shortcuts")))
            popupRequests.shortcuts = true;
        probeLastItem("menu.Help.Shortcuts");
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();

    if (openDialog)
        openModelDialog();
    if (screenshotDialog)
        saveScreenshotDialog();
}

void App::drawDockSpace()
{
    // the host covers the work area (below the menu bar) but for the status bar strip at the bottom
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const DockHostRects rects =
        dockHostRects(viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y);
    // Set again at once, so the default layout is built a single time per request and the user's
    // own arrangement stands afterwards.
    if (!dockLayoutBuilt)
    {
        dockLayoutBuilt = true;
        docks.buildDefaultLayout();
    }
    // every node at least 240 pixels wide, whatever the style's minimum window width
    const ImVec2 minSize = ImGui::GetStyle().WindowMinSize;
    // Only the width is raised: a style minimum of 32 becomes 240, one of 300 stays. The pop right
    // after drawing keeps this from reaching other windows.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(std::max(minSize.x, kMinNodeWidth), minSize.y));
    docks.drawDockSpace(rects, dockingPreviewColor(theme));
    ImGui::PopStyleVar();
}

// Collects one frame of right-button state, lets contextMenuGesture decide whether it completes a
// click for the menu, then draws the popup while it is open.
void App::drawViewportContextMenu()
{
    if (!viewportPanel)
        return;
    RightButtonFrame button;
    button.clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    button.down = ImGui::IsMouseDown(ImGuiMouseButton_Right);
    button.released = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    // The distance is still reported in the frame of the release. A press at x = 100 gives 0 at
    // 103 and 10 at 110; once past the threshold, moving back to 103 gives 3.
    const ImVec2 drag = ImGui::GetMouseDragDelta(ImGuiMouseButton_Right); // (0, 0) until 6 px from the click
    button.dragX = drag.x;
    button.dragY = drag.y;
    button.hovered = viewportPanel->hovered;
    // Passed on instead of returning early, so the gesture also sees frames where the menu is not
    // allowed, and a popup already open is still drawn.
    button.allowed = !imguiBlocksCameraInput() && !cursorCaptured;
    if (contextMenuGesture.step(button))
        ImGui::OpenPopup(kContextMenuId);

    // Runs every frame, not just when the gesture fires, because ImGui keeps a popup open only
    // while it is submitted.
    bool screenshotDialog = false;
    if (ImGui::BeginPopup(kContextMenuId))
    {
        if (ImGui::MenuItem(translate("Reset View")))
            resetCamera();
        screenshotDialog = ImGui::MenuItem(translate("Screenshot"));
        ImGui::Separator();
        ImGui::MenuItem(translate("Show Axes"), nullptr, &renderSettingsPanel->settings().showAxes);
        ImGui::MenuItem(translate("Show Grid"), nullptr, &renderSettingsPanel->settings().showGrid);
        // Greyed out without a loaded scene; the stored setting keeps its value.
        ImGui::MenuItem(translate("Show BBox"), nullptr, &renderSettingsPanel->settings().showBbox, sceneLoaded());
        ImGui::Separator();
        // A disabled entry never returns true, so no reset can be requested from here in
        // fullscreen.
        if (ImGui::MenuItem(translate("Reset All Settings..."), nullptr, false, !viewportFullscreen))
            popupRequests.resetSettings = true;
        ImGui::EndPopup();
    }
    // Waits until EndPopup has run, since the dialog blocks the frame.
    if (screenshotDialog)
        saveScreenshotDialog();
}

} // namespace vexa
