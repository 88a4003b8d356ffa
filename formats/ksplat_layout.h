#pragma once

// Byte layout of .ksplat files shared by the reader and the writer: a 4096-byte main header, 1024-byte
// section headers, then per section the partial bucket lengths, the bucket records and the splat
// records. All values are little-endian.

#include <cstddef>
#include <cstdint>

namespace tes::ksplat
{

inline constexpr size_t kMainHeaderBytes = 4096;
inline constexpr size_t kSectionHeaderBytes = 1024;

// main header offsets
inline constexpr size_t kMajorVersionOffset = 0;
inline constexpr size_t kMinorVersionOffset = 1;
inline constexpr size_t kSectionCountOffset = 4;
// Bytes 8-15 repeat the section count and give the most splats the file may hold. The reader ignores
// both; other readers take the file for an empty one when they are 0.
inline constexpr size_t kMaxSectionCountOffset = 8;
inline constexpr size_t kMaxSplatCountOffset = 12;
inline constexpr size_t kSplatCountOffset = 16;
inline constexpr size_t kCompressionModeOffset = 20;
inline constexpr size_t kShRangeLowerOffset = 36;
inline constexpr size_t kShRangeUpperOffset = 40;

// section header offsets
inline constexpr size_t kSectionSplatCountOffset = 0;
inline constexpr size_t kSectionCapacityOffset = 4;
inline constexpr size_t kBucketSizeOffset = 8;
inline constexpr size_t kBucketCountOffset = 12;
inline constexpr size_t kBucketBlockSizeOffset = 16;
inline constexpr size_t kBucketStorageBytesOffset = 20;
inline constexpr size_t kCompressionScaleRangeOffset = 24;
inline constexpr size_t kFullBucketCountOffset = 32;
inline constexpr size_t kPartialBucketCountOffset = 36;
inline constexpr size_t kSectionShDegreeOffset = 40;

inline constexpr float kDefaultShRangeLower = -1.5f;
inline constexpr float kDefaultShRangeUpper = 1.5f;
inline constexpr size_t kBucketCentreBytes = 12; // 3 floats at the start of each bucket record

inline constexpr int kMaxCompressionMode = 2;

// Number of SH values a record of this degree stores (all three channels): 0, 9, 24 or 45.
constexpr size_t shValueCount(int shDegree)
{
    return shDegree > 0 && shDegree <= 3 ? size_t((shDegree + 1) * (shDegree + 1) * 3 - 3) : 0;
}

// Field offsets and the size of one splat record for a compression mode (0, 1 or 2) and SH degree.
struct RecordLayout
{
    size_t scaleOffset;
    size_t rotationOffset;
    size_t colorOffset;
    size_t shOffset;
    size_t recordBytes; // rounded up to a multiple of 4
};

constexpr RecordLayout recordLayout(int mode, int shDegree)
{
    const size_t shCount = shValueCount(shDegree);
    if (mode == 0)
        return {12, 24, 40, 44, 44 + 4 * shCount};
    const size_t shBytes = mode == 1 ? 2 * shCount : shCount;
    return {6, 12, 20, 24, (24 + shBytes + 3) / 4 * 4};
}

// The compression scale range a stored 0 stands for.
constexpr uint32_t defaultCompressionScaleRange(int mode)
{
    return mode == 0 ? 1u : 32767u;
}

} // namespace tes::ksplat
