#pragma once

// The contents of the "Splat Filter" tab: edits the filter options in place and asks for the
// preview to be applied when an edit is finished (a checkbox toggled, a slider released after a
// change) or "Preview Filter" is pressed, and for model A to be restored with "Restore". Shows model
// A's count and the count and VRAM estimate of the preview on screen (or the 0 of a filter that kept
// nothing); "--" while there is neither.

#include <cstdint>
#include <optional>

#include "formats/splat_cloud.h"
#include "simplify/splat_filter.h"

namespace vexa
{

// What the panel shows this frame, filled by the App.
struct SplatFilterPanelView
{
    bool hasScene = false;                  // model A exists and is loaded
    uint32_t originalCount = 0;             // model A's splats (0 without a scene)
    const tes::SplatCloud* cloud = nullptr; // model A's cloud, for the scale range; null without a scene
    uint64_t sceneGeneration = 0;           // changes whenever another model A is installed
    uint32_t keptCount = 0;                 // of the last filter result
    uint32_t estimatedVramMB = 0;           // of the last filter result
    bool previewActive = false;             // the preview is bound in place of model A
    bool keptNothing = false;               // the last filter kept no splat, so model A stayed
};

struct SplatFilterPanelRequests
{
    bool applyPreview = false; // a finished edit or "Preview Filter"
    bool restore = false;      // "Restore"
};

class SplatFilterPanel
{
public:
    // Draws the panel's contents into the current window; `options` is edited and sanitised in place.
    // The item probe notes the widgets.
    SplatFilterPanelRequests draw(const SplatFilterPanelView& view, simplify::SplatFilterOptions& options);

private:
    // The largest-scale range of the model A of `rangeGeneration`; kept when the model goes away.
    std::optional<uint64_t> rangeGeneration;
    float rangeMin = 0.0f;
    float rangeMax = 1000.0f;
};

} // namespace vexa
