// Read and write speed of every registered splat format on a seeded 1M-splat, degree-3 cloud, each
// read shown as a ratio to a memcpy of the same file bytes measured in the same run, and the .spz
// writer and reader on one thread against all (its attribute streams are compressed and decompressed
// at the same time, the large ones in parallel jobs).
//
//   build/bench/formats_bench [--splats=N] [google benchmark flags]
//
// The whole-process goals of the conversions (against the public converter and cp) are measured by
// bench/convert_peer.sh.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/bench_args.h"
#include "bench/ratio_reporter.h"
#include "formats/format_registry.h"
#include "tests/support/test_clouds.h"

namespace
{

// Format keys measured, in registry order.
const char* const kFormatKeys[] = {"spz", "ply", "compressed.ply", "splat", "ksplat"};

} // namespace

// Encodes the cloud once per format, registers benchmarks on those bytes and then runs them. The
// lambdas run only inside RunSpecifiedBenchmarks, so the cloud, the files and the registry have to
// stay in scope until it returns.
int main(int argc, char** argv)
{
    // Has to come before benchmark::Initialize, because it shortens argc and argv in place. With
    // "--splats=500" and one library flag, argc drops from 3 to 2 and the library sees just its
    // own flag; "--splats=0" gives 1,000,000.
    const int splatCount = vexa::bench::splatCountFromArgs(argc, argv, 1000000);
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(splatCount, 3, 7);
    tes::FormatRegistry registry;

    std::vector<std::pair<std::string, std::string>> ratios;
    std::vector<std::vector<uint8_t>> files; // kept alive for the benchmarks below
    // The lambdas hold references to elements of this vector, and a push_back that reallocated
    // would leave them dangling. Room for one file per key rules that out, so any further
    // push_back needs a larger reserve.
    files.reserve(std::size(kFormatKeys));

    for (const char* key : kFormatKeys)
    {
        const tes::IVexaReader* reader = registry.findReader(key);
        const tes::IVexaWriter* writer = registry.findWriter(key);
        // This untimed write supplies the bytes that the memcpy and read benchmarks of the format
        // share, so both handle the same size.
        tes::WriteResult written = writer->write(cloud, {});
        // A format that cannot be written ends the program here, before any benchmark has run.
        if (!written.ok())
        {
            std::fprintf(stderr, "%s: %s\n", key, written.error->c_str());
            return 1;
        }
        files.push_back(std::move(*written.bytes));
        const std::vector<uint8_t>& file = files.back();

        const std::string memcpyName = std::string("memcpy/") + key;
        const std::string readName = std::string("read/") + key;
        const std::string writeName = std::string("write/") + key;
        benchmark::RegisterBenchmark(memcpyName,
                                     [&file](benchmark::State& state)
                                     {
                                         // Allocated and filled before the loop, so the baseline
                                         // times the copy alone and not the allocation.
                                         std::vector<uint8_t> copy(file.size());
                                         for (auto _ : state)
                                         {
                                             std::memcpy(copy.data(), file.data(), file.size());
                                             benchmark::DoNotOptimize(copy.data());
                                             // Makes the compiler assume the copied bytes are
                                             // observed; otherwise it could drop the memcpy whose
                                             // result nobody reads.
                                             benchmark::ClobberMemory();
                                         }
                                         state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // The reader pointer is captured by value since the loop variable is gone when the lambda
        // runs; `file` refers to the element in `files`, which remains. Wall time is measured
        // because the work may be spread over OpenMP threads.
        benchmark::RegisterBenchmark(readName,
                                     [&file, reader](benchmark::State& state)
                                     {
                                         for (auto _ : state)
                                         {
                                             tes::ReadResult result = reader->read(file.data(), file.size(), {});
                                             if (!result.ok())
                                                 state.SkipWithError(result.error->c_str());
                                             // The result is destroyed at the end of each
                                             // iteration, so freeing the decoded cloud is part of
                                             // the measured time.
                                             benchmark::DoNotOptimize(result);
                                         }
                                         state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // Sets no byte count, so a write reports time but no throughput.
        benchmark::RegisterBenchmark(writeName,
                                     [&cloud, writer](benchmark::State& state)
                                     {
                                         for (auto _ : state)
                                         {
                                             tes::WriteResult result = writer->write(cloud, {});
                                             if (!result.ok())
                                                 state.SkipWithError(result.error->c_str());
                                             benchmark::DoNotOptimize(result);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // Each pair names the measured benchmark first and its baseline second; both strings have
        // to match the registered names.
        ratios.emplace_back(readName, memcpyName);
        // The write is also set against a memcpy of its output file, not of the cloud it takes in.
        ratios.emplace_back(writeName, memcpyName);
    }

    // .spz on one thread: the parallel streams' speed-up
    const int allThreads = omp_get_max_threads();
    // Relies on "spz" staying the first key; reordering kFormatKeys would hand another format's
    // bytes to the .spz reader below.
    const std::vector<uint8_t>& spzFile = files.front(); // kFormatKeys[0]
    const tes::IVexaReader* spzReader = registry.findReader("spz");
    const tes::IVexaWriter* spzWriter = registry.findWriter("spz");
    benchmark::RegisterBenchmark("write/spz/threads:1",
                                 [&cloud, spzWriter, allThreads](benchmark::State& state)
                                 {
                                     // The setting outlives this lambda, and the library may call
                                     // the lambda several times while it settles the iteration
                                     // count, so each call sets it and puts it back.
                                     omp_set_num_threads(1);
                                     for (auto _ : state)
                                         benchmark::DoNotOptimize(spzWriter->write(cloud, {}));
                                     // Without this, benchmarks that run later would also be
                                     // limited to one thread.
                                     omp_set_num_threads(allThreads);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("read/spz/threads:1",
                                 [&spzFile, spzReader, allThreads](benchmark::State& state)
                                 {
                                     omp_set_num_threads(1);
                                     for (auto _ : state)
                                         benchmark::DoNotOptimize(spzReader->read(spzFile.data(), spzFile.size(), {}));
                                     omp_set_num_threads(allThreads);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Here the all-threads run, registered in the loop above as "write/spz", comes first and the
    // one-thread run is the baseline.
    ratios.emplace_back("write/spz", "write/spz/threads:1");
    ratios.emplace_back("read/spz", "read/spz/threads:1");

    benchmark::Initialize(&argc, argv);
    vexa::bench::RatioReporter reporter;
    // The ratios need measured times, so this run has to finish before printRatios is called on
    // the same reporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%d splats, SH degree 3, %d threads\n", splatCount, allThreads);
    reporter.printRatios(ratios);
    benchmark::Shutdown();
    return 0;
}
