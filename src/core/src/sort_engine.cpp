/*
 * Records a GPU radix sort of key and value buffers into the caller's command encoder. Creation
 * builds one pipeline per kernel from either the subgroup or the portable shaders; scratch buffers
 * wait until a key count is known. Depth and tile sorts share one routine that checks the caller's
 * buffers, grows the scratch space and records a prepare step, then count, reduce, scan, scan-add
 * and scatter for each 4-bit digit. The real key count stays in a GPU buffer, so the CPU passes
 * just an upper bound and the prepare kernel fills in the indirect dispatch sizes.
 */
#include "src/core/sort_engine.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/core/bind_groups.h"
#include "src/core/gpu_handle.h"
#include "src/core/gpu_resources.h"
#include "src/core/shader_source.h"
#include "src/core/sort_plan.h"

namespace vexa
{

namespace
{

constexpr const char* kOwner = "SortEngine";

// The values index kKernels, kKernelLayouts and the module, layout and pipeline arrays, so a new
// kernel needs a row at the same position in both tables.
enum Kernel : size_t
{
    kCount,
    kReduce,
    kScan,
    kScanAdd,
    kScatter,
    kPrepare,
    kKernelCount
};

// Names the two shader variants of a kernel. A kernel that isn't subgroupCapable loads
// portableFile on both paths.
struct KernelInfo
{
    const char* label;
    const char* subgroupFile;
    const char* portableFile;
    bool subgroupCapable; // gets "enable subgroups;" in the subgroup variant
    const char* layoutLabel;
};

// Rows follow the order of the Kernel enum.
constexpr KernelInfo kKernels[kKernelCount] = {
    {"sort_count", "sort_count.wgsl", "sort_count_portable.wgsl", true, "sort_count_bgl"},
    {"sort_reduce", "sort_reduce.wgsl", "sort_reduce_portable.wgsl", true, "sort_reduce_bgl"},
    {"sort_scan", "sort_scan.wgsl", "sort_scan_portable.wgsl", true, "sort_scan_bgl"},
    {"sort_scan_add", "sort_scan_add.wgsl", "sort_scan_add_portable.wgsl", true, "sort_scan_add_bgl"},
    {"sort_scatter", "sort_scatter.wgsl", "sort_scatter_portable.wgsl", true, "sort_scatter_bgl"},
    {"sort_prepare_args", "sort_prepare_args.wgsl", "sort_prepare_args.wgsl", false, "sort_prepare_bgl"},
};

// One row per @binding of each kernel's WGSL.
constexpr LayoutEntry kCountLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // shift
    {1, BindingKind::ReadOnlyStorage}, // count
    {2, BindingKind::ReadOnlyStorage}, // keys in
    {3, BindingKind::Storage},         // counts
};
// The buffers that sort() lists for a kernel are numbered by position, so that list has to keep
// the order of these rows.
constexpr LayoutEntry kReduceLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // count
    {1, BindingKind::ReadOnlyStorage}, // counts
    {2, BindingKind::Storage},         // reduced
};
// Here the reduced buffer is writable: the scan replaces the sums in place, and scan-add then
// reads them.
constexpr LayoutEntry kScanLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // count
    {1, BindingKind::Storage},         // reduced
};
// The counts are writable again in this kernel, which updates them for the scatter of the same
// pass.
constexpr LayoutEntry kScanAddLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // count
    {1, BindingKind::ReadOnlyStorage}, // reduced
    {2, BindingKind::Storage},         // counts
};
constexpr LayoutEntry kScatterLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // shift
    {1, BindingKind::ReadOnlyStorage}, // count
    {2, BindingKind::ReadOnlyStorage}, // keys in
    {3, BindingKind::ReadOnlyStorage}, // values in
    {4, BindingKind::ReadOnlyStorage}, // counts
    {5, BindingKind::Storage},         // keys out
    {6, BindingKind::Storage},         // values out
};
constexpr LayoutEntry kPrepareLayout[] = {
    {0, BindingKind::ReadOnlyStorage}, // count
    {1, BindingKind::Storage},         // indirect args
};
// Indexed by Kernel.
constexpr std::span<const LayoutEntry> kKernelLayouts[kKernelCount] = {
    kCountLayout, kReduceLayout, kScanLayout, kScanAddLayout, kScatterLayout, kPrepareLayout,
};

// Byte offsets of the indirect argument triples in "sort_indirect_args".
constexpr uint64_t kCountArgsOffset = 0;
// An indirect dispatch reads three 4-byte workgroup counts at its offset, 12 bytes in all. The
// offsets used by the prepare shader must agree with these.
constexpr uint64_t kReduceArgsOffset = 256;
constexpr uint64_t kScanAddArgsOffset = 512;
constexpr uint64_t kScatterArgsOffset = 768;
// Covers the last triple, which occupies bytes 768 to 779.
constexpr uint64_t kIndirectArgsBytes = 1024;

// A buffer bound whole, or a window of it.
struct Binding
{
    WGPUBuffer buffer;
    uint64_t offset = 0;
    // WGPU_WHOLE_SIZE means from the offset to the end of the buffer.
    uint64_t size = WGPU_WHOLE_SIZE;
};

// Binds the buffers to @binding 0, 1, ... in the order given.
GpuBindGroup makeBindGroup(WGPUDevice device, const char* label, WGPUBindGroupLayout layout,
                           std::initializer_list<Binding> bindings)
{
    std::vector<BindingResource> resources;
    resources.reserve(bindings.size());
    for (const Binding& b : bindings)
    {
        BindingResource resource;
        // The size before the push is the next free binding number: 0 for the first buffer, 1 for
        // the second.
        resource.binding = static_cast<uint32_t>(resources.size());
        resource.buffer = b.buffer;
        resource.offset = b.offset;
        resource.size = b.size;
        resources.push_back(resource);
    }
    return createBindGroup(device, label, layout, resources);
}

// The bind groups of one kind of sort, kept between calls. They hold references to every buffer they
// bind, so while they exist none of `buffers` can be freed and its handle reused: equal handles are
// the same buffers.
struct KeptSortGroups
{
    std::array<WGPUBuffer, 5> buffers{}; // keysA, valuesA, keysB, valuesB, the count buffer (not owned)
    uint64_t countOffsetBytes = 0;
    GpuBindGroup prepare, reduce, scan, scanAdd;
    std::array<GpuBindGroup, kSortMaxPasses> count, scatter; // pass i binds shift i and pass i's pair order

    // Comparing handles is enough because the kept groups hold the buffers alive. A freshly reset
    // entry has null handles and can't match, since sort() has already refused null buffers.
    bool madeFor(const SortBuffers& b) const
    {
        const std::array<WGPUBuffer, 5> given = {b.keysA, b.valuesA, b.keysB, b.valuesB, b.countBuffer};
        return given == buffers && b.countOffsetBytes == countOffsetBytes;
    }
};

// Each kind of sort has its own slot, so a depth sort and a tile sort on different buffers don't
// throw out each other's groups every frame.
enum SortSite : size_t
{
    kDepthSite,
    kTileSite,
    kSiteCount
};

// The bind group `group` holds, made first when it is missing.
WGPUBindGroup keptGroup(GpuBindGroup& group, WGPUDevice device, const char* label, WGPUBindGroupLayout layout,
                        std::initializer_list<Binding> bindings)
{
    // Looks only at whether a group exists, not at what it binds. The caller must reset the
    // KeptSortGroups entry when any buffer changes, or a stale group would be used.
    if (!group)
        group = makeBindGroup(device, label, layout, bindings);
    return group.get();
}

} // namespace

struct SortEngine::State
{
    WGPUDevice device = nullptr; // not owned
    std::array<GpuShaderModule, kKernelCount> modules;
    std::array<GpuBindGroupLayout, kKernelCount> layouts;
    std::array<GpuComputePipeline, kKernelCount> pipelines;
    std::array<GpuBuffer, kSortMaxPasses> shifts;
    GpuBuffer counts;
    GpuBuffer reduced;
    GpuBuffer indirectArgs;
    // Number of keys the scratch buffers are sized for; 0 means they are absent or a rebuild
    // didn't finish.
    uint32_t capacity = 0;
    bool useSubgroups = false;
    WGPULimits limits = WGPU_LIMITS_INIT;
    std::array<KeptSortGroups, kSiteCount> kept; // last: released before the buffers they bind
};

SortEngine::SortEngine() : state(std::make_unique<State>()) {}
SortEngine::~SortEngine() = default; // buffers, pipelines, layouts, then modules (reverse declaration order)

// Returns null after logging if a shader file, layout, module or pipeline can't be made. No
// scratch buffer exists yet on success; ensureCapacity allocates them on the first sort.
std::unique_ptr<SortEngine> SortEngine::create(WGPUDevice device, std::string_view shaderFolder)
{
    std::unique_ptr<SortEngine> engine(new SortEngine());
    State& s = *engine->state;
    s.device = device;
    s.limits = deviceLimits(device);
    // Setting the variable to "1" selects the portable kernels even on a device that could run the
    // subgroup ones; unset or "0" leaves the choice to the device.
    s.useSubgroups = deviceFitsSubgroupKernels(device) && !forcePortableSort(std::getenv("VEXA_FORCE_PORTABLE_SORT"));

    // sources
    const std::string helpers = readTextFile(shaderFolder, "sort_helpers.wgsl");
    std::array<std::string, kKernelCount> sources;
    for (size_t k = 0; k < kKernelCount; ++k)
    {
        const KernelInfo& info = kKernels[k];
        const bool subgroups = s.useSubgroups && info.subgroupCapable;
        const std::string kernel = readTextFile(shaderFolder, subgroups ? info.subgroupFile : info.portableFile);
        sources[k] = assembleSortSource(helpers, kernel, subgroups);
        // The assembled text is empty if either the helpers or the kernel is, so this one check
        // covers both files.
        if (sources[k].empty())
        {
            spdlog::error("Failed to load sort shader files from: {}", shaderFolder);
            return nullptr;
        }
    }

    // layouts, then each pipeline requested as soon as its module is built, so the device compiles
    // the earlier ones while the later modules are parsed
    for (size_t k = 0; k < kKernelCount; ++k)
    {
        s.layouts[k] = createBindGroupLayout(device, kOwner, kKernels[k].layoutLabel, kKernelLayouts[k]);
        if (!s.layouts[k])
        {
            spdlog::error("Failed to create sort compute pipelines");
            return nullptr;
        }
    }
    ComputePipelineBatch batch(device, kOwner);
    for (size_t k = 0; k < kKernelCount; ++k)
    {
        s.modules[k] = createShaderModule(device, kOwner, kKernels[k].label, sources[k]);
        if (!s.modules[k])
        {
            spdlog::error("Failed to compile sort shaders");
            return nullptr;
        }
        batch.request({kKernels[k].label, s.modules[k].get(), s.layouts[k].get()});
    }
    // The results are taken by index below, so pipeline k belongs to the k-th request; the
    // requests must stay in Kernel order.
    std::vector<GpuComputePipeline> pipelines = batch.finish();
    for (size_t k = 0; k < kKernelCount; ++k)
    {
        s.pipelines[k] = std::move(pipelines[k]);
        if (!s.pipelines[k])
        {
            spdlog::error("Failed to create sort compute pipelines");
            return nullptr;
        }
    }

    spdlog::info("SortEngine initialized (radix sort, {} passes, {} path)", kSortMaxPasses,
                 s.useSubgroups ? "subgroup" : "portable");
    return engine;
}

// Makes the scratch buffers large enough for keyCount keys. Returns false for zero keys, for a
// count the device can't dispatch, or when a buffer can't be created. Growing sizes the buffers
// for exactly the new count and keeps no old contents, which is fine because every pass recomputes
// them.
bool SortEngine::ensureCapacity(uint32_t keyCount)
{
    State& s = *state;
    if (keyCount == 0)
        return false;
    if (s.capacity >= keyCount && s.counts)
        return true; // buffers only grow

    // Checked before anything is released, so a request that is too large leaves the existing
    // buffers and their capacity usable.
    const std::string dispatchProblem = sortDispatchProblem(keyCount, s.limits.maxComputeWorkgroupsPerDimension);
    if (!dispatchProblem.empty())
    {
        spdlog::error("{}", dispatchProblem);
        return false;
    }

    releaseBindGroups(); // they bind the scratch buffers replaced below
    // Capacity stays 0 until every buffer exists. If a creation below fails, the next call fails
    // the early return above and builds everything again.
    s.capacity = 0;
    s.counts.reset();
    s.reduced.reset();
    s.indirectArgs.reset();
    for (uint32_t i = 0; i < kSortMaxPasses; ++i)
    {
        // Pass i sorts by the four bits starting at bit 4 * i: pass 0 uses bits 0 to 3, pass 1
        // bits 4 to 7. Each pass has its own small buffer because all passes are recorded before
        // any of them runs, so one shared buffer couldn't hold a different shift for each.
        const uint32_t shiftBits = 4 * i;
        s.shifts[i] = createBufferWithData(s.device, kOwner, "sort_shift", WGPUBufferUsage_Storage,
                                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&shiftBits), 4));
        if (!s.shifts[i])
            return false;
    }
    const WGPUBufferUsage storage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
    s.counts = createBuffer(s.device, kOwner, "sort_counts", storage, sortCountsBytes(keyCount));
    s.reduced = createBuffer(s.device, kOwner, "sort_reduced", storage, sortReducedBytes(keyCount));
    // Written as storage by the prepare kernel and then read as dispatch arguments, hence both
    // usages.
    s.indirectArgs =
        createBuffer(s.device, kOwner, "sort_indirect_args", storage | WGPUBufferUsage_Indirect, kIndirectArgsBytes);
    if (!s.counts || !s.reduced || !s.indirectArgs)
        return false;
    s.capacity = keyCount;
    return true;
}

// Sorts over the full number of passes, unlike the tile sort, where the caller can ask for fewer
// when the high key bits are unused.
bool SortEngine::sortDepthKeys(WGPUCommandEncoder encoder, const SortBuffers& buffers, uint32_t upperBound,
                               const SortTimestamps& timestamps)
{
    return sort(kDepthSite, encoder, buffers, upperBound, kSortMaxPasses, timestamps);
}

// passCount is rounded up to an even number, and 0 means the maximum.
bool SortEngine::sortTileKeys(WGPUCommandEncoder encoder, const SortBuffers& buffers, uint32_t upperBound,
                              uint32_t passCount, const SortTimestamps& timestamps)
{
    return sort(kTileSite, encoder, buffers, upperBound, passCount, timestamps);
}

// Also drops the groups' references to the caller's buffers. The next sort makes the groups again.
void SortEngine::releaseBindGroups()
{
    for (KeptSortGroups& kept : state->kept)
        kept = KeptSortGroups{};
}

// Only records commands; the sort happens when the caller submits the encoder. The input is read
// from pair A and the result ends there too, while pair B is overwritten as scratch. Every failure
// returns false before the first command is recorded, so the encoder is left as it was.
bool SortEngine::sort(size_t site, WGPUCommandEncoder encoder, const SortBuffers& buffers, uint32_t upperBound,
                      uint32_t passCount, const SortTimestamps& timestamps)
{
    State& s = *state;
    if (upperBound == 0)
        return false;

    // the caller's buffers are bound whole: each must hold the bound and fit one storage binding
    const uint64_t neededBytes = 4 * static_cast<uint64_t>(upperBound);
    const WGPUBuffer pairs[] = {buffers.keysA, buffers.valuesA, buffers.keysB, buffers.valuesB};
    for (WGPUBuffer buffer : pairs)
    {
        // A null buffer counts as 0 bytes and is refused by the size test, because at least 4
        // bytes are needed here.
        const uint64_t size = buffer ? wgpuBufferGetSize(buffer) : 0;
        if (size < neededBytes || size > s.limits.maxStorageBufferBindingSize)
        {
            spdlog::error("{}: a key or value buffer of {} bytes cannot sort {} keys (needs {} to {} bytes)", kOwner,
                          size, upperBound, neededBytes, s.limits.maxStorageBufferBindingSize);
            return false;
        }
    }
    const uint64_t countBytes = buffers.countBuffer ? wgpuBufferGetSize(buffers.countBuffer) : 0;
    // The first test keeps countBytes - 4 from wrapping below zero. Subtracting there, rather than
    // adding 4 to the offset, also avoids overflow for a huge offset. Example: in a 512-byte
    // buffer with alignment 256, offset 256 passes, while 512 is beyond the last possible start,
    // 508.
    if (countBytes < 4 || buffers.countOffsetBytes > countBytes - 4 ||
        buffers.countOffsetBytes % s.limits.minStorageBufferOffsetAlignment != 0)
    {
        spdlog::error("{}: count window at byte {} does not fit a {}-byte buffer with offset alignment {}", kOwner,
                      buffers.countOffsetBytes, countBytes, s.limits.minStorageBufferOffsetAlignment);
        return false;
    }
    // Must come before any group is made: growing replaces the counts and reduced buffers and
    // releases the groups that bind them.
    if (!ensureCapacity(upperBound))
        return false;

    // Never odd, so a request for 1 pass runs 2.
    const uint32_t passes = sortPassCount(passCount);
    // Exposes just the one 4-byte key count to the shaders, even if the buffer holds other data.
    const Binding window{buffers.countBuffer, buffers.countOffsetBytes, 4};
    const bool timed = timestamps.querySet != nullptr;
    KeptSortGroups& kept = s.kept[site];
    // Other buffers or another count offset make all groups of this site stale, so they are
    // dropped together and remade one by one as the passes below ask for them.
    if (!kept.madeFor(buffers))
    {
        kept = KeptSortGroups{};
        kept.buffers = {buffers.keysA, buffers.valuesA, buffers.keysB, buffers.valuesB, buffers.countBuffer};
        kept.countOffsetBytes = buffers.countOffsetBytes;
    }

    // Records one kernel as a compute pass of its own. Timestamps are written at pass boundaries,
    // so this lets the first count and the last scatter mark the start and end of the sort.
    // indirectOffset is ignored when indirect is false, and the kernel then runs as a single
    // workgroup.
    auto runPass = [&](Kernel kernel, WGPUBindGroup group, const WGPUPassTimestampWrites* writes,
                       uint64_t indirectOffset, bool indirect)
    {
        WGPUComputePassDescriptor desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        desc.label = toStringView(kKernels[kernel].label);
        desc.timestampWrites = writes;
        GpuComputePass pass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
        wgpuComputePassEncoderSetPipeline(pass.get(), s.pipelines[kernel].get());
        wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
        if (indirect)
            wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass.get(), s.indirectArgs.get(), indirectOffset);
        else
            wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
        wgpuComputePassEncoderEnd(pass.get());
    }; // the pass encoder is released here

    // dispatch sizes from the GPU-side count
    runPass(kPrepare,
            keptGroup(kept.prepare, s.device, "sort_prepare_bg", s.layouts[kPrepare].get(),
                      {window, Binding{s.indirectArgs.get()}}),
            nullptr, 0, false);

    // Pass 0 reads A and writes B, pass 1 reads B and writes A, and so on. Only these local
    // handles are swapped; the data isn't copied.
    WGPUBuffer keysIn = buffers.keysA, valuesIn = buffers.valuesA;
    WGPUBuffer keysOut = buffers.keysB, valuesOut = buffers.valuesB;
    for (uint32_t i = 0; i < passes; ++i)
    {
        const Binding shift{s.shifts[i].get()};
        // The initializer leaves both write indexes undefined, so begin writes just a start time
        // and end just an end time.
        WGPUPassTimestampWrites begin = WGPU_PASS_TIMESTAMP_WRITES_INIT;
        begin.querySet = timestamps.querySet;
        begin.beginningOfPassWriteIndex = timestamps.beginIndex;
        WGPUPassTimestampWrites end = WGPU_PASS_TIMESTAMP_WRITES_INIT;
        end.querySet = timestamps.querySet;
        end.endOfPassWriteIndex = timestamps.endIndex;
        // The prepare step is recorded earlier and falls outside the measured span. An undefined
        // index drops that timestamp, so a caller can ask for only one of the two.
        const bool beginHere = timed && i == 0 && timestamps.beginIndex != WGPU_QUERY_SET_INDEX_UNDEFINED;
        const bool endHere = timed && i + 1 == passes && timestamps.endIndex != WGPU_QUERY_SET_INDEX_UNDEFINED;

        // Count and scatter groups are kept per pass because the shift and the buffer order change
        // with i. That order depends on i alone, so the groups stay valid if a later call runs a
        // different number of passes.
        runPass(kCount,
                keptGroup(kept.count[i], s.device, "sort_count_bg", s.layouts[kCount].get(),
                          {shift, window, Binding{keysIn}, Binding{s.counts.get()}}),
                beginHere ? &begin : nullptr, kCountArgsOffset, true);
        // Binds nothing that depends on the pass, so a single group serves them all; the same
        // holds for scan and scan-add. The order of the five steps is fixed, as each reads what
        // the one before it wrote.
        runPass(kReduce,
                keptGroup(kept.reduce, s.device, "sort_reduce_bg", s.layouts[kReduce].get(),
                          {window, Binding{s.counts.get()}, Binding{s.reduced.get()}}),
                nullptr, kReduceArgsOffset, true);
        runPass(
            kScan,
            keptGroup(kept.scan, s.device, "sort_scan_bg", s.layouts[kScan].get(), {window, Binding{s.reduced.get()}}),
            nullptr, 0, false);
        runPass(kScanAdd,
                keptGroup(kept.scanAdd, s.device, "sort_scan_add_bg", s.layouts[kScanAdd].get(),
                          {window, Binding{s.reduced.get()}, Binding{s.counts.get()}}),
                nullptr, kScanAddArgsOffset, true);
        // Reads the counts after scan-add has updated them, and moves keys and values together so
        // the pairs stay matched.
        runPass(kScatter,
                keptGroup(kept.scatter[i], s.device, "sort_scatter_bg", s.layouts[kScatter].get(),
                          {shift, window, Binding{keysIn}, Binding{valuesIn}, Binding{s.counts.get()}, Binding{keysOut},
                           Binding{valuesOut}}),
                endHere ? &end : nullptr, kScatterArgsOffset, true);
        std::swap(keysIn, keysOut);
        std::swap(valuesIn, valuesOut);
    }
    return true; // an even pass count leaves the result in pair A
}

bool SortEngine::usesSubgroups() const
{
    return state->useSubgroups;
}

uint32_t SortEngine::capacity() const
{
    return state->capacity;
}

// Reports the real buffer size, or 0 before the first successful allocation.
uint64_t SortEngine::countsBytes() const
{
    return state->counts ? wgpuBufferGetSize(state->counts.get()) : 0;
}

uint64_t SortEngine::reducedBytes() const
{
    return state->reduced ? wgpuBufferGetSize(state->reduced.get()) : 0;
}

} // namespace vexa
