/*
 * Runs the simplifier on a copied cloud in a background thread and hands the outcome to the thread
 * that polls for it. The worker shares just the cancel flag and the mutex-guarded progress with
 * its owner; everything else reaches it by capture and leaves through the future. A started job
 * keeps its slot until it is collected or joined, even after its thread has returned.
 */
#include "simplify/simplify_job.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "simplify/simplify_splats.h"
#include "simplify/splat_filter.h"

namespace vexa::simplify
{

namespace
{

SimplifyJobResult failedResult(uint32_t sourceCount, std::string message)
{
    SimplifyJobResult result;
    result.sourceCount = sourceCount;
    result.error = std::move(message);
    return result;
}

} // namespace

SimplifyJobResult runSimplify(const tes::SplatCloud& source, const SimplifySettings& settings,
                              SimplifyProgressFn progress)
{
    SimplifyJobResult result;
    result.sourceCount = static_cast<uint32_t>(std::max(source.numPoints, 0));
    if (source.numPoints <= 0)
    {
        result.error = "Input scene is empty";
        return result;
    }

    // Sanitising comes first because the conversion copies the fields unchecked.
    const SimplifyOptions options = toSimplifyOptions(sanitizeSimplifySettings(settings));
    SimplifyStats stats;
    tes::ReadResult simplified = simplifySplats(source, &stats, options, std::move(progress));
    if (!simplified.ok())
    {
        // The error may end up empty here; simplifiedCount is then still 0, which is what marks
        // the result as failed.
        result.error = simplified.error ? *simplified.error : std::string();
        return result;
    }
    result.cloud = std::move(*simplified.cloud); // moved, not copied: the job holds the only copy
    result.postPruneCount = stats.afterPruneCount;
    result.postSorCount = stats.afterOutlierCount;
    result.simplifiedCount = static_cast<uint32_t>(std::max(result.cloud.numPoints, 0));
    result.estimatedVramMB = estimateSplatVramMB(result.cloud);
    return result;
}

bool simplifyJobSucceeded(const SimplifyJobResult& result)
{
    return result.error.empty() && result.simplifiedCount > 0;
}

// Cancellation is recognised by its message text, so that text must reach the result without a
// prefix.
bool simplifyJobCancelled(const SimplifyJobResult& result)
{
    return result.error == kSimplifyCancelled;
}

// The worker holds `this`, so it must end before any member goes. `future` is declared first and
// destroyed last: leaving the wait to its destructor would let the thread use a mutex already
// destroyed.
SimplifyJob::~SimplifyJob()
{
    cancelAndJoin();
}

bool SimplifyJob::start(const tes::SplatCloud* model, const SimplifySettings& requested)
{
    if (model == nullptr || isRunning)
        return false;
    const SimplifySettings sanitised = sanitizeSimplifySettings(requested);
    const uint32_t sourceCount = static_cast<uint32_t>(std::max(model->numPoints, 0));
    // Cleared before the launch, since the worker's first report already reads it.
    cancel.store(false);
    {
        const std::lock_guard<std::mutex> lock(progressMutex);
        progressValue = 0.0f;
        progressStage = "Starting";
    }
    try
    {
        // the one copy of the model: the job owns it, so the model can change or go while it runs
        tes::SplatCloud copy = *model;
        // The async policy matters: a deferred task would never become ready under the zero wait
        // in poll(), and so would never be collected.
        future =
            std::async(std::launch::async,
                       [this, cloud = std::move(copy), sanitised, sourceCount]()
                       {
                           try
                           {
                               return runSimplify(cloud, sanitised, [this](float value, const std::string& stage)
                                                  { return report(value, stage); });
                           }
                           catch (const std::exception& error)
                           {
                               return failedResult(sourceCount, std::string("Splat simplify failed: ") + error.what());
                           }
                           catch (...)
                           {
                               return failedResult(sourceCount, "Splat simplify failed: unknown exception");
                           }
                       });
    }
    catch (const std::exception&)
    {
        future = {}; // memory for the copy or a thread could not be had: nothing runs
        return false;
    }
    // Written after the launch without a lock: the worker uses its captured settings and reads
    // none of these three members.
    settings = sanitised;
    startTime = std::chrono::steady_clock::now();
    isRunning = true;
    return true;
}

void SimplifyJob::requestCancel()
{
    if (isRunning)
        cancel.store(true);
}

std::optional<FinishedSimplifyJob> SimplifyJob::poll()
{
    // valid() is tested before wait_for(), which must not be called on a future without a task.
    if (!isRunning || !future.valid() || future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    FinishedSimplifyJob finished;
    finished.result = future.get(); // the task catches everything, so get() cannot throw
    finished.settings = settings;
    const auto elapsed = std::chrono::steady_clock::now() - startTime;
    // Counting in nanoseconds keeps fractions of a millisecond: 1,500,000 ns gives 1.5. Time spent
    // waiting to be polled is included.
    finished.durationMs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1.0e6;
    isRunning = false;
    cancel.store(false);
    return finished;
}

// With no job started this changes nothing, so it can be called at any time, also twice in a row.
void SimplifyJob::cancelAndJoin()
{
    if (isRunning)
        cancel.store(true);
    if (future.valid())
        static_cast<void>(future.get()); // waits for the job's next progress call; the result is dropped
    isRunning = false;
    cancel.store(false);
}

SimplifyProgress SimplifyJob::progress() const
{
    const std::lock_guard<std::mutex> lock(progressMutex);
    return SimplifyProgress{progressValue, progressStage};
}

// Runs on the worker thread. The lock ends before the flag is read, and false makes the simplifier
// stop.
bool SimplifyJob::report(float value, const std::string& stage)
{
    {
        const std::lock_guard<std::mutex> lock(progressMutex);
        progressValue = value;
        progressStage = stage;
    }
    return !cancel.load();
}

} // namespace vexa::simplify
