// The ImGui half of the Render Settings panel: widgets bound straight to the panel's records. The
// records are sanitised after the last widget (RenderSettingsPanel::sanitize), so ranges typed past a
// slider's ends (Ctrl+click) come back into range in the same frame.

#include <iterator>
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

// A combo over the values of `Enum`'s name table, labelled by their translated labels; a click stores
// the value. A value without a name shows the value-0 label and no item as selected.
template <NamedEnum Enum> void drawEnumCombo(const char* label, Enum& value)
{
    // the frame shows every value whole, so the row looks the same whichever is chosen
    std::vector<const char*> names;
    for (const EnumName<Enum>& row : enumNames(Enum{}))
        names.push_back(translate(row.label));
    SideLabel side(label, comboFrameWidth(names));
    if (ImGui::BeginCombo(side.widgetLabel(), enumDisplayName(value)))
    {
        for (const EnumName<Enum>& row : enumNames(Enum{}))
        {
            const bool selected = value == row.value;
            if (ImGui::Selectable(translate(row.label), selected))
                value = row.value;
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    side.finish();
}

// The slider of one number of the record, with the range and format of its row in the settings' table.
template <auto Member> void slider(const char* label, RenderSettings& settings)
{
    constexpr const RenderSettingField& field = renderSettingField(Member);
    labelledWidget(
        label, [&](const char* shown)
        { return readableSliderFloat(shown, &(settings.*Member), field.range.min, field.range.max, field.format); });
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
    constexpr ValueRange kDegrees = renderSettingField(&RenderSettings::shDegree).range;
    static_assert(kDegrees.min == 0.0f && std::size(kDegreeLabels) == static_cast<size_t>(kDegrees.max) + 1,
                  "one radio button per SH degree");
    float allButtons = 0.0f;
    for (const char* label : kDegreeLabels)
        allButtons += radioButtonWidth(label) + ImGui::GetStyle().ItemSpacing.x;
    for (int32_t degree = 0; degree < std::ssize(kDegreeLabels); ++degree)
    {
        keepOnLine(degree == 0 ? allButtons : radioButtonWidth(kDegreeLabels[degree]));
        if (ImGui::RadioButton(kDegreeLabels[degree], current.shDegree == degree))
            current.shDegree = degree;
    }
    ImGui::Separator();
    slider<&RenderSettings::renderScale>(translate("Render Scale"), current);
    itemTooltip(translate("Scales the viewport render resolution. Lower values improve FPS on high-DPI displays."));
    ImGui::Checkbox(translate("FXAA"), &current.fxaa);
    slider<&RenderSettings::minPixelRadius>(translate("Min Pixel Radius"), current);
    itemTooltip(translate("Cull splats smaller than this screen-space radius. Lower keeps more fine detail; higher "
                          "is faster but can remove distant detail."));
    ImGui::SeparatorText(translate("Debug"));
    drawEnumCombo(translate("Render Mode"), current.renderMode);
}

void RenderSettingsPanel::drawEnvironment()
{
    ImGui::SeparatorText(translate("Environment"));
    drawEnumCombo(translate("Background Mode"), current.backgroundMode);
    // the skybox only matters for the environment-map background; the stored id stays meanwhile
    if (current.backgroundMode == BackgroundMode::EnvironmentMap)
        drawEnumCombo(translate("Skybox"), current.skyboxId);
    colorEdit(translate("Solid Color"), current.clearColor.data());
    colorEdit(translate("Gradient Top"), current.gradientTop.data());
    colorEdit(translate("Gradient Bottom"), current.gradientBottom.data());
}

void RenderSettingsPanel::drawColor()
{
    ImGui::SeparatorText(translate("Color"));
    slider<&RenderSettings::exposure>(translate("Exposure"), current);
    slider<&RenderSettings::gamma>(translate("Gamma"), current);
    slider<&RenderSettings::saturation>(translate("Saturation"), current);
    slider<&RenderSettings::contrast>(translate("Contrast"), current);
    colorEdit(translate("Tint"), current.tint.data());
    slider<&RenderSettings::opacity>(translate("Opacity"), current);
    slider<&RenderSettings::ambientStrength>(translate("Ambient Strength"), current);
}

void RenderSettingsPanel::drawPointCloud()
{
    ImGui::SeparatorText(translate("Point Cloud"));
    drawEnumCombo(translate("Display Mode"), current.displayMode);
    drawEnumCombo(translate("Point Color"), current.colorMode);
    slider<&RenderSettings::pointSize>(translate("Point Size"), current);
    slider<&RenderSettings::pointOpacity>(translate("Point Opacity"), current);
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
    slider<&RenderSettings::gridSpacing>(translate("Grid Spacing"), current);
    slider<&RenderSettings::gridRange>(translate("Grid Range"), current);
}

} // namespace vexa
