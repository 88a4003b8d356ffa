#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/statistics_panel.h"
#include "ui/text_table.h"

namespace
{

using Lines = std::vector<std::string>;

// Checks the sampling: ten frames of 0.05 s make one sample of 20 fps and 50 ms; frames of 0 s or less
// change nothing.
TEST(StatisticsPanel, TenFramesMakeOneSample)
{
    vexa::StatisticsPanel panel;
    panel.addFrameTime(0.0f);
    panel.addFrameTime(-1.0f);
    for (int i = 0; i < 9; ++i)
        panel.addFrameTime(0.05f);
    EXPECT_EQ(panel.sampleCount(), 0);
    panel.addFrameTime(0.0f);
    EXPECT_EQ(panel.sampleCount(), 0);
    panel.addFrameTime(0.05f);
    EXPECT_EQ(panel.sampleCount(), 1);
    EXPECT_FLOAT_EQ(panel.currentFps(), 20.0f);
    EXPECT_FLOAT_EQ(panel.frameMilliseconds(), 50.0f);
    EXPECT_FLOAT_EQ(panel.averageFps(), 20.0f);
    EXPECT_FLOAT_EQ(panel.minimumFps(), 20.0f);
    EXPECT_FLOAT_EQ(panel.maximumFps(), 20.0f);
    EXPECT_EQ(panel.text().performance,
              (Lines{"FPS:   20.0", "Frame: 50.00 ms", "Avg:   20.0", "Min/Max: 20.0 / 20.0"}));
    EXPECT_TRUE(panel.text().showPlot);
}

// Checks the ring: after 121 samples the plot starts at the oldest (offset 1) and min, max and mean
// cover the last 120 samples only.
TEST(StatisticsPanel, RingKeepsTheLast120Samples)
{
    // sample k is one frame of 0.5 + 0.01 k seconds, so the frame rates fall from 2 fps
    vexa::StatisticsPanel panel;
    double sum = 0.0;
    for (int k = 0; k < 121; ++k)
    {
        EXPECT_EQ(panel.plotOffset(), 0) << k;
        const float seconds = 0.5f + 0.01f * static_cast<float>(k);
        panel.addFrameTime(seconds);
        if (k >= 1)
            sum += 1.0 / static_cast<double>(seconds);
    }
    EXPECT_EQ(panel.sampleCount(), 120);
    EXPECT_EQ(panel.plotOffset(), 1);
    // sample 0, the fastest, was overwritten by sample 120, the slowest
    EXPECT_EQ(panel.history()[0], 1.0f / (0.5f + 0.01f * 120.0f));
    EXPECT_EQ(panel.maximumFps(), 1.0f / (0.5f + 0.01f * 1.0f));
    EXPECT_EQ(panel.minimumFps(), panel.history()[0]);
    EXPECT_NEAR(panel.averageFps(), sum / 120.0, 1e-5);
}

// Checks the plot's scale: max(maxFps x 1.1, 120).
TEST(StatisticsPanel, PlotScale)
{
    const struct
    {
        float frameSeconds;
        float expected;
    } cases[] = {{1.0f / 60.0f, 120.0f}, {1.0f / 200.0f, 220.0f}};
    for (const auto& c : cases)
    {
        vexa::StatisticsPanel panel;
        EXPECT_EQ(panel.plotScaleMax(), 120.0f);
        const int frames = static_cast<int>(0.5f / c.frameSeconds + 0.5f);
        for (int i = 0; i < frames + 1 && panel.sampleCount() == 0; ++i)
            panel.addFrameTime(c.frameSeconds);
        ASSERT_EQ(panel.sampleCount(), 1);
        EXPECT_NEAR(panel.plotScaleMax(), c.expected, 0.5f);
    }
}

// Checks the scene lines: "--" without a model, the visible percentage, the "Clamped" line only when
// it differs from the intersections.
TEST(StatisticsPanel, SceneLines)
{
    vexa::StatisticsPanel panel;
    EXPECT_EQ(panel.text().scene, (Lines{"Render Mode: beauty", "Splats: --"}));
    panel.setCounters({500, 5000, 5000});
    EXPECT_EQ(panel.visiblePercent(), 0.0f); // no model: counters alone give nothing

    panel.setRenderModeName("tile_heatmap");
    panel.setSplatCount(1000);
    EXPECT_EQ(panel.text().scene, (Lines{"Render Mode: tile_heatmap", "Splats: 1000", "Visible: --"}));
    panel.setCounters({500, 5000, 5000});
    EXPECT_EQ(panel.text().scene,
              (Lines{"Render Mode: tile_heatmap", "Splats: 1000", "Visible: 500 (50.0%)", "Intersections: 5000"}));
    panel.setCounters({500, 5000, 4096});
    EXPECT_EQ(panel.text().scene, (Lines{"Render Mode: tile_heatmap", "Splats: 1000", "Visible: 500 (50.0%)",
                                         "Intersections: 5000", "Clamped: 4096"}));
    EXPECT_FLOAT_EQ(panel.visiblePercent(), 50.0f);
}

// Checks 64-bit counts: 100 million splats print whole and their percentage does not wrap.
TEST(StatisticsPanel, LargeCountsUse64Bits)
{
    vexa::StatisticsPanel panel;
    panel.setSplatCount(100'000'000);
    panel.setCounters({60'000'000, 4'000'000'000u, 4'000'000'000u});
    EXPECT_FLOAT_EQ(panel.visiblePercent(), 60.0f);
    const Lines scene = panel.text().scene;
    ASSERT_EQ(scene.size(), 4u);
    EXPECT_EQ(scene[1], "Splats: 100000000");
    EXPECT_EQ(scene[2], "Visible: 60000000 (60.0%)");
    EXPECT_EQ(scene[3], "Intersections: 4000000000");
    panel.setGpuMemoryMb(5'000'000'000ull);
    EXPECT_EQ(panel.text().memory, Lines{"VRAM estimate: 5000000000 MB"});
}

// Checks that counters of the previous model are dropped when the splat count changes, and kept when
// it is the same model.
TEST(StatisticsPanel, NewModelDropsOldCounters)
{
    vexa::StatisticsPanel panel;
    panel.setSplatCount(1'000'000);
    panel.setCounters({900'000, 1, 1});
    panel.setSplatCount(1'000'000);
    EXPECT_TRUE(panel.hasCounters());
    panel.setSplatCount(1000);
    EXPECT_FALSE(panel.hasCounters());
    EXPECT_EQ(panel.visiblePercent(), 0.0f); // not 90000 %
    EXPECT_EQ(panel.text().scene[2], "Visible: --");
}

// Checks memory, GPU and viewport lines, the scale of a zero-width window, and the "--" forms.
TEST(StatisticsPanel, MemoryGpuAndViewportLines)
{
    vexa::StatisticsPanel panel;
    EXPECT_EQ(panel.text().memory, Lines{"VRAM estimate: --"});
    EXPECT_EQ(panel.text().gpuInfo, "Unknown");
    EXPECT_EQ(panel.text().viewport, (Lines{"Window: --", "Framebuffer: --", "Scale: --", "Panel: --", "Render: --"}));
    EXPECT_EQ(panel.text().performance, (Lines{"FPS: --", "Frame: -- ms"}));
    EXPECT_FALSE(panel.text().showPlot);

    panel.setGpuMemoryMb(16);
    panel.setBackendName("Mesa llvmpipe (Vulkan)");
    panel.setViewportSizes(1280, 720, 2560, 1440, 700, 600, 1400, 1200);
    EXPECT_EQ(panel.text().memory, Lines{"VRAM estimate: 16 MB"});
    EXPECT_EQ(panel.text().gpuInfo, "Mesa llvmpipe (Vulkan)");
    EXPECT_EQ(panel.text().viewport, (Lines{"Window: 1280 x 720", "Framebuffer: 2560 x 1440", "Scale: 2.00x x 2.00x",
                                            "Panel: 700 x 600", "Render: 1400 x 1200"}));
    panel.setViewportSizes(0, 720, 100, 720, 0, 0, 0, 0);
    EXPECT_EQ(panel.text().viewport[2], "Scale: 1.00x x 1.00x");
}

// Checks the GPU stage lines: none until stage times are set (a run without stage timing), then the
// total and the ten stages in the renderer's order, 2 decimals in ms.
TEST(StatisticsPanel, GpuStageLines)
{
    vexa::StatisticsPanel panel;
    EXPECT_TRUE(panel.text().gpuStages.empty());
    panel.setStageTimings(vexa::StageTimings{}); // not valid: still nothing
    EXPECT_TRUE(panel.text().gpuStages.empty());

    vexa::StageTimings t;
    t.valid = true;
    t.total = 12.345;
    t.project = 0.5, t.prepare = 0.01, t.depthSort = 2.0, t.gather = 0.25, t.prefix = 0.75;
    t.projectVisible = 1.5, t.map = 1.0, t.tileSort = 3.0, t.tileOffsets = 0.124, t.rasterize = 3.161;
    panel.setStageTimings(t);
    EXPECT_EQ(
        panel.text().gpuStages,
        (Lines{"GPU Stages: 12.35 ms", "  Project: 0.50 ms", "  Prepare: 0.01 ms", "  Depth Sort: 2.00 ms",
               "  Gather: 0.25 ms", "  Prefix Sum: 0.75 ms", "  Project Visible: 1.50 ms", "  Map to Tiles: 1.00 ms",
               "  Tile Sort: 3.00 ms", "  Tile Offsets: 0.12 ms", "  Rasterize: 3.16 ms"}));
    EXPECT_EQ(panel.text().performance, (Lines{"FPS: --", "Frame: -- ms"})); // the frame-rate lines are unchanged
}

// Checks that the labels follow the language.
TEST(StatisticsPanel, LinesAreTranslated)
{
    vexa::StatisticsPanel panel;
    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    const vexa::StatisticsText text = panel.text();
    const std::string frame = vexa::translate("Frame");
    const std::string splats = vexa::translate("Splats");
    const std::string window = vexa::translate("Window");
    vexa::setLanguage(vexa::UiLanguage::English);
    EXPECT_NE(frame, "Frame");
    EXPECT_EQ(text.performance[1], frame + ": -- ms");
    EXPECT_EQ(text.scene[1], splats + ": --");
    EXPECT_EQ(text.viewport[0], window + ": --");
}

} // namespace
