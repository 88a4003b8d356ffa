// The main loop's performance log: GPU stage timing samples and the once-a-second report of frame
// phases, viewport sizes, counters and render options.

#include <spdlog/spdlog.h>

#include "settings/render_enum_names.h"
#include "settings/render_settings.h"
#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"
#include "viewer/app.h"
#include "viewer/perf_log.h"

namespace vexa
{

void App::readStageTimings(PerfLogState& perf)
{
    // never waits for the GPU: the renderer hands over the latest frame whose timestamps have arrived
    StageTimings timings;
    bool failed = false;
    if (renderer->readStageTimings(gpu->instance(), timings, &failed))
    {
        perf.accumulator.addStageTimings(timings);
        return;
    }
    if (failed && !perf.stageTimingWarned)
    {
        perf.stageTimingWarned = true;
        spdlog::warn("GPU stage timing readback failed; continuing without stage timings");
    }
}

void App::accountFrame(const FramePhaseTimer& timer, const PerfViewport& viewport, bool compareShown,
                       PerfLogState& perf)
{
    PerfAccumulator& sums = perf.accumulator;
    sums.addFrame(timer.frameMs(), timer.phases());
    if (!sums.reportDue())
        return;

    spdlog::info("{}", perfFrameLine(sums.frameAverages(), statisticsPanel->currentFps()));
    spdlog::info("{}", perfViewportLine(viewport));
    if (perf.countersValid)
        spdlog::info("{}", perfCountersLine(lastCounters));
    const RenderSettings& settings = renderSettingsPanel->settings();
    PerfOptions options;
    options.modeName = renderModeName(effectiveRenderMode(settings));
    options.shDegree = settings.shDegree;
    options.renderScale = settings.renderScale;
    options.fxaa = settings.fxaa;
    options.minPixelRadius = settings.minPixelRadius;
    options.compareShown = compareShown;
    options.effectMode = effects.params.mode;
    options.gpuTiming = gpuTimingEnabled;
    spdlog::info("{}", perfOptionsLine(options));
    if (sums.stageSampleCount() != 0)
    {
        const StageTimings averages = sums.stageAverages();
        spdlog::info("{}", perfStagesLine(sums.stageSampleCount(), averages));
        statisticsPanel->setStageTimings(averages); // the panel shows the same second's averages
    }
    sums.reset();
}

} // namespace vexa
