#include <gtest/gtest.h>

#include "viewer/gpu_memory_estimate.h"
#include "viewer/screenshot_schedule.h"

namespace
{

// Runs `frames` rendered frames; `outputFrom` is the first frame with output; a capture's pixels
// arrive `latency` frames after it is requested. Returns the frames at which captures were requested.
std::vector<int32_t> simulate(std::vector<int32_t> entries, int32_t frames, int32_t outputFrom, int32_t latency)
{
    vexa::ScreenshotSchedule schedule;
    schedule.setFrames(std::move(entries));
    std::vector<int32_t> captured;
    int32_t arrivesAt = -1;
    for (int32_t frame = 1; frame <= frames; ++frame)
    {
        if (schedule.shouldCapture(frame, frame >= outputFrom, arrivesAt >= 0))
        {
            captured.push_back(frame);
            arrivesAt = frame + latency;
        }
        if (arrivesAt >= 0 && frame >= arrivesAt)
        {
            EXPECT_EQ(schedule.takeScreenshotNumber(), int32_t(captured.size()));
            arrivesAt = -1;
        }
    }
    return captured;
}

struct ScheduleCase
{
    const char* name;
    std::vector<int32_t> entries;
    int32_t outputFrom;
    int32_t latency;
    std::vector<int32_t> expected;
};

// Checks when entries are taken: in order, delayed (not lost) while a frame has no output, never twice
// for repeated or descending entries, and never while a capture is in flight.
TEST(ScreenshotSchedule, Table)
{
    const ScheduleCase cases[] = {
        {"1,5 with output from frame 1", {1, 5}, 1, 0, {1, 5}},
        {"first frame without output", {1, 5}, 2, 0, {2, 5}},
        {"no output until frame 9", {1, 5}, 9, 0, {9, 10}},
        {"1,1 gives one", {1, 1}, 1, 0, {1}},
        {"5,3 blocks at 3", {5, 3, 8}, 1, 0, {5}},
        {"slow read-back delays the next entry", {10, 11}, 1, 3, {10, 14}},
        {"none", {}, 1, 0, {}},
    };
    for (const ScheduleCase& test : cases)
        EXPECT_EQ(simulate(test.entries, 30, test.outputFrom, test.latency), test.expected) << test.name;
}

// Checks that a dialog screenshot before the command-line ones moves the numbering and the list on.
TEST(ScreenshotSchedule, DialogScreenshotAdvances)
{
    vexa::ScreenshotSchedule schedule;
    schedule.setFrames({3, 6});
    EXPECT_EQ(schedule.takeScreenshotNumber(), 1);        // the Screenshot dialog at frame 1
    EXPECT_FALSE(schedule.shouldCapture(3, true, false)); // entry 3 was consumed by the dialog
    EXPECT_TRUE(schedule.shouldCapture(6, true, false));
    EXPECT_EQ(schedule.takeScreenshotNumber(), 2);
}

// Checks when the schedule has nothing left that can be taken: every entry consumed, or the next one
// not above the previous one.
TEST(ScreenshotSchedule, Exhausted)
{
    const struct
    {
        std::vector<int32_t> entries;
        int32_t taken;
        bool exhausted;
    } cases[] = {
        {{}, 0, true},     {{3}, 0, false},      {{3}, 1, true},        {{1, 5}, 1, false},
        {{1, 1}, 1, true}, {{5, 3, 8}, 1, true}, {{5, 3, 8}, 0, false}, {{2, 4, 6}, 3, true},
    };
    for (const auto& test : cases)
    {
        vexa::ScreenshotSchedule schedule;
        schedule.setFrames(test.entries);
        for (int32_t i = 0; i < test.taken; ++i)
            schedule.takeScreenshotNumber();
        EXPECT_EQ(schedule.exhausted(), test.exhausted)
            << test.entries.size() << " entries, " << test.taken << " taken";
    }
}

// Checks the memory estimate's worked values and that large scenes do not wrap around.
TEST(GpuMemoryEstimate, WorkedValues)
{
    EXPECT_EQ(vexa::estimateGpuMemoryMb(0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(vexa::estimateGpuMemoryMb(1000, 3, 0, 1000, 1000), 16u);
    // 40M splats at degree 3: 40e6 * 300 bytes is beyond 32 bits
    EXPECT_EQ(vexa::estimateGpuMemoryMb(40000000, 3, 0, 0, 0), (40000000ull * 300 + 1048575) / 1048576);
    EXPECT_EQ(vexa::estimateGpuMemoryMb(0, 0, 1ull << 28, 0, 0), 4096u);
}

} // namespace
