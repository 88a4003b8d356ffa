// Edge costs of one merge pass on their own: the seeded 1M-splat, degree-3 cloud of simplify_bench
// (its splats above the default opacity threshold), its kNN graph, and computeEdgeCosts by coverage
// and by contribution, on one thread and on all. Reports nanoseconds per edge and the share of
// edges whose merge would be a phantom (infinite cost).
//
//   build/bench/edge_cost_bench [--splats=N] [google benchmark flags]

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/bench_args.h"
#include "simplify/knn_graph.h"
#include "simplify/opacity_prune.h"
#include "simplify/pair_selection.h"
#include "simplify/working_cloud.h"
#include "tests/support/test_clouds.h"

namespace
{

struct Pass
{
    vexa::simplify::WorkingCloud cloud;
    std::vector<vexa::simplify::Edge> edges;
};

Pass firstPass(int splats)
{
    const tes::SplatCloud input = vexa::test::makeTestCloud(splats, 3, 11);
    std::vector<float> opacities(input.alphas.size());
    for (size_t i = 0; i < opacities.size(); ++i)
        opacities[i] = vexa::simplify::opacityFromLogit(input.alphas[i]);
    const std::vector<uint32_t> kept = vexa::simplify::opacityKeptRows(opacities, 0.1f);
    Pass pass;
    pass.cloud = vexa::simplify::WorkingCloud::fromRows(input, kept, -1, nullptr);
    pass.edges = vexa::simplify::buildKnnGraph(pass.cloud.positions, pass.cloud.count, 16, {}, nullptr);
    return pass;
}

void edgeCosts(benchmark::State& state, const Pass& pass, vexa::simplify::MergeCriterion criterion, int threads)
{
    omp_set_num_threads(threads);
    std::vector<float> costs;
    std::vector<uint8_t> phantoms;
    for (auto _ : state)
    {
        vexa::simplify::computeEdgeCosts(pass.cloud, pass.edges, {}, costs, phantoms, criterion);
        benchmark::DoNotOptimize(costs.data());
    }
    const size_t phantomCount = std::count(phantoms.begin(), phantoms.end(), uint8_t(1));
    state.counters["edges"] = static_cast<double>(pass.edges.size());
    state.counters["phantom_share"] = static_cast<double>(phantomCount) / static_cast<double>(costs.size());
    state.counters["ns_per_edge"] = benchmark::Counter(static_cast<double>(pass.edges.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv)
{
    const int splats = vexa::bench::splatCountFromArgs(argc, argv, 1000000);
    const Pass pass = firstPass(splats);
    const int allThreads = omp_get_max_threads();
    for (const auto& [name, criterion] : {std::pair{"coverage", vexa::simplify::MergeCriterion::Coverage},
                                          std::pair{"contribution", vexa::simplify::MergeCriterion::Contribution}})
        for (int threads : {1, allThreads})
            benchmark::RegisterBenchmark(std::string("edge_costs/") + name + "/threads:" + std::to_string(threads),
                                         [&pass, criterion, threads](benchmark::State& state)
                                         { edgeCosts(state, pass, criterion, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
