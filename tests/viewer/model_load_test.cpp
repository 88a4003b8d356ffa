#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/model_load.h"

namespace
{

using vexa::LoadAction;
using vexa::LoadStage;

// What the load task hands back, with a stand-in for the scene.
struct FakeResult
{
    std::unique_ptr<int> scene; // null: nothing was read
    std::string path;
};

using Load = vexa::ModelLoad<FakeResult>;
using Clock = Load::Clock;

// Checks a successful load: parsing until the task is ready (or while a test holds it), one frame
// announcing the upload, then the upload at the start of the following frame; requests are refused
// (the load is busy) all along.
TEST(SceneLoadState, SuccessfulLoadRunsOverFrames)
{
    Load load;
    EXPECT_EQ(load.step(false), LoadAction::None);
    std::promise<FakeResult> parse;
    load.begin("/data/garden.ply", parse.get_future(), Clock::now());
    EXPECT_TRUE(load.busy()); // a second drop while parsing is ignored
    EXPECT_EQ(load.path(), "/data/garden.ply");
    EXPECT_EQ(load.step(false), LoadAction::ShowParsing);
    EXPECT_EQ(load.step(false), LoadAction::ShowParsing); // not ready yet: still parsing
    parse.set_value(FakeResult{std::make_unique<int>(7), "/data/garden.ply"});
    EXPECT_EQ(load.step(true), LoadAction::ShowParsing); // held by a test: still parsing
    EXPECT_EQ(load.step(false), LoadAction::ShowParsed);
    EXPECT_EQ(load.stage(), LoadStage::Parsed);
    EXPECT_TRUE(load.busy());
    EXPECT_EQ(load.step(false), LoadAction::ShowUploading);
    EXPECT_EQ(load.stage(), LoadStage::UploadAnnounced);
    EXPECT_TRUE(load.busy());
    EXPECT_EQ(load.step(false), LoadAction::Finish);
    EXPECT_EQ(load.stage(), LoadStage::Idle);
    const FakeResult result = load.takeResult();
    ASSERT_TRUE(result.scene);
    EXPECT_EQ(*result.scene, 7);
    EXPECT_FALSE(load.busy()); // idle again: the next request is taken
    EXPECT_EQ(load.path(), "");
}

// Checks that a failed parse (unknown extension, zero splats) ends in the frame its result is taken
// and returns to idle at once, and that abandoning a load returns it to idle too.
TEST(SceneLoadState, FailedParseReturnsToIdle)
{
    Load load;
    std::promise<FakeResult> failed;
    load.begin("/data/notes.txt", failed.get_future(), Clock::now());
    failed.set_value(FakeResult{nullptr, "/data/notes.txt"});
    EXPECT_EQ(load.step(false), LoadAction::Finish);
    EXPECT_FALSE(load.takeResult().scene);
    EXPECT_EQ(load.step(false), LoadAction::None);
    EXPECT_FALSE(load.busy());

    std::promise<FakeResult> next;
    load.begin("/data/next.ply", next.get_future(), Clock::now());
    next.set_value(FakeResult{std::make_unique<int>(1), "/data/next.ply"});
    EXPECT_EQ(load.abandon(), "");
    EXPECT_FALSE(load.busy());
    EXPECT_EQ(load.step(false), LoadAction::None);
}

// Checks the overlay's detail text for both separators and a path without a file name.
TEST(SceneLoadState, StageDetail)
{
    EXPECT_EQ(vexa::loadStageDetail("/data/scenes/garden.ply", "Reading and parsing"),
              "Reading and parsing: garden.ply");
    EXPECT_EQ(vexa::loadStageDetail("C:\\scans\\room.spz", "Uploading to GPU"), "Uploading to GPU: room.spz");
    EXPECT_EQ(vexa::loadStageDetail("/data/", "X"), "X: /data/");
    EXPECT_EQ(vexa::loadStageDetail("plain.sog", "X"), "X: plain.sog");
}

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
    const bool drawn = false; // the renderer has not drawn the new model's splats in any of these frames
    for (const Case& c : cases)
    {
        Load load;
        for (const Size& s : c.measuredBefore)
            load.panelMeasured(s.width, s.height);
        load.installed(Clock::now());
        EXPECT_TRUE(load.firstFrameWaiting(drawn)) << c.what;
        int held = 0;
        for (const Size& s : c.measuredAfter)
        {
            if (load.mayDraw(drawn, false))
                break;
            ++held;
            load.panelMeasured(s.width, s.height);
        }
        if (c.heldFrames < 0)
        {
            EXPECT_FALSE(load.mayDraw(drawn, false)) << c.what;
            continue;
        }
        EXPECT_EQ(held, c.heldFrames) << c.what;
        EXPECT_TRUE(load.mayDraw(drawn, false)) << c.what;
    }
}

// Checks that once the renderer drew the model, later frames follow the panel through its changes (a
// window resize) without waiting, and that the next model waits again.
TEST(FirstDrawGate, DrawnModelFollowsThePanel)
{
    Load load;
    bool drawn = false;
    EXPECT_FALSE(load.firstFrameWaiting(drawn));
    EXPECT_TRUE(load.mayDraw(drawn, false)); // no model waits
    const Clock::time_point loadStart = Clock::now();
    load.installed(loadStart);
    for (int i = 0; i < Load::kSettledMeasurements; ++i)
        load.panelMeasured(640, 480);
    ASSERT_TRUE(load.mayDraw(drawn, false));
    EXPECT_EQ(load.takeFirstFrame(drawn), std::nullopt); // not drawn yet
    drawn = true;
    EXPECT_EQ(load.takeFirstFrame(drawn), loadStart);
    EXPECT_EQ(load.takeFirstFrame(drawn), std::nullopt); // told once
    EXPECT_FALSE(load.firstFrameWaiting(drawn));
    load.panelMeasured(1024, 700);
    EXPECT_TRUE(load.mayDraw(drawn, false));
    load.installed(Clock::now()); // the next model, bound afresh, while the size just changed
    drawn = false;
    EXPECT_FALSE(load.mayDraw(drawn, false));
    load.panelMeasured(1024, 700);
    EXPECT_FALSE(load.mayDraw(drawn, false));
    load.panelMeasured(1024, 700);
    EXPECT_TRUE(load.mayDraw(drawn, false));
}

// Checks that a test's hold keeps only a waiting first frame back: once the renderer drew the model,
// the hold no longer applies.
TEST(FirstDrawGate, TestHoldKeepsOnlyTheWaitingFirstFrame)
{
    Load load;
    for (int i = 0; i < Load::kSettledMeasurements; ++i)
        load.panelMeasured(640, 480);
    EXPECT_TRUE(load.mayDraw(false, true)); // nothing waits: nothing to hold
    load.installed(Clock::now());
    EXPECT_TRUE(load.mayDraw(false, false));
    EXPECT_FALSE(load.mayDraw(false, true));
    EXPECT_TRUE(load.mayDraw(true, true));
}

} // namespace
