/*
 * Measures the phases of a frame, averages them over many frames and formats the results as log
 * lines. Pairs of begin() and end() fill a phase table, which addFrame() adds to running sums
 * together with the frame time. GPU stage timings have sums and a sample count of their own, so
 * they need not come with each frame. Taking averages leaves the sums in place, so reset() has to
 * follow a report before the next one is gathered.
 */
#include "viewer/perf_log.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "src/core/env_flag.h"

namespace vexa
{
namespace
{

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

} // namespace

PerfLogFlags perfLogFlagsFromEnvironment()
{
    PerfLogFlags flags;
    flags.enabled = envFlagEnabled("VEXA_PERF_LOG");
    flags.renderSync = flags.enabled && envFlagEnabled("VEXA_PERF_SYNC_RENDER");
    return flags;
}

// ---- FramePhaseTimer ----

void FramePhaseTimer::begin()
{
    if (!on)
        return;
    phaseStart = Clock::now();
    // Nothing sets started back to false, so a timer object measures a single frame and the next
    // frame needs a new one.
    if (!started)
        frameStart = phaseStart;
    started = true;
}

void FramePhaseTimer::end(PerfPhase phase)
{
    if (!on)
        return;
    lastEnd = Clock::now();
    // Added, not assigned: a phase timed twice in a frame, 2 ms and then 3 ms, counts 5 ms. Phases
    // must not nest, because an inner begin() moves phaseStart and the outer end() would measure
    // from there.
    phaseMs[static_cast<size_t>(phase)] += std::chrono::duration<double, std::milli>(lastEnd - phaseStart).count();
}

double FramePhaseTimer::frameMs() const
{
    if (!started)
        return 0.0;
    return std::chrono::duration<double, std::milli>(lastEnd - frameStart).count();
}

// ---- PerfAccumulator ----

void PerfAccumulator::addFrame(double frameMs, const PerfPhaseTimes& phaseMs)
{
    ++frameCount;
    frameSumMs += frameMs;
    maxFrameMs = std::max(maxFrameMs, frameMs);
    // Summed frame time drives reportDue(), not the clock: eight frames of 125 ms make a report
    // due.
    accumulatedSeconds += frameMs / 1000.0;
    for (size_t i = 0; i < kPerfPhaseCount; ++i)
        phaseSumMs[i] += phaseMs[i];
}

void PerfAccumulator::addStageTimings(const StageTimings& timings)
{
    ++stageSamples;
    stageSums.total += timings.total;
    // Each table entry's ms is a pointer to a StageTimings member, so a stage added to the table
    // is summed and averaged without a change here. The valid flag is not looked at: each call
    // counts as a sample.
    for (const RenderStageInfo& stage : kRenderStages)
        stageSums.*stage.ms += timings.*stage.ms;
}

PerfFrameAverages PerfAccumulator::frameAverages() const
{
    PerfFrameAverages out;
    out.frameCount = frameCount;
    out.maxFrameMs = maxFrameMs;
    if (frameCount == 0)
        return out;
    const double count = static_cast<double>(frameCount);
    out.frameMs = frameSumMs / count;
    // The rate comes from the mean time, not from the mean of rates: frames of 10 ms and 30 ms
    // average 20 ms, which gives 50 FPS.
    out.fps = out.frameMs > 0.0 ? 1000.0 / out.frameMs : 0.0;
    double phasesMs = 0.0;
    for (size_t i = 0; i < kPerfPhaseCount; ++i)
    {
        out.phaseMs[i] = phaseSumMs[i] / count;
        phasesMs += out.phaseMs[i];
    }
    // rounding can put the phases a hair above the frame time
    out.otherMs = std::max(0.0, out.frameMs - phasesMs);
    return out;
}

StageTimings PerfAccumulator::stageAverages() const
{
    StageTimings out;
    // Returning here avoids a division by zero and leaves valid unset, which tells the caller
    // there is nothing to show.
    if (stageSamples == 0)
        return out;
    const double count = static_cast<double>(stageSamples);
    out.total = stageSums.total / count;
    for (const RenderStageInfo& stage : kRenderStages)
        out.*stage.ms = stageSums.*stage.ms / count;
    out.valid = true;
    return out;
}

// ---- The log lines ----

std::string perfFrameLine(const PerfFrameAverages& a, float statisticsFps)
{
    const auto phase = [&](PerfPhase p) { return a.phaseMs[static_cast<size_t>(p)]; };
    return fmt::format("Perf frame avg={:.2f}ms ({:.1f} FPS) max={:.2f}ms poll={:.2f} acquire={:.2f} setup={:.2f} "
                       "render={:.2f} readback={:.2f} imgui={:.2f} submit={:.2f} present={:.2f} tick={:.2f} "
                       "other={:.2f} stats_fps={:.1f}",
                       a.frameMs, a.fps, a.maxFrameMs, phase(PerfPhase::Poll), phase(PerfPhase::Acquire),
                       phase(PerfPhase::Setup), phase(PerfPhase::Render), phase(PerfPhase::Readback),
                       phase(PerfPhase::Imgui), phase(PerfPhase::Submit), phase(PerfPhase::Present),
                       phase(PerfPhase::Tick), a.otherMs, statisticsFps);
}

std::string perfViewportLine(const PerfViewport& v)
{
    return fmt::format("Perf viewport window={}x{} framebuffer={}x{} scale=({:.2f},{:.2f}) panel={}x{} render={}x{} "
                       "fullscreen={}",
                       v.windowWidth, v.windowHeight, v.framebufferWidth, v.framebufferHeight, v.scaleX, v.scaleY,
                       v.panelWidth, v.panelHeight, v.renderWidth, v.renderHeight, v.fullscreen ? "yes" : "no");
}

std::string perfCountersLine(const FrameCounters& c)
{
    return fmt::format("Perf counters visible={} intersections={} clamped={}", c.visible, c.intersections, c.clamped);
}

std::string perfOptionsLine(const PerfOptions& o)
{
    return fmt::format("Perf options mode={} sh={} renderScale={:.2f} fxaa={} minPixel={:.2f} compareB={} effect={} "
                       "gpuTiming={}",
                       o.modeName, o.shDegree, o.renderScale, onOff(o.fxaa), o.minPixelRadius, onOff(o.compareShown),
                       o.effectMode, onOff(o.gpuTiming));
}

std::string perfStagesLine(uint64_t sampleCount, const StageTimings& t)
{
    std::string line = fmt::format("Perf GPU stages samples={} total={:.2f}ms", sampleCount, t.total);
    // The fields follow the order of the stage table, so reordering it reorders the log line.
    for (const RenderStageInfo& stage : kRenderStages)
        fmt::format_to(std::back_inserter(line), " {}={:.2f}", stage.name, t.*stage.ms);
    return line;
}

} // namespace vexa
