/*
 * Keeps a ring of frame-rate samples and turns it, with the latest figures handed in, into the
 * panel's lines of text. addFrameTime gathers frames until a sample is due, writes it to the ring
 * and recomputes the minimum, maximum and mean. The setters store what they are given;
 * setSplatCount can also invalidate the counters, and setViewportSizes derives the scale. text()
 * formats this state afresh at each call, so a new value or language shows at the next one, and
 * the counts and validity flags choose between a figure and "--".
 */
#include "ui/statistics_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ui/text_table.h"

namespace vexa
{
namespace
{

// "label: value" with the label translated.
std::string labelled(const char* label, std::string_view value)
{
    // Only the label is looked up for translation; the value is inserted as it stands.
    return fmt::format("{}: {}", translate(label), value);
}

// "label: w x h"
std::string sizeLine(const char* label, uint32_t width, uint32_t height)
{
    return labelled(label, fmt::format("{} x {}", width, height));
}

} // namespace

void StatisticsPanel::addFrameTime(float seconds)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected too. An infinite time would otherwise complete a sample of 0 fps and hold the
    // minimum at 0 until the ring overwrote it.
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        return;
    accumulatedTime += seconds;
    accumulatedFrames += 1;
    if (accumulatedTime < kFpsSampleSeconds)
        return;

    // one sample of the gathered frames
    fps = static_cast<float>(accumulatedFrames) / accumulatedTime;
    // Both figures come from the totals, not from a mean of per-frame rates: 30 frames taking 0.51
    // s give 58.8 fps and 17 ms.
    frameMs = accumulatedTime * 1000.0f / static_cast<float>(accumulatedFrames);
    fpsHistory[static_cast<size_t>(historyOffset)] = fps;
    // After slot 119 the offset wraps to 0, and each new sample replaces the oldest.
    historyOffset = (historyOffset + 1) % kFpsHistorySize;
    // Time beyond the half second belongs to the sample just written and is not carried over, so
    // one 2 s frame makes a single sample of 0.5 fps.
    accumulatedTime = 0.0f;
    accumulatedFrames = 0;
    // Raised before the pass below, so the count it divides by is at least 1.
    historyCount = std::min(historyCount + 1, kFpsHistorySize);

    // the ring's extremes and mean
    float sum = 0.0f;
    // Slot 0 is the first one written, so it holds a real sample here; starting from 0 instead
    // would pin the minimum at 0.
    minFps = fpsHistory[0];
    maxFps = fpsHistory[0];
    // Until the ring is full the samples fill slots 0 to historyCount - 1, so no unwritten slot is
    // read. A full pass also drops an overwritten extreme without special handling.
    for (int32_t i = 0; i < historyCount; ++i)
    {
        const float sample = fpsHistory[static_cast<size_t>(i)];
        minFps = std::min(minFps, sample);
        maxFps = std::max(maxFps, sample);
        sum += sample;
    }
    avgFps = sum / static_cast<float>(historyCount);
}

void StatisticsPanel::setSplatCount(uint64_t count)
{
    if (count != splatCount)
        countersValid = false; // read for another model
    splatCount = count;
}

// For a new model, call this after setSplatCount: a changed count arriving later would hide these
// counters again.
void StatisticsPanel::setCounters(const FrameCounters& newCounters)
{
    counters = newCounters;
    countersValid = true;
}

void StatisticsPanel::setStageTimings(const StageTimings& averages)
{
    stageTimings = averages;
}

void StatisticsPanel::setGpuMemoryMb(uint64_t megabytes)
{
    gpuMemoryMb = megabytes;
}

void StatisticsPanel::setBackendName(std::string name)
{
    backendName = std::move(name);
}

void StatisticsPanel::setRenderModeName(std::string_view name)
{
    // Copies the characters into the panel's own string, so the caller's buffer need not outlive
    // the call.
    renderModeName = name;
}

void StatisticsPanel::setViewportSizes(uint32_t newWindowWidth, uint32_t newWindowHeight, uint32_t newFramebufferWidth,
                                       uint32_t newFramebufferHeight, uint32_t newPanelWidth, uint32_t newPanelHeight,
                                       uint32_t newRenderWidth, uint32_t newRenderHeight)
{
    windowWidth = newWindowWidth;
    windowHeight = newWindowHeight;
    framebufferWidth = newFramebufferWidth;
    framebufferHeight = newFramebufferHeight;
    panelWidth = newPanelWidth;
    panelHeight = newPanelHeight;
    renderWidth = newRenderWidth;
    renderHeight = newRenderHeight;
    // A 1280-wide window with a 2560-wide framebuffer gives 2. The zero test avoids a division by
    // zero.
    scaleX = windowWidth == 0 ? 1.0f : static_cast<float>(framebufferWidth) / static_cast<float>(windowWidth);
    scaleY = windowHeight == 0 ? 1.0f : static_cast<float>(framebufferHeight) / static_cast<float>(windowHeight);
    sizesValid = true;
}

float StatisticsPanel::visiblePercent() const
{
    if (!countersValid || splatCount == 0)
        return 0.0f;
    // in double: a product in 32 bits wraps above 42.9 million splats
    return static_cast<float>(static_cast<double>(counters.visible) * 100.0 / static_cast<double>(splatCount));
}

int32_t StatisticsPanel::plotOffset() const
{
    // In a full ring the next slot to write holds the oldest sample: after 121 samples the offset
    // is 1 and slot 0 holds the newest.
    return historyCount == kFpsHistorySize ? historyOffset : 0;
}

float StatisticsPanel::plotScaleMax() const
{
    // The 10% headroom keeps the peak below the top edge, and the floor of 120 keeps low rates
    // from filling the plot: a peak of 60 gives 120, one of 144 gives 158.4.
    return std::max(maxFps * 1.1f, 120.0f);
}

StatisticsText StatisticsPanel::text() const
{
    StatisticsText out;

    // performance
    if (historyCount < 1)
    {
        out.performance = {"FPS: --", labelled("Frame", "-- ms")};
    }
    else
    {
        out.performance = {fmt::format("FPS:   {:.1f}", fps), labelled("Frame", fmt::format("{:.2f} ms", frameMs)),
                           fmt::format("{}:   {:.1f}", translate("Avg"), avgFps),
                           labelled("Min/Max", fmt::format("{:.1f} / {:.1f}", minFps, maxFps))};
        out.showPlot = true;
    }

    // GPU stages, in the renderer's order
    if (stageTimings.valid)
    {
        const StageTimings& t = stageTimings;
        // The total is the timings' own figure, not a sum of the rows below.
        out.gpuStages.push_back(labelled("GPU Stages", fmt::format("{:.2f} ms", t.total)));
        const std::pair<const char*, double> stages[] = {
            {"Project", t.project},    {"Prepare", t.prepare},    {"Depth Sort", t.depthSort},
            {"Gather", t.gather},      {"Prefix Sum", t.prefix},  {"Project Visible", t.projectVisible},
            {"Map to Tiles", t.map},   {"Tile Sort", t.tileSort}, {"Tile Offsets", t.tileOffsets},
            {"Rasterize", t.rasterize}};
        // The indent is added after translation, because a key with leading spaces would not match
        // its row.
        for (const auto& [label, ms] : stages)
            out.gpuStages.push_back("  " + labelled(label, fmt::format("{:.2f} ms", ms)));
    }

    // scene
    out.scene.push_back(labelled("Render Mode", renderModeName));
    if (splatCount > 0)
    {
        out.scene.push_back(labelled("Splats", fmt::format("{}", splatCount)));
        if (countersValid)
        {
            out.scene.push_back(labelled("Visible", fmt::format("{} ({:.1f}%)", counters.visible, visiblePercent())));
            out.scene.push_back(labelled("Intersections", fmt::format("{}", counters.intersections)));
            // The clamped count gets a line only when it differs from the intersections shown just
            // above.
            if (counters.clamped != counters.intersections)
                out.scene.push_back(labelled("Clamped", fmt::format("{}", counters.clamped)));
        }
        else
        {
            out.scene.push_back(labelled("Visible", "--"));
        }
    }
    else
    {
        out.scene.push_back(labelled("Splats", "--"));
    }

    // memory and GPU
    out.memory.push_back(gpuMemoryMb != 0 ? labelled("VRAM estimate", fmt::format("{} MB", gpuMemoryMb))
                                          : labelled("VRAM estimate", "--"));
    out.gpuInfo = backendName;

    // viewport
    if (sizesValid)
    {
        out.viewport = {sizeLine("Window", windowWidth, windowHeight),
                        sizeLine("Framebuffer", framebufferWidth, framebufferHeight),
                        labelled("Scale", fmt::format("{:.2f}x x {:.2f}x", scaleX, scaleY)),
                        sizeLine("Panel", panelWidth, panelHeight), sizeLine("Render", renderWidth, renderHeight)};
    }
    else
    {
        // The same five labels in the same order as above, so the section keeps its rows when the
        // sizes arrive.
        for (const char* label : {"Window", "Framebuffer", "Scale", "Panel", "Render"})
            out.viewport.push_back(labelled(label, "--"));
    }
    return out;
}

} // namespace vexa
