#pragma once

// The six packed attribute arrays of a .spz payload and their quantisation, identical in every
// container: positions (24-bit fixed point, float16 in version 1), alphas, colors, scales, rotations
// (3 bytes "first three" below version 3, 4 bytes "smallest three" from version 3 on) and sh.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/spz/spz_cloud.h"

namespace spz
{

inline constexpr uint32_t kMagic = 0x5053474E; // "NGSP" in the file
inline constexpr int kFractionalBits = 12;     // written position precision: 1/4096
inline constexpr int kMaxShDegree = 4;

// Array order in the payload and in the version-4 table of contents.
enum ArrayIndex : size_t
{
    kPositions,
    kAlphas,
    kColors,
    kScales,
    kRotations,
    kSh,
    kArrayCount,
};

// SH coefficients per colour channel: 0, 3, 8, 15 or 24 for degrees 0 to 4; 0 for any other degree.
int shCoefficientsPerChannel(int shDegree);

// Byte size of each array for N splats of a degree (0..4) in a format version (1..4).
std::array<uint64_t, kArrayCount> packedArrayBytes(uint64_t numPoints, int shDegree, uint32_t version);

// Header fields that the arrays' meaning depends on.
struct PayloadInfo
{
    uint32_t version = 4;
    int32_t numPoints = 0;
    int shDegree = 0;
    int fractionalBits = kFractionalBits;
    bool antialiased = false;
};

// Per-axis signs between two frames: positions, quaternion x, y, z, and each SH coefficient.
struct AxisSigns
{
    float position[3] = {1, 1, 1};
    float rotation[3] = {1, 1, 1};
    float sh[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// The signs that take values from frame `from` to frame `to`; all +1 when either is Unspecified.
AxisSigns axisSigns(CoordinateSystem from, CoordinateSystem to);

// Decodes arrays whose sizes are packedArrayBytes(info...) into a cloud, applying `signs`.
UnpackedCloud unpackArrays(const std::array<std::span<const uint8_t>, kArrayCount>& arrays, const PayloadInfo& info,
                           const AxisSigns& signs);

// Encodes a consistent cloud (degree 0..4) as version-4 arrays; the sh array is empty at degree 0.
// Every float-to-byte conversion clamps in floating point first, so NaN or huge values cannot wrap.
std::array<std::vector<uint8_t>, kArrayCount> packArrays(const CloudView& cloud, const PackOptions& options,
                                                         const AxisSigns& signs);

} // namespace spz
