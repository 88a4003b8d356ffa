#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "viewer/perf_log.h"

namespace vexa
{
namespace
{

PerfPhaseTimes phases(double poll, double acquire, double setup, double render, double readback, double imgui,
                      double submit, double present, double tick)
{
    return {poll, acquire, setup, render, readback, imgui, submit, present, tick};
}

// Checks the averages of a report: frame mean, rate, maximum, each phase's mean and the rest as other.
TEST(PerfAccumulator, AveragesFramesAndPhases)
{
    PerfAccumulator sums;
    sums.addFrame(10.0, phases(1, 0.5, 0.5, 2, 0, 3, 1, 0.5, 0.5));
    sums.addFrame(30.0, phases(1, 0.5, 0.5, 10, 6, 5, 1, 0.5, 0.5));
    const PerfFrameAverages a = sums.frameAverages();
    EXPECT_EQ(a.frameCount, 2u);
    EXPECT_DOUBLE_EQ(a.frameMs, 20.0);
    EXPECT_DOUBLE_EQ(a.fps, 50.0);
    EXPECT_DOUBLE_EQ(a.maxFrameMs, 30.0);
    EXPECT_EQ(a.phaseMs, phases(1, 0.5, 0.5, 6, 3, 4, 1, 0.5, 0.5));
    EXPECT_DOUBLE_EQ(a.otherMs, 20.0 - 17.0);
}

// Checks that "other" stays 0 when the phases add up to more than the frame time, and that an empty or
// zero-time report gives 0 FPS instead of a division by zero.
TEST(PerfAccumulator, OtherNeverNegative)
{
    PerfAccumulator sums;
    sums.addFrame(5.0, phases(1, 1, 1, 1, 1, 0.5, 0.5, 0.25, 0.25 + 1e-9));
    EXPECT_EQ(sums.frameAverages().otherMs, 0.0);

    EXPECT_EQ(PerfAccumulator{}.frameAverages().fps, 0.0);
    PerfAccumulator zero;
    zero.addFrame(0.0, {});
    EXPECT_EQ(zero.frameAverages().fps, 0.0);
    EXPECT_EQ(zero.frameAverages().otherMs, 0.0);
}

// Checks that a report is due once the frames add up to 1 s (not the number of frames or the wall
// time), and that reset starts the next second from zero, stage samples included.
TEST(PerfAccumulator, ReportAfterOneSecondThenReset)
{
    PerfAccumulator sums;
    for (int i = 0; i < 3; ++i)
    {
        sums.addFrame(250.0, {});
        EXPECT_FALSE(sums.reportDue()) << i;
    }
    StageTimings t;
    t.total = 4.0;
    t.valid = true;
    sums.addStageTimings(t);
    sums.addFrame(250.0, {});
    EXPECT_TRUE(sums.reportDue());

    sums.reset();
    EXPECT_FALSE(sums.reportDue());
    EXPECT_EQ(sums.frameAverages().frameCount, 0u);
    EXPECT_EQ(sums.frameAverages().maxFrameMs, 0.0);
    EXPECT_EQ(sums.stageSampleCount(), 0u);
    EXPECT_FALSE(sums.stageAverages().valid);

    // one long frame is a whole report by itself
    sums.addFrame(2000.0, {});
    EXPECT_TRUE(sums.reportDue());
    EXPECT_DOUBLE_EQ(sums.frameAverages().maxFrameMs, 2000.0);
}

// Checks that each of the eleven stage fields is averaged over the samples on its own.
TEST(PerfAccumulator, AveragesEveryStageField)
{
    PerfAccumulator sums;
    EXPECT_FALSE(sums.stageAverages().valid);
    StageTimings a;
    a.total = 55.0;
    a.project = 1, a.prepare = 2, a.depthSort = 3, a.gather = 4, a.prefix = 5;
    a.projectVisible = 6, a.map = 7, a.tileSort = 8, a.tileOffsets = 9, a.rasterize = 10;
    StageTimings b;
    b.total = 5.5;
    b.project = 0.1, b.prepare = 0.2, b.depthSort = 0.3, b.gather = 0.4, b.prefix = 0.5;
    b.projectVisible = 0.6, b.map = 0.7, b.tileSort = 0.8, b.tileOffsets = 0.9, b.rasterize = 1.0;
    sums.addStageTimings(a);
    sums.addStageTimings(b);
    const StageTimings m = sums.stageAverages();
    EXPECT_EQ(sums.stageSampleCount(), 2u);
    EXPECT_TRUE(m.valid);
    EXPECT_DOUBLE_EQ(m.total, 30.25);
    const double fields[] = {m.project,        m.prepare, m.depthSort, m.gather,      m.prefix,
                             m.projectVisible, m.map,     m.tileSort,  m.tileOffsets, m.rasterize};
    for (int k = 0; k < 10; ++k)
        EXPECT_DOUBLE_EQ(fields[k], (k + 1) * 0.55) << "stage " << k;
}

// Checks the texts of the five report lines word for word.
TEST(PerfLogLines, Texts)
{
    PerfFrameAverages a;
    a.frameMs = 16.666;
    a.fps = 60.0024;
    a.maxFrameMs = 40.126;
    a.phaseMs = phases(0.1, 0.2, 0.3, 4.5, 0.0, 6.25, 1.0, 2.0, 0.05);
    a.otherMs = 2.266;
    EXPECT_EQ(perfFrameLine(a, 59.94f),
              "Perf frame avg=16.67ms (60.0 FPS) max=40.13ms poll=0.10 acquire=0.20 setup=0.30 render=4.50 "
              "readback=0.00 imgui=6.25 submit=1.00 present=2.00 tick=0.05 other=2.27 stats_fps=59.9");

    PerfViewport v{1280, 720, 2560, 1440, 2.0f, 2.0f, 900, 640, 1800, 1280, true};
    EXPECT_EQ(perfViewportLine(v), "Perf viewport window=1280x720 framebuffer=2560x1440 scale=(2.00,2.00) "
                                   "panel=900x640 render=1800x1280 fullscreen=yes");
    v.fullscreen = false;
    EXPECT_NE(perfViewportLine(v).find("fullscreen=no"), std::string::npos);

    EXPECT_EQ(perfCountersLine({120, 4500, 4096}), "Perf counters visible=120 intersections=4500 clamped=4096");

    PerfOptions o;
    o.modeName = "tile_heatmap";
    o.shDegree = 3;
    o.renderScale = 0.5f;
    o.fxaa = true;
    o.minPixelRadius = 1.25f;
    o.compareShown = false;
    o.effectMode = 2;
    o.gpuTiming = true;
    EXPECT_EQ(perfOptionsLine(o), "Perf options mode=tile_heatmap sh=3 renderScale=0.50 fxaa=on minPixel=1.25 "
                                  "compareB=off effect=2 gpuTiming=on");

    StageTimings t;
    t.total = 11.0;
    t.project = 0.5, t.prepare = 0.01, t.depthSort = 2.0, t.gather = 0.25, t.prefix = 0.75;
    t.projectVisible = 1.5, t.map = 1.0, t.tileSort = 3.0, t.tileOffsets = 0.124, t.rasterize = 1.876;
    EXPECT_EQ(perfStagesLine(7, t), "Perf GPU stages samples=7 total=11.00ms project=0.50 prepare=0.01 "
                                    "depthSort=2.00 gather=0.25 prefix=0.75 projectVisible=1.50 map=1.00 "
                                    "tileSort=3.00 tileOffsets=0.12 rasterize=1.88");
}

// Checks that a switched-off timer measures nothing, and that a running one keeps its phases inside
// the frame time.
TEST(FramePhaseTimer, OffMeasuresNothingOnStaysInsideTheFrame)
{
    FramePhaseTimer off(false);
    off.begin();
    off.end(PerfPhase::Poll);
    EXPECT_EQ(off.frameMs(), 0.0);
    EXPECT_EQ(off.phases(), PerfPhaseTimes{});

    FramePhaseTimer on(true);
    on.begin();
    on.end(PerfPhase::Poll);
    volatile double spin = 0.0; // time between the phases counts as other
    for (int i = 0; i < 100000; ++i)
        spin = spin + 1.0;
    on.begin();
    on.end(PerfPhase::Render);
    on.begin();
    on.end(PerfPhase::Tick);
    double sum = 0.0;
    for (double ms : on.phases())
        sum += ms;
    EXPECT_GT(on.frameMs(), 0.0);
    EXPECT_LE(sum, on.frameMs());
}

// Checks the switches: VEXA_PERF_SYNC_RENDER counts only while VEXA_PERF_LOG is on.
TEST(PerfLogFlags, RenderSyncNeedsTheLog)
{
    const struct
    {
        const char* log;
        const char* sync;
        bool enabled;
        bool renderSync;
    } cases[] = {{nullptr, nullptr, false, false}, {nullptr, "1", false, false}, {"0", "1", false, false},
                 {"1", nullptr, true, false},      {"1", "0", true, false},      {"1", "1", true, true},
                 {"yes", "", true, false}};
    for (const auto& c : cases)
    {
        test::ScopedEnv log("VEXA_PERF_LOG", c.log);
        test::ScopedEnv sync("VEXA_PERF_SYNC_RENDER", c.sync);
        const PerfLogFlags flags = perfLogFlagsFromEnvironment();
        EXPECT_EQ(flags.enabled, c.enabled) << (c.log ? c.log : "unset");
        EXPECT_EQ(flags.renderSync, c.renderSync) << (c.log ? c.log : "unset") << " " << (c.sync ? c.sync : "unset");
    }
}

} // namespace
} // namespace vexa
