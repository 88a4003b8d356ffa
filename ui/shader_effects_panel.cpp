/*
 * Draws the effect tab and writes the user's edits straight into the caller's effect record and
 * animate flag; the screenshot button is handed back as a request. Widgets run from top to bottom,
 * and a probe call comes before the next widget because it notes the last item drawn. The two
 * number sliders keep the value from before the edit, so the sanitising step has something to fall
 * back on.
 */
#include "ui/shader_effects_panel.h"

#include <string>
#include <vector>

#include <imgui.h>

#include "ui/camera_panel.h"
#include "ui/docked_windows.h"
#include "ui/item_probe.h"
#include "ui/readable_slider.h"
#include "ui/shader_effect_names.h"
#include "ui/side_panel_layout.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

// The sliders' ranges; typed values may go as far as the renderer accepts.
constexpr float kIntensitySliderMin = 0.0f;
constexpr float kIntensitySliderMax = 5.0f;
constexpr float kSpeedSliderMin = 0.1f;
constexpr float kSpeedSliderMax = 4.0f;

void drawEffectCombo(uint32_t& mode)
{
    // the frame shows every effect's name whole, so the row looks the same whichever is chosen
    std::vector<const char*> names;
    for (const uint32_t option : shaderEffectMenuModes())
        names.push_back(shaderEffectDisplayName(option));
    const std::string label = translatedLabel("Effect", "Effect");
    SideLabel side(label.c_str(), comboFrameWidth(names));
    if (ImGui::BeginCombo(side.widgetLabel(), shaderEffectDisplayName(mode)))
    {
        for (const uint32_t option : shaderEffectMenuModes())
        {
            const bool current = option == mode;
            // The mode number keeps the entries' ids apart even if two translated names are the
            // same.
            ImGui::PushID(static_cast<int>(option));
            if (ImGui::Selectable(shaderEffectDisplayName(option), current))
                mode = option;
            if (current)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    side.finish();
}

} // namespace

ShaderEffectsPanelRequests drawShaderEffectsPanel(DockedWindows& docks, ShaderEffectParams& effect, bool& animate)
{
    ShaderEffectsPanelRequests requests;
    // Runs before the tab's visibility is known, so the record is corrected even while another tab
    // is in front.
    effect.mode = panelShaderEffectMode(effect.mode);
    const bool shown = docks.beginPanel(Panel::ShaderEffects);
    probeLastItem("tab.ShaderEffects");
    if (!shown)
    {
        docks.endPanel();
        return requests;
    }

    drawEffectCombo(effect.mode);
    probeLastItem("effects.mode");
    ImGui::Checkbox(translatedLabel("Animate", "EffectAnimate").c_str(), &animate);
    probeLastItem("effects.animate");

    // Copied before the slider can write to the record: a typed value that is not finite is
    // replaced by this one.
    const float intensity = effect.intensity;
    labelledWidget(
        translatedLabel("Intensity", "EffectIntensity").c_str(), [&](const char* shown)
        { return readableSliderFloat(shown, &effect.intensity, kIntensitySliderMin, kIntensitySliderMax, "%.2f"); });
    effect.intensity =
        sanitizeSliderValue(effect.intensity, intensity, kShaderEffectIntensityMin, kShaderEffectIntensityMax);
    probeLastItem("effects.intensity");
    const float speed = effect.speed;
    labelledWidget(translatedLabel("Speed", "EffectSpeed").c_str(), [&](const char* shown)
                   { return readableSliderFloat(shown, &effect.speed, kSpeedSliderMin, kSpeedSliderMax, "%.2fx"); });
    // Checked against the renderer's limits, not the slider's: a typed 50 lies outside the
    // slider's 0.1 to 4 but within the accepted 0.01 to 100, so it stays.
    effect.speed = sanitizeSliderValue(effect.speed, speed, kShaderEffectSpeedMin, kShaderEffectSpeedMax);
    probeLastItem("effects.speed");

    requests.screenshot = ImGui::Button(translatedLabel("Screenshot", "EffectScreenshot").c_str());
    probeLastItem("effects.screenshot");
    docks.endPanel();
    return requests;
}

} // namespace vexa
