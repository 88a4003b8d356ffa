#include <gtest/gtest.h>

#include "viewer/scene_load_state.h"

namespace
{

using vexa::LoadPollAction;
using vexa::LoadStage;

// Checks a successful load: parsing until the task is ready, one frame announcing the upload, then
// the upload at the start of the following frame; requests are refused all along.
TEST(SceneLoadState, SuccessfulLoadRunsOverFrames)
{
    vexa::SceneLoadState state;
    EXPECT_EQ(state.poll(), LoadPollAction::None);
    ASSERT_TRUE(state.begin());
    EXPECT_FALSE(state.begin()); // a second drop while parsing is ignored
    EXPECT_EQ(state.poll(), LoadPollAction::PollTask);
    EXPECT_EQ(state.poll(), LoadPollAction::PollTask); // not ready yet: still parsing
    state.taskFinished(true);
    EXPECT_EQ(state.stage(), LoadStage::Parsed);
    EXPECT_FALSE(state.begin());
    EXPECT_EQ(state.poll(), LoadPollAction::ShowUploading);
    EXPECT_FALSE(state.begin());
    EXPECT_EQ(state.poll(), LoadPollAction::UploadAndInstall);
    EXPECT_EQ(state.stage(), LoadStage::Idle);
    EXPECT_TRUE(state.begin()); // idle again: the next request is taken
}

// Checks that a failed parse (unknown extension, zero splats) returns to idle at once.
TEST(SceneLoadState, FailedParseReturnsToIdle)
{
    vexa::SceneLoadState state;
    ASSERT_TRUE(state.begin());
    state.taskFinished(false);
    EXPECT_EQ(state.poll(), LoadPollAction::None);
    EXPECT_TRUE(state.begin());
    state.reset();
    EXPECT_FALSE(state.busy());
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

} // namespace
