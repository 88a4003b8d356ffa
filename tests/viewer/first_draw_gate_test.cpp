#include <gtest/gtest.h>

#include "viewer/first_draw_gate.h"

namespace
{

struct Size
{
    uint32_t width;
    uint32_t height;
};

// Checks that a new model is drawn only once the panel has measured one size with an area in three
// interface frames running: at start-up (no size, then the layout's first guess, for one frame or two,
// then the size it keeps), after a load with a steady layout (at once), and while the panel has no
// area (never).
TEST(FirstDrawGate, WaitsForTheSizeTheLayoutKeeps)
{
    struct Case
    {
        const char* what;
        std::vector<Size> measuredBefore; // interface frames before the model is installed
        std::vector<Size> measuredAfter;  // interface frames after it, one per frame that was held
        int heldFrames;                   // frames that may not draw before the first that may
    };
    const Case cases[] = {
        {"start-up", {}, {{0, 0}, {746, 696}, {746, 671}, {746, 671}, {746, 671}}, 5},
        {"start-up, first guess twice", {}, {{746, 696}, {746, 696}, {746, 671}, {746, 671}, {746, 671}}, 5},
        {"steady layout", {{746, 671}, {746, 671}, {746, 671}}, {}, 0},
        {"layout changed just before", {{746, 671}, {800, 600}}, {{800, 600}, {800, 600}}, 2},
        {"no area", {}, {{0, 0}, {0, 0}, {0, 0}}, -1},
    };
    for (const Case& c : cases)
    {
        vexa::FirstDrawGate gate;
        for (const Size& s : c.measuredBefore)
            gate.panelMeasured(s.width, s.height);
        gate.modelInstalled();
        EXPECT_TRUE(gate.waiting()) << c.what;
        int held = 0;
        for (const Size& s : c.measuredAfter)
        {
            if (gate.mayDraw())
                break;
            ++held;
            gate.panelMeasured(s.width, s.height);
        }
        if (c.heldFrames < 0)
        {
            EXPECT_FALSE(gate.mayDraw()) << c.what;
            continue;
        }
        EXPECT_EQ(held, c.heldFrames) << c.what;
        EXPECT_TRUE(gate.mayDraw()) << c.what;
    }
}

// Checks that once the model was drawn, later frames follow the panel through its changes (a window
// resize) without waiting.
TEST(FirstDrawGate, DrawnModelFollowsThePanel)
{
    vexa::FirstDrawGate gate;
    EXPECT_FALSE(gate.waiting());
    EXPECT_TRUE(gate.mayDraw()); // no model waits
    gate.modelInstalled();
    for (int i = 0; i < vexa::FirstDrawGate::kSettledMeasurements; ++i)
        gate.panelMeasured(640, 480);
    ASSERT_TRUE(gate.mayDraw());
    gate.drawn();
    EXPECT_FALSE(gate.waiting());
    gate.panelMeasured(1024, 700);
    EXPECT_TRUE(gate.mayDraw());
    gate.modelInstalled(); // the next model, while the size just changed
    EXPECT_FALSE(gate.mayDraw());
    gate.panelMeasured(1024, 700);
    EXPECT_FALSE(gate.mayDraw());
    gate.panelMeasured(1024, 700);
    EXPECT_TRUE(gate.mayDraw());
}

} // namespace
