// The renderer's counting kernels run alone: the dispatch preparation against its CPU mirror, the
// five prefix-sum passes against std::exclusive_scan, and the tile ranges of the sorted intersection
// list against the ranges found on the CPU.

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/dispatch_meta.h"
#include "src/core/gpu_resources.h"
#include "src/core/render_sizing.h"
#include "src/core/renderer_layouts.h"
#include "src/core/shader_source.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/test_clouds.h"

namespace vexa
{
namespace
{

class RenderKernels : public test::GpuTest
{
protected:
    // EXPECT is used because ASSERT cannot return from a non-void function. A shader that fails to
    // load or compile is reported by file name, and the caller decides whether to stop. The shader
    // module may go at the end of this call, since a WebGPU pipeline keeps what it needs from it.
    GpuComputePipeline pipeline(const char* file, const char* label, WGPUBindGroupLayout layout)
    {
        GpuShaderModule module =
            createShaderModule(device(), "test", label, loadShaderSource(test::testShaderDir(), file));
        EXPECT_TRUE(module) << file;
        return createComputePipeline(device(), "test", label, module.get(), layout);
    }

    // Records one compute pass with a single dispatch into the caller's encoder and submits
    // nothing. With an indirect buffer, the workgroup counts are the three consecutive words at
    // the byte offset; with null, exactly one workgroup runs, which is how prepare() starts its
    // kernel.
    void pass(WGPUCommandEncoder encoder, WGPUComputePipeline p, WGPUBindGroupLayout layout,
              std::initializer_list<BindingResource> resources, WGPUBuffer indirect, uint64_t offset)
    {
        const std::vector<BindingResource> r(resources);
        GpuBindGroup bg = createBindGroup(device(), "bg_test", layout, r);
        GpuComputePass pass(wgpuCommandEncoderBeginComputePass(encoder, nullptr));
        wgpuComputePassEncoderSetPipeline(pass.get(), p);
        wgpuComputePassEncoderSetBindGroup(pass.get(), 0, bg.get(), 0, nullptr);
        if (indirect)
            wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass.get(), indirect, offset);
        else
            wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
        wgpuComputePassEncoderEnd(pass.get());
    }

    // Runs prepare_dispatch_args on the three counters and returns dispatch_meta's 512 words.
    GpuBuffer prepare(WGPUCommandEncoder encoder, const GpuBuffer& visible, uint32_t intersections, uint32_t capacity)
    {
        // The kernel is only recorded here, so the returned buffer has its contents after the
        // caller submits. Passes recorded later in the same encoder can already use it for their
        // dispatch sizes.
        GpuBindGroupLayout layout = createBindGroupLayout(device(), "Renderer", "bgl_prep", kPrepareLayout);
        GpuComputePipeline prep = pipeline("prepare_dispatch_args.wgsl", "prep", layout.get());
        const uint32_t i[1] = {intersections};
        const uint32_t c[1] = {capacity};
        isects = uploadWords("num_isects", i);
        cap = uploadWords("isect_capacity", c);
        std::vector<uint32_t> garbage(DispatchMeta::kWordCount,
                                      0xdeadbeefu); // words the kernel leaves alone stay visible
        // The Indirect usage is needed because later passes take their workgroup counts straight
        // from this buffer.
        GpuBuffer meta = uploadWords("dispatch_meta", garbage, WGPUBufferUsage_Indirect);
        pass(encoder, prep.get(), layout.get(),
             {{0, visible.get()}, {1, isects.get()}, {2, cap.get()}, {3, meta.get()}}, nullptr, 0);
        return meta;
    }

    // Members rather than locals, so these inputs outlive prepare(), which returns before the
    // encoder is submitted. Each call replaces them, so submit the work of one call before making
    // the next.
    GpuBuffer isects, cap;
};

// Checks the dispatch-preparation kernel against the CPU table for counters around every boundary.
TEST_F(RenderKernels, PrepareDispatchArgsMatchesCpuTable)
{
    // The visible counts straddle powers of 256 (255, 256, 257, then 65536 and 65537), where the
    // number of 256-element blocks steps up. The intersection counts lie below, at and above the
    // capacity: 4000 of 4000 just fits, 5000 of 4000 does not.
    const struct
    {
        uint32_t visible, intersections, capacity;
    } cases[] = {{0, 0, 1},
                 {1, 1, 4},
                 {255, 1000, 1020},
                 {256, 5000, 4000},
                 {257, 4000, 4000},
                 {65536, 70000, 1u << 20},
                 {65537, 1u << 26, 1u << 25},
                 {16777216, 0xffffffffu, 0x3fffffff},
                 {1000000, 3, 0x3fffffff}};
    for (const auto& c : cases)
    {
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        const uint32_t v[1] = {c.visible};
        GpuBuffer visible = uploadWords("num_visible", v);
        GpuBuffer meta = prepare(encoder.get(), visible, c.intersections, c.capacity);
        submitAndWait(encoder);
        const std::vector<uint32_t> got = readWords(meta.get(), 0, DispatchMeta::kWordCount);
        DispatchMeta expected = prepareDispatchMeta(c.visible, c.intersections, c.capacity);
        for (size_t w = 0; w < DispatchMeta::kWordCount; ++w)
        {
            // Words the kernel is meant to write must equal the CPU result, and the rest must
            // still hold the fill value, so a stray write fails as surely as a wrong count.
            const uint32_t want = dispatchMetaWordWritten(static_cast<uint32_t>(w)) ? expected.words[w] : 0xdeadbeefu;
            ASSERT_EQ(got[w], want) << "word " << w << " for (" << c.visible << ", " << c.intersections << ", "
                                    << c.capacity << ")";
        }
    }
}

// Checks that the five prefix passes, sized by the preparation kernel, give the inclusive scan:
// element i holds exclusive_scan[i] + input[i], so exclusive_scan[i] is element i - 1.
TEST_F(RenderKernels, PrefixSumsMatchExclusiveScan)
{
    // One layout serves all three pipelines: binding 0 is the source, binding 1 the destination
    // and binding 2 the element count.
    GpuBindGroupLayout layout = createBindGroupLayout(device(), "Renderer", "bgl_ps", kPrefixSumLayout);
    GpuComputePipeline scan = pipeline("prefix_sum_scan.wgsl", "ps_scan", layout.get());
    GpuComputePipeline sums = pipeline("prefix_sum_scan_sums.wgsl", "ps_sums", layout.get());
    GpuComputePipeline add = pipeline("prefix_sum_add_scanned_sums.wgsl", "ps_add", layout.get());
    ASSERT_TRUE(scan && sums && add);
    test::SeededRandom random(5);
    // The sizes cross the edges of both block levels. For n = 65537 there are 257 first-level
    // blocks and 2 second-level ones; for 65536 there are 256 and 1.
    for (uint32_t n : {1u, 255u, 256u, 257u, 65536u, 65537u, 1u << 20})
    {
        std::vector<uint32_t> input(n);
        // Small values keep the total far below the 32-bit limit even for the largest n, 1 << 20.
        for (uint32_t& v : input)
            v = random.below(64);
        const uint32_t groups = ceilDiv(n, 256);
        std::vector<uint32_t> zeros(n, 0);
        std::vector<uint32_t> g1(groups, 0), g2(ceilDiv(groups, 256), 0);
        const uint32_t count[1] = {n};
        GpuBuffer visible = uploadWords("num_visible", count);
        GpuBuffer in = uploadWords("sorted_counts", input);
        GpuBuffer out = uploadWords("cum_counts", zeros);
        GpuBuffer group = uploadWords("prefix_group", g1);
        GpuBuffer group2 = uploadWords("prefix_group2", g2);

        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        // Only the visible count matters to these passes, so the intersection count and capacity
        // are fillers.
        GpuBuffer meta = prepare(encoder.get(), visible, 0, 1);
        WGPUBuffer m = meta.get();
        const auto at = [](uint32_t word) { return DispatchMeta::byteOffset(word); };
        // The second level works on blocks, not elements, so its count comes from a word the
        // preparation kernel wrote. It is bound as a 4-byte window into dispatch_meta, whose
        // offset must meet WebGPU's binding alignment. The same buffer can also supply the
        // indirect arguments, as both uses only read it.
        const uint64_t blockCount = at(DispatchMeta::kBlockCountWord);
        // The order is fixed, as each pass reads what an earlier one wrote. Data goes up from in
        // to out, group and group2, then back down from group2 to group and from group to out. The
        // first and last passes both cover the n elements and so share one set of dispatch
        // arguments.
        pass(encoder.get(), scan.get(), layout.get(), {{0, in.get()}, {1, out.get()}, {2, visible.get(), 0, 4}}, m,
             at(DispatchMeta::kElementWord));
        pass(encoder.get(), sums.get(), layout.get(), {{0, out.get()}, {1, group.get()}, {2, visible.get(), 0, 4}}, m,
             at(DispatchMeta::kBlockSumsWord));
        pass(encoder.get(), sums.get(), layout.get(), {{0, group.get()}, {1, group2.get()}, {2, m, blockCount, 4}}, m,
             at(DispatchMeta::kBlockSums2Word));
        pass(encoder.get(), add.get(), layout.get(), {{0, group2.get()}, {1, group.get()}, {2, m, blockCount, 4}}, m,
             at(DispatchMeta::kAdd2Word));
        pass(encoder.get(), add.get(), layout.get(), {{0, group.get()}, {1, out.get()}, {2, visible.get(), 0, 4}}, m,
             at(DispatchMeta::kElementWord));
        submitAndWait(encoder);

        const std::vector<uint32_t> got = readWords(out.get(), 0, n);
        std::vector<uint32_t> exclusive(n);
        std::exclusive_scan(input.begin(), input.end(), exclusive.begin(), 0u);
        size_t mismatches = 0;
        for (uint32_t i = 0; i < n && mismatches < 5; ++i)
        {
            // For input 3, 5, 2 the exclusive scan is 0, 3, 8 and the kernels should give 3, 8,
            // 10, so got[1] = 8 matches exclusive[2]. One wrong element is reported twice, at its
            // own index and again at the next, where it serves as the predecessor.
            const uint32_t gotExclusive = i == 0 ? 0 : got[i - 1];
            if (gotExclusive != exclusive[i] || got[i] != exclusive[i] + input[i])
            {
                ADD_FAILURE() << "n " << n << " element " << i << ": " << got[i] << " vs exclusive " << exclusive[i];
                ++mismatches;
            }
        }
    }
}

// Checks compute_tile_offsets, dispatched as the preparation kernel sizes it, against the ranges found
// on the CPU: tiles of one entry and of many, runs that start and end at every position of an
// invocation's eight entries, tile ids at or past the tile count (ignored), and entries past the
// count window (not looked at).
TEST_F(RenderKernels, TileOffsetsAreTheRangesOfEachTile)
{
    GpuBindGroupLayout layout = createBindGroupLayout(device(), "Renderer", "bgl_cto", kTileOffsetsLayout);
    GpuComputePipeline cto = pipeline("compute_tile_offsets.wgsl", "cto", layout.get());
    ASSERT_TRUE(cto);
    test::SeededRandom random(8);
    constexpr uint32_t kTiles = 700;
    for (uint32_t n : {1u, 7u, 8u, 9u, 255u, 256u, 257u, 5000u, 70000u})
    {
        SCOPED_TRACE(n);
        std::vector<uint32_t> ids;
        // The tile id rises by at least one per run, so the list is sorted with one run per tile,
        // and larger steps leave empty tiles between. Long lists can climb past kTiles, which
        // gives the out-of-range ids.
        for (uint32_t tile = random.below(3); ids.size() < n; tile += 1 + random.below(3))
        {
            // The minimum cuts the last run so the list ends at exactly n entries: with n = 7 and
            // 5 listed, at most 2 are added.
            const uint32_t run = std::min<uint32_t>(n - uint32_t(ids.size()), 1 + random.below(n < 300 ? 12 : 400));
            ids.insert(ids.end(), run, tile);
        }
        std::vector<uint32_t> listed = ids;
        // The tail goes only into the uploaded list, not into ids, from which the expected ranges
        // are built. If the kernel read it, tile 5 would get a wrong range.
        listed.insert(listed.end(), 20, 5u); // past the count: must not count
        // Each tile has two words, the first index and one past the last. For ids 2, 2, 4 tile 2
        // gets (0, 2), tile 4 gets (2, 3), and tile 3 stays at (0, 0).
        std::vector<uint32_t> expected(2 * kTiles, 0);
        for (uint32_t i = 0; i < n; ++i)
        {
            if (ids[i] >= kTiles)
                continue;
            if (i == 0 || ids[i - 1] != ids[i])
                expected[2 * ids[i]] = i;
            // Every entry of a run overwrites the end, so the last one decides it.
            expected[2 * ids[i] + 1] = i + 1;
        }
        const uint32_t tiles[1] = {kTiles};
        const uint32_t noVisible[1] = {0};
        GpuBuffer visible = uploadWords("num_visible", noVisible);
        GpuBuffer tileIds = uploadWords("tile_ids", listed);
        // Starts zeroed because empty tiles are expected to read (0, 0) whether or not the kernel
        // touches them.
        GpuBuffer offsets = uploadWords("tile_offsets", std::vector<uint32_t>(2 * kTiles, 0));
        GpuBuffer numTiles = uploadWords("num_tiles", tiles);
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        // Capacity equals the count, so all n entries are within the limit. The kernel then takes
        // its count from the clamped word in dispatch_meta, not from a buffer of its own.
        GpuBuffer meta = prepare(encoder.get(), visible, n, n);
        const uint64_t clamped = DispatchMeta::byteOffset(DispatchMeta::kClampedWord);
        pass(encoder.get(), cto.get(), layout.get(),
             {{0, tileIds.get()}, {1, offsets.get()}, {2, meta.get(), clamped, 4}, {3, numTiles.get()}}, meta.get(),
             DispatchMeta::byteOffset(DispatchMeta::kTileOffsetsWord));
        submitAndWait(encoder);
        const std::vector<uint32_t> got = readWords(offsets.get(), 0, 2 * kTiles);
        // Stops after five reports per size, since one fault can shift hundreds of tiles.
        size_t wrong = 0;
        for (uint32_t t = 0; t < kTiles && wrong < 5; ++t)
            if (got[2 * t] != expected[2 * t] || got[2 * t + 1] != expected[2 * t + 1])
            {
                ADD_FAILURE() << "tile " << t << ": (" << got[2 * t] << ", " << got[2 * t + 1] << ") instead of ("
                              << expected[2 * t] << ", " << expected[2 * t + 1] << ")";
                ++wrong;
            }
    }
}

} // namespace
} // namespace vexa
