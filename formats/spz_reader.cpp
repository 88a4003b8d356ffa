/*
 * Turns the bytes of an .spz file into a ReadResult: the size is checked, the spz layer decodes
 * under the caller's limit, and the record's arrays move into a SplatCloud that finishRead
 * completes. The header check repeats the size test and passes on the same limit, so a file can be
 * refused from its first bytes. Both paths put the same prefix before their reasons.
 */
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

constexpr uint64_t kMaxBytes = uint64_t(std::numeric_limits<int32_t>::max()); // the layer takes a signed size

// What the file's size alone refuses: "" or the reason.
std::string checkSize(uint64_t fileBytes)
{
    if (fileBytes == 0)
        return "empty input";
    if (fileBytes > kMaxBytes)
        return fmt::format("input of {} bytes exceeds the limit of {} bytes", fileBytes, kMaxBytes);
    return {};
}

ReadResult readSpz(const uint8_t* data, size_t size, const ReadOptions& options)
{
    // A null pointer counts as size 0, so it fails as "empty input" before the layer sees it.
    if (std::string reason = checkSize(data ? size : 0); !reason.empty())
        return fail(reason);

    std::string reason;
    spz::UnpackOptions unpack;
    unpack.decodeLimitBytes = readDecodeLimit(options);
    // checkSize has capped size at 2147483647, so the cast to int32_t cannot turn negative.
    spz::UnpackedCloud record = spz::loadSpz(data, int32_t(size), unpack, &reason);
    // A non-empty input that yields no splats is a failure, never an empty scene.
    if (record.numPoints <= 0)
        return fail(reason.empty() ? "the file decodes to no points" : reason);

    SplatCloud cloud = cloudFromSpz(std::move(record));
    return finishRead(std::move(cloud), options);
}

} // namespace

std::string checkSpzHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options)
{
    std::string reason = checkSize(fileBytes);
    if (reason.empty())
    {
        spz::UnpackOptions unpack;
        unpack.decodeLimitBytes = readDecodeLimit(options);
        // Takes the whole file's size, since prefix may hold only its start.
        reason = spz::checkSpzHeader(prefix, fileBytes, unpack);
    }
    return reason.empty() ? reason : fmt::format("{}: {}", kFailurePrefix, reason);
}

ReadResult SpzReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    return guardFormatCall<ReadResult>(kFailurePrefix, [&] { return readSpz(data, size, options); });
}

} // namespace tes
