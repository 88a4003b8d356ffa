#include <gtest/gtest.h>

#include "src/core/render_readback.h"

namespace vexa
{
namespace
{

// Checks stage durations from timestamp pairs, a pair that runs backwards counting 0, and the total.
TEST(RenderReadback, StageTimingsFromTimestamps)
{
    std::array<uint64_t, kStageTimestampCount> ns{};
    for (size_t k = 0; k < 10; ++k)
    {
        ns[2 * k] = 1'000'000 * k;
        ns[2 * k + 1] = 1'000'000 * k + 250'000 * (k + 1);
    }
    ns[4] = 9'000'000; // depth sort: end (ns[5]) before begin
    const StageTimings t = stageTimingsFromTimestamps(ns);
    EXPECT_TRUE(t.valid);
    EXPECT_DOUBLE_EQ(t.project, 0.25);
    EXPECT_DOUBLE_EQ(t.prepare, 0.5);
    EXPECT_DOUBLE_EQ(t.depthSort, 0.0);
    EXPECT_DOUBLE_EQ(t.gather, 1.0);
    EXPECT_DOUBLE_EQ(t.prefix, 1.25);
    EXPECT_DOUBLE_EQ(t.projectVisible, 1.5);
    EXPECT_DOUBLE_EQ(t.map, 1.75);
    EXPECT_DOUBLE_EQ(t.tileSort, 2.0);
    EXPECT_DOUBLE_EQ(t.tileOffsets, 2.25);
    EXPECT_DOUBLE_EQ(t.rasterize, 2.5);
    EXPECT_DOUBLE_EQ(t.total, 0.25 + 0.5 + 1.0 + 1.25 + 1.5 + 1.75 + 2.0 + 2.25 + 2.5);
}

// Checks that a frame is drawn again after its counters only when it dropped intersections and its
// room grew: not when nothing was dropped, and not when the room sat at its cap or could not grow.
TEST(RenderReadback, RedrawsAfterOverflowOnlyWhenTheRoomGrew)
{
    struct Case
    {
        const char* what;
        FrameCounters counters;
        uint32_t before;
        uint32_t after;
        bool redraw;
    };
    const Case cases[] = {
        {"overflow, room grown", {10, 5000, 4000}, 4000, 8000, true},
        {"no overflow", {10, 3000, 3000}, 4000, 4000, false},
        {"exactly full", {10, 4000, 4000}, 4000, 4000, false},
        {"overflow at the cap", {10, 0x40000000u, 0x3fffffffu}, 0x3fffffffu, 0x3fffffffu, false},
        {"overflow, larger room refused", {10, 5000, 4000}, 4000, 4000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redrawAfterOverflow(c.counters, c.before, c.after), c.redraw) << c.what;
}

// Checks that padded rows are packed tightly (1 x 1 and 3 x 2 with 256-byte pitch) and short data is refused.
TEST(RenderReadback, PackImageRows)
{
    std::vector<uint8_t> mapped(512);
    for (size_t i = 0; i < mapped.size(); ++i)
        mapped[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> out;
    ASSERT_TRUE(packImageRows(out, mapped, 1, 1, 256));
    EXPECT_EQ(out, (std::vector<uint8_t>(mapped.begin(), mapped.begin() + 4)));
    ASSERT_TRUE(packImageRows(out, mapped, 3, 2, 256));
    ASSERT_EQ(out.size(), 24u);
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(out[i], mapped[i]);
        EXPECT_EQ(out[12 + i], mapped[256 + i]);
    }
    std::vector<uint8_t> untouched = {9};
    EXPECT_FALSE(packImageRows(untouched, std::span(mapped).first(511), 3, 2, 256));
    EXPECT_FALSE(packImageRows(untouched, mapped, 65, 1, 256)); // row wider than the pitch
    EXPECT_EQ(untouched, std::vector<uint8_t>{9});
}

} // namespace
} // namespace vexa
