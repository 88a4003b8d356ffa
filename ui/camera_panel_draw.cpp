/*
 * Draws one frame of the Camera panel and stores what the user does straight into the panel's
 * fields. Widgets run from top to bottom, so a mode click already decides which help lines appear
 * further down in the same frame. Clicks on the two action buttons just raise flags, which stay up
 * until the take functions read them. Slider edits are written in place and then sanitized before
 * the next widget is drawn.
 */
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/camera_panel.h"
#include "ui/docked_windows.h"
#include "ui/item_probe.h"
#include "ui/readable_slider.h"
#include "ui/side_panel_layout.h"
#include "ui/text_table.h"

// The Camera panel's widgets; its values and requests are in camera_panel.cpp.

namespace vexa
{
namespace
{

// Typed values (Ctrl+click on a slider) are clamped like dragged ones.
constexpr ImGuiSliderFlags kClamped = ImGuiSliderFlags_AlwaysClamp;

// A float slider whose value never leaves [minValue, maxValue] and never turns non-finite.
void slider(const std::string& label, float& value, float minValue, float maxValue, const char* format,
            ImGuiSliderFlags flags)
{
    // Saved first because the widget edits value in place; it is what a non-finite edit falls back
    // to.
    const float previous = value;
    labelledWidget(label.c_str(), [&](const char* shown)
                   { return readableSliderFloat(shown, &value, minValue, maxValue, format, flags | kClamped); });
    // Runs without an edit as well, so a finite value that was already out of range is pulled back
    // too.
    value = sanitizeSliderValue(value, previous, minValue, maxValue);
}

} // namespace

void CameraPanel::draw(DockedWindows& docks, const std::function<void()>& drawBookmarks)
{
    // beginPanel is matched by endPanel on both ways out, also when the tab is not shown.
    const bool shown = docks.beginPanel(Panel::Camera);
    // Probed before any other widget can become the last item, and before the early return, so a
    // hidden panel's tab is noted as well.
    probeLastItem("tab.Camera");
    if (!shown)
    {
        docks.endPanel();
        return;
    }

    ImGui::Text("%s:", translate("Mode"));
    // Measured from the translated text, as the button's width changes with the language.
    keepOnLine(buttonWidth(translate("Orbit")));
    drawModeButton("Orbit", "CameraModeOrbit", kCameraPanelOrbit);
    keepOnLine(buttonWidth(translate("FPS")));
    drawModeButton("FPS", "CameraModeFps", kCameraPanelFps);

    ImGui::Separator();
    drawSliders();

    ImGui::Separator();
    wrappedText(
        fmt::format("{}: {:.3f}, {:.3f}, {:.3f}", translate("Pos"), shownPosition.x, shownPosition.y, shownPosition.z));
    if (ImGui::Button(translatedLabel("Reset Camera", "ResetCamera").c_str()))
        resetRequested = true;
    // IsItemHovered asks about the item drawn last, so it has to follow its button directly.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", translate("Clear camera overrides, keep the current FOV, then frame the loaded scene. "
                                          "With no model loaded, return to the default view."));
    const std::string jumpLabel = translatedLabel("Jump to Origin", "JumpToOrigin");
    keepOnLine(buttonWidth(jumpLabel.c_str()));
    if (ImGui::Button(jumpLabel.c_str()))
        jumpToOriginRequested = true;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", translate("Move near the world origin and look at 0,0,0."));

    ImGui::Separator();
    ImGui::TextDisabled("%s", translate("Controls"));
    // BulletText does not wrap: a bullet, then the line wrapped at the window's edge
    for (const char* line : cameraControlsHelp(modeValue))
    {
        ImGui::Bullet();
        ImGui::SameLine();
        wrappedText(translate(line));
    }

    // Calling an empty std::function throws, and an empty one is the default argument.
    if (drawBookmarks)
    {
        ImGui::SeparatorText(translate("Bookmarks"));
        drawBookmarks();
    }
    docks.endPanel();
}

void CameraPanel::drawModeButton(const char* text, const char* id, int32_t value)
{
    // Decided once, before the button: a click changes modeValue, and testing it again afterwards
    // could pop a colour that was not pushed or leave a pushed one behind. The highlight therefore
    // moves to the new mode in the next frame.
    const bool current = modeValue == value;
    if (current)
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button(translatedLabel(text, id).c_str()))
        modeValue = value;
    if (current)
        ImGui::PopStyleColor();
}

void CameraPanel::drawSliders()
{
    ImGui::TextDisabled("%s", translate("Parameters"));
    slider(translatedLabel("FOV", "CameraFov"), fovDeg, kPanelFovMinDeg, kPanelFovMaxDeg, "%.0f deg",
           ImGuiSliderFlags_None);
    // Logarithmic because the range runs from 0.05 to 500: on a linear track, speeds below 5 would
    // share the first hundredth.
    slider(translatedLabel("Move Speed", "CameraMoveSpeed"), moveSpeedValue, kPanelMoveSpeedMin, kPanelMoveSpeedMax,
           "%.2f", ImGuiSliderFlags_Logarithmic);
    slider(translatedLabel("Sensitivity", "CameraSensitivity"), sensitivityValue, kPanelSensitivityMin,
           kPanelSensitivityMax, "%.2f", ImGuiSliderFlags_None);
    slider(translatedLabel("Zoom Speed", "CameraZoomSpeed"), zoomSpeedValue, kPanelZoomSpeedMin, kPanelZoomSpeedMax,
           "%.2f", ImGuiSliderFlags_Logarithmic);
    slider(translatedLabel("Damping", "CameraDamping"), dampingValue, kPanelDampingMin, kPanelDampingMax, "%.2f",
           ImGuiSliderFlags_None);
}

} // namespace vexa
