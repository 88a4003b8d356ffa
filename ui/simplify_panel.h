#pragma once

// The contents of the "Simplify" tab: model A's size, the simplifier's parameters (edited in place),
// the opacity histogram with the effective pruning threshold, the job's progress with Cancel, the
// Simplify and Restore buttons, the result's numbers with Export, and the last error. The panel
// records requests; the App carries them out after drawing it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/splat_cloud.h"
#include "simplify/simplify_settings.h"

namespace vexa
{

// What the panel shows this frame, filled by the App.
struct SimplifyPanelView
{
    bool hasScene = false;                  // model A exists and is loaded
    uint32_t originalCount = 0;             // model A's splats (0 without a scene)
    int32_t shDegree = 0;                   // model A's SH degree (0 without a scene)
    const tes::SplatCloud* cloud = nullptr; // model A's cloud, for the histogram; null without a scene
    uint64_t sceneGeneration = 0;           // changes whenever another model A is installed

    bool running = false;  // a job was started and not yet collected
    float progress = 0.0f; // the job's last progress value
    std::string stageText; // its stage, already translated

    bool hasResult = false; // the last result has no error and at least one splat
    uint32_t sourceCount = 0;
    uint32_t simplifiedCount = 0;
    uint64_t estimatedVramMB = 0;
    bool resultShown = false; // the result is on screen in compare slot B

    std::string errorText; // shown in the error colour when not empty
};

struct SimplifyPanelRequests
{
    bool start = false;       // "Simplify"
    bool cancel = false;      // "Cancel" while a job runs
    bool restore = false;     // "Restore"
    bool exportModel = false; // "Export Simplified Model"
};

class SimplifyPanel
{
public:
    // Draws the panel's contents into the current window and returns what the user asked for.
    // `settings` is sanitised and edited in place. The item probe notes the widgets.
    SimplifyPanelRequests draw(const SimplifyPanelView& view, simplify::SimplifySettings& settings);

    // The histogram drawn last (32 bins), empty before the first scene.
    std::span<const uint32_t> histogram() const { return histogramCounts; }

private:
    void drawParameters(const SimplifyPanelView& view, simplify::SimplifySettings& settings);

    std::vector<uint32_t> histogramCounts;       // computed once per model A
    std::optional<uint64_t> histogramGeneration; // the model A they were computed for
};

// The histogram widget: bars of `counts` in a 48-pixel strip the width of the window, the bins below
// the effective pruning threshold in red, a line at the weighted median and a tooltip with the
// numbers. Nothing for empty counts.
void drawOpacityHistogram(std::span<const uint32_t> counts, float threshold);

// One button per target SH degree (Keep for -1, then 0 to 3) on one line, the current one
// highlighted; a press stores its value in `degree`. True when a button was pressed. The item probe
// notes the buttons as "simplify.shDegree.<value>".
bool targetShDegreeButtons(int32_t* degree);

} // namespace vexa
