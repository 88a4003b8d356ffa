#include "formats/spz_reader.h"

#include <limits>

#include <fmt/format.h>

#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/spz/spz_load.h"
#include "formats/spz_conversion.h"

namespace tes
{

namespace
{

constexpr std::string_view kFailurePrefix = "spz read failed";

ReadResult fail(std::string_view reason)
{
    return ReadResult::fromError(fmt::format("{}: {}", kFailurePrefix, reason));
}

ReadResult readSpz(const uint8_t* data, size_t size, const ReadOptions& options)
{
    if (!data || size == 0)
        return fail("empty input");
    constexpr size_t kMaxBytes = size_t(std::numeric_limits<int32_t>::max());
    if (size > kMaxBytes)
        return fail(fmt::format("input of {} bytes exceeds the limit of {} bytes", size, kMaxBytes));

    std::string reason;
    spz::UnpackOptions unpack;
    unpack.decodeLimitBytes = readDecodeLimit(options);
    spz::UnpackedCloud record = spz::loadSpz(data, int32_t(size), unpack, &reason);
    // A non-empty input that yields no splats is a failure, never an empty scene.
    if (record.numPoints <= 0)
        return fail(reason.empty() ? "the file decodes to no points" : reason);

    SplatCloud cloud = cloudFromSpz(std::move(record));
    return finishRead(std::move(cloud), options);
}

} // namespace

ReadResult SpzReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    return guardFormatCall<ReadResult>(kFailurePrefix, [&] { return readSpz(data, size, options); });
}

} // namespace tes
