/*
 * Decodes a headerless array of 32-byte records into a SplatCloud. A read first passes the size
 * checks, then sizes the cloud, builds the byte tables and decodes the records in blocks. Record i
 * writes just the slots of splat i and the tables are only read, so blocks need no locking.
 * checkSplatHeader runs the same size checks without data and builds the same message, so both
 * routes refuse a size with the same text.
 */
#include "formats/splat_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/parallel_blocks.h"

namespace tes
{

namespace
{

constexpr size_t kSplatRecordBytes = 32;

constexpr std::string_view kFailurePrefix = "splat read failed";

ReadResult fail(std::string_view reason)
{
    return ReadResult::fromError(fmt::format("{}: {}", kFailurePrefix, reason));
}

// Colour and opacity bytes decode through 256-entry tables, computed once per read.
struct ByteTables
{
    std::array<float, 256> color;
    std::array<float, 256> alpha;
};

ByteTables makeByteTables()
{
    ByteTables tables;
    for (size_t b = 0; b < 256; ++b)
    {
        // Colour byte 0 gives about -1.77, 128 about 0.007 and 255 about 1.77. Opacity bytes 1 to
        // 254 give logits within about 5.54 of zero, so the bounds of 10 are reached by bytes 0
        // and 255 alone, whose logits would be infinite.
        const float byte = float(b);
        // (c / 255 - 0.5) / kShC0, with the constants as single-precision products
        tables.color[b] = (byte * 0.003921569f - 0.5f) * 3.5449076f;
        // the logit of b / 255, bounded so the end bytes stay finite
        tables.alpha[b] = b == 0     ? -10.0f
                          : b == 255 ? 10.0f
                                     : std::clamp(-std::log(255.0f / byte - 1.0f), -10.0f, 10.0f);
    }
    return tables;
}

// Record layout: position floats at bytes 0 to 11, scale floats at 12 to 23, colour at 24 to 26,
// opacity at 27, rotation at 28 to 31.
void decodeRecord(const uint8_t* record, const ByteTables& tables, size_t i, SplatCloud& cloud)
{
    for (size_t a = 0; a < 3; ++a)
    {
        cloud.positions[i * 3 + a] = loadLittleEndian<float>(record + a * 4);
        const float scale = loadLittleEndian<float>(record + 12 + a * 4);
        // The comparison is false for zero, negative and NaN scales, which have no usable
        // logarithm; they become -10, a scale of about 0.000045.
        cloud.scales[i * 3 + a] = scale > 0.0f ? std::log(scale) : -10.0f;
        cloud.colors[i * 3 + a] = tables.color[record[24 + a]];
    }
    cloud.alphas[i] = tables.alpha[record[27]];

    float q[4];
    float lengthSquared = 0.0f;
    for (size_t k = 0; k < 4; ++k)
    {
        // The factor is 1/128: byte 0 gives -1, 128 gives 0 and 255 gives 0.9921875. No byte
        // reaches +1, so even an axis-aligned rotation needs the normalising below.
        q[k] = (float(record[28 + k]) - 128.0f) * 0.0078125f;
        lengthSquared += q[k] * q[k];
    }
    float* rotation = cloud.rotations.data() + i * 4;
    if (lengthSquared > 0.0f)
    {
        const float length = std::sqrt(lengthSquared);
        for (size_t k = 0; k < 4; ++k)
            rotation[k] = q[k] / length;
    }
    else
    {
        // Four bytes of 128 have length zero and cannot be normalised; they become the identity,
        // with the scalar part in slot 0.
        rotation[0] = 1.0f;
        rotation[1] = rotation[2] = rotation[3] = 0.0f;
    }
}

// The file's size decides everything but the records: "" or the reason.
std::string checkSize(uint64_t fileBytes, const ReadOptions& options)
{
    // Zero is a multiple of 32, so the next check would let it through.
    if (fileBytes == 0)
        return "empty input";
    if (fileBytes % kSplatRecordBytes != 0)
        return "file size is not a multiple of 32 bytes";
    const uint64_t n = fileBytes / kSplatRecordBytes;
    // This bound lets readSplat narrow the count to int32_t without overflow.
    constexpr uint64_t kMaxSplats = uint64_t(std::numeric_limits<int32_t>::max());
    if (n > kMaxSplats)
        return fmt::format("{} records exceed the limit of {}", n, kMaxSplats);
    // the count comes from the file's size, so only a limit below 1.75 times the file refuses it
    return cloudDecodeLimitError(n, 0, 0, readDecodeLimit(options));
}

ReadResult readSplat(const uint8_t* data, size_t size, const ReadOptions& options)
{
    // A null pointer counts as size 0, whatever size was passed, and is refused as empty input
    // before any record is touched.
    if (std::string reason = checkSize(data ? size : 0, options); !reason.empty())
        return fail(reason);
    const size_t n = size / kSplatRecordBytes;

    SplatCloud cloud = makeSizedCloud(static_cast<int32_t>(n), 0, "splat");

    const ByteTables tables = makeByteTables();
    forEachBlock(n, kParallelBlockSplats,
                 [&](size_t first, size_t last)
                 {
                     for (size_t i = first; i < last; ++i)
                         decodeRecord(data + i * kSplatRecordBytes, tables, i, cloud);
                 });

    return finishRead(std::move(cloud), options);
}

} // namespace

std::string checkSplatHeader(uint64_t fileBytes, const ReadOptions& options)
{
    const std::string reason = checkSize(fileBytes, options);
    return reason.empty() ? reason : fmt::format("{}: {}", kFailurePrefix, reason);
}

ReadResult SplatReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    return guardFormatCall<ReadResult>(kFailurePrefix, [&] { return readSplat(data, size, options); });
}

} // namespace tes
