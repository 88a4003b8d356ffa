// Simplifier speed: a seeded 1M-splat, degree-3 cloud simplified to 10%, with outlier removal off
// and on, each at one OpenMP thread and at all threads, in one run. Reports wall time, input splats
// per second, merge passes and the process's peak resident memory so far (getrusage), and the
// speed-up of all threads over one.
//
//   build/bench/simplify_bench [--splats=N] [google benchmark flags]
//
// Goal: 1M splats to 10% at least 4 times faster on 8 threads than on 1. A machine shared with other
// work cannot show it: every parallel loop waits for its slowest thread, so run it on a quiet one.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include "bench/bench_args.h"
#include "bench/ratio_reporter.h"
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
