/*
 * Builds the simplifier's controls afresh each frame: draw() sanitises the settings, prints the
 * model's figures, has drawParameters() edit the settings in place, then adds the job, result and
 * error sections. No simplification starts here; button presses go back to the caller as flags.
 * The opacity counts are kept between frames and recomputed when the scene generation changes,
 * while the threshold is applied to them at every draw. Percentages, the median and bar positions
 * come from the panel's math functions, so this code mostly turns numbers into ImGui calls.
 */
#include "ui/simplify_panel.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui.h>

#include "simplify/splat_filter.h"
#include "ui/item_probe.h"
#include "ui/readable_slider.h"
#include "ui/side_panel_layout.h"
#include "ui/simplify_panel_math.h"
#include "ui/text_table.h"
#include "ui/theme_style.h"

namespace vexa
{

namespace
{

constexpr ImVec4 kErrorColour(0.95f, 0.25f, 0.22f, 1.0f);
constexpr uint32_t kHistogramBins = 32;
constexpr float kHistogramHeight = 48.0f;

} // namespace

void drawOpacityHistogram(std::span<const uint32_t> counts, float threshold)
{
    if (counts.empty())
        return;
    // ImGui asserts on an invisible button of zero width and reads a negative one as a distance
    // from the right edge, so a panel with no room left still gets 1 pixel.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The invisible button reserves the strip in the layout and makes it an item, which gives the
    // rectangle to paint in and the hover test for the tooltip. The painting below goes straight
    // to the draw list and takes no layout space itself.
    ImGui::InvisibleButton("##OpacityThresholdHistogram", ImVec2(width, kHistogramHeight));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float w = max.x - min.x;
    const float h = max.y - min.y;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    drawList->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0, 1.0f);

    // bars: the bins pruning removes in red, the rest in the plot colour
    const HistogramSummary summary = summarizeHistogram(counts, threshold);
    const ImU32 prunedColour = IM_COL32(239, 68, 68, 115);
    const ImU32 keptColour = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    for (size_t i = 0; i < counts.size(); ++i)
    {
        // The summary's maxCount starts at 1, so an all-zero histogram still meets
        // histogramBarRect's precondition and gets bars of no height.
        const BarRect bar = histogramBarRect(i, counts.size(), counts[i], summary.maxCount, min.x, min.y, w, h);
        drawList->AddRectFilled(ImVec2(bar.x0, bar.y0), ImVec2(bar.x1, bar.y1),
                                i < summary.cutBins ? prunedColour : keptColour);
    }
    const float medianX = min.x + summary.median * w;
    drawList->AddLine(ImVec2(medianX, min.y), ImVec2(medianX, max.y), IM_COL32(250, 204, 21, 190), 1.0f);

    if (ImGui::IsItemHovered())
    {
        ImGui::BeginTooltip();
        // The threshold shown is clamped to 0..1. The effective one below it is smaller whenever
        // the threshold lies above the median.
        ImGui::Text("%s: %.2f", translate("Opacity Prune Threshold"), summary.threshold);
        ImGui::Text("%s: %.2f", translate("Effective Threshold"), summary.effective);
        ImGui::Text("%s: %.2f", translate("Median"), summary.median);
        ImGui::Text("%s: %u", translate("Max"), summary.maxCount);
        ImGui::EndTooltip();
    }
}

bool targetShDegreeButtons(int32_t* degree)
{
    // The ID scope keeps these short button labels from clashing with the same labels elsewhere in
    // the window.
    ImGui::PushID("TargetSHDegreeButtons");
    const ImGuiStyle& style = ImGui::GetStyle();
    // five equal buttons across the row while each label fits its button, else each as wide as its
    // label, wrapping before one that would pass the edge
    const float equal = (ImGui::GetContentRegionAvail().x - 4.0f * style.ItemSpacing.x) / 5.0f;
    // Only "Keep" is measured, standing for the one-digit labels too. With 320 available and a
    // spacing of 8, the four gaps leave (320 - 32) / 5 = 57.6 per button.
    const bool equalWidths = equal >= buttonWidth(translate("Keep"));
    // Copied before the loop because a press writes to *degree halfway through it. If 0 is pressed
    // while 3 is current, 3 stays highlighted for this frame; reading *degree each time would
    // leave no button highlighted.
    const int32_t current = *degree;
    bool pressed = false;
    for (int32_t value = -1; value <= 3; ++value)
    {
        // ImGui hides what follows "##" but includes it in the ID, so each button's ID also
        // carries its value, as in "Keep##-1", whatever the translation.
        const std::string label =
            (value < 0 ? std::string(translate("Keep")) : std::to_string(value)) + "##" + std::to_string(value);
        const float width = equalWidths ? equal : buttonWidth(label.c_str());
        // The first button opens the row; later ones pass their width beforehand, since the choice
        // between staying on the line and wrapping must precede the button.
        if (value > -1)
            keepOnLine(width);
        const bool highlighted = value == current;
        if (highlighted)
            ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
        if (ImGui::Button(label.c_str(), ImVec2(width, 0.0f)))
        {
            *degree = value;
            pressed = true;
        }
        // Must directly follow the button, because it notes whichever item was drawn last.
        probeLastItem("simplify.shDegree." + std::to_string(value));
        if (highlighted)
            ImGui::PopStyleColor();
    }
    ImGui::PopID();
    return pressed;
}

void SimplifyPanel::drawParameters(const SimplifyPanelView& view, simplify::SimplifySettings& settings)
{
    ImGui::TextUnformatted(translate("Parameters"));

    ImGui::TextUnformatted(translate("Ratio"));
    ImGui::SameLine();
    // Printed before the slider runs, so during a drag this percentage shows the value from before
    // this frame's edit.
    ImGui::TextColored(valueTextColor(ImGui::GetStyle()), "%d%% %s", ratioPercent(settings.ratio),
                       translate("to keep"));
    // The slider edits a float, so the ratio passes through a local copy.
    float ratio = static_cast<float>(settings.ratio);
    // A tiny negative width is ImGui's way to stretch an item to the right edge. The slider's own
    // label is hidden by "##" as the name already stands above.
    ImGui::SetNextItemWidth(-FLT_MIN);
    readableSliderFloat("##SimplifyRatio", &ratio, 0.01f, 1.0f, "%.2f");
    probeLastItem("simplify.ratio");
    settings.ratio = ratio; // stored back every frame, as a 32-bit value

    labelledWidget(translate("kNN Neighbors"),
                   [&](const char* shown) { return readableSliderInt(shown, &settings.knnNeighbors, 1, 64, "%d"); });
    float mergeCap = static_cast<float>(settings.mergeCap);
    labelledWidget(translate("Merge Cap"),
                   [&](const char* shown) { return readableSliderFloat(shown, &mergeCap, 0.01f, 0.5f, "%.2f"); });
    // Written back whether or not the slider moved, like the ratio above.
    settings.mergeCap = mergeCap;

    ImGui::TextUnformatted(translate("Opacity Prune Threshold"));
    ImGui::SameLine();
    ImGui::TextColored(valueTextColor(ImGui::GetStyle()), "%.2f", settings.opacityPruneThreshold);
    if (view.hasScene && view.cloud)
    {
        // one pass over the opacities per model A, not per frame
        if (histogramGeneration != view.sceneGeneration)
        {
            // The generation starts empty and so differs from any real one, which makes the first
            // scene compute its counts. It is recorded after the counts, and a cloud replaced
            // without a new sceneGeneration would keep the old bars.
            histogramCounts = simplify::computeOpacityHistogram(*view.cloud, kHistogramBins);
            histogramGeneration = view.sceneGeneration;
        }
        // Moving the threshold only recolours the bars and needs no recount.
        drawOpacityHistogram(histogramCounts, settings.opacityPruneThreshold);
        probeLastItem("simplify.histogram");
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    readableSliderFloat("##OpacityPruneThreshold", &settings.opacityPruneThreshold, 0.0f, 1.0f, "%.2f");
    probeLastItem("simplify.threshold");

    ImGui::TextUnformatted(translate("Target SH Degree"));
    // The result can be ignored because a press has already written the degree into the settings.
    targetShDegreeButtons(&settings.targetShDegree);

    ImGui::TextUnformatted(translate("SOR Filter"));
    if (settings.sorNeighbors == 0)
    {
        ImGui::SameLine();
        ImGui::TextColored(valueTextColor(ImGui::GetStyle()), "%s", translate("Off"));
    }
    labelledWidget(translate("SOR Neighbors"),
                   [&](const char* shown) { return readableSliderInt(shown, &settings.sorNeighbors, 0, 256, "%d"); });
    // Tested again after the neighbours slider, so moving that slider away from 0 enables the
    // ratio in the same frame.
    ImGui::BeginDisabled(settings.sorNeighbors == 0);
    labelledWidget(translate("SOR Std Ratio"), [&](const char* shown)
                   { return readableSliderFloat(shown, &settings.sorStdRatio, 0.1f, 10.0f, "%.1f"); });
    ImGui::EndDisabled();
}

SimplifyPanelRequests SimplifyPanel::draw(const SimplifyPanelView& view, simplify::SimplifySettings& settings)
{
    SimplifyPanelRequests requests;
    ImGui::BeginDisabled(!view.hasScene);
    // Done before the widgets so that they start from sanitised values. What they change in this
    // frame passes through here at the next draw.
    settings = simplify::sanitizeSimplifySettings(settings);

    ImGui::TextUnformatted(translate("Model Info"));
    ImGui::Text("%s: %u", translate("Original"), view.hasScene ? view.originalCount : 0u);
    ImGui::Text("%s: %d", translate("SH Degree"), view.hasScene ? view.shDegree : 0);
    ImGui::Separator();
    drawParameters(view, settings);
    // Closed before the job section so that Cancel stays usable even when there is no scene.
    ImGui::EndDisabled();

    // A running job offers only Cancel, and Simplify and Restore return once it is collected, so
    // the panel cannot request a second job meanwhile.
    if (view.running)
    {
        // the overlay is drawn in the text colour, which the histograms' orange would swallow
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, progressFillColor(ImGui::GetStyle()));
        ImGui::ProgressBar(view.progress, ImVec2(-1.0f, 0.0f), view.stageText.c_str());
        ImGui::PopStyleColor();
        probeLastItem("simplify.progress");
        // A button returns true only in the frame it is pressed, so each request lasts for one
        // draw() result and the caller must act on it then.
        requests.cancel = ImGui::Button(translate("Cancel"));
        probeLastItem("simplify.cancel");
    }
    else
    {
        ImGui::BeginDisabled(!view.hasScene);
        requests.start = ImGui::Button(translate("Simplify"));
        probeLastItem("simplify.start");
        keepOnLine(buttonWidth(translate("Restore")));
        requests.restore = ImGui::Button(translate("Restore"));
        probeLastItem("simplify.restore");
        ImGui::EndDisabled();
    }

    // Independent of the running state: whenever the view reports a result, its figures and Export
    // are shown, even beside a progress bar.
    if (view.hasResult)
    {
        ImGui::Separator();
        ImGui::Text("%s: %u", translate("Simplified"), view.simplifiedCount);
        probeLastItem("simplify.simplifiedCount");
        // Measured against the result's own sourceCount, not the originalCount shown at the top:
        // 1000 splats reduced to 250 read 75%.
        ImGui::Text("%s: %u%%", translate("Reduction"), reductionPercent(view.sourceCount, view.simplifiedCount));
        // The cast matches %llu on every platform, as uint64_t may be a different type from
        // unsigned long long.
        ImGui::Text("%s: %llu MB", translate("VRAM estimate"), static_cast<unsigned long long>(view.estimatedVramMB));
        if (view.resultShown)
        {
            ImGui::TextUnformatted(translate("Preview active"));
            probeLastItem("simplify.previewActive");
        }
        requests.exportModel = ImGui::Button(translate("Export Simplified Model"));
        probeLastItem("simplify.export");
    }

    if (!view.errorText.empty())
    {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        wrappedText(view.errorText); // a path in the message may be longer than the node is wide
        ImGui::PopStyleColor();
        probeLastItem("simplify.error");
    }
    return requests;
}

} // namespace vexa
