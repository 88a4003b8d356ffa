#pragma once

// The "Statistics" panel: frame rate with a one-minute history (one sample per half second), the GPU
// stage times while stage timing is on, the scene figures (render mode, splats, visible splats, tile intersections),
// the GPU memory estimate, the GPU description and the viewport sizes. It only shows what the main loop and the scene
// code hand it; every number and text it shows comes from the pure members here. Only draw() touches ImGui
// (statistics_panel_draw.cpp).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/render_readback.h"

namespace vexa
{

class DockedWindows;

inline constexpr int32_t kFpsHistorySize = 120;  // samples: 60 s at one per 0.5 s
inline constexpr float kFpsSampleSeconds = 0.5f; // frame time gathered into one sample

// The panel's texts, section by section, already formatted and translated.
struct StatisticsText
{
    std::vector<std::string> performance; // frame rate lines; the history plot follows them when shown
    bool showPlot = false;
    std::vector<std::string> gpuStages; // below the plot; empty unless stage timings were set
    std::vector<std::string> scene;
    std::vector<std::string> memory;
    std::string gpuInfo; // shown wrapped
    std::vector<std::string> viewport;
};

class StatisticsPanel
{
public:
    // Draws the panel as the docked "Statistics" window of `docks` (only while its tab is the shown one).
    void draw(DockedWindows& docks);

    // One frame of `seconds`; frames of 0 s or less are ignored. Every 0.5 s gathered becomes one
    // sample of the history, and the frame rate, frame time and the history's min, max and mean follow.
    void addFrameTime(float seconds);

    // The splat count of the bound model A (0 without one). A different count drops the counters read
    // for the previous model, so no ratio of one model's counters to another's count is shown.
    void setSplatCount(uint64_t count);
    uint64_t splatCountValue() const { return splatCount; }
    // The renderer's counters of the last read-back; valid from now on.
    void setCounters(const FrameCounters& counters);
    // The GPU stage times averaged over the last second (ms); shown from now on when valid.
    void setStageTimings(const StageTimings& averages);
    void setGpuMemoryMb(uint64_t megabytes);
    // The adapter description (GPU, vendor, back end).
    void setBackendName(std::string name);
    // The render mode's translated JSON name.
    void setRenderModeName(std::string_view name);
    // The last frame's sizes: window (screen units), framebuffer (pixels), viewport panel (screen
    // units) and render target (pixels). The scale is framebuffer / window per axis, 1 for a zero window.
    void setViewportSizes(uint32_t windowWidth, uint32_t windowHeight, uint32_t framebufferWidth,
                          uint32_t framebufferHeight, uint32_t panelWidth, uint32_t panelHeight, uint32_t renderWidth,
                          uint32_t renderHeight);

    // visible x 100 / splats when counters are valid and there are splats, else 0.
    float visiblePercent() const;
    // The frame rate of the last sample (the status bar and the performance log read it).
    float currentFps() const { return fps; }
    float averageFps() const { return avgFps; }
    float minimumFps() const { return minFps; }
    float maximumFps() const { return maxFps; }
    float frameMilliseconds() const { return frameMs; }
    int32_t sampleCount() const { return historyCount; }
    bool hasCounters() const { return countersValid; }

    // The history plot: the ring's values, where it starts (the oldest sample once the ring is full,
    // else 0) and its scale's top, max(maxFps x 1.1, 120).
    const std::array<float, kFpsHistorySize>& history() const { return fpsHistory; }
    int32_t plotOffset() const;
    float plotScaleMax() const;

    // Every line the panel shows, in the current language.
    StatisticsText text() const;

private:
    std::array<float, kFpsHistorySize> fpsHistory{};
    int32_t historyOffset = 0; // next sample to write
    int32_t historyCount = 0;  // samples written, at most kFpsHistorySize
    float accumulatedTime = 0.0f;
    int32_t accumulatedFrames = 0;
    float fps = 0.0f;
    float avgFps = 0.0f;
    float minFps = 0.0f;
    float maxFps = 0.0f;
    float frameMs = 0.0f;
    uint64_t splatCount = 0;
    FrameCounters counters;
    uint64_t gpuMemoryMb = 0;
    bool countersValid = false;
    StageTimings stageTimings; // valid once set by a run with GPU stage timing
    std::string backendName = "Unknown";
    std::string renderModeName = "beauty";
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    uint32_t framebufferWidth = 0;
    uint32_t framebufferHeight = 0;
    uint32_t panelWidth = 0;
    uint32_t panelHeight = 0;
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool sizesValid = false;
};

} // namespace vexa
