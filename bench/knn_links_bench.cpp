// The kNN graph's link step alone: the neighbour rows (k = 16) of a seeded 1M-splat cloud, found once,
// turned into the sorted edge list, on one OpenMP thread and on all. The whole graph build beside it
// shows the link step's share.
//
//   build/bench/knn_links_bench [--splats=N] [google benchmark flags]

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/bench_args.h"
#include "simplify/knn_graph.h"
#include "simplify/knn_queries.h"
#include "simplify/neighbour_links.h"
#include "tests/support/test_clouds.h"

namespace
{

// Both the number of neighbours asked for and the stride of a row in the flat array, so the two
// cannot drift apart.
constexpr size_t kNeighbours = 16;

} // namespace

int main(int argc, char** argv)
{
    const int splatCount = vexa::bench::splatCountFromArgs(argc, argv, 1000000);
    // Degree 0 is enough, as only the positions are used here.
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(splatCount, 0, 11);
    const size_t m = static_cast<size_t>(cloud.numPoints);
    // Row t takes the 16 entries from t * 16 on, so row 3 covers 48 to 63. For 1,000,000 splats
    // that is 16,000,000 indices, or 64 MB.
    std::vector<uint32_t> rows(m * kNeighbours);
    // The search runs once, outside any timing. Each callback gets the start of row t alone, and
    // passes on foundCount because a search can return fewer than 16 neighbours, as in a cloud of
    // 16 splats or fewer.
    vexa::simplify::forEachNearestOther(
        cloud.positions.data(), m, kNeighbours, nullptr,
        [&](size_t t, const uint32_t* found, const double*, size_t foundCount)
        { vexa::simplify::fillNeighbourRow(rows.data() + t * kNeighbours, kNeighbours, t, m, found, foundCount); });

    // Read before any benchmark calls omp_set_num_threads, since afterwards it would return that
    // setting instead.
    const int allThreads = omp_get_max_threads();
    for (int threads : {1, allThreads})
    {
        const std::string suffix = "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark("knn_links" + suffix,
                                     [&rows, m, threads](benchmark::State& state)
                                     {
                                         // Every benchmark here sets its own thread count first,
                                         // so none depends on what the previous one left behind.
                                         omp_set_num_threads(threads);
                                         for (auto _ : state)
                                         {
                                             const std::vector<vexa::simplify::Edge> edges =
                                                 vexa::simplify::linkNeighbourRows(rows, m, kNeighbours, {});
                                             // A plain value, overwritten in each iteration, not a
                                             // sum over them.
                                             state.counters["edges"] = static_cast<double>(edges.size());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // Starts from the positions, so unlike knn_links it also times the neighbour search;
        // compare the two at the same thread count.
        benchmark::RegisterBenchmark("knn_graph" + suffix,
                                     [&cloud, threads](benchmark::State& state)
                                     {
                                         omp_set_num_threads(threads);
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(vexa::simplify::buildKnnGraph(
                                                 cloud.positions, cloud.numPoints, static_cast<int32_t>(kNeighbours)));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
