// SOG export and read times on seeded degree-3 clouds of 100k and 1M splats, the export of a 200k cloud
// with all-zero SH beside the same cloud with random SH, one pass of the SH
// palette's k-means on one thread against all threads, and the palette's squared error with the
// coarse search against the full search. Every benchmark runs once: a 1M-splat export clusters 1M rows
// of 48 floats against 65,536 centroids for up to 10 passes.
//
//   build/bench/sog_bench [google benchmark flags, e.g. --benchmark_filter=100k]
//
// Goal: the 1M export in under 20 s on 8 cores, its file no larger than the full search's (18.245 MiB
// for this cloud, measured before the coarse search; it is printed for comparison).

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/ratio_reporter.h"
#include "formats/format_registry.h"
#include "formats/sog_vector_kmeans.h"
#include "tests/support/test_clouds.h"

namespace
{

struct Size
{
    const char* name;
    int splats;
};
const Size kSizes[] = {{"100k", 100000}, {"1M", 1000000}};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const int threads = omp_get_max_threads();
    std::printf("OpenMP threads: %d\n", threads);

    tes::FormatRegistry registry;
    const tes::IVexaWriter* writer = registry.findWriter("sog");
    const tes::IVexaReader* reader = registry.findReader("sog");
    std::vector<std::pair<std::string, std::string>> ratios;

    for (const Size& size : kSizes)
    {
        const std::string exportName = std::string("export/sog/") + size.name;
        const std::string readName = std::string("read/sog/") + size.name;
        // The cloud and its file are made on first use, so a filtered run builds only what it measures.
        auto cloud = std::make_shared<tes::SplatCloud>();
        auto file = std::make_shared<std::vector<uint8_t>>();
        auto ensureCloud = [cloud, size]()
        {
            if (cloud->numPoints == 0)
                *cloud = vexa::test::makeTestCloud(size.splats, 3, 11);
        };
        benchmark::RegisterBenchmark(exportName,
                                     [=](benchmark::State& state)
                                     {
                                         ensureCloud();
                                         for (auto _ : state)
                                         {
                                             tes::WriteResult result = writer->write(*cloud, {});
                                             if (!result.ok())
                                             {
                                                 state.SkipWithError(result.error->c_str());
                                                 break;
                                             }
                                             state.counters["MiB"] = double(result.bytes->size()) / (1 << 20);
                                             *file = std::move(*result.bytes);
                                         }
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(readName,
                                     [=](benchmark::State& state)
                                     {
                                         ensureCloud();
                                         if (file->empty())
                                         {
                                             tes::WriteResult result = writer->write(*cloud, {});
                                             if (!result.ok())
                                             {
                                                 state.SkipWithError(result.error->c_str());
                                                 return;
                                             }
                                             *file = std::move(*result.bytes);
                                         }
                                         for (auto _ : state)
                                         {
                                             tes::ReadResult result = reader->read(file->data(), file->size(), {});
                                             if (!result.ok())
                                                 state.SkipWithError(result.error->c_str());
                                             benchmark::DoNotOptimize(result);
                                         }
                                     })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    // Degenerate but legal SH: the same 200k-splat degree-3 cloud with every higher coefficient 0 (one
    // palette entry, one codebook value) beside its random SH. The zero one must be no slower.
    for (const bool zeroSh : {false, true})
    {
        const std::string name = std::string("export/sog/200k/") + (zeroSh ? "zero-sh" : "random-sh");
        auto cloud = std::make_shared<tes::SplatCloud>();
        benchmark::RegisterBenchmark(name,
                                     [=](benchmark::State& state)
                                     {
                                         if (cloud->numPoints == 0)
                                         {
                                             *cloud = vexa::test::makeTestCloud(200000, 3, 13);
                                             if (zeroSh)
                                                 std::fill(cloud->sh.begin(), cloud->sh.end(), 0.0f);
                                         }
                                         for (auto _ : state)
                                         {
                                             tes::WriteResult result = writer->write(*cloud, {});
                                             if (!result.ok())
                                             {
                                                 state.SkipWithError(result.error->c_str());
                                                 break;
                                             }
                                             state.counters["MiB"] = double(result.bytes->size()) / (1 << 20);
                                         }
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    ratios.emplace_back("export/sog/200k/zero-sh", "export/sog/200k/random-sh");

    // the palette of 300k degree-3 rows (enough rows per entry for the coarse search), 65,536 entries,
    // 10 passes: squared error and time of both searches
    auto paletteRows = std::make_shared<std::vector<float>>();
    auto paletteErrors = std::make_shared<std::map<std::string, double>>();
    for (const tes::KmeansSearch search : {tes::KmeansSearch::Full, tes::KmeansSearch::Auto})
    {
        const std::string name = std::string("palette/300k/") + (search == tes::KmeansSearch::Full ? "full" : "coarse");
        benchmark::RegisterBenchmark(name,
                                     [paletteRows, search, name, paletteErrors](benchmark::State& state)
                                     {
                                         if (paletteRows->empty())
                                             *paletteRows = vexa::test::makeTestCloud(300000, 3, 12).sh;
                                         for (auto _ : state)
                                         {
                                             const tes::VectorKmeansResult result =
                                                 tes::kmeansVectors(*paletteRows, 300000, 45, 65536, 10,
                                                                    tes::KmeansKernel::Widest, search);
                                             double error = 0.0;
                                             for (size_t i = 0; i < result.labels.size(); ++i)
                                                 for (size_t d = 0; d < 45; ++d)
                                                 {
                                                     const double e = double((*paletteRows)[i * 45 + d]) -
                                                                      result.centroids[result.labels[i] * 45 + d];
                                                     error += e * e;
                                                 }
                                             state.counters["squared_error"] = error;
                                             (*paletteErrors)[name] = error;
                                         }
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    ratios.emplace_back("palette/300k/coarse", "palette/300k/full");

    // one k-means pass over 100k degree-3 rows: the distance kernel alone, on one thread and on all
    auto rows = std::make_shared<std::vector<float>>();
    for (int teamSize : {1, threads})
    {
        const std::string name = "kmeans_pass/100k/threads:" + std::to_string(teamSize);
        benchmark::RegisterBenchmark(
            name,
            [rows, teamSize](benchmark::State& state)
            {
                if (rows->empty())
                    *rows = vexa::test::makeTestCloud(100000, 3, 12).sh;
                omp_set_num_threads(teamSize);
                for (auto _ : state)
                    benchmark::DoNotOptimize(tes::kmeansVectors(*rows, 100000, 45, 65536, 1, tes::KmeansKernel::Widest,
                                                                tes::KmeansSearch::Full));
                omp_set_num_threads(omp_get_num_procs());
                // centroid-row products per second: rows x centroids x 48 padded columns
                state.counters["GFMA/s"] =
                    benchmark::Counter(100000.0 * 65536 * 48 * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
            })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
        if (teamSize != 1)
            ratios.emplace_back(name, "kmeans_pass/100k/threads:1");
    }

    vexa::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(ratios);
    const auto full = paletteErrors->find("palette/300k/full");
    const auto coarse = paletteErrors->find("palette/300k/coarse");
    if (full != paletteErrors->end() && coarse != paletteErrors->end())
        std::printf("palette squared error, coarse search / full search: %.4f\n", coarse->second / full->second);
    if (const double seconds = reporter.secondsOf("export/sog/1M"); seconds > 0.0)
        std::printf("goal: 1M degree-3 export under 20 s on 8 cores: %.1f s on %d threads (%s)\n", seconds, threads,
                    seconds < 20.0 ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
