#pragma once

// Progress and cancellation of one simplifier run: stage spans, a never-decreasing progress value,
// and chunked parallel loops that check for cancellation between their chunks.

#include <algorithm>
#include <cstddef>
#include <string>

#include "simplify/simplify_options.h"

namespace vexa::simplify
{

// Calls `fn` with `value` clamped to [0, 1] (NaN as 0) and `stage`; true when `fn` is empty.
bool invokeProgress(const SimplifyProgressFn& fn, float value, const std::string& stage);

// Wraps the caller's progress function for one run. Each stage spans [from, to]; long loops report
// the fraction they finished inside the current span. The value passed on never goes below the
// largest value already passed on. Once the function asked to stop, no further call reaches it and
// every report returns false.
class ProgressReporter
{
public:
    static constexpr size_t kDefaultLoopChunk = static_cast<size_t>(1) << 16;

    // `loopChunk`: iterations a long loop runs between two reports (at least 1).
    explicit ProgressReporter(SimplifyProgressFn fn, size_t loopChunk = kDefaultLoopChunk);

    // Starts a stage covering [from, to] and reports `from` with `stage`; false: stop the run.
    bool beginStage(float from, float to, std::string stage);

    // Reports from + (to - from) * fraction of the current stage; false: stop the run.
    bool advance(double fraction);

    // Reports the value already reached again; false: stop the run. For long steps that have no
    // loop fraction of their own (sorting, linking, a tree build), between their phases.
    bool checkpoint();

    // Reports 1 with `stage`; the answer is ignored, the run can no longer be stopped.
    void finish(const std::string& stage);

    bool stopRequested() const { return stopped; }
    size_t loopChunk() const { return chunk; }
    float lastValue() const { return last; }

private:
    bool report(float value);

    SimplifyProgressFn fn;
    size_t chunk;
    std::string stageText;
    float stageFrom = 0.0f;
    float stageTo = 0.0f;
    float last = 0.0f;
    bool stopped = false;
};

// True when there is no reporter or the run may go on (a checkpoint of `progress`).
inline bool keepGoing(ProgressReporter* progress)
{
    return progress == nullptr || progress->checkpoint();
}

// Runs body(begin, end) over consecutive chunks of [0, count) of `progress->loopChunk()` iterations
// (one chunk without a reporter). Between chunks, on the calling thread and outside any parallel
// section, it reports the fraction done. Returns false when the run was asked to stop; the
// remaining chunks are then skipped.
template <typename Body> bool forEachChunk(size_t count, ProgressReporter* progress, Body&& body)
{
    const size_t chunk = progress ? progress->loopChunk() : std::max<size_t>(count, 1);
    for (size_t begin = 0; begin < count; begin += chunk)
    {
        const size_t end = std::min(count, begin + chunk);
        body(begin, end);
        if (end < count && progress && !progress->advance(static_cast<double>(end) / static_cast<double>(count)))
            return false;
    }
    return true;
}

} // namespace vexa::simplify
