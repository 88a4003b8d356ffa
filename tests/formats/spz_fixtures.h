#pragma once

// Byte-level builders of .spz files for tests: gzip and zstd wrappers and the two containers, so a
// test can make what the writer never produces (versions 1 to 3, extension records, hostile fields).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vexa::test
{

// One gzip member (RFC 1952) of `bytes`, at a zlib level.
std::vector<uint8_t> gzipBytes(std::span<const uint8_t> bytes, int level = 6);

// One zstd frame of `bytes` (content size recorded), at level 1.
std::vector<uint8_t> zstdFrame(std::span<const uint8_t> bytes);

// The 16-byte legacy header followed by the arrays and any trailing bytes (not compressed).
std::vector<uint8_t> legacyPayload(uint32_t version, uint32_t numPoints, uint8_t shDegree, uint8_t flags,
                                   const std::vector<std::vector<uint8_t>>& arrays,
                                   std::span<const uint8_t> trailing = {});

// A version-4 file: header, extension zone, table of contents of the given streams and the streams.
// `uncompressedSizes` go into the table as given; `streamCount` defaults to the number of streams.
struct V4Layout
{
    uint32_t version = 4;
    uint32_t numPoints = 0;
    uint8_t shDegree = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> extensionZone;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<uint64_t> uncompressedSizes;
};
std::vector<uint8_t> buildV4(const V4Layout& layout);

// The decompressed arrays of a version-4 file (positions, alphas, colors, scales, rotations, then sh
// when present). Adds a gtest failure and returns what it has for a malformed file.
std::vector<std::vector<uint8_t>> v4Arrays(std::span<const uint8_t> file);

} // namespace vexa::test
