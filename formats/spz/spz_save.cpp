#include "formats/spz/spz_save.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
// ZSTD_createCCtx_advanced (for the allocator below) sits in zstd's static-linking section; it has
// kept its form since zstd 1.0 and the shared library exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "formats/byte_io.h"
#include "formats/parallel_blocks.h"
#include "formats/spz/spz_attributes.h"

namespace spz
{

namespace
{

constexpr size_t kHeaderBytes = 32;
constexpr size_t kTocEntryBytes = 16;
// Every stream looks back over a window of at most 1 MiB. Splats that lie close in the file are the
// ones alike, so the small window loses nothing here (the file came out smaller than with the level's
// own window on the benchmark cloud), and it keeps each context's tables near 10 MiB instead of the
// level's 40 MiB and more.
constexpr int kStreamWindowLog = 20;
// Streams from kSplitStreamBytes on are also compressed by zstd's workers in jobs of kStreamJobBytes
// (zstd's smallest job). Smaller streams are compressed side by side, one per thread, which keeps the
// cores busy already; splitting them as well would give every worker its own tables for little gain.
// The SH of a degree-3 cloud is split from about 190,000 splats on, positions from about 930,000.
constexpr size_t kStreamJobBytes = size_t(1) << 20;
constexpr size_t kSplitStreamBytes = size_t(8) << 20;

// zstd's tables (megabytes per context) come from operator new, so a program that backs large blocks
// with huge pages (the developer tools do) backs these too; the nothrow form keeps exceptions out of
// zstd, which reports a null block as an allocation failure.
void* allocateForZstd(void*, size_t bytes)
{
    return ::operator new(bytes, std::nothrow);
}

void freeForZstd(void*, void* block)
{
    ::operator delete(block);
}

struct CctxDeleter
{
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// How the compression of one stream ended; formatted into a message after the parallel loop, which
// must not throw.
struct StreamOutcome
{
    bool contextFailed = false;
    size_t zstdResult = 0; // the frame's size, or zstd's error code
};

// Compresses one array into `stream` (at least ZSTD_compressBound bytes). The frame depends on the
// array and the level only: zstd's multi-threaded frames are the same whatever the number of workers.
StreamOutcome compressStream(std::span<const uint8_t> array, int level, int threads, std::span<uint8_t> stream)
{
    std::unique_ptr<ZSTD_CCtx, CctxDeleter> context(
        ZSTD_createCCtx_advanced(ZSTD_customMem{allocateForZstd, freeForZstd, nullptr}));
    if (!context)
        return {true, 0};
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, kStreamWindowLog);
    if (array.size() >= kSplitStreamBytes)
    {
        // no more workers than jobs: an idle worker would still get its own buffers
        const size_t jobs = (array.size() + kStreamJobBytes - 1) / kStreamJobBytes;
        const int workers = int(std::min(size_t(std::max(threads, 1)), jobs));
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers, workers);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_jobSize, int(kStreamJobBytes));
    }
    return {false, ZSTD_compress2(context.get(), stream.data(), stream.size(), array.data(), array.size())};
}

// Returns "" when the cloud and options can be encoded, else the reason.
std::string checkInput(const CloudView& cloud, const PackOptions& options)
{
    if (cloud.numPoints <= 0)
        return fmt::format("no points to save (numPoints {})", cloud.numPoints);
    if (cloud.shDegree < 0 || cloud.shDegree > kMaxShDegree)
        return fmt::format("SH degree {} is outside 0..{}", cloud.shDegree, kMaxShDegree);
    const uint64_t n = uint64_t(cloud.numPoints);
    const uint64_t shValues = n * 3 * uint64_t(shCoefficientsPerChannel(cloud.shDegree));
    struct Field
    {
        const char* name;
        size_t size;
        uint64_t expected;
    };
    const Field fields[] = {{"positions", cloud.positions.size(), 3 * n}, {"scales", cloud.scales.size(), 3 * n},
                            {"rotations", cloud.rotations.size(), 4 * n}, {"alphas", cloud.alphas.size(), n},
                            {"colors", cloud.colors.size(), 3 * n},       {"sh", cloud.sh.size(), shValues}};
    for (const Field& field : fields)
        if (field.size != field.expected)
            return fmt::format("{} holds {} values, expected {}", field.name, field.size, field.expected);
    if (options.sh1Bits < 1 || options.sh1Bits > 8 || options.shRestBits < 1 || options.shRestBits > 8)
        return fmt::format("SH bits {} and {} must lie in 1..8", options.sh1Bits, options.shRestBits);
    if (options.compressionLevel < ZSTD_minCLevel() || options.compressionLevel > ZSTD_maxCLevel())
        return fmt::format("compression level {} is outside {}..{}", options.compressionLevel, ZSTD_minCLevel(),
                           ZSTD_maxCLevel());
    if (options.from > CoordinateSystem::Ruf)
        return fmt::format("source frame code {} is not one of 0..8", int(options.from));
    return {};
}

std::string encode(const CloudView& cloud, const PackOptions& options, std::vector<uint8_t>& output)
{
    if (std::string reason = checkInput(cloud, options); !reason.empty())
        return reason;

    const std::array<std::vector<uint8_t>, kArrayCount> arrays =
        packArrays(cloud, options, axisSigns(options.from, CoordinateSystem::Rub));
    // an empty array (sh at degree 0) gets no stream and no table entry
    std::vector<size_t> present;
    for (size_t a = 0; a < kArrayCount; ++a)
        if (!arrays[a].empty())
            present.push_back(a);
    const size_t streamCount = present.size();

    // The streams are compressed at the same time, one context each; a large one (the SH of a big
    // cloud is most of the file) is also split over zstd's own workers.
    // The frames' buffers are left uninitialised: zstd writes what it reports and nothing else is read.
    const int threads = tes::parallelThreadCount();
    std::vector<std::unique_ptr<uint8_t[]>> buffers(streamCount);
    std::vector<std::span<uint8_t>> streams(streamCount);
    std::vector<StreamOutcome> outcomes(streamCount);
    [[maybe_unused]] size_t arrayBytes = 0; // read by the OpenMP clause only
    for (size_t s = 0; s < streamCount; ++s)
    {
        // before the loop: allocating may throw
        const size_t boundBytes = ZSTD_compressBound(arrays[present[s]].size());
        buffers[s] = std::make_unique_for_overwrite<uint8_t[]>(boundBytes);
        streams[s] = std::span<uint8_t>(buffers[s].get(), boundBytes);
        arrayBytes += arrays[present[s]].size();
    }
#pragma omp parallel for schedule(dynamic, 1) if (streamCount > 1 && arrayBytes >= tes::kParallelStreamsBytes)
    for (int64_t s = 0; s < static_cast<int64_t>(streamCount); ++s)
        outcomes[size_t(s)] =
            compressStream(arrays[present[size_t(s)]], options.compressionLevel, threads, streams[size_t(s)]);
    for (size_t s = 0; s < streamCount; ++s)
    {
        if (outcomes[s].contextFailed)
            return "zstd context creation fails";
        if (ZSTD_isError(outcomes[s].zstdResult))
            return fmt::format("zstd compression fails ({})", ZSTD_getErrorName(outcomes[s].zstdResult));
        streams[s] = streams[s].first(outcomes[s].zstdResult);
    }

    const size_t tocOffset = kHeaderBytes;
    const size_t streamsOffset = tocOffset + streamCount * kTocEntryBytes;
    size_t total = streamsOffset;
    for (std::span<const uint8_t> stream : streams)
        total += stream.size();
    output.assign(total, 0);

    // header; the reserved bytes stay 0
    uint8_t* header = output.data();
    tes::storeLittleEndian<uint32_t>(header, kMagic);
    tes::storeLittleEndian<uint32_t>(header + 4, 4);
    tes::storeLittleEndian<uint32_t>(header + 8, uint32_t(cloud.numPoints));
    header[12] = uint8_t(cloud.shDegree);
    header[13] = uint8_t(kFractionalBits);
    header[14] = cloud.antialiased ? 1 : 0;
    header[15] = uint8_t(streamCount);
    tes::storeLittleEndian<uint32_t>(header + 16, uint32_t(tocOffset));

    size_t at = streamsOffset;
    for (size_t s = 0; s < streamCount; ++s)
    {
        uint8_t* toc = output.data() + tocOffset + s * kTocEntryBytes;
        tes::storeLittleEndian<uint64_t>(toc, streams[s].size());
        tes::storeLittleEndian<uint64_t>(toc + 8, arrays[present[s]].size());
        std::copy(streams[s].begin(), streams[s].end(), output.begin() + std::ptrdiff_t(at));
        at += streams[s].size();
    }
    return {};
}

} // namespace

bool saveSpz(const CloudView& cloud, const PackOptions& options, std::vector<uint8_t>* output, std::string* error)
{
    assert(output && "saveSpz needs an output array");
    std::string reason = encode(cloud, options, *output);
    if (reason.empty())
        return true;
    output->clear();
    if (error)
        *error = std::move(reason);
    return false;
}

bool saveSpz(const UnpackedCloud& cloud, const PackOptions& options, std::vector<uint8_t>* output, std::string* error)
{
    return saveSpz(viewOf(cloud), options, output, error);
}

} // namespace spz
