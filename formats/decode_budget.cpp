/*
 * Works out how much memory decoding a splat file may take and words the refusal when a file asks
 * for more. The limit is the caller's own, or else the smaller of a configurable cap and a share
 * of physical memory. Sizes are computed with overflow checks: a need beyond 64 bits becomes an
 * empty optional, which counts as over the limit, while ceilings saturate. The error functions
 * return an empty string when the size is acceptable.
 */
#include "formats/decode_budget.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "formats/splat_cloud.h"

namespace tes
{

namespace
{

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// a * b, nothing on overflow.
std::optional<uint64_t> checkedProduct(uint64_t a, uint64_t b)
{
    // Division rounds down, so b exceeds kMaxU64 / a exactly when the product would not fit. The
    // zero test guards the division.
    if (a != 0 && b > kMaxU64 / a)
        return std::nullopt;
    return a * b;
}

} // namespace

// With no higher coefficients a splat takes 14 floats, 56 bytes, so a million splats need 56000000
// bytes.
std::optional<uint64_t> cloudDecodeBytes(uint64_t splatCount, int shDegree)
{
    // positions 3, scales 3, rotations 4, alpha 1, colours 3, then 3 per higher coefficient
    const uint64_t floatsPerSplat = 14 + 3 * uint64_t(shRestCount(shDegree));
    return checkedProduct(splatCount, floatsPerSplat * sizeof(float));
}

// Splitting into quotient and remainder loses nothing to rounding: were the share 3/4, 10 bytes
// would give 2 * 3 + 2 * 3 / 4 = 7.
uint64_t decodeLimitBytes(uint64_t capBytes, uint64_t physicalBytes)
{
    // Zero means the memory size is unknown, leaving the cap alone to decide.
    if (physicalBytes == 0)
        return capBytes;
    // divide first: physicalBytes * 3 could overflow on no real machine, but the order costs nothing
    const uint64_t share =
        physicalBytes / kDecodeMemoryShareDenominator * kDecodeMemoryShareNumerator +
        physicalBytes % kDecodeMemoryShareDenominator * kDecodeMemoryShareNumerator / kDecodeMemoryShareDenominator;
    return std::min(capBytes, share);
}

// An unset or empty text gives the default cap silently; an unusable one gives the same cap with a
// warning.
DecodeCapSetting decodeCapFromSetting(const char* text)
{
    DecodeCapSetting setting;
    if (!text || *text == '\0')
        return setting;
    const char* end = text + std::strlen(text);
    uint64_t megabytes = 0;
    // Signs and leading spaces are refused, and "12x" stops before the end. On failure megabytes
    // stays 0, so the product below is harmless.
    const auto [stop, status] = std::from_chars(text, end, megabytes);
    const std::optional<uint64_t> bytes = checkedProduct(megabytes, uint64_t(1) << 20);
    if (status != std::errc() || stop != end || megabytes == 0 || !bytes)
    {
        setting.warning = fmt::format("VEXA_MAX_DECODE_MB ({}) is not a whole number of MiB of at least 1; the "
                                      "default of {} MiB applies",
                                      text, kDefaultDecodeCapBytes >> 20);
        return setting;
    }
    setting.capBytes = *bytes;
    return setting;
}

// Returns 0 when the system does not tell, which decodeLimitBytes understands.
uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0)
        return 0;
    return checkedProduct(uint64_t(pages), uint64_t(pageBytes)).value_or(kMaxU64);
}

uint64_t defaultDecodeLimitBytes()
{
    const DecodeCapSetting setting = decodeCapFromSetting(std::getenv("VEXA_MAX_DECODE_MB"));
    if (!setting.warning.empty())
        spdlog::warn("{}", setting.warning);
    return decodeLimitBytes(setting.capBytes, physicalMemoryBytes());
}

// A limit set by the caller wins, even 0, and the environment is then not read.
uint64_t readDecodeLimit(const ReadOptions& options)
{
    return options.decodeLimitBytes ? *options.decodeLimitBytes : defaultDecodeLimitBytes();
}

std::string decodeLimitError(std::string_view what, std::optional<uint64_t> neededBytes, uint64_t limitBytes)
{
    // A need exactly equal to the limit passes.
    if (neededBytes && *neededBytes <= limitBytes)
        return {};
    const std::string needs = neededBytes ? formatByteSize(*neededBytes) : std::string("more than 16 EiB");
    return fmt::format("the file declares {} (needs {}), more than the decode limit of {}", what, needs,
                       formatByteSize(limitBytes));
}

std::string cloudDecodeLimitError(uint64_t splatCount, int shDegree, uint64_t extraBytes, uint64_t limitBytes)
{
    std::optional<uint64_t> needed = cloudDecodeBytes(splatCount, shDegree);
    // Compares against the room left below the maximum, so the sum cannot wrap round to a small
    // number and pass.
    if (needed)
        needed = *needed > kMaxU64 - extraBytes ? std::nullopt : std::optional<uint64_t>(*needed + extraBytes);
    const std::string what = shDegree > 0 ? fmt::format("{} splats at SH degree {}", splatCount, shDegree)
                                          : fmt::format("{} splats", splatCount);
    return decodeLimitError(what, needed, limitBytes);
}

// A product that overflows saturates, so limitBytes then decides.
uint64_t inflationCeilingBytes(uint64_t inputBytes, uint64_t maxRatio, uint64_t limitBytes)
{
    return std::min(limitBytes, checkedProduct(inputBytes, maxRatio).value_or(kMaxU64));
}

std::string inflationError(std::string_view what, uint64_t outputBytes, uint64_t inputBytes, uint64_t maxRatio,
                           uint64_t limitBytes)
{
    if (outputBytes > limitBytes)
        return fmt::format("{} inflates to {} from {}, more than the decode limit of {}", what,
                           formatByteSize(outputBytes), formatByteSize(inputBytes), formatByteSize(limitBytes));
    // Passing kMaxU64 as the limit leaves the ratio as the only bound: 1000 input bytes at ratio
    // 100 allow 100000.
    if (outputBytes > inflationCeilingBytes(inputBytes, maxRatio, kMaxU64))
        return fmt::format("{} inflates to {} from {}, beyond the ratio of {} to 1 that no splat file reaches", what,
                           formatByteSize(outputBytes), formatByteSize(inputBytes), maxRatio);
    return {};
}

std::string formatByteSize(uint64_t bytes)
{
    constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return fmt::format("{} bytes", bytes);
    // The value is already in KiB here, matching unit 0. For 1536 bytes it is 1.5, printed as "1.5
    // KiB".
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits))
    {
        value /= 1024.0;
        ++unit;
    }
    // whole numbers print bare ("236 GiB"), others with one decimal ("12.5 MiB")
    if (value >= 100.0 || value == static_cast<double>(static_cast<uint64_t>(value)))
        return fmt::format("{:.0f} {}", value, kUnits[unit]);
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

} // namespace tes
