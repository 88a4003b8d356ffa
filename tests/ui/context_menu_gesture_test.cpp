#include <vector>

#include <gtest/gtest.h>

#include "ui/context_menu_gesture.h"

namespace
{

using vexa::RightButtonFrame;

RightButtonFrame press(bool hovered = true, bool allowed = true)
{
    return RightButtonFrame{true, true, false, 0.0f, 0.0f, hovered, allowed};
}

// ImGui's drag delta: it stays (0, 0) until the cursor is 6 pixels (the IO drag threshold) from the click.
RightButtonFrame hold(float dx, float dy, bool hovered = true)
{
    const bool locked = dx * dx + dy * dy >= 36.0f;
    return RightButtonFrame{false, true, false, locked ? dx : 0.0f, locked ? dy : 0.0f, hovered, true};
}

RightButtonFrame release(bool hovered = true)
{
    return RightButtonFrame{false, false, true, 0.0f, 0.0f, hovered, true};
}

// Runs the frames; true when the menu opened on the last one.
bool opensAtEnd(const std::vector<RightButtonFrame>& frames)
{
    vexa::ContextMenuGesture gesture;
    bool opened = false;
    for (const RightButtonFrame& frame : frames)
        opened = gesture.step(frame);
    return opened;
}

// Checks the 5-pixel rule and the other conditions: a click released in place or after at most 5
// pixels opens the menu, 6 pixels or more (the camera's drag) does not, and neither does a press that
// started outside the viewport, while input was blocked, or a release outside.
TEST(ContextMenuGesture, OpensOnlyForAStillClick)
{
    const struct
    {
        const char* name;
        std::vector<RightButtonFrame> frames;
        bool opens;
    } cases[] = {
        {"click in place", {press(), release()}, true},
        {"moved 5 pixels", {press(), hold(5.0f, 0.0f), release()}, true},
        {"moved 3,4 (5 pixels)", {press(), hold(3.0f, 4.0f), release()}, true},
        {"moved 6 pixels", {press(), hold(6.0f, 0.0f), release()}, false},
        {"moved 6 pixels and back", {press(), hold(0.0f, 6.0f), hold(0.0f, 0.0f), release()}, false},
        {"press outside the viewport", {press(false), hold(0.0f, 0.0f, true), release()}, false},
        {"press while input is blocked", {press(true, false), release()}, false},
        {"released outside", {press(), hold(0.0f, 0.0f), release(false)}, false},
        {"release without a press", {release()}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opensAtEnd(c.frames), c.opens) << c.name;
}

// Checks that a button that is neither down nor released disarms, so a later release opens nothing,
// and that a new press starts afresh after a drag.
TEST(ContextMenuGesture, DisarmsAndStartsAfresh)
{
    vexa::ContextMenuGesture gesture;
    EXPECT_FALSE(gesture.step(press()));
    EXPECT_TRUE(gesture.armed());
    EXPECT_FALSE(gesture.step(RightButtonFrame{false, false, false, 0.0f, 0.0f, true, true}));
    EXPECT_FALSE(gesture.armed());
    EXPECT_FALSE(gesture.step(release()));

    EXPECT_FALSE(gesture.step(press()));
    EXPECT_FALSE(gesture.step(hold(8.0f, 0.0f)));
    EXPECT_TRUE(gesture.dragged());
    EXPECT_FALSE(gesture.step(release()));
    EXPECT_FALSE(gesture.step(press()));
    EXPECT_FALSE(gesture.dragged());
    EXPECT_TRUE(gesture.step(release()));
}

} // namespace
