#pragma once

// The memory a read may use: the smaller of an absolute cap (the VEXA_MAX_DECODE_MB setting) and a
// share of physical memory, and the checks every reader makes against it before it decodes: the
// memory the declared counts need, and how far a compressed stream may inflate. Pure arithmetic
// apart from the two functions that read the environment and the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/splat_cloud.h"

namespace tes
{

// The cap when VEXA_MAX_DECODE_MB is not set: 48 GiB, beyond any cloud of tens of millions of splats.
inline constexpr uint64_t kDefaultDecodeCapBytes = uint64_t(48) << 30;
// The share of physical memory a read may use, as a fraction.
inline constexpr uint64_t kDecodeMemoryShareNumerator = 3;
inline constexpr uint64_t kDecodeMemoryShareDenominator = 4;

// The largest inflation (decompressed bytes per compressed byte) a compressed stream of a splat file
// may reach: the arrays of a .spz file against the file (gzip or zstd), and a deflated ZIP entry. The
// project's own writers reach at most 20.5 to 1 (the zstd .spz of a smooth degree-3 cloud; 15.5 as
// gzip, 3.1 for deflated SOG entries, all-zero SH included; bench/inflation_ratios prints the figures),
// so 256 leaves a margin of over 12. Only a cloud of (nearly) identical splats compresses further.
inline constexpr uint64_t kMaxInflationRatio = 256;
// The same bound for lossless WebP images (decoded RGBA bytes per file byte). One-colour images are
// legal (the SH labels of an all-zero palette) and cheap to code: libwebp reaches 47,953 to 1 on the SOG
// writer's 200,000-splat labels and 95,597 to 1 on a 4096 x 4096 one-colour image (20,165 at 512 x 512,
// 77,672 at 2048 x 2048: the growth slows with the size); 2^20 is about ten times that, and still
// refuses a picture of a gigabyte in a kilobyte.
inline constexpr uint64_t kMaxWebpInflationRatio = uint64_t(1) << 20;
// The most a whole SOG archive may decode to per archive byte: the cloud's arrays and every image's
// texels together. Positions near noise cost a real archive a few bytes a splat, so the SOG writer's
// archives reach 19 to 1 on a million-splat capture-like scene at SH degree 3 and 63 to 1 on a
// synthetic smooth surface, the public converter's 5 to 7 (bench/inflation_ratios prints the
// figures); 256 leaves a margin of 4 over the smoothest, and refuses a count of millions in a few KiB.
inline constexpr uint64_t kMaxSogDecodeRatio = 256;

// Bytes a cloud of `splatCount` splats at `shDegree` (0..3) takes once decoded: every float array of
// SplatCloud. Nothing when the product overflows 64 bits.
std::optional<uint64_t> cloudDecodeBytes(uint64_t splatCount, int shDegree);

// min(capBytes, physicalBytes * 3 / 4); capBytes alone when physicalBytes is 0 (unknown).
uint64_t decodeLimitBytes(uint64_t capBytes, uint64_t physicalBytes);

struct DecodeCapSetting
{
    uint64_t capBytes = kDefaultDecodeCapBytes;
    std::string warning; // "" unless the text was refused
};

// The cap a VEXA_MAX_DECODE_MB text gives: the whole number of MiB it holds (1 or more). A null or
// empty text gives kDefaultDecodeCapBytes; so does anything else (a sign, a fraction, 0, trailing
// characters, an overflow), with a warning that names the text and the default.
DecodeCapSetting decodeCapFromSetting(const char* text);

// Physical memory in bytes (sysconf pages x page size); 0 when the system does not say.
uint64_t physicalMemoryBytes();

// The limit a read runs under: options.decodeLimitBytes when set, else defaultDecodeLimitBytes().
uint64_t readDecodeLimit(const ReadOptions& options);

// The decode limit of this process: VEXA_MAX_DECODE_MB (or kDefaultDecodeCapBytes, with a warning in
// the log for an invalid value) against physical memory.
uint64_t defaultDecodeLimitBytes();

// "" when `neededBytes` (nothing: overflowed) fits `limitBytes`, else "the file declares <what> (needs
// X), more than the decode limit of Y". `what` names the declared sizes, e.g. "4000000000 splats".
std::string decodeLimitError(std::string_view what, std::optional<uint64_t> neededBytes, uint64_t limitBytes);

// decodeLimitError for a cloud of `splatCount` splats at `shDegree` plus `extraBytes` of working
// buffers the reader holds at the same time.
std::string cloudDecodeLimitError(uint64_t splatCount, int shDegree, uint64_t extraBytes, uint64_t limitBytes);

// "" when `outputBytes` of `inputBytes` compressed bytes stay within `maxRatio` (and `limitBytes`),
// else "<what> inflates to N from M, beyond the ratio of R to 1 that no splat file reaches" (or "...,
// more than the decode limit of L").
std::string inflationError(std::string_view what, uint64_t outputBytes, uint64_t inputBytes, uint64_t maxRatio,
                           uint64_t limitBytes);

// The most bytes `inputBytes` compressed bytes may inflate to: min(limitBytes, inputBytes * maxRatio),
// saturating instead of overflowing.
uint64_t inflationCeilingBytes(uint64_t inputBytes, uint64_t maxRatio, uint64_t limitBytes);

// A byte count for messages: "236 GiB", "12.5 MiB", "900 bytes".
std::string formatByteSize(uint64_t bytes);

} // namespace tes
