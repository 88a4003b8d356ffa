/*
 * Tests the per-frame arithmetic and decisions of a render loop as plain function calls, with no
 * window or GPU device involved. Times go in as two clock readings in seconds and come out as a
 * motion step or a measured duration; sizes, surface outcomes and switch texts are likewise turned
 * into values the loop can act on. Most tests walk a table of cases and attach the row's name or
 * inputs to a failure, so one bad row is identified while the rest still run. The tests share no
 * state and can run in any order.
 */
#include <limits>

#include <gtest/gtest.h>

#include "viewer/frame_math.h"

namespace
{

using vexa::SurfaceAcquire;
using vexa::SurfaceAction;

// Checks that the time step is the elapsed time, capped at 0.1 s and never negative.
TEST(FrameMath, FrameDeltaIsCapped)
{
    EXPECT_FLOAT_EQ(vexa::frameDelta(10.016, 10.0), 0.016f);
    // Two seconds elapsed, so the cap replaces the difference: a long stall moves things by 0.1 s
    // at most.
    EXPECT_FLOAT_EQ(vexa::frameDelta(12.0, 10.0), 0.1f);
    EXPECT_FLOAT_EQ(vexa::frameDelta(10.1, 10.0), 0.1f);
    // A clock reading earlier than the previous one gives a zero step, not -1.
    EXPECT_FLOAT_EQ(vexa::frameDelta(9.0, 10.0), 0.0f);
    // NaN must end as 0 too; passed on, it would spread into whatever is computed from the step.
    EXPECT_FLOAT_EQ(vexa::frameDelta(std::numeric_limits<double>::quiet_NaN(), 1.0), 0.0f);
}

// Checks that the frame-rate readouts get the time a frame took, also beyond the 0.1 s motion cap.
TEST(FrameMath, MeasuredFrameTimeIsNotCapped)
{
    // Both functions get the same two readings, so a row shows where they part: 10.345 after 10.0
    // is measured as 0.345 s but steps by 0.1 s.
    struct Case
    {
        double now;
        double previous;
        float measured;
        float step;
    };
    const Case cases[] = {
        {10.016, 10.0, 0.016f, 0.016f},
        {10.345, 10.0, 0.345f, 0.1f},
        {12.0, 10.0, 2.0f, 0.1f},
        {9.0, 10.0, 0.0f, 0.0f},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        // The tolerance is absolute because some rows expect exactly 0. A NaN result fails here as
        // well, since no comparison with NaN holds.
        EXPECT_NEAR(vexa::measuredFrameSeconds(c.now, c.previous), c.measured, 1e-6f) << c.now << " - " << c.previous;
        EXPECT_NEAR(vexa::frameDelta(c.now, c.previous), c.step, 1e-6f) << c.now << " - " << c.previous;
    }
}

// Checks the render size taken from the panel, the framebuffer scale and the render scale.
TEST(FrameMath, RenderSizeFollowsPanel)
{
    // The panel is given in window units. Each axis is multiplied by framebuffer over window and
    // by the render scale, then limited to maxDimension: 748 * 2560 / 1280 = 1496.
    struct Case
    {
        const char* name;
        int32_t window[2];
        int32_t framebuffer[2];
        uint32_t panel[2];
        float renderScale;
        uint32_t maxDimension;
        uint32_t expected[2];
    };
    // Halves round up: 747 * 0.5 = 373.5 gives 374. A zero panel width leaves the height at 671,
    // so a caller has to test both axes for an empty size. In the last two rows the scaled size is
    // 4000, which fits under 8192 but is cut to 2048.
    const Case cases[] = {
        {"same scale", {1280, 720}, {1280, 720}, {748, 671}, 1.0f, 8192, {748, 671}},
        {"hi-dpi doubles", {1280, 720}, {2560, 1440}, {748, 671}, 1.0f, 8192, {1496, 1342}},
        {"half render scale rounds up", {1280, 720}, {1280, 720}, {747, 671}, 0.5f, 8192, {374, 336}},
        {"bad render scale is 1",
         {1280, 720},
         {1280, 720},
         {100, 50},
         std::numeric_limits<float>::quiet_NaN(),
         8192,
         {100, 50}},
        {"zero panel renders nothing", {1280, 720}, {1280, 720}, {0, 671}, 1.0f, 8192, {0, 671}},
        {"minimised window", {0, 0}, {0, 0}, {748, 671}, 1.0f, 8192, {0, 0}},
        {"limited by the texture size", {1000, 1000}, {4000, 4000}, {1000, 1000}, 1.0f, 8192, {4000, 4000}},
        {"limit applies", {1000, 1000}, {4000, 4000}, {1000, 1000}, 1.0f, 2048, {2048, 2048}},
    };
    for (const Case& c : cases)
    {
        const vexa::FrameSizes sizes =
            vexa::computeFrameSizes(c.window[0], c.window[1], c.framebuffer[0], c.framebuffer[1], c.panel[0],
                                    c.panel[1], c.renderScale, c.maxDimension);
        EXPECT_EQ(sizes.renderWidth, c.expected[0]) << c.name;
        EXPECT_EQ(sizes.renderHeight, c.expected[1]) << c.name;
        // The window size stays at least 1 even for the minimised row, whose window is 0 by 0 and
        // whose render size is 0.
        EXPECT_GE(sizes.windowWidth, 1u) << c.name;
        EXPECT_GE(sizes.windowHeight, 1u) << c.name;
    }
    const vexa::FrameSizes dpi = vexa::computeFrameSizes(1280, 720, 2560, 1440, 10, 10, 1.0f, 0);
    EXPECT_FLOAT_EQ(dpi.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(dpi.scaleY, 2.0f);
}

// Checks what the loop does with each surface outcome: only a returned texture is drawn, an outdated
// surface is reconfigured, a lost one recreated, an error reported, and nothing busy-loops.
TEST(FrameMath, SurfaceOutcomes)
{
    struct Case
    {
        SurfaceAcquire status;
        bool texture;
        SurfaceAction expected;
    };
    // The texture flag changes the action for Optimal and Suboptimal; Timeout and Error give the
    // same action with and without one.
    const Case cases[] = {
        {SurfaceAcquire::Optimal, true, SurfaceAction::Draw},
        {SurfaceAcquire::Optimal, false, SurfaceAction::SkipAndWait},
        {SurfaceAcquire::Suboptimal, true, SurfaceAction::DrawThenReconfigure},
        {SurfaceAcquire::Suboptimal, false, SurfaceAction::ReconfigureAndSkip},
        {SurfaceAcquire::Timeout, false, SurfaceAction::SkipAndWait},
        {SurfaceAcquire::Timeout, true, SurfaceAction::SkipAndWait},
        {SurfaceAcquire::Outdated, false, SurfaceAction::ReconfigureAndSkip},
        {SurfaceAcquire::Lost, false, SurfaceAction::RecreateAndSkip},
        {SurfaceAcquire::Error, false, SurfaceAction::ReportReconfigureAndSkip},
        {SurfaceAcquire::Error, true, SurfaceAction::ReportReconfigureAndSkip},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::surfaceAction(c.status, c.texture), c.expected)
            << static_cast<int>(c.status) << " texture " << c.texture;
}

// Checks the test switch's number parsing.
TEST(FrameMath, ExitAfterFramesParsing)
{
    EXPECT_EQ(vexa::parseExitAfterFrames("30"), 30);
    EXPECT_EQ(vexa::parseExitAfterFrames("1"), 1);
    // The largest 32-bit signed value is accepted; one more, in the list below, is refused and
    // does not wrap.
    EXPECT_EQ(vexa::parseExitAfterFrames("2147483647"), 2147483647);
    // The whole text must be a number from 1 up: leading spaces, trailing characters and fractions
    // are refused, not skipped or cut off.
    const char* refused[] = {"", "0", "-3", "12x", " 5", "2147483648", "abc", "1.5"};
    // The quotes make an empty or space-led text visible in the failure message.
    for (const char* text : refused)
        EXPECT_FALSE(vexa::parseExitAfterFrames(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(vexa::parseExitAfterFrames(nullptr).has_value());
}

// Checks the surface-loss test switch: a frame from 1 and a failure count from 0, nothing else.
TEST(FrameMath, SurfaceLossTestParsing)
{
    const std::optional<vexa::SurfaceLossTest> parsed = vexa::parseSurfaceLossTest("5,3");
    // Stops the test here on failure, because reading an empty optional below would be undefined.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->frame, 5);
    EXPECT_EQ(parsed->failures, 3);
    EXPECT_EQ(vexa::parseSurfaceLossTest("1,0")->failures, 0);
    // Covers a missing half, a frame below 1, a negative count, a third field, spaces at either
    // end, a non-number and a wrong separator.
    const char* refused[] = {"", "5", "5,", ",3", "0,3", "5,-1", "5,3,1", " 5,3", "5,3 ", "x,3", "5;3"};
    for (const char* text : refused)
        EXPECT_FALSE(vexa::parseSurfaceLossTest(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(vexa::parseSurfaceLossTest(nullptr).has_value());
}

} // namespace
