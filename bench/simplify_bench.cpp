// Simplifier speed: a seeded 1M-splat, degree-3 cloud simplified to 10%, with outlier removal off
// and on, each at one OpenMP thread and at all threads, in one run. Reports wall time, input splats
// per second, merge passes and the process's peak resident memory so far (getrusage), and the
// speed-up of all threads over one.
//
// Cancel latency of the background job: the same cloud simplified by a SimplifyJob at all threads,
// timed once uncancelled, then cancelled at shares of that time; the time from the cancel request
// until a zero-wait poll collects the job's "Cancelled" result is the iteration's time, labelled
// with the stage the job was in.
//
//   build/bench/simplify_bench [--splats=N] [google benchmark flags]
//
// Goal: 1M splats to 10% at least 4 times faster on 8 threads than on 1. A machine shared with other
// work cannot show it: every parallel loop waits for its slowest thread, so run it on a quiet one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include "bench/bench_args.h"
#include "bench/ratio_reporter.h"
#include "simplify/simplify_job.h"
#include "simplify/simplify_splats.h"
#include "tests/support/test_clouds.h"

namespace
{

constexpr int kDefaultSplats = 1000000;
constexpr int32_t kOutlierNeighbours = 16;

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

void simplifyCloud(benchmark::State& state, const tes::SplatCloud& cloud, int32_t sorNeighbours, int threads)
{
    vexa::simplify::SimplifyOptions options;
    options.ratio = 0.1;
    options.sorNeighbors = sorNeighbours;
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    uint32_t passes = 0;
    uint32_t outputCount = 0;
    for (auto _ : state)
    {
        vexa::simplify::SimplifyStats stats;
        tes::ReadResult result = vexa::simplify::simplifySplats(cloud, &stats, options, {});
        if (!result.ok())
        {
            state.SkipWithError(result.error->c_str());
            break;
        }
        passes = stats.mergeRecords.empty() ? 0 : stats.mergeRecords.back().pass + 1;
        outputCount = stats.outputCount;
        benchmark::DoNotOptimize(result);
    }
    omp_set_num_threads(previous);
    state.counters["splats/s"] =
        benchmark::Counter(static_cast<double>(cloud.numPoints), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["passes"] = passes;
    state.counters["output"] = outputCount;
    state.counters["peakRSS_MiB"] = peakRssMiB();
}

vexa::simplify::SimplifySettings jobSettings(int32_t sorNeighbours)
{
    vexa::simplify::SimplifySettings settings;
    settings.ratio = 0.1;
    settings.sorNeighbors = sorNeighbours;
    return settings;
}

// Polls like the main loop (zero waits between short sleeps) until the job has been collected.
vexa::simplify::FinishedSimplifyJob collect(vexa::simplify::SimplifyJob& job)
{
    std::optional<vexa::simplify::FinishedSimplifyJob> finished;
    while (!(finished = job.poll()))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::move(*finished);
}

// The wall time of an uncancelled job in milliseconds: the faster of two runs (the first one also
// pays for the process's first touch of its memory).
int fullJobMs(const tes::SplatCloud& cloud, int32_t sorNeighbours)
{
    double fastest = 0.0;
    for (int run = 0; run < 2; ++run)
    {
        vexa::simplify::SimplifyJob job;
        if (!job.start(&cloud, jobSettings(sorNeighbours)))
            return 0;
        const double ms = collect(job).durationMs;
        fastest = run == 0 ? ms : std::min(fastest, ms);
    }
    return static_cast<int>(fastest);
}

void cancelLatency(benchmark::State& state, const tes::SplatCloud& cloud, int32_t sorNeighbours, int delayMs)
{
    std::string stage;
    double longestMs = 0.0;
    for (auto _ : state)
    {
        vexa::simplify::SimplifyJob job;
        if (!job.start(&cloud, jobSettings(sorNeighbours)))
        {
            state.SkipWithError("the job did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        stage = job.progress().stage;
        const auto cancelled = std::chrono::steady_clock::now();
        job.requestCancel();
        const vexa::simplify::FinishedSimplifyJob finished = collect(job);
        const std::chrono::duration<double> latency = std::chrono::steady_clock::now() - cancelled;
        state.SetIterationTime(latency.count());
        longestMs = std::max(longestMs, latency.count() * 1000.0);
        if (finished.result.error != "Cancelled")
        {
            state.SkipWithError("the job finished before the cancel");
            break;
        }
    }
    state.counters["latency_ms"] = longestMs;
    state.SetLabel(stage);
}

} // namespace

int main(int argc, char** argv)
{
    const int splatCount = vexa::bench::splatCountFromArgs(argc, argv, kDefaultSplats);
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(splatCount, 3, 11);
    const int allThreads = omp_get_max_threads();

    std::vector<std::pair<std::string, std::string>> ratios;
    for (int32_t sor : {0, kOutlierNeighbours})
    {
        const std::string base = std::string("simplify/sor:") + (sor > 0 ? "on" : "off");
        std::string oneName;
        for (int threads : {1, allThreads})
        {
            const std::string name = base + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name, [&cloud, sor, threads](benchmark::State& state) {
                simplifyCloud(state, cloud, sor, threads);
            })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
            const std::string& runName = name; // the reporter keys runs by their registered name
            if (threads == 1)
                oneName = runName;
            else
                ratios.emplace_back(runName, oneName);
        }
    }

    for (int32_t sor : {0, kOutlierNeighbours})
    {
        const int fullMs = fullJobMs(cloud, sor);
        for (int percent : {2, 10, 25, 50, 70})
        {
            const int delayMs = fullMs * percent / 100;
            const std::string name = std::string("cancel/sor:") + (sor > 0 ? "on" : "off") + "/at:" +
                                     std::to_string(percent) + "%_of_" + std::to_string(fullMs) + "ms";
            benchmark::RegisterBenchmark(name, [&cloud, sor, delayMs](benchmark::State& state) {
                cancelLatency(state, cloud, sor, delayMs);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
        }
    }

    benchmark::Initialize(&argc, argv);
    vexa::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%d splats, SH degree 3, ratio 0.1, %d threads available\n", splatCount, allThreads);
    reporter.printRatios(ratios);
    for (const auto& [all, one] : ratios)
    {
        const double allSeconds = reporter.secondsOf(all);
        const double oneSeconds = reporter.secondsOf(one);
        if (allSeconds > 0.0 && oneSeconds > 0.0)
            std::printf("goal: %d threads at least 4 times faster than 1 (%s): %.2fx (%s)\n", allThreads,
                        all.substr(0, all.find("/threads")).c_str(), oneSeconds / allSeconds,
                        oneSeconds / allSeconds >= 4.0 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
