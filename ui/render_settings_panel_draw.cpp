// The ImGui half of the Render Settings panel: widgets bound straight to the panel's records. The
// records are sanitised after the last widget (RenderSettingsPanel::sanitize), so ranges typed past a
// slider's ends (Ctrl+click) come back into range in the same frame.

#include <algorithm>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>

#include "ui/docked_windows.h"
#include "ui/readable_slider.h"
#include "ui/render_settings_names.h"
#include "ui/render_settings_panel.h"
#include "ui/side_panel_layout.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

// A combo over the values 0 to count - 1 labelled by `nameOf`; a click stores the value.
void drawEnumCombo(const char* label, int32_t& value, int32_t count, const char* (*nameOf)(int32_t))
{
    // the frame shows every value whole, so the row looks the same whichever is chosen
    std::vector<const char*> names;
    names.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        names.push_back(nameOf(i));
    SideLabel side(label, comboFrameWidth(names));
    if (ImGui::BeginCombo(side.widgetLabel(), nameOf(value)))
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const bool selected = value == i;
            if (ImGui::Selectable(nameOf(i), selected))
                value = i;
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    side.finish();
}

void slider(const char* label, float& value, float minValue, float maxValue, const char* format)
{
    labelledWidget(label,
                   [&](const char* shown) { return readableSliderFloat(shown, &value, minValue, maxValue, format); });
}

// ColorEdit4's four number fields (each wide enough for "A:255") and its colour square.
float colorEditWidth()
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float field = ImGui::CalcTextSize("A:255").x + 2.0f * style.FramePadding.x; // as ColorEdit4 shows it
    return 4.0f * field + 4.0f * style.ItemInnerSpacing.x + ImGui::GetFrameHeight();
}

void colorEdit(const char* label, float* rgba)
{
    SideLabel side(label, colorEditWidth());
    ImGui::ColorEdit4(side.widgetLabel(), rgba);
    side.finish();
}

// The translated tooltip of the item just drawn, while it is hovered.
void itemTooltip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

} // namespace

void RenderSettingsPanel::draw(DockedWindows& docks)
{
    if (docks.beginPanel(Panel::RenderSettings))
    {
        drawQuality();
        drawEnvironment();
        drawColor();
        drawPointCloud();
        drawModelTransform();
        drawGuides();
    }
    docks.endPanel();
    sanitize(); // also while another tab is shown: setters and the View menu write between frames
}

void RenderSettingsPanel::drawQuality()
{
    // the degree buttons go below the label, together, when the row cannot hold them beside it
    ImGui::Text("%s:", translate("SH Degree"));
    constexpr const char* kDegreeLabels[] = {"0", "1", "2", "3"};
    float allButtons = 0.0f;
    for (const char* label : kDegreeLabels)
        allButtons += radioButtonWidth(label) + ImGui::GetStyle().ItemSpacing.x;
    for (int32_t degree = 0; degree < 4; ++degree)
    {
        keepOnLine(degree == 0 ? allButtons : radioButtonWidth(kDegreeLabels[degree]));
        if (ImGui::RadioButton(kDegreeLabels[degree], current.shDegree == degree))
            current.shDegree = degree;
    }
    ImGui::Separator();
    slider(translate("Render Scale"), current.renderScale, 0.25f, 1.0f, "%.2f");
    itemTooltip(translate("Scales the viewport render resolution. Lower values improve FPS on high-DPI displays."));
    ImGui::Checkbox(translate("FXAA"), &current.fxaa);
    slider(translate("Min Pixel Radius"), current.minPixelRadius, 0.0f, 8.0f, "%.2f");
    itemTooltip(translate("Cull splats smaller than this screen-space radius. Lower keeps more fine detail; higher "
                          "is faster but can remove distant detail."));
    ImGui::SeparatorText(translate("Debug"));
    drawEnumCombo(translate("Render Mode"), current.renderMode, kRenderModeCount, renderModeDisplayName);
}

void RenderSettingsPanel::drawEnvironment()
{
    ImGui::SeparatorText(translate("Environment"));
    drawEnumCombo(translate("Background Mode"), current.backgroundMode, kBackgroundModeCount,
                  backgroundModeDisplayName);
    // the skybox only matters for the environment-map background; the stored id stays meanwhile
    if (current.backgroundMode == static_cast<int32_t>(BackgroundMode::EnvironmentMap))
        drawEnumCombo(translate("Skybox"), current.skyboxId, kSkyboxCount, skyboxDisplayName);
    colorEdit(translate("Solid Color"), current.clearColor.data());
    colorEdit(translate("Gradient Top"), current.gradientTop.data());
    colorEdit(translate("Gradient Bottom"), current.gradientBottom.data());
}

void RenderSettingsPanel::drawColor()
{
    ImGui::SeparatorText(translate("Color"));
    slider(translate("Exposure"), current.exposure, 0.0f, 8.0f, "%.2f");
    slider(translate("Gamma"), current.gamma, 0.1f, 5.0f, "%.2f");
    slider(translate("Saturation"), current.saturation, 0.0f, 3.0f, "%.2f");
    slider(translate("Contrast"), current.contrast, 0.0f, 3.0f, "%.2f");
    colorEdit(translate("Tint"), current.tint.data());
    slider(translate("Opacity"), current.opacity, 0.0f, 1.0f, "%.2f");
    slider(translate("Ambient Strength"), current.ambientStrength, 0.0f, 4.0f, "%.2f");
}

void RenderSettingsPanel::drawPointCloud()
{
    ImGui::SeparatorText(translate("Point Cloud"));
    drawEnumCombo(translate("Display Mode"), current.displayMode, kPointDisplayModeCount, pointDisplayModeDisplayName);
    drawEnumCombo(translate("Point Color"), current.colorMode, kPointColorModeCount, pointColorModeDisplayName);
    slider(translate("Point Size"), current.pointSize, 0.5f, 24.0f, "%.1f px");
    slider(translate("Point Opacity"), current.pointOpacity, 0.0f, 1.0f, "%.2f");
    ImGui::Checkbox(translate("Depth Attenuation"), &current.depthAttenuation);
}

void RenderSettingsPanel::drawModelTransform()
{
    ImGui::SeparatorText(translate("Model Transform"));
    fittedDragFloat3(translate("Position"), glm::value_ptr(modelTransform.position), 0.01f, -10000.0f, 10000.0f,
                     "%.3f");
    fittedDragFloat3(translate("Rotation"), glm::value_ptr(modelTransform.rotationDegrees), 0.25f, -360.0f, 360.0f,
                     "%.2f deg");
    labelledWidget(translate("Uniform Scale"),
                   [&](const char* label)
                   {
                       return ImGui::DragFloat(label, &modelTransform.uniformScale, 0.01f, kMinModelScale,
                                               kMaxModelScale, "%.3f");
                   });
    if (ImGui::Button(translate("Reset Transform")))
        resetTransform();
    keepOnLine(buttonWidth(translate("Center to Origin")));
    if (ImGui::Button(translate("Center to Origin")))
        requestCenter(); // the main loop centres on model A's box, when there is a model
}

void RenderSettingsPanel::drawGuides()
{
    ImGui::SeparatorText(translate("Guides"));
    ImGui::Checkbox(translate("Show Grid"), &current.showGrid);
    ImGui::Checkbox(translate("Show Axes"), &current.showAxes);
    ImGui::Checkbox(translate("Show Bounding Box"), &current.showBbox);
    slider(translate("Grid Spacing"), current.gridSpacing, 0.1f, 10.0f, "%.2f");
    slider(translate("Grid Range"), current.gridRange, 1.0f, 200.0f, "%.1f");
}

} // namespace vexa
