#include <limits>

#include <gtest/gtest.h>

#include "ui/loading_overlay_layout.h"

namespace
{

// Checks the card width limits and its centring in the work area.
TEST(LoadingOverlayLayout, CardSizeAndPlace)
{
    const vexa::OverlayCard narrow = vexa::overlayCard(0.0f, 20.0f, 200.0f, 600.0f);
    EXPECT_FLOAT_EQ(narrow.width, 260.0f);
    EXPECT_FLOAT_EQ(narrow.height, 164.0f);
    EXPECT_FLOAT_EQ(narrow.x, -30.0f);
    EXPECT_FLOAT_EQ(narrow.y, 20.0f + (600.0f - 164.0f) * 0.5f);
    EXPECT_FLOAT_EQ(vexa::overlayCard(0, 0, 1000.0f, 600.0f).width, 480.0f);
    EXPECT_FLOAT_EQ(vexa::overlayCard(0, 0, 400.0f, 600.0f).width, 368.0f);
    EXPECT_FLOAT_EQ(vexa::overlayCard(100.0f, 0, 1000.0f, 600.0f).x, 360.0f);
}

// Checks the determinate fill clamps its progress.
TEST(LoadingOverlayLayout, ProgressFill)
{
    EXPECT_FLOAT_EQ(vexa::progressFillWidth(1.7f, 400.0f), 400.0f);
    EXPECT_FLOAT_EQ(vexa::progressFillWidth(-0.2f, 400.0f), 0.0f);
    EXPECT_FLOAT_EQ(vexa::progressFillWidth(0.25f, 400.0f), 100.0f);
    EXPECT_FLOAT_EQ(vexa::progressFillWidth(std::numeric_limits<float>::quiet_NaN(), 400.0f), 0.0f);
}

// Checks the sliding segment: its entry from the left, full width in the middle, exit on the right and
// the wrap after one period of (track + segment) / 150 seconds.
TEST(LoadingOverlayLayout, SlidingSegment)
{
    const float track = 300.0f;
    const float width = track * 0.34f;                      // 102
    const auto entering = vexa::slidingSegment(0.2, track); // start = 30 - 102
    ASSERT_TRUE(entering.has_value());
    EXPECT_FLOAT_EQ(entering->start, 0.0f);
    EXPECT_NEAR(entering->end, 30.0f, 1e-3);
    const auto middle = vexa::slidingSegment(1.0, track); // start = 150 - 102 = 48
    ASSERT_TRUE(middle.has_value());
    EXPECT_NEAR(middle->start, 48.0f, 1e-3);
    EXPECT_NEAR(middle->end - middle->start, width, 1e-3);
    const auto leaving = vexa::slidingSegment(2.5, track); // start = 375 - 102 = 273
    ASSERT_TRUE(leaving.has_value());
    EXPECT_NEAR(leaving->start, 273.0f, 1e-3);
    EXPECT_FLOAT_EQ(leaving->end, track);
    const double period = (track + width) / 150.0;
    const auto wrapped = vexa::slidingSegment(1.0 + period, track);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_NEAR(wrapped->start, middle->start, 1e-2);
    EXPECT_FALSE(vexa::slidingSegment(0.0, track).has_value()); // wholly left of the track
    EXPECT_FALSE(vexa::slidingSegment(1.0, 0.0f).has_value());
}

} // namespace
