#include <gtest/gtest.h>

#include "src/core/stage_timing_slots.h"

namespace vexa
{
namespace
{

using State = TimingSlotState;

// Fills the ring with three frames in flight: frames 1, 2, 3 in slots 0, 1, 2.
TimingSlots threeInFlight()
{
    TimingSlots slots;
    for (size_t i = 0; i < kStageTimingSlotCount; ++i)
    {
        const std::optional<size_t> next = slots.slotForNextFrame();
        EXPECT_EQ(next, i);
        slots.markInFlight(*next);
    }
    return slots;
}

// Checks that while every slot waits for the GPU no slot is handed out and nothing can be read: a
// frame is then timed without keeping its timestamps instead of waiting.
TEST(TimingSlots, AllInFlightGiveNoSlotAndNothingToRead)
{
    const TimingSlots slots = threeInFlight();
    EXPECT_EQ(slots.slotForNextFrame(), std::nullopt);
    EXPECT_EQ(slots.newestReady(), std::nullopt);
}

// Checks the choice of the next slot and of the slot a read takes as maps finish out of order.
TEST(TimingSlots, NextSlotKeepsTheNewestResult)
{
    TimingSlots slots = threeInFlight();

    // frame 2 arrives first: it is the only result, so it is kept and no slot is free
    slots.markFinished(1, true);
    EXPECT_EQ(slots.newestReady(), 1u);
    EXPECT_EQ(slots.slotForNextFrame(), std::nullopt);

    // frame 1 arrives: the older result (frame 1, slot 0) is given up for the next frame
    slots.markFinished(0, true);
    EXPECT_EQ(slots.newestReady(), 1u);
    EXPECT_EQ(slots.slotForNextFrame(), 0u);
    slots.release(0);
    slots.markInFlight(0);
    EXPECT_EQ(slots.frame(0), 4u);

    // frame 3 fails: its slot is reused first, and frame 2 stays the newest result
    slots.markFinished(2, false);
    EXPECT_EQ(slots.state(2), State::Failed);
    EXPECT_EQ(slots.slotForNextFrame(), 2u);
    EXPECT_EQ(slots.newestReady(), 1u);

    // frame 4 arrives and becomes the newest
    slots.markFinished(0, true);
    EXPECT_EQ(slots.newestReady(), 0u);
}

// Checks that a read that released every ready slot leaves the ring free for the following frames.
TEST(TimingSlots, ReleasedSlotsAreFreeAgain)
{
    TimingSlots slots = threeInFlight();
    for (size_t i = 0; i < kStageTimingSlotCount; ++i)
        slots.markFinished(i, true);
    EXPECT_EQ(slots.newestReady(), 2u);
    EXPECT_EQ(slots.slotForNextFrame(), 0u); // the oldest of three results
    for (size_t i = 0; i < kStageTimingSlotCount; ++i)
        slots.release(i);
    EXPECT_EQ(slots.newestReady(), std::nullopt);
    EXPECT_EQ(slots.slotForNextFrame(), 0u);
    EXPECT_EQ(slots.state(2), State::Free);
}

} // namespace
} // namespace vexa
