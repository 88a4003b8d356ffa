#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/gpu_resources.h"
#include "src/core/sort_engine.h"
#include "tests/support/bind_group_counter.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::test::GpuTest;
using vexa::test::LogCapture;
using vexa::test::SeededRandom;

enum class Keys
{
    Random,
    FewDistinct,
    Sorted,
    Reversed
};

const char* keysName(Keys keys)
{
    switch (keys)
    {
    case Keys::Random:
        return "random";
    case Keys::FewDistinct:
        return "few distinct";
    case Keys::Sorted:
        return "sorted";
    case Keys::Reversed:
        return "reversed";
    }
    return "unknown";
}

std::vector<uint32_t> makeKeys(size_t count, Keys kind, uint64_t seed)
{
    SeededRandom random(seed);
    std::vector<uint32_t> keys(count);
    for (size_t i = 0; i < count; ++i)
    {
        switch (kind)
        {
        case Keys::Random:
            keys[i] = static_cast<uint32_t>(random.next());
            break;
        case Keys::FewDistinct:
            keys[i] = 0x9E3779B9u * random.below(5); // five values spread over all 32 bits
            break;
        case Keys::Sorted:
            keys[i] = static_cast<uint32_t>(i * 2654435u);
            break;
        case Keys::Reversed:
            keys[i] = static_cast<uint32_t>((count - i) * 2654435u);
            break;
        }
    }
    return keys;
}

// The CPU reference: a stable sort of (key, value) pairs by the masked key.
void referenceSort(std::vector<uint32_t>& keys, std::vector<uint32_t>& values, uint32_t keyMask)
{
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return (keys[a] & keyMask) < (keys[b] & keyMask); });
    std::vector<uint32_t> k(keys.size()), v(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        k[i] = keys[order[i]];
        v[i] = values[order[i]];
    }
    keys = std::move(k);
    values = std::move(v);
}

class SortEngineTest : public GpuTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        if (HasFatalFailure())
            return;
        const bool portable = GetParam();
        if (portable)
            setenv("VEXA_FORCE_PORTABLE_SORT", "1", 1);
        else
            unsetenv("VEXA_FORCE_PORTABLE_SORT");
        engine = vexa::SortEngine::create(device(), vexa::test::testShaderDir());
        unsetenv("VEXA_FORCE_PORTABLE_SORT");
        ASSERT_NE(engine, nullptr);
        const bool subgroupsExpected = !portable && vexa::deviceFitsSubgroupKernels(device());
        ASSERT_EQ(engine->usesSubgroups(), subgroupsExpected);
    }

    struct Result
    {
        bool recorded = false;
        std::vector<uint32_t> keys;
        std::vector<uint32_t> values;
    };

    // Sorts the first `windowCount` pairs (the count written into a window at byte 256) with room
    // for `upperBound` entries; returns the whole of pair A afterwards.
    Result runSort(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values, uint32_t windowCount,
                   uint32_t upperBound, uint32_t tilePasses = 0, bool tileSort = false)
    {
        const std::vector<uint32_t> scratch(std::max<size_t>(keys.size(), 1), 0xDEADBEEFu);
        vexa::GpuBuffer keysA = uploadWords("keys_a", keys);
        vexa::GpuBuffer valuesA = uploadWords("values_a", values);
        vexa::GpuBuffer keysB = uploadWords("keys_b", scratch);
        vexa::GpuBuffer valuesB = uploadWords("values_b", scratch);
        std::vector<uint32_t> window(128, 0xFFFFFFFFu); // a wrong offset would read a huge count
        window[64] = windowCount;
        vexa::GpuBuffer counts = uploadWords("count_window", window);

        vexa::SortBuffers buffers;
        buffers.keysA = keysA.get();
        buffers.valuesA = valuesA.get();
        buffers.keysB = keysB.get();
        buffers.valuesB = valuesB.get();
        buffers.countBuffer = counts.get();
        buffers.countOffsetBytes = 256;

        Result result;
        vexa::GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        result.recorded = tileSort ? engine->sortTileKeys(encoder.get(), buffers, upperBound, tilePasses)
                                   : engine->sortDepthKeys(encoder.get(), buffers, upperBound);
        submitAndWait(encoder);
        result.keys = readWords(keysA.get(), 0, keys.size());
        result.values = readWords(valuesA.get(), 0, values.size());
        return result;
    }

    std::unique_ptr<vexa::SortEngine> engine;
};

std::vector<uint32_t> indices(size_t count)
{
    std::vector<uint32_t> values(count);
    std::iota(values.begin(), values.end(), 0u);
    return values;
}

// Checks the sort against std::stable_sort for the edge counts and every key pattern; values carry
// the input index, so equal keys out of order show up as wrong values.
TEST_P(SortEngineTest, MatchesStableSort)
{
    const uint32_t sizes[] = {1, 1023, 1024, 1025, 4097, 100000};
    for (uint32_t count : sizes)
    {
        for (Keys kind : {Keys::Random, Keys::FewDistinct, Keys::Sorted, Keys::Reversed})
        {
            std::vector<uint32_t> keys = makeKeys(count, kind, count);
            std::vector<uint32_t> values = indices(count);
            const Result got = runSort(keys, values, count, count);
            referenceSort(keys, values, 0xFFFFFFFFu);
            ASSERT_TRUE(got.recorded);
            ASSERT_EQ(got.keys, keys) << count << " " << keysName(kind);
            ASSERT_EQ(got.values, values) << count << " " << keysName(kind);
        }
    }
}

// Checks full sorts of the renderer's size class: 2^20 random pairs, and more than one group of 1024
// blocks with few distinct keys, so that long runs of equal keys cross group boundaries and must
// keep their order there too.
TEST_P(SortEngineTest, SortsAMillionPairs)
{
    const struct
    {
        uint32_t count;
        Keys kind;
        uint32_t seed;
    } cases[] = {{1u << 20, Keys::Random, 77}, {(1u << 20) + 70000, Keys::FewDistinct, 31}};
    for (const auto& c : cases)
    {
        std::vector<uint32_t> keys = makeKeys(c.count, c.kind, c.seed);
        std::vector<uint32_t> values = indices(c.count);
        const Result got = runSort(keys, values, c.count, c.count);
        referenceSort(keys, values, 0xFFFFFFFFu);
        ASSERT_TRUE(got.recorded) << c.count;
        EXPECT_TRUE(got.keys == keys) << c.count << " " << keysName(c.kind);
        EXPECT_TRUE(got.values == values) << c.count << " " << keysName(c.kind);
    }
}

// Checks that only as many keys as the GPU count window says are sorted; the entries past it stay.
TEST_P(SortEngineTest, SortsOnlyTheWindowCount)
{
    const uint32_t bound = 5000;
    const uint32_t windowCount = 3001;
    const std::vector<uint32_t> input = makeKeys(bound, Keys::Random, 5);
    std::vector<uint32_t> keys = input;
    std::vector<uint32_t> values = indices(bound);
    const Result got = runSort(keys, values, windowCount, bound);

    std::vector<uint32_t> headKeys(input.begin(), input.begin() + windowCount);
    std::vector<uint32_t> headValues = indices(windowCount);
    referenceSort(headKeys, headValues, 0xFFFFFFFFu);
    ASSERT_TRUE(got.recorded);
    ASSERT_EQ(got.keys.size(), bound);
    EXPECT_TRUE(std::equal(headKeys.begin(), headKeys.end(), got.keys.begin()));
    EXPECT_TRUE(std::equal(headValues.begin(), headValues.end(), got.values.begin()));
    EXPECT_TRUE(std::equal(input.begin() + windowCount, input.end(), got.keys.begin() + windowCount));
    EXPECT_TRUE(std::equal(values.begin() + windowCount, values.end(), got.values.begin() + windowCount));
}

// Checks the zero cases: a window count of 0 leaves pair A as it was, and an upper bound of 0
// records nothing.
TEST_P(SortEngineTest, ZeroCountsLeaveTheBuffers)
{
    const std::vector<uint32_t> keys = makeKeys(64, Keys::Reversed, 1);
    const std::vector<uint32_t> values = indices(64);
    const Result emptyWindow = runSort(keys, values, 0, 64);
    EXPECT_TRUE(emptyWindow.recorded);
    EXPECT_EQ(emptyWindow.keys, keys);
    EXPECT_EQ(emptyWindow.values, values);

    const Result noBound = runSort(keys, values, 64, 0);
    EXPECT_FALSE(noBound.recorded);
    EXPECT_EQ(noBound.keys, keys);
    EXPECT_EQ(engine->capacity(), 64u); // the bound of the first sort
}

// Checks that the tile sort orders only by the low digits its pass count covers, stably.
TEST_P(SortEngineTest, TileSortPassCounts)
{
    struct Case
    {
        uint32_t requested;
        uint32_t keyMask;
    };
    const Case cases[] = {{1, 0xFFu}, {2, 0xFFu}, {3, 0xFFFFu}, {5, 0xFFFFFFu}, {12, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}};
    const uint32_t count = 3000;
    for (const Case& c : cases)
    {
        std::vector<uint32_t> keys = makeKeys(count, Keys::Random, 100 + c.requested);
        std::vector<uint32_t> values = indices(count);
        const Result got = runSort(keys, values, count, count, c.requested, true);
        referenceSort(keys, values, c.keyMask);
        ASSERT_TRUE(got.recorded);
        EXPECT_EQ(got.keys, keys) << "requested passes " << c.requested;
        EXPECT_EQ(got.values, values) << "requested passes " << c.requested;
    }
}

// Checks that the scratch buffers grow only when a larger bound arrives, by the block and group sizes.
TEST_P(SortEngineTest, GrowsScratchBuffers)
{
    const std::vector<uint32_t> keys = makeKeys(1025, Keys::Random, 3);
    const std::vector<uint32_t> values = indices(1025);
    ASSERT_TRUE(runSort(keys, values, 1000, 1000).recorded);
    EXPECT_EQ(engine->countsBytes(), 64u);
    EXPECT_EQ(engine->reducedBytes(), 64u);
    ASSERT_TRUE(runSort(keys, values, 1025, 1025).recorded);
    EXPECT_EQ(engine->countsBytes(), 128u);
    EXPECT_EQ(engine->reducedBytes(), 64u);
    ASSERT_TRUE(runSort(keys, values, 10, 10).recorded);
    EXPECT_EQ(engine->capacity(), 1025u); // never shrinks
}

// Checks that sorting new keys in the same buffers again makes no bind group and sorts them, and that
// after releaseBindGroups the next sort makes its groups again and still sorts.
TEST_P(SortEngineTest, KeepsBindGroupsForTheSameBuffers)
{
    const uint32_t count = 3000;
    const std::vector<uint32_t> scratch(count, 0);
    vexa::GpuBuffer keysA = uploadWords("keys_a", scratch), valuesA = uploadWords("values_a", scratch);
    vexa::GpuBuffer keysB = uploadWords("keys_b", scratch), valuesB = uploadWords("values_b", scratch);
    const uint32_t window[1] = {count};
    vexa::GpuBuffer counts = uploadWords("count_window", window);
    const vexa::SortBuffers buffers{keysA.get(), valuesA.get(), keysB.get(), valuesB.get(), counts.get(), 0};
    vexa::GpuQueue queue(wgpuDeviceGetQueue(device()));

    const struct
    {
        bool releaseFirst;
        bool makesGroups;
    } rounds[] = {{false, true}, {false, false}, {false, false}, {true, true}};
    for (size_t round = 0; round < std::size(rounds); ++round)
    {
        std::vector<uint32_t> keys = makeKeys(count, Keys::Random, 200 + round);
        std::vector<uint32_t> values = indices(count);
        wgpuQueueWriteBuffer(queue.get(), keysA.get(), 0, keys.data(), 4 * keys.size());
        wgpuQueueWriteBuffer(queue.get(), valuesA.get(), 0, values.data(), 4 * values.size());
        if (rounds[round].releaseFirst)
            engine->releaseBindGroups();
        const uint64_t before = vexa::test::bindGroupsCreated();
        vexa::GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        ASSERT_TRUE(engine->sortDepthKeys(encoder.get(), buffers, count));
        EXPECT_EQ(vexa::test::bindGroupsCreated() > before, rounds[round].makesGroups) << "round " << round;
        submitAndWait(encoder);
        referenceSort(keys, values, 0xFFFFFFFFu);
        EXPECT_EQ(readWords(keysA.get(), 0, count), keys) << "round " << round;
        EXPECT_EQ(readWords(valuesA.get(), 0, count), values) << "round " << round;
    }
}

// Checks that buffers too small for the upper bound and a misaligned count window are refused with
// a message instead of recording invalid work.
TEST_P(SortEngineTest, RefusesBuffersThatCannotTakeTheSort)
{
    const std::vector<uint32_t> small(100, 1);
    vexa::GpuBuffer a = uploadWords("a", small), b = uploadWords("b", small), c = uploadWords("c", small),
                    d = uploadWords("d", small);
    const std::vector<uint32_t> window(128, 100);
    vexa::GpuBuffer counts = uploadWords("window", window);
    vexa::SortBuffers buffers{a.get(), b.get(), c.get(), d.get(), counts.get(), 0};

    LogCapture log;
    vexa::GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
    EXPECT_FALSE(engine->sortDepthKeys(encoder.get(), buffers, 101));
    EXPECT_TRUE(log.contains("cannot sort 101 keys")) << log.text();
    buffers.countOffsetBytes = 4;
    EXPECT_FALSE(engine->sortDepthKeys(encoder.get(), buffers, 100));
    EXPECT_TRUE(log.contains("count window at byte 4")) << log.text();
    submitAndWait(encoder);
}

INSTANTIATE_TEST_SUITE_P(Variants, SortEngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Portable" : "Subgroup"); });

using SortEngineCreate = GpuTest;

// Checks the VEXA_FORCE_PORTABLE_SORT rule: values starting with '0' and empty ones keep the
// subgroup kernels, others force the portable ones.
TEST_F(SortEngineCreate, ForcePortableSwitch)
{
    const bool hasSubgroups = vexa::deviceFitsSubgroupKernels(device());
    const std::pair<const char*, bool> cases[] = {{"0", false}, {"0x", false}, {"", false}, {"1", true}, {"yes", true}};
    for (const auto& [value, portable] : cases)
    {
        setenv("VEXA_FORCE_PORTABLE_SORT", value, 1);
        LogCapture log;
        std::unique_ptr<vexa::SortEngine> engine = vexa::SortEngine::create(device(), vexa::test::testShaderDir());
        ASSERT_NE(engine, nullptr) << value;
        EXPECT_EQ(engine->usesSubgroups(), hasSubgroups && !portable) << '"' << value << '"';
        EXPECT_TRUE(log.contains(engine->usesSubgroups() ? "8 passes, subgroup path" : "8 passes, portable path"));
    }
    unsetenv("VEXA_FORCE_PORTABLE_SORT");
}

// Copies the shader folder to a fresh temporary folder for tests that break a file.
std::filesystem::path copyShaders(const std::string& name)
{
    const std::filesystem::path target = vexa::test::freshTestFolder("vexa_sort_" + name);
    std::filesystem::remove_all(target);
    std::filesystem::copy(vexa::test::testShaderDir(), target);
    return target;
}

// Checks that a missing kernel file or helper file gives no engine and the load message.
TEST_F(SortEngineCreate, MissingFileGivesNoEngine)
{
    for (const char* file : {"sort_helpers.wgsl", "sort_scatter_portable.wgsl", "sort_prepare_args.wgsl"})
    {
        const std::filesystem::path folder = copyShaders("missing");
        std::filesystem::remove(folder / file);
        setenv("VEXA_FORCE_PORTABLE_SORT", "1", 1);
        LogCapture log;
        EXPECT_EQ(vexa::SortEngine::create(device(), folder.string()), nullptr) << file;
        EXPECT_TRUE(log.contains("Failed to load sort shader files from: " + folder.string())) << log.text();
        unsetenv("VEXA_FORCE_PORTABLE_SORT");
        std::filesystem::remove_all(folder);
    }
}

// Checks that a kernel that does not compile, or compiles against the wrong bindings, gives no
// engine (Dawn would otherwise hand back an error object that fails only at dispatch time).
TEST_F(SortEngineCreate, BrokenShaderGivesNoEngine)
{
    struct Case
    {
        const char* file;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"sort_scan_portable.wgsl", "fn main( {", "Failed to compile sort shaders"},
        {"sort_scan_portable.wgsl",
         "@group(0) @binding(5) var<storage, read_write> x: array<u32>;\n"
         "@compute @workgroup_size(1) fn main() { x[0] = 1u; }\n",
         "Failed to create sort compute pipelines"},
    };
    for (const Case& c : cases)
    {
        const std::filesystem::path folder = copyShaders("broken");
        std::ofstream(folder / c.file, std::ios::trunc) << c.text;
        setenv("VEXA_FORCE_PORTABLE_SORT", "1", 1);
        LogCapture log;
        EXPECT_EQ(vexa::SortEngine::create(device(), folder.string()), nullptr) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        unsetenv("VEXA_FORCE_PORTABLE_SORT");
        std::filesystem::remove_all(folder);
    }
}

} // namespace
