#pragma once

// The main loop's performance log without a window: the phase timer of one frame, the accumulation of
// frame and phase times and of GPU stage times over about one second of frames, and the texts of the
// "Perf ..." lines. Times are milliseconds unless a name says otherwise.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/render_readback.h"

namespace vexa
{

// The measured phases of a frame, in loop order; the rest of the frame counts as "other".
enum class PerfPhase : uint8_t
{
    Poll,     // window events
    Acquire,  // the surface texture
    Setup,    // viewport texture and the settings pushed into the renderer
    Render,   // the renderers' calls (and the GPU idle wait with render sync)
    Readback, // counters and stage timings
    Imgui,    // the interface frame
    Submit,   // the interface pass and the queue submission
    Present,  // wgpuSurfacePresent
    Tick,     // wgpuDeviceTick
};
inline constexpr size_t kPerfPhaseCount = 9;

using PerfPhaseTimes = std::array<double, kPerfPhaseCount>; // ms, indexed by PerfPhase

// The performance log's switches: VEXA_PERF_LOG, and VEXA_PERF_SYNC_RENDER only while the log is on.
struct PerfLogFlags
{
    bool enabled = false;
    bool renderSync = false;
};
PerfLogFlags perfLogFlagsFromEnvironment();

// Times the phases of one frame on the steady clock. Switched off it reads no clock at all.
class FramePhaseTimer
{
public:
    explicit FramePhaseTimer(bool on) : on(on) {}
    // The start of a phase; the first call is the start of the frame.
    void begin();
    // Adds the time since the last begin() to `phase`; the last call is the end of the frame.
    void end(PerfPhase phase);
    // The first begin() to the last end(), ms.
    double frameMs() const;
    const PerfPhaseTimes& phases() const { return phaseMs; }

private:
    using Clock = std::chrono::steady_clock;
    bool on = false;
    bool started = false;
    Clock::time_point frameStart{};
    Clock::time_point phaseStart{};
    Clock::time_point lastEnd{};
    PerfPhaseTimes phaseMs{};
};

// Times one phase of `timer` from its making to the end of its scope.
class ScopedPhase
{
public:
    ScopedPhase(FramePhaseTimer& timer, PerfPhase phase) : timer(timer), phase(phase) { timer.begin(); }
    ~ScopedPhase() { timer.end(phase); }
    ScopedPhase(const ScopedPhase&) = delete;
    ScopedPhase& operator=(const ScopedPhase&) = delete;

private:
    FramePhaseTimer& timer;
    PerfPhase phase;
};

// The averages of one report.
struct PerfFrameAverages
{
    uint64_t frameCount = 0;
    double frameMs = 0.0; // mean frame time
    double fps = 0.0;     // 1000 / frameMs; 0 when frameMs is 0
    double maxFrameMs = 0.0;
    PerfPhaseTimes phaseMs{};
    double otherMs = 0.0; // frameMs minus the nine phases, never negative
};

// The sums of the frames and GPU stage samples since the last report.
class PerfAccumulator
{
public:
    // One rendered frame: its time from the poll's start to the tick's end and its phases.
    void addFrame(double frameMs, const PerfPhaseTimes& phaseMs);
    // One read of the renderer's stage timings.
    void addStageTimings(const StageTimings& timings);

    // True once the frames added add up to 1 s.
    bool reportDue() const { return accumulatedSeconds >= 1.0; }
    PerfFrameAverages frameAverages() const;
    uint64_t stageSampleCount() const { return stageSamples; }
    // The mean of each stage over the samples (valid false without samples).
    StageTimings stageAverages() const;

    // Back to zero for the next report.
    void reset() { *this = PerfAccumulator{}; }

private:
    uint64_t frameCount = 0;
    double frameSumMs = 0.0;
    double maxFrameMs = 0.0;
    double accumulatedSeconds = 0.0;
    PerfPhaseTimes phaseSumMs{};
    uint64_t stageSamples = 0;
    StageTimings stageSums;
};

// The frame's sizes as the "Perf viewport" line shows them.
struct PerfViewport
{
    uint32_t windowWidth = 0; // screen units, at least 1
    uint32_t windowHeight = 0;
    uint32_t framebufferWidth = 0; // pixels
    uint32_t framebufferHeight = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t panelWidth = 0; // screen units
    uint32_t panelHeight = 0;
    uint32_t renderWidth = 0; // pixels
    uint32_t renderHeight = 0;
    bool fullscreen = false;
};

// The render options as the "Perf options" line shows them.
struct PerfOptions
{
    std::string_view modeName; // the render mode's JSON name
    int32_t shDegree = 0;
    float renderScale = 1.0f;
    bool fxaa = false;
    float minPixelRadius = 0.0f;
    bool compareShown = false;
    int32_t effectMode = 0;
    bool gpuTiming = false;
};

// The main loop's performance-log state: made when the loop starts, kept across its iterations.
struct PerfLogState
{
    PerfLogFlags flags;
    PerfAccumulator accumulator;
    bool stageTimingWarned = false; // the failed stage-timing read is reported once per run of the loop
    bool countersValid = false;     // model A's counters were read at least once
};

std::string perfFrameLine(const PerfFrameAverages& averages, float statisticsFps);
std::string perfViewportLine(const PerfViewport& viewport);
std::string perfCountersLine(const FrameCounters& counters);
std::string perfOptionsLine(const PerfOptions& options);
std::string perfStagesLine(uint64_t sampleCount, const StageTimings& averages);

} // namespace vexa
