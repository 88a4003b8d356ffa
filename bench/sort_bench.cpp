// GPU radix sort speed: 2^16 to 2^22 key/value pairs sorted on the GPU (all 32 bits), beside
// std::sort and std::stable_sort of the same pairs in the same run. Each GPU iteration copies the
// unsorted pairs into place, records the sort, submits and waits, so the time covers everything a
// caller pays. The ratios print GPU time over CPU time (below 1 means the GPU sort is faster).
//
//   build/bench/sort_bench [--portable] [google benchmark flags]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "src/core/sort_engine.h"
#include "tests/support/test_clouds.h"

namespace
{

// A key with the index it started at, sorted as one unit on the CPU, where the GPU keeps keys and
// values in separate buffers.
struct Pair
{
    uint32_t key;
    uint32_t value;
};

// The generator is seeded with the count, so the three benchmarks of one size, which each call
// this on their own, work on the same keys.
std::vector<uint32_t> randomKeys(size_t count)
{
    vexa::test::SeededRandom random(count);
    std::vector<uint32_t> keys(count);
    for (uint32_t& k : keys)
        k = static_cast<uint32_t>(random.next());
    return keys;
}

// The value is the key's position in the input, the same 0 to n-1 sequence that makeGpuPairs
// uploads, so both sides carry the same payload.
std::vector<Pair> toPairs(const std::vector<uint32_t>& keys)
{
    std::vector<Pair> pairs(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        pairs[i] = Pair{keys[i], static_cast<uint32_t>(i)};
    return pairs;
}

// Blocks until the work submitted to the queue so far has finished. The callback writes its status
// into a local variable, and the result is true only if the wait itself succeeded and that status
// reports success.
bool waitQueue(vexa::GpuContext& gpu)
{
    vexa::GpuQueue queue(wgpuDeviceGetQueue(gpu.device()));
    uint32_t status = 0;
    WGPUQueueWorkDoneCallbackInfo callback = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    // In this mode the callback fires only while the instance processes events or a future is
    // waited on, so the future has to be handed to waitForFuture below.
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = static_cast<WGPUQueueWorkDoneCallback>(vexa::storeCallbackStatus);
    callback.userdata1 = &status;
    const WGPUFuture future = wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
    return vexa::waitForFuture(gpu.instance(), future, "Sort bench") && status == WGPUQueueWorkDoneStatus_Success;
}

// The GPU buffers of one size, filled once; each iteration restores pair A from the pristine copy.
struct GpuPairs
{
    vexa::GpuBuffer pristineKeys, pristineValues, keysA, valuesA, keysB, valuesB, count;
    // Size of each key or value buffer, and so the length of the copies that restore pair A; count
    // is not included, as it holds a single word.
    uint64_t bytes = 0;
};

// Uploads the keys and the values 0 to n-1 into the pristine buffers and leaves A and B without
// data, since each iteration fills A by a copy. At 2^22 keys a buffer takes 4194304 * 4 bytes, 16
// MiB, so the six large ones come to 96 MiB.
GpuPairs makeGpuPairs(WGPUDevice device, const std::vector<uint32_t>& keys)
{
    GpuPairs p;
    const size_t n = keys.size();
    std::vector<uint32_t> values(n);
    std::iota(values.begin(), values.end(), 0u);
    // One usage set serves all the buffers: the pristine ones are copied from, A is copied into,
    // and the sort binds its buffers as storage.
    const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
    auto bytesOf = [](const std::vector<uint32_t>& v)
    { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4); };
    p.bytes = n * 4;
    p.pristineKeys = vexa::createBufferWithData(device, "bench", "pristine_keys", usage, bytesOf(keys));
    p.pristineValues = vexa::createBufferWithData(device, "bench", "pristine_values", usage, bytesOf(values));
    p.keysA = vexa::createBuffer(device, "bench", "keys_a", usage, p.bytes);
    p.valuesA = vexa::createBuffer(device, "bench", "values_a", usage, p.bytes);
    p.keysB = vexa::createBuffer(device, "bench", "keys_b", usage, p.bytes);
    p.valuesB = vexa::createBuffer(device, "bench", "values_b", usage, p.bytes);
    // The number of keys also goes to the GPU, as one 32-bit word, beside the n that sortDepthKeys
    // receives as an argument.
    const std::vector<uint32_t> countWord = {static_cast<uint32_t>(n)};
    p.count = vexa::createBufferWithData(device, "bench", "count", usage, bytesOf(countWord));
    return p;
}

} // namespace

// Takes its own flags out of argv, creates the context and then the engine, registers three
// benchmarks per size and only then runs them. Returns 1 if there is no device or no engine.
int main(int argc, char** argv)
{
    bool portable = false;
    std::string shaderFolder = VEXA_BENCH_SHADER_DIR;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--shaders=", 10) == 0)
        {
            shaderFolder = argv[i] + 10;
            // Shifts the later arguments down over this one, so that benchmark::Initialize does
            // not get to see it.
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            // The next argument now sits in slot i, so the index steps back; without this the
            // loop's ++i would pass over it.
            --i;
            continue;
        }
        if (std::strcmp(argv[i], "--portable") == 0)
        {
            portable = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    // Set before the context and the engine are created, so that the variable is already in place
    // while they are built.
    if (portable)
        setenv("VEXA_FORCE_PORTABLE_SORT", "1", 1);

    std::unique_ptr<vexa::GpuContext> gpu = vexa::GpuContext::create(vexa::startupGpuContextOptions(false));
    if (!gpu)
    {
        std::fprintf(stderr, "sort_bench: no GPU device\n");
        return 1;
    }
    std::unique_ptr<vexa::SortEngine> engine = vexa::SortEngine::create(gpu->device(), shaderFolder);
    if (!engine)
    {
        std::fprintf(stderr, "sort_bench: no sort engine\n");
        return 1;
    }

    std::vector<std::pair<std::string, std::string>> ratios;
    // Seven sizes, from 65536 to 4194304 pairs, each four... doubling the one before.
    for (int log2 = 16; log2 <= 22; ++log2)
    {
        const size_t n = size_t(1) << log2;
        const std::string suffix = "/2^" + std::to_string(log2);
        const std::string gpuName = std::string(portable ? "gpu_portable" : "gpu_subgroup") + suffix;
        const std::string sortName = "std_sort" + suffix;
        const std::string stableName = "std_stable_sort" + suffix;

        // Registering only stores the lambda; it runs later, inside RunSpecifiedBenchmarks. So n
        // is captured by value, as it ends with this loop pass, while gpu and engine may be
        // captured by reference because they live in main until after the run.
        benchmark::RegisterBenchmark(
            gpuName,
            [n, &gpu, &engine](benchmark::State& state)
            {
                // Everything before the state loop is setup outside the timing. The library may
                // call the lambda several times while it looks for an iteration count, and each
                // call builds its buffers anew.
                const std::vector<uint32_t> keys = randomKeys(n);
                GpuPairs p = makeGpuPairs(gpu->device(), keys);
                // Holds plain handles, so p must outlive each use of it.
                vexa::SortBuffers buffers{p.keysA.get(),   p.valuesA.get(), p.keysB.get(),
                                          p.valuesB.get(), p.count.get(),   0};
                vexa::GpuQueue queue(wgpuDeviceGetQueue(gpu->device()));
                bool warmedUp = false; // the first dispatch of each kernel compiles it: keep that out of the timing
                for (auto _ : state)
                {
                    if (!warmedUp)
                    {
                        // The warm-up sorts whatever A holds at that point, which does no harm
                        // because the timed part copies the pristine pairs over A afterwards.
                        state.PauseTiming();
                        vexa::GpuCommandEncoder warm(wgpuDeviceCreateCommandEncoder(gpu->device(), nullptr));
                        (void)engine->sortDepthKeys(warm.get(), buffers, static_cast<uint32_t>(n));
                        vexa::GpuCommandBuffer warmCommands(wgpuCommandEncoderFinish(warm.get(), nullptr));
                        WGPUCommandBuffer warmRaw = warmCommands.get();
                        wgpuQueueSubmit(queue.get(), 1, &warmRaw);
                        // Waiting here keeps the warm-up work from running on into the timed part.
                        // If the wait fails the flag stays false, and the next iteration warms up
                        // again.
                        warmedUp = waitQueue(*gpu);
                        state.ResumeTiming();
                    }
                    vexa::GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(gpu->device(), nullptr));
                    // Both copies are recorded ahead of the sort in the same encoder, so the GPU
                    // carries them out first. Without them, later iterations would start from what
                    // the previous sort left in A instead of the random order.
                    wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), p.pristineKeys.get(), 0, p.keysA.get(), 0,
                                                         p.bytes);
                    wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), p.pristineValues.get(), 0, p.valuesA.get(), 0,
                                                         p.bytes);
                    if (!engine->sortDepthKeys(encoder.get(), buffers, static_cast<uint32_t>(n)))
                    {
                        state.SkipWithError("sort refused");
                        // SkipWithError only marks the run as failed; the loop has to be left
                        // explicitly.
                        break;
                    }
                    vexa::GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
                    // The submit call takes a pointer to an array of handles, so the single handle
                    // needs a variable whose address can be passed.
                    WGPUCommandBuffer raw = commands.get();
                    wgpuQueueSubmit(queue.get(), 1, &raw);
                    if (!waitQueue(*gpu))
                    {
                        state.SkipWithError("queue wait failed");
                        break;
                    }
                }
                // Pairs sorted in all: 10 iterations at 2^16 count as 655360 items, from which the
                // library derives items_per_second.
                state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();

        benchmark::RegisterBenchmark(sortName,
                                     [n](benchmark::State& state)
                                     {
                                         const std::vector<Pair> input = toPairs(randomKeys(n));
                                         // Allocated once outside the loop, so the timing holds
                                         // the copy and the sort but not this allocation.
                                         std::vector<Pair> work(n);
                                         for (auto _ : state)
                                         {
                                             // Restores the unsorted order within the timed part,
                                             // matching the copies that the GPU iteration also
                                             // pays for.
                                             std::copy(input.begin(), input.end(), work.begin());
                                             std::sort(work.begin(), work.end(),
                                                       [](const Pair& a, const Pair& b) { return a.key < b.key; });
                                             // Makes the sorted data count as used, so the
                                             // compiler cannot drop the work.
                                             benchmark::DoNotOptimize(work.data());
                                         }
                                         state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();

        benchmark::RegisterBenchmark(stableName,
                                     [n](benchmark::State& state)
                                     {
                                         const std::vector<Pair> input = toPairs(randomKeys(n));
                                         std::vector<Pair> work(n);
                                         for (auto _ : state)
                                         {
                                             std::copy(input.begin(), input.end(), work.begin());
                                             // Compares keys only, so pairs with equal keys keep
                                             // their input order, which here means ascending
                                             // values; std::sort above gives no such promise.
                                             std::stable_sort(work.begin(), work.end(), [](const Pair& a, const Pair& b)
                                                              { return a.key < b.key; });
                                             benchmark::DoNotOptimize(work.data());
                                         }
                                         state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();

        // the reporter keys runs by their full names, which carry the real-time suffix
        ratios.emplace_back(gpuName + "/real_time", sortName + "/real_time");
        // The GPU run is named first in both pairs, giving two ratios per size. These names must
        // match the registered ones plus the suffix that UseRealTime adds.
        ratios.emplace_back(gpuName + "/real_time", stableName + "/real_time");
    }

    // Reads the library's own flags from what is left of argv, and has to come before the run.
    benchmark::Initialize(&argc, argv);
    vexa::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Asks the engine which kernels it uses, rather than repeating the flag.
    std::printf("sort engine: %s kernels; items_per_second above is keys per second\n",
                engine->usesSubgroups() ? "subgroup" : "portable");
    // Comes after the run, because the reporter gathers the timings while the benchmarks execute.
    reporter.printRatios(ratios);
    benchmark::Shutdown();
    // Releases the engine while the context that supplied its device still exists.
    engine.reset();
    return 0;
}
