#include "formats/spz/spz_save.h"

#include <cassert>
#include <memory>

#include <fmt/format.h>
#include <zstd.h>

#include "formats/byte_io.h"
#include "formats/spz/spz_attributes.h"

namespace spz
{

namespace
{

constexpr size_t kHeaderBytes = 32;
constexpr size_t kTocEntryBytes = 16;

struct CctxDeleter
{
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// Returns "" when the cloud and options can be encoded, else the reason.
std::string checkInput(const UnpackedCloud& cloud, const PackOptions& options)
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

std::string encode(const UnpackedCloud& cloud, const PackOptions& options, std::vector<uint8_t>& output)
{
    if (std::string reason = checkInput(cloud, options); !reason.empty())
        return reason;

    const std::array<std::vector<uint8_t>, kArrayCount> arrays =
        packArrays(cloud, options, axisSigns(options.from, CoordinateSystem::Rub));
    // an empty array (sh at degree 0) gets no stream and no table entry
    size_t streamCount = 0;
    size_t bound = 0;
    for (const std::vector<uint8_t>& array : arrays)
    {
        if (array.empty())
            continue;
        ++streamCount;
        bound += ZSTD_compressBound(array.size());
    }

    std::unique_ptr<ZSTD_CCtx, CctxDeleter> context(ZSTD_createCCtx());
    if (!context)
        return "zstd context creation fails";
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, options.compressionLevel);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0);

    const size_t tocOffset = kHeaderBytes;
    const size_t streamsOffset = tocOffset + streamCount * kTocEntryBytes;
    output.assign(streamsOffset + bound, 0);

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
    size_t entry = 0;
    for (const std::vector<uint8_t>& array : arrays)
    {
        if (array.empty())
            continue;
        const size_t written =
            ZSTD_compress2(context.get(), output.data() + at, output.size() - at, array.data(), array.size());
        if (ZSTD_isError(written))
            return fmt::format("zstd compression fails ({})", ZSTD_getErrorName(written));
        uint8_t* toc = output.data() + tocOffset + entry * kTocEntryBytes;
        tes::storeLittleEndian<uint64_t>(toc, written);
        tes::storeLittleEndian<uint64_t>(toc + 8, array.size());
        at += written;
        ++entry;
    }
    output.resize(at);
    return {};
}

} // namespace

bool saveSpz(const UnpackedCloud& cloud, const PackOptions& options, std::vector<uint8_t>* output, std::string* error)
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

} // namespace spz
