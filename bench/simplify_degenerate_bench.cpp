// The simplifier on degenerate but legal input: 200,000 splats at one identical position beside the
// same cloud at random positions, simplified to 10% (outlier removal off), and the neighbour graph of
// each alone. Identical positions must not make the neighbour search quadratic.
//
//   build/bench/simplify_degenerate_bench [--splats=N] [google benchmark flags]

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_args.h"
#include "bench/ratio_reporter.h"
#include "simplify/knn_graph.h"
#include "simplify/simplify_splats.h"
#include "tests/support/test_clouds.h"

// Builds two clouds that differ only in their positions, registers the graph and the full
// simplification on each, then runs them and prints identical against random. The clouds live in
// main because the registered lambdas hold references to them until the runs are over.
int main(int argc, char** argv)
{
    const int splatCount = vexa::bench::splatCountFromArgs(argc, argv, 200000);
    const tes::SplatCloud random = vexa::test::makeTestCloud(splatCount, 0, 31);
    // Copied from the random cloud so that the other attributes match and a difference in time
    // comes from the positions.
    tes::SplatCloud identical = random;
    // Positions are stored flat, three floats per splat, so i % 3 is the axis: every splat lands
    // on (1.5, 2.5, 3.5).
    for (size_t i = 0; i < identical.positions.size(); ++i)
        identical.positions[i] = 1.5f + static_cast<float>(i % 3);

    std::vector<std::pair<std::string, std::string>> ratios;
    for (const bool same : {false, true})
    {
        // Binds to one of main's clouds without a copy. The lambdas' reference capture refers to
        // that cloud, so it outlasts this loop pass.
        const tes::SplatCloud& cloud = same ? identical : random;
        const std::string kind = same ? "identical" : "random";
        benchmark::RegisterBenchmark("knn_graph/" + kind,
                                     [&cloud](benchmark::State& state)
                                     {
                                         for (auto _ : state)
                                         {
                                             // Times the neighbour search by itself, with 16
                                             // neighbours asked for per splat, so a slowdown here
                                             // can be told apart from one in the merging.
                                             const std::vector<vexa::simplify::Edge> edges =
                                                 vexa::simplify::buildKnnGraph(cloud.positions, cloud.numPoints, 16);
                                             state.counters["edges"] = static_cast<double>(edges.size());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("simplify/" + kind,
                                     [&cloud](benchmark::State& state)
                                     {
                                         vexa::simplify::SimplifyOptions options;
                                         options.ratio = 0.1;
                                         options.sorNeighbors = 0;
                                         for (auto _ : state)
                                         {
                                             // Fresh for each iteration, so the counters below
                                             // describe this run alone.
                                             vexa::simplify::SimplifyStats stats;
                                             tes::ReadResult result =
                                                 vexa::simplify::simplifySplats(cloud, &stats, options, {});
                                             if (!result.ok())
                                             {
                                                 state.SkipWithError(result.error->c_str());
                                                 // SkipWithError only marks the run as failed;
                                                 // leaving the loop is up to the code here, and it
                                                 // also skips the counters.
                                                 break;
                                             }
                                             // Passes count from 0, so a last merge record from
                                             // pass 4 means 5 passes. With no records, back()
                                             // would be invalid, hence the 0.
                                             state.counters["passes"] =
                                                 stats.mergeRecords.empty() ? 0 : stats.mergeRecords.back().pass + 1;
                                             state.counters["output"] = stats.outputCount;
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    // Each pair is the measured run, then the one it is compared with. The names must match the
    // registered ones exactly, as the reporter looks runs up by name.
    ratios.emplace_back("knn_graph/identical", "knn_graph/random");
    ratios.emplace_back("simplify/identical", "simplify/random");

    benchmark::Initialize(&argc, argv);
    vexa::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Needs the times the reporter collected, so it has to follow the run.
    reporter.printRatios(ratios);
    benchmark::Shutdown();
    return 0;
}
