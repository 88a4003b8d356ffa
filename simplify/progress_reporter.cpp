#include "simplify/progress_reporter.h"

#include <cmath>
#include <utility>

namespace vexa::simplify
{

bool invokeProgress(const SimplifyProgressFn& fn, float value, const std::string& stage)
{
    if (!fn)
        return true;
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return fn(clamped, stage);
}

ProgressReporter::ProgressReporter(SimplifyProgressFn progressFn, size_t loopChunk)
    : fn(std::move(progressFn)), chunk(std::max<size_t>(loopChunk, 1))
{
}

bool ProgressReporter::beginStage(float from, float to, std::string stage)
{
    stageText = std::move(stage);
    stageFrom = from;
    stageTo = std::max(from, to);
    return report(from);
}

bool ProgressReporter::advance(double fraction)
{
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return report(stageFrom + static_cast<float>(f * static_cast<double>(stageTo - stageFrom)));
}

bool ProgressReporter::checkpoint()
{
    return report(last);
}

void ProgressReporter::finish(const std::string& stage)
{
    stageText = stage;
    last = 1.0f;
    if (!stopped)
        static_cast<void>(invokeProgress(fn, 1.0f, stageText));
}

bool ProgressReporter::report(float value)
{
    if (stopped)
        return false;
    // A pass can merge fewer pairs than its budget, so the next pass may start below where the
    // previous one ended; the caller's bar must still never move backwards.
    if (!std::isnan(value))
        last = std::max(last, std::clamp(value, 0.0f, 1.0f));
    if (!invokeProgress(fn, last, stageText))
        stopped = true;
    return !stopped;
}

} // namespace vexa::simplify
