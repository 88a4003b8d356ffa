#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/input_clock.h"

namespace
{

using vexa::InputClock;
using vexa::InputEvent;
using vexa::InputKind;
using vexa::QueuedInputEvent;
using vexa::WindowInputEvent;
using WindowEvents = std::vector<WindowInputEvent>;
using QueuedEvents = std::vector<QueuedInputEvent>;

InputEvent pointer(float x, float y)
{
    return {InputKind::Pointer, false, 0, x, y};
}
InputEvent button(bool down, int32_t index = 0)
{
    return {InputKind::Button, down, index, 0.0f, 0.0f};
}
InputEvent key(bool down)
{
    return {InputKind::Key, down, 0, 0.0f, 0.0f};
}
InputEvent of(InputKind kind)
{
    return {kind, false, 0, 0.0f, 0.0f};
}

// Checks how ImGui's queued events are paired with the window system's: in order, each with the next
// window event of its kind and state (a pointer with the same place), a character with its key press,
// and events the window system never sent (a modifier state, a pointer place the backend made up)
// with none, without losing the pairs after them.
TEST(InputClock, PairsQueuedEventsWithTheWindowEventsTheyCameFrom)
{
    const std::vector<WindowInputEvent> window = {
        {pointer(10, 10), 100}, {pointer(12, 10), 110}, {button(true), 120},         {key(true), 130},
        {button(false), 140},   {key(false), 150},      {of(InputKind::Wheel), 160},
    };
    struct Case
    {
        const char* name;
        std::vector<InputEvent> queued;
        std::vector<std::optional<size_t>> pairs;
    };
    const Case cases[] = {
        {"one to one",
         {pointer(10, 10), pointer(12, 10), button(true), key(true), button(false), key(false), of(InputKind::Wheel)},
         {0, 1, 2, 3, 4, 5, 6}},
        {"a repeated place dropped by the window library",
         {pointer(12, 10), button(true), key(true), of(InputKind::Text), button(false)},
         {1, 2, 3, 3, 4}},
        {"modifier states and a made-up place pair with nothing",
         {of(InputKind::Other), pointer(10, 10), pointer(500, 500), button(true), of(InputKind::Other), key(true)},
         {std::nullopt, 0, std::nullopt, 2, std::nullopt, 3}},
        {"a button of another index or state is not the same",
         {button(true, 1), button(false), of(InputKind::Wheel)},
         {std::nullopt, 4, 6}},
        {"a character before any key press", {of(InputKind::Text), key(true)}, {std::nullopt, 3}},
    };
    for (const Case& c : cases)
    {
        std::vector<QueuedInputEvent> queued;
        for (size_t i = 0; i < c.queued.size(); ++i)
            queued.push_back({static_cast<uint32_t>(i + 1), c.queued[i]});
        EXPECT_EQ(vexa::pairInputEvents(window, queued), c.pairs) << c.name;
    }
}

// Checks that the passes of one slow frame run at the times their events happened: two clicks made
// 0.4 s apart and polled together stay 0.4 s apart on ImGui's clock (so they are no double-click),
// the release follows its press by the time between them, and the pass after the last event runs at
// the time of the poll; the steps of the frame add up to the time since the frame before.
TEST(InputClock, PassesOfASlowFrameFollowTheEventsTimes)
{
    InputClock clock;
    clock.polled(10.0, {}, {});
    clock.passStep(std::nullopt, false);
    EXPECT_NEAR(clock.passTime(), 10.0, 1e-6);

    // one second later: press at 5.000 s, release at 5.080 s, press at 5.400 s, release at 5.470 s of
    // the server's clock (with no closer bound known, the newest counts as made at the poll)
    const std::vector<WindowInputEvent> window = {
        {button(true), 5000}, {button(false), 5080}, {button(true), 5400}, {button(false), 5470}};
    const std::vector<QueuedInputEvent> queued = {
        {1, button(true)}, {2, button(false)}, {3, button(true)}, {4, button(false)}};
    clock.polled(11.0, window, queued);
    ASSERT_TRUE(clock.eventTime(1).has_value());
    const double firstPress = *clock.eventTime(1);
    EXPECT_NEAR(*clock.eventTime(4) - firstPress, 0.47, 1e-9);
    EXPECT_LE(*clock.eventTime(4), 11.0) << "an event is put after the poll that found it";

    std::vector<double> times;
    float steps = 0.0f;
    for (uint32_t id = 1; id <= 4; ++id)
    {
        steps += clock.passStep(id, id < 4);
        times.push_back(clock.passTime());
    }
    EXPECT_NEAR(times[1] - times[0], 0.08, 1e-6) << "press to release";
    EXPECT_NEAR(times[2] - times[0], 0.40, 1e-6) << "press to press";
    EXPECT_NEAR(times[3] - times[2], 0.07, 1e-6);
    // the next frame without input: the last event counted as made at the poll, so the least step
    steps += clock.passStep(std::nullopt, false);
    EXPECT_NEAR(clock.passTime(), 11.0, 2.0 * InputClock::kMinStepSeconds);
    EXPECT_NEAR(steps, 1.0f, 1e-4f) << "the frame's passes cover the time since the frame before";
}

// Checks that ImGui's clock never goes backwards or stands still: a pass that holds the input back, a
// pass of events whose times are unknown (no window system stamps) and events stamped before the pass
// before them each step by the least step, and the pass after them runs at the poll's time again.
TEST(InputClock, NeverStandsStillOrGoesBack)
{
    InputClock clock;
    clock.polled(2.0, {}, {});
    clock.passStep(std::nullopt, false);
    const double start = clock.passTime();

    // no stamps: a platform whose event times are unknown
    clock.polled(2.5, {}, QueuedEvents{{1, button(true)}, {2, button(false)}});
    EXPECT_FLOAT_EQ(clock.passStep(std::nullopt, true), InputClock::kMinStepSeconds) << "a held pass";
    EXPECT_FLOAT_EQ(clock.passStep(1, true), InputClock::kMinStepSeconds) << "an event of unknown time";
    const double held = clock.passTime();
    EXPECT_NEAR(clock.passStep(2, false), 2.5 - held, 1e-6) << "the last pass runs at the poll's time";
    EXPECT_NEAR(clock.passTime(), 2.5, 1e-6);

    // an event stamped before the pass before it (it was not yet readable at the poll before)
    // the server's clock runs 2 s behind the program's
    clock.polled(3.0, WindowEvents{{pointer(1, 1), 1000}}, QueuedEvents{{3, pointer(1, 1)}});
    clock.passStep(3, false);
    clock.polled(3.5, {}, {});
    clock.passStep(std::nullopt, false);
    // made at 3.2 s, before the pass at 3.5 s
    clock.polled(4.0, WindowEvents{{pointer(2, 2), 1200}}, QueuedEvents{{4, pointer(2, 2)}});
    ASSERT_TRUE(clock.eventTime(4).has_value());
    EXPECT_NEAR(*clock.eventTime(4), 3.2, 1e-9);
    const double before = clock.passTime();
    EXPECT_FLOAT_EQ(clock.passStep(4, false), InputClock::kMinStepSeconds);
    EXPECT_GT(clock.passTime(), before);
    EXPECT_GT(clock.passTime(), start);
}

// Checks that the window system's millisecond stamps are followed across their wrap-around.
TEST(InputClock, FollowsTheServerClockAcrossItsWrap)
{
    InputClock clock;
    const uint32_t beforeWrap = 0xFFFFFF00u; // 256 ms before the wrap
    clock.polled(100.0, WindowEvents{{key(true), beforeWrap}}, QueuedEvents{{1, key(true)}});
    // 100 ms after the wrap
    clock.polled(100.5, WindowEvents{{key(false), beforeWrap + 356u}}, QueuedEvents{{2, key(false)}});
    ASSERT_TRUE(clock.eventTime(1).has_value());
    ASSERT_TRUE(clock.eventTime(2).has_value());
    EXPECT_NEAR(*clock.eventTime(2) - *clock.eventTime(1), 0.356, 1e-9);
}

} // namespace
