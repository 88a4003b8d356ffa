/*
 * Turns the facts about what exists into an ordered list of reset steps; nothing is carried out
 * here. Steps whose object may be missing are added conditionally, the rest always. The order
 * matters: defaults are set before they are pushed to the renderer, and the config is saved last,
 * once the earlier steps have reset the values.
 */
#include "settings/settings_reset.h"

namespace vexa
{

std::vector<ResetStep> planSettingsReset(const ResetFacts& facts)
{
    std::vector<ResetStep> steps;
    steps.push_back(ResetStep::ClearPendingInput);
    steps.push_back(ResetStep::DefaultRenderSettings);
    if (facts.mainRenderer)
    {
        steps.push_back(ResetStep::PushMainRenderer);
        steps.push_back(ResetStep::ClearMainEnvironment);
        // model A is shown again before the preview's buffers go further down
        if (facts.modelGpuData)
            steps.push_back(ResetStep::RebindModelA);
    }
    if (facts.compareRenderer)
        steps.push_back(ResetStep::ClearCompareEnvironment);
    steps.push_back(ResetStep::ClearBookmarks);
    steps.push_back(ResetStep::CloseCompareSlot);
    // Only the wait depends on the buffers; DropFilterPreview is planned either way and must stay
    // behind it.
    if (facts.filterPreviewGpuData)
        steps.push_back(ResetStep::WaitForGpuIdle);
    steps.push_back(ResetStep::DropFilterPreview);
    steps.push_back(ResetStep::DefaultFilter);
    steps.push_back(ResetStep::DefaultEffect);
    steps.push_back(ResetStep::ResetReadbackTimer);
    steps.push_back(ResetStep::LeaveFullscreen);
    steps.push_back(ResetStep::RebuildLayout);
    steps.push_back(ResetStep::DefaultTheme);
    steps.push_back(ResetStep::DefaultCameraPanel);
    steps.push_back(ResetStep::DefaultCameraController);
    steps.push_back(ResetStep::ReleaseCursor);
    steps.push_back(ResetStep::ResetCamera);
    steps.push_back(ResetStep::DefaultWindowSize);
    steps.push_back(ResetStep::SaveConfig);
    return steps;
}

} // namespace vexa
