// Simplifier speed: a seeded 1M-splat, degree-3 cloud simplified to 10%, with outlier removal off
// and on, each at one OpenMP thread and at all threads, in one run. Reports wall time, input splats
// per second, merge passes and the process's peak resident memory so far (getrusage), and the
// speed-up of all threads over one.
//
// The capture-like room, the sparse grids and the tiny opaque cloud (tests/support/named_scenes.h) at
// the same count, outlier removal off: each sparse scene's time per splat against the room's, on one
// thread and on all (goal: under 3 times).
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
// After the runs it prints the wall time of each kind of stage on 1 thread and on all, and what the
// machine itself gives on all threads (independent arithmetic, reading memory) to read them against.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include "bench/bench_args.h"
#include "bench/ratio_reporter.h"
#include "simplify/simplify_job.h"
#include "simplify/simplify_splats.h"
#include "tests/support/named_scenes.h"
#include "tests/support/test_clouds.h"

namespace
{

constexpr int kDefaultSplats = 1000000;
constexpr int32_t kOutlierNeighbours = 16;

// Wall time per kind of stage, summed over the merge passes ("Pass 3: selecting pairs" counts as
// "selecting pairs"), so the stages that do not scale with the threads stand out.
class StageClock
{
public:
    bool operator()(float, const std::string& stage)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!current.empty())
            seconds[current] += std::chrono::duration<double>(now - since).count();
        const size_t colon = stage.find(": ");
        std::string kind = stage.rfind("Pass ", 0) == 0 && colon != std::string::npos ? stage.substr(colon + 2) : stage;
        if (kind.rfind("merging ", 0) == 0)
            kind = "merging pairs";
        if (kind != current)
        {
            if (seconds.find(kind) == seconds.end())
                order.push_back(kind);
            current = std::move(kind);
        }
        since = now;
        return true;
    }

    std::vector<std::string> order;
    std::map<std::string, double> seconds;

private:
    std::string current;
    std::chrono::steady_clock::time_point since;
};

// The scenes measured beside the random cloud: the capture-like room first, the clouds whose
// neighbours barely touch after it.
constexpr std::array<std::string_view, 5> kSceneNames = {"room", "grid-4-opaque", "grid-2-faint", "grid-6-opaque",
                                                         "tiny-opaque"};

struct SceneRun
{
    std::string name;
    std::string room; // the room's run on as many threads
    int splats = 0;
};

// Stage clocks of the measured runs, keyed by the benchmark's name.
std::map<std::string, StageClock> stageClocks;

// What the machine itself gives on `threads` threads against one, for reading the speed-up above:
// independent chains of multiply-adds (cores and their hardware threads) and the sum of an array far
// larger than the caches (memory bandwidth). On a virtual machine the processors it lists may share
// cores, and other work on the host takes its share.
struct MachineCeiling
{
    double arithmetic = 0.0;
    double memory = 0.0;
};

double secondsOnThreads(int threads, const std::function<void()>& work)
{
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    double fastest = 0.0;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = run == 0 ? seconds : std::min(fastest, seconds);
    }
    omp_set_num_threads(previous);
    return fastest;
}

MachineCeiling measureCeiling(int threads)
{
    constexpr int64_t kChainSteps = 400000000;
    double sink = 0.0;
    const auto arithmetic = [&sink]
    {
        double total = 0.0;
#pragma omp parallel reduction(+ : total)
        {
            const int64_t steps = kChainSteps / omp_get_num_threads();
            double a = 1.0 + omp_get_thread_num() * 1e-9;
            double b = 0.5;
            for (int64_t i = 0; i < steps; ++i)
            {
                a = a * 0.999999 + 1e-7;
                b = b * 0.999998 + 2e-7;
            }
            total += a + b;
        }
        sink += total;
    };
    std::vector<float> values(size_t(64) << 20);
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < static_cast<int64_t>(values.size()); ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(i & 1023);
    const auto memory = [&values, &sink]
    {
        double total = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : total)
        for (int64_t i = 0; i < static_cast<int64_t>(values.size()); ++i)
            total += values[static_cast<size_t>(i)];
        sink += total;
    };
    MachineCeiling ceiling;
    ceiling.arithmetic = secondsOnThreads(1, arithmetic) / secondsOnThreads(threads, arithmetic);
    ceiling.memory = secondsOnThreads(1, memory) / secondsOnThreads(threads, memory);
    benchmark::DoNotOptimize(sink);
    return ceiling;
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

void simplifyCloud(benchmark::State& state, const tes::SplatCloud& cloud, int32_t sorNeighbours, int threads,
                   StageClock* clock)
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
        *clock = {};
        tes::ReadResult result = vexa::simplify::simplifySplats(
            cloud, &stats, options, [clock](float value, const std::string& stage) { return (*clock)(value, stage); });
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
            StageClock* clock = &stageClocks[name];
            benchmark::RegisterBenchmark(name, [&cloud, sor, threads, clock](benchmark::State& state)
                                         { simplifyCloud(state, cloud, sor, threads, clock); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
            const std::string& runName = name; // the reporter keys runs by their registered name
            if (threads == 1)
                oneName = runName;
            else
                ratios.emplace_back(runName, oneName);
        }
    }

    // The same count of splats in the shapes users also open: their time per splat against the
    // capture-like room's, on one thread and on all.
    std::vector<std::pair<std::string, tes::SplatCloud>> scenes;
    for (std::string_view name : kSceneNames)
        scenes.emplace_back(std::string(name), *vexa::test::makeNamedScene(name, splatCount, 3, 11));
    std::vector<SceneRun> sceneRuns;
    for (const auto& [name, sceneCloud] : scenes)
        for (int threads : {1, allThreads})
        {
            const std::string runName = "scene:" + name + "/threads:" + std::to_string(threads);
            StageClock* clock = &stageClocks[runName];
            benchmark::RegisterBenchmark(runName, [&sceneCloud, threads, clock](benchmark::State& state)
                                         { simplifyCloud(state, sceneCloud, 0, threads, clock); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
            sceneRuns.push_back({runName, "scene:room/threads:" + std::to_string(threads), sceneCloud.numPoints});
        }

    for (int32_t sor : {0, kOutlierNeighbours})
    {
        const int fullMs = fullJobMs(cloud, sor);
        for (int percent : {2, 10, 25, 50, 70})
        {
            const int delayMs = fullMs * percent / 100;
            const std::string name = std::string("cancel/sor:") + (sor > 0 ? "on" : "off") +
                                     "/at:" + std::to_string(percent) + "%_of_" + std::to_string(fullMs) + "ms";
            benchmark::RegisterBenchmark(name, [&cloud, sor, delayMs](benchmark::State& state)
                                         { cancelLatency(state, cloud, sor, delayMs); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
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
    const auto splatsOf = [&sceneRuns](const std::string& name)
    {
        for (const SceneRun& run : sceneRuns)
            if (run.name == name)
                return run.splats;
        return 0;
    };
    for (const SceneRun& run : sceneRuns)
    {
        const double seconds = reporter.secondsOf(run.name);
        const double roomSeconds = reporter.secondsOf(run.room);
        if (seconds <= 0.0 || roomSeconds <= 0.0 || run.name == run.room)
            continue;
        const double ratio = (seconds / run.splats) / (roomSeconds / splatsOf(run.room));
        std::printf("goal: %s under 3 times the room's time per splat: %.2fx (%s)\n", run.name.c_str(), ratio,
                    ratio < 3.0 ? "met" : "not met");
    }
    const MachineCeiling ceiling = measureCeiling(allThreads);
    std::printf("this machine on %d threads against 1: %.2fx on independent arithmetic, %.2fx on reading memory\n",
                allThreads, ceiling.arithmetic, ceiling.memory);
    for (const auto& [all, one] : ratios)
    {
        const StageClock& many = stageClocks[all];
        const StageClock& single = stageClocks[one];
        std::printf("\nstages of %s: seconds on 1 thread, on %d, speed-up\n",
                    all.substr(0, all.find("/threads")).c_str(), allThreads);
        for (const std::string& stage : single.order)
        {
            const auto secondsOf = [&stage](const StageClock& clock)
            {
                const auto found = clock.seconds.find(stage);
                return found == clock.seconds.end() ? 0.0 : found->second;
            };
            const double oneSeconds = secondsOf(single);
            const double allSeconds = secondsOf(many);
            std::printf("  %-32s %7.3f %7.3f %6.2fx\n", stage.c_str(), oneSeconds, allSeconds,
                        allSeconds > 0.0 ? oneSeconds / allSeconds : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
