#include <gtest/gtest.h>

#include "viewer/frame_rate.h"

namespace
{

// Checks that ten frames of 0.05 s make one sample of 20 fps and 50 ms, and that frames of 0 s or
// less change nothing.
TEST(FrameRate, SamplesEveryHalfSecond)
{
    vexa::FrameRate rate;
    rate.addFrameTime(0.0f);
    rate.addFrameTime(-1.0f);
    EXPECT_EQ(rate.accumulatedFrames, 0);
    for (int i = 0; i < 9; ++i)
        rate.addFrameTime(0.05f);
    EXPECT_EQ(rate.fps, 0.0f); // not yet half a second
    rate.addFrameTime(0.05f);
    EXPECT_NEAR(rate.fps, 20.0f, 1e-3f);
    EXPECT_NEAR(rate.frameMs, 50.0f, 1e-3f);
    EXPECT_EQ(rate.accumulatedFrames, 0);
    EXPECT_EQ(rate.accumulatedTime, 0.0f);
}

} // namespace
