#pragma once

// The simplifier run as a background job: one thread per job simplifies its own copy of a cloud,
// reports progress and a stage text under a mutex, stops at its next progress call once cancelled,
// and hands its result back through a future that the main thread polls without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "formats/splat_cloud.h"
#include "simplify/simplify_options.h"
#include "simplify/simplify_settings.h"

namespace vexa::simplify
{

struct SimplifyJobResult
{
    tes::SplatCloud cloud;        // the simplified cloud; empty on failure
    uint32_t sourceCount = 0;     // numPoints of the input, negatives as 0
    uint32_t postPruneCount = 0;  // splats left after opacity pruning
    uint32_t postSorCount = 0;    // splats left after outlier removal (0 when it was off)
    uint32_t simplifiedCount = 0; // numPoints of `cloud`
    uint64_t estimatedVramMB = 0; // estimateSplatVramMB(cloud)
    std::string error;            // empty on success, else the failure message
};

// Simplifies `source` (never modified) with the sanitised `settings`; "Input scene is empty" for a
// cloud without splats, else the simplifier's message on failure. `progress` as for simplifySplats.
SimplifyJobResult runSimplify(const tes::SplatCloud& source, const SimplifySettings& settings,
                              SimplifyProgressFn progress);

// True for a result that can be shown: no error and at least one splat (a zero-splat result is a
// failure whose message is empty).
bool simplifyJobSucceeded(const SimplifyJobResult& result);

// True for a job the user cancelled (SimplifyJob::requestCancel): no failure, though it has no result.
bool simplifyJobCancelled(const SimplifyJobResult& result);

struct SimplifyProgress
{
    float value = 0.0f; // [0, 1]
    std::string stage;  // the simplifier's stage text, untranslated
};

// What a finished job hands to the main thread.
struct FinishedSimplifyJob
{
    SimplifyJobResult result;
    SimplifySettings settings; // the sanitised settings the job ran with, recorded at its start
    double durationMs = 0.0;   // from the start to the collection, steady clock
};

// States: idle -> running (start) -> finished (the thread returned) -> idle (poll collects it, or
// cancelAndJoin discards it). running() is true in the running and finished states.
class SimplifyJob
{
public:
    SimplifyJob() = default;
    ~SimplifyJob(); // cancels and joins a job still under way
    SimplifyJob(const SimplifyJob&) = delete;
    SimplifyJob& operator=(const SimplifyJob&) = delete;

    // Starts simplifying a copy of `model` with sanitizeSimplifySettings(settings) on a thread of its
    // own. Refused (false, nothing changes) when `model` is null (no model loaded) or a job was
    // started and not yet collected or cancelled; false also when the copy or the thread fails.
    bool start(const tes::SplatCloud* model, const SimplifySettings& settings);

    bool running() const { return isRunning; }

    // Asks a running job to stop at its next progress call; it then ends with "Cancelled" and is
    // collected by poll() like any failure. A single atomic store: never blocks.
    void requestCancel();

    // The job once its thread has returned (zero wait), leaving the job idle; nothing while it still
    // runs or when no job was started.
    std::optional<FinishedSimplifyJob> poll();

    // Cancels a running job, waits until it has returned and discards its result, leaving the job
    // idle. The only call that blocks: until the job's next progress call.
    void cancelAndJoin();

    // The last progress value and stage text the job reported ("Starting" until its first report).
    SimplifyProgress progress() const;

    // The settings of the job started last (sanitised).
    const SimplifySettings& jobSettings() const { return settings; }

private:
    // The job's progress callback: stores the report, then answers whether to go on.
    bool report(float value, const std::string& stage);

    std::future<SimplifyJobResult> future;
    std::atomic<bool> cancel{false};
    mutable std::mutex progressMutex; // guards progressValue and progressStage
    float progressValue = 0.0f;
    std::string progressStage;
    bool isRunning = false;
    SimplifySettings settings;
    std::chrono::steady_clock::time_point startTime;
};

} // namespace vexa::simplify
