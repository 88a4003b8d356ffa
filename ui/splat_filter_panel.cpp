/*
 * Edits the filter options in place and tells the caller when to refresh or drop the preview.
 * Ticking a box or releasing a changed slider counts as a change, which requests a new preview
 * just as the button does. The scale sliders take their limits from the model's scale range, which
 * is kept between frames, so the range is settled after the opacity controls and before those
 * sliders. The options are sanitised after the last edit and before draw() returns.
 */
#include "ui/splat_filter_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/item_probe.h"
#include "ui/readable_slider.h"
#include "ui/side_panel_layout.h"
#include "ui/text_table.h"

namespace vexa
{

namespace
{

// A slider whose edit counts as finished when it is released after a change.
bool finishedSlider(const char* label, float* value, float min, float max, const char* format)
{
    return labelledWidget(label,
                          [&](const char* shown)
                          {
                              // The edit test asks about the last item, so it must come right
                              // after the slider, before anything else is drawn.
                              readableSliderFloat(shown, value, min, max, format);
                              return ImGui::IsItemDeactivatedAfterEdit();
                          });
}

} // namespace

SplatFilterPanelRequests SplatFilterPanel::draw(const SplatFilterPanelView& view, simplify::SplatFilterOptions& options)
{
    SplatFilterPanelRequests requests;
    ImGui::BeginDisabled(!view.hasScene);

    const bool opacityToggled = ImGui::Checkbox(translate("Opacity"), &options.opacityEnabled);
    probeLastItem("filter.opacity");
    bool changed = opacityToggled;
    // |= always evaluates its right side, so the slider is drawn even when a change is already
    // known; || would skip it.
    changed |= finishedSlider(translate("Opacity Min"), &options.minOpacity, 0.0f, 1.0f, "%.3f");
    probeLastItem("filter.opacityMin");
    changed |= finishedSlider(translate("Opacity Max"), &options.maxOpacity, 0.0f, 1.0f, "%.3f");
    probeLastItem("filter.opacityMax");
    const bool scaleToggled = ImGui::Checkbox(translate("Scale"), &options.scaleEnabled);
    probeLastItem("filter.scale");
    changed |= scaleToggled;

    // the largest-scale range: once per model A, and again on every finished change
    bool rangeUsable = false;
    if (view.hasScene && view.cloud && (rangeGeneration != view.sceneGeneration || changed))
    {
        // Without a range the generation stays as it was, so a new model is tried again on the
        // next frame.
        if (const std::optional<simplify::ScaleRange> range = simplify::computeScaleRange(*view.cloud))
        {
            rangeGeneration = view.sceneGeneration;
            rangeMin = range->min;
            rangeMax = range->max;
            rangeUsable = true;
        }
    }
    else
    {
        // Reached when nothing needs recomputing, and also without a scene, where an earlier range
        // still sets the limits.
        rangeUsable = rangeGeneration.has_value();
    }
    // turning the scale filter on starts it at the model's full range
    if (scaleToggled && options.scaleEnabled && rangeUsable)
    {
        // Set before the scale sliders are drawn, so they show the new values in this frame.
        options.minScale = rangeMin;
        options.maxScale = rangeMax;
    }
    // A model whose scales are all equal has no width to slide over and gets the 0 to 1000 limits
    // instead.
    const bool fineRange = rangeUsable && rangeMax > rangeMin;
    const float lo = fineRange ? rangeMin : 0.0f;
    const float hi = fineRange ? rangeMax : 1000.0f;
    const char* format = fineRange ? "%.5f" : "%.3f";
    changed |= finishedSlider(translate("Scale Min"), &options.minScale, lo, hi, format);
    probeLastItem("filter.scaleMin");
    changed |= finishedSlider(translate("Scale Max"), &options.maxScale, lo, hi, format);
    probeLastItem("filter.scaleMax");
    changed |= finishedSlider(translate("Random Sample"), &options.sampleRatio, 0.001f, 1.0f, "%.3f");
    probeLastItem("filter.sample");
    ImGui::EndDisabled();

    options = simplify::sanitizeFilterOptions(options);
    wrappedText(fmt::format("{}: {}", translate("Original"), view.hasScene ? view.originalCount : 0u));
    // the preview's figures go with the preview; a filter that kept nothing says so
    const bool resultShown = view.previewActive || view.keptNothing;
    if (resultShown)
        wrappedText(fmt::format("{}: {} {}, {} MB", translate("Preview"), view.keptCount, translate("Splats"),
                                view.estimatedVramMB));
    else
        wrappedText(fmt::format("{}: --", translate("Preview")));
    probeLastItem("filter.counts");
    // The count is carried in the entry's name, as in "filter.previewCount.1200", so the rectangle
    // is left at zero.
    if (ItemProbe* probe = currentItemProbe())
        probe->noteRect("filter.previewCount." + (resultShown ? std::to_string(view.keptCount) : std::string("none")),
                        0.0f, 0.0f, 0.0f, 0.0f);

    ImGui::BeginDisabled(!view.hasScene);
    // Finished edits only, so dragging a slider does not request a preview on every frame.
    requests.applyPreview = view.hasScene && changed;
    requests.applyPreview |= ImGui::Button(translate("Preview Filter"));
    probeLastItem("filter.preview");
    keepOnLine(buttonWidth(translate("Restore")));
    requests.restore = ImGui::Button(translate("Restore"));
    probeLastItem("filter.restore");
    ImGui::EndDisabled();

    if (view.previewActive)
    {
        ImGui::TextUnformatted(translate("Preview active"));
        probeLastItem("filter.active");
    }
    return requests;
}

} // namespace vexa
