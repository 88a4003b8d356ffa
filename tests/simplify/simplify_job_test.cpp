#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "simplify/simplify_job.h"
#include "simplify/simplify_splats.h"
#include "simplify/splat_filter.h"
#include "tests/simplify/simplify_fixtures.h"

namespace
{

using vexa::simplify::FinishedSimplifyJob;
using vexa::simplify::runSimplify;
using vexa::simplify::SimplifyJob;
using vexa::simplify::SimplifyJobResult;
using vexa::simplify::SimplifySettings;

// Polls like the main loop does, one frame every millisecond, until the job has been collected.
FinishedSimplifyJob pollUntilFinished(SimplifyJob& job)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;)
    {
        if (std::optional<FinishedSimplifyJob> finished = job.poll())
            return std::move(*finished);
        if (std::chrono::steady_clock::now() > limit)
        {
            ADD_FAILURE() << "the job did not finish";
            job.cancelAndJoin();
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Checks the result of a run: counts from the simplifier's statistics and the VRAM estimate.
TEST(RunSimplify, FillsTheResult)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(3000, 1, 4);
    SimplifySettings settings;
    settings.ratio = 0.2;
    settings.sorNeighbors = 8;
    const SimplifyJobResult result = runSimplify(cloud, settings, {});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.sourceCount, 3000u);
    EXPECT_EQ(result.postPruneCount, 3000u); // every opacity is at least 0.5
    EXPECT_GT(result.postSorCount, 0u);
    EXPECT_LE(result.postSorCount, 3000u);
    EXPECT_EQ(result.simplifiedCount, static_cast<uint32_t>(result.cloud.numPoints));
    EXPECT_EQ(result.simplifiedCount, static_cast<uint32_t>(vexa::simplify::targetSplatCount(3000, 0.2)));
    EXPECT_EQ(result.estimatedVramMB, vexa::simplify::estimateSplatVramMB(result.cloud));
}

// Checks the failures a run reports: an empty input and the simplifier's own messages.
TEST(RunSimplify, ReportsFailures)
{
    tes::SplatCloud negative;
    negative.numPoints = -4;
    const SimplifyJobResult empty = runSimplify(negative, SimplifySettings{}, {});
    EXPECT_EQ(empty.error, "Input scene is empty");
    EXPECT_EQ(empty.sourceCount, 0u);
    EXPECT_EQ(empty.cloud.numPoints, 0);

    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(500, 0, 2);
    const SimplifyJobResult cancelled =
        runSimplify(cloud, SimplifySettings{}, [](float, const std::string&) { return false; });
    EXPECT_EQ(cancelled.error, "Cancelled");
    EXPECT_EQ(cancelled.sourceCount, 500u);
    EXPECT_EQ(cancelled.simplifiedCount, 0u);
}

// Checks that only a result with no error and at least one splat counts as a success.
TEST(RunSimplify, ZeroSplatsIsAFailure)
{
    SimplifyJobResult result;
    EXPECT_FALSE(vexa::simplify::simplifyJobSucceeded(result)); // no error, but nothing to show
    result.simplifiedCount = 5;
    EXPECT_TRUE(vexa::simplify::simplifyJobSucceeded(result));
    result.error = "Cancelled";
    EXPECT_FALSE(vexa::simplify::simplifyJobSucceeded(result));
}

// Checks that a start without a model, or while a job is started and not yet collected, is refused
// and changes nothing.
TEST(SimplifyJob, StartRefusedWithoutModelOrWhileRunning)
{
    SimplifyJob job;
    EXPECT_FALSE(job.start(nullptr, SimplifySettings{}));
    EXPECT_FALSE(job.running());
    EXPECT_FALSE(job.poll().has_value());

    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(2000, 0, 7);
    SimplifySettings first;
    first.ratio = 0.3;
    ASSERT_TRUE(job.start(&cloud, first));
    SimplifySettings second;
    second.ratio = 0.9;
    EXPECT_FALSE(job.start(&cloud, second));
    EXPECT_TRUE(job.running());
    const FinishedSimplifyJob finished = pollUntilFinished(job);
    EXPECT_FALSE(job.running());
    EXPECT_FALSE(job.poll().has_value()); // collected once
    // the refused start did not replace the running job's settings
    EXPECT_EQ(finished.settings.ratio, 0.3);
    EXPECT_EQ(finished.result.simplifiedCount, static_cast<uint32_t>(vexa::simplify::targetSplatCount(2000, 0.3)));
}

// Checks that the job runs with the sanitised settings recorded at its start, and reports them and its
// duration when collected, whatever the caller does with its own settings meanwhile.
TEST(SimplifyJob, RecordsItsSettingsAtStart)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(1500, 2, 8);
    SimplifySettings settings;
    settings.ratio = 0.25;
    settings.targetShDegree = 9; // sanitised to 3
    settings.knnNeighbors = 500; // sanitised to 64
    SimplifyJob job;
    ASSERT_TRUE(job.start(&cloud, settings));
    settings.ratio = 0.75; // the panel moves on while the job runs
    const FinishedSimplifyJob finished = pollUntilFinished(job);
    ASSERT_EQ(finished.result.error, "");
    EXPECT_EQ(finished.settings.ratio, 0.25);
    EXPECT_EQ(finished.settings.targetShDegree, 3);
    EXPECT_EQ(finished.settings.knnNeighbors, 64);
    EXPECT_EQ(finished.settings, job.jobSettings());
    EXPECT_GT(finished.durationMs, 0.0);
    EXPECT_EQ(finished.result.simplifiedCount, static_cast<uint32_t>(vexa::simplify::targetSplatCount(1500, 0.25)));
}

// Checks that a requested cancel ends the job with "Cancelled", collected like any failure.
TEST(SimplifyJob, RequestedCancelEndsCancelled)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(200000, 0, 12);
    SimplifyJob job;
    ASSERT_TRUE(job.start(&cloud, SimplifySettings{}));
    job.requestCancel();
    EXPECT_TRUE(job.running()); // until collected
    const FinishedSimplifyJob finished = pollUntilFinished(job);
    EXPECT_EQ(finished.result.error, "Cancelled");
    EXPECT_FALSE(vexa::simplify::simplifyJobSucceeded(finished.result));
    EXPECT_FALSE(job.running());
}

// Checks that cancelAndJoin stops the job, waits for its thread and drops the result: nothing is left
// to collect, the job reports no further progress, and a new job can start at once.
TEST(SimplifyJob, CancelAndJoinDiscardsTheJob)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(200000, 0, 13);
    SimplifyJob job;
    ASSERT_TRUE(job.start(&cloud, SimplifySettings{}));
    job.cancelAndJoin();
    EXPECT_FALSE(job.running());
    EXPECT_FALSE(job.poll().has_value());
    const vexa::simplify::SimplifyProgress stopped = job.progress();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(job.progress().value, stopped.value);
    EXPECT_EQ(job.progress().stage, stopped.stage);
    EXPECT_NE(stopped.stage, "Complete");

    // a new start shows "Starting", not the cancelled job's stage: a cloud refused before the first
    // progress call keeps it for good, so the job's thread cannot overtake the read
    tes::SplatCloud refused = vexa::test::makeUniformCloud(400, 0, 14);
    refused.positions.pop_back();
    ASSERT_TRUE(job.start(&refused, SimplifySettings{}));
    EXPECT_NE(pollUntilFinished(job).result.error, "");
    EXPECT_EQ(job.progress().stage, "Starting");
    EXPECT_EQ(job.progress().value, 0.0f);

    const tes::SplatCloud small = vexa::test::makeUniformCloud(400, 0, 14);
    ASSERT_TRUE(job.start(&small, SimplifySettings{}));
    EXPECT_EQ(pollUntilFinished(job).result.error, "");
    job.cancelAndJoin(); // nothing running: a no-op
    EXPECT_FALSE(job.running());
}

// Checks the cancel of a 200,000-splat job mid-way, with a loop standing in for the main loop: the
// loop keeps running frames while the job works (it sees the progress advance between frames, so its
// polls do not wait for the job), and after Cancel in the first merge pass the job ends with "Cancelled" having
// done well under half of its work.
TEST(SimplifyJob, CancelMidwayEndsEarlyWhileFramesContinue)
{
    const tes::SplatCloud cloud = vexa::test::makeUniformCloud(200000, 0, 21);
    SimplifySettings settings;
    settings.ratio = 0.1;
    SimplifyJob job;
    ASSERT_TRUE(job.start(&cloud, settings));

    int frames = 0;
    int framesSeeingNewProgress = 0;
    float lastSeen = -1.0f;
    float progressAtCancel = -1.0f;
    std::optional<FinishedSimplifyJob> finished;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!finished && std::chrono::steady_clock::now() < limit)
    {
        finished = job.poll();
        const vexa::simplify::SimplifyProgress progress = job.progress();
        ++frames;
        if (progress.value != lastSeen)
            ++framesSeeingNewProgress;
        lastSeen = progress.value;
        if (progressAtCancel < 0.0f && progress.stage.starts_with("Pass 1: "))
        {
            progressAtCancel = progress.value;
            job.requestCancel();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the rest of a frame's work
    }
    ASSERT_TRUE(finished.has_value()) << "the job did not end";
    ASSERT_GE(progressAtCancel, 0.0f) << "the job never reached its first merge pass";
    EXPECT_EQ(finished->result.error, "Cancelled");
    EXPECT_LT(job.progress().value, 0.5f) << "the job went on long after Cancel";
    EXPECT_GE(framesSeeingNewProgress, 3) << "the loop did not run while the job worked";
    EXPECT_GT(frames, framesSeeingNewProgress);
}

} // namespace
