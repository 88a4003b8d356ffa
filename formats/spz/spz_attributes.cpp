/*
 * Converts the quantised attribute bytes of a .spz payload to float arrays and back. unpackArrays
 * chooses the position and rotation decoding by format version, while packArrays writes the
 * version-4 layout alone. Both rely on packedArrayBytes for sizes and take an AxisSigns table,
 * which axisSigns can build, so a frame change happens during the conversion instead of in a
 * second pass. The arrays get their final size before the parallel blocks start, and a block
 * writes just the index range of its own splats, so blocks never share output.
 */
#include "formats/spz/spz_attributes.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "formats/byte_io.h"
#include "formats/half_float.h"
#include "formats/parallel_blocks.h"
#include "formats/splat_cloud.h"

namespace spz
{

namespace
{

using tes::clampRoundToInt;

// The largest magnitude a component can have when another of the unit quaternion is at least as
// large: two equal ones reach sqrt(1/2) each. Smallest-three fields are therefore scaled to this
// range instead of to 1.
constexpr double kSqrtHalf = 0.70710678118654752440;
// At 12 fractional bits this range covers coordinates from -2048 to just under 2048.
constexpr int kPositionMin = -(1 << 23);
constexpr int kPositionMax = (1 << 23) - 1;

// Opacities of bytes 0 and 255 are 0 and 1, whose logits are infinite; the limits keep them finite
// while each still encodes back to its own byte.
constexpr double kMinOpacity = 0.000001;
constexpr double kMaxOpacity = 0.999999;

// Frame code bits (code - 1): bit 0 Right, bit 1 Up, bit 2 Front.
float axisSign(CoordinateSystem from, CoordinateSystem to, int bit)
{
    // A set bit in the XOR marks an axis whose direction differs. From Ldb (1) to Rub (4) it is 0
    // ^ 3 = 3, so x and y flip and z stays; swapping the frames gives the same signs. Unspecified
    // would become -1 here and set extra bits, so axisSigns returns before calling this.
    const int difference = (int(from) - 1) ^ (int(to) - 1);
    return (difference >> bit) & 1 ? -1.0f : 1.0f;
}

// ---- decoding ----

// Splats first .. last - 1 of each array (the per-splat loops below run on blocks of splats).
void unpackPositions(std::span<const uint8_t> bytes, const PayloadInfo& info, const AxisSigns& signs,
                     std::vector<float>& positions, size_t first, size_t last)
{
    // Version 1 stores a coordinate as a 2-byte half float, so fractionalBits plays no part.
    if (info.version == 1)
    {
        for (size_t v = first * 3; v < last * 3; ++v)
            positions[v] = tes::halfToFloat(tes::loadLittleEndian<uint16_t>(&bytes[v * 2])) * signs.position[v % 3];
        return;
    }
    const double step = std::ldexp(1.0, -info.fractionalBits); // a power of two: the product is exact
    for (size_t v = first * 3; v < last * 3; ++v)
    {
        // The low byte comes first. With 12 fractional bits, bytes 00 F0 FF make 0xFFF000, which
        // the sign extension turns into -4096, and the step of 1/4096 gives -1.0.
        int32_t fixed = int32_t(bytes[v * 3] | (bytes[v * 3 + 1] << 8) | (bytes[v * 3 + 2] << 16));
        if (fixed & 0x800000)
            fixed -= 1 << 24; // sign extension of the 24-bit two's complement value
        positions[v] = float(double(fixed) * step) * signs.position[v % 3];
    }
}

void unpackFirstThree(std::span<const uint8_t> bytes, size_t first, size_t last, const AxisSigns& signs,
                      std::vector<float>& rotations)
{
    for (size_t i = first; i < last; ++i)
    {
        float q[4];
        double squares = 0.0;
        for (size_t a = 0; a < 3; ++a)
        {
            q[a] = float(bytes[i * 3 + a] / 127.5 - 1.0);
            squares += double(q[a]) * q[a];
        }
        // Only x, y and z are stored; w is rebuilt from unit length as the non-negative root.
        // Quantised bytes can exceed unit length (255, 255, 255 sums to 3), and without the clamp
        // the root would be NaN.
        q[3] = float(std::sqrt(std::max(0.0, 1.0 - squares)));
        for (size_t a = 0; a < 3; ++a)
            rotations[i * 4 + a] = q[a] * signs.rotation[a];
        rotations[i * 4 + 3] = q[3];
    }
}

void unpackSmallestThree(std::span<const uint8_t> bytes, size_t first, size_t last, const AxisSigns& signs,
                         std::vector<float>& rotations)
{
    for (size_t i = first; i < last; ++i)
    {
        const uint32_t packed = tes::loadLittleEndian<uint32_t>(&bytes[i * 4]);
        // The top two bits name the component that was left out. For 0xC0000000 that is index 3
        // and the three fields are zero, so the result is the identity, w = 1.
        const size_t largest = packed >> 30;
        float q[4];
        double squares = 0.0;
        int field = 0;
        for (size_t a = 0; a < 4; ++a)
        {
            if (a == largest)
                continue;
            // fields from the top: bits 29-20, 19-10, 9-0; a sign bit above a 9-bit magnitude
            const uint32_t bits = (packed >> (20 - 10 * field)) & 0x3FFu;
            const double magnitude = double(bits & 0x1FFu) / 511.0 * kSqrtHalf;
            q[a] = float(bits & 0x200u ? -magnitude : magnitude);
            squares += double(q[a]) * q[a];
            // Advances for stored components alone, so the shifts run 20, 10, 0 whichever
            // component is skipped.
            ++field;
        }
        // The encoder makes the omitted component positive before dropping it, so the positive
        // root is the right one. The clamp covers fields whose squares add up to more than 1.
        q[largest] = float(std::sqrt(std::max(0.0, 1.0 - squares)));
        for (size_t a = 0; a < 3; ++a)
            rotations[i * 4 + a] = q[a] * signs.rotation[a];
        rotations[i * 4 + 3] = q[3];
    }
}

float alphaFromByte(uint8_t value)
{
    // Byte 128 gives about 0.0078; bytes 0 and 255 give about -13.8 and 13.8.
    const double p = std::clamp(value / 255.0, kMinOpacity, kMaxOpacity);
    return float(std::log(p / (1.0 - p)));
}

// ---- encoding ----

uint8_t byteOf(double value)
{
    return uint8_t(clampRoundToInt(value, 0, 255));
}

void packPosition(uint8_t* out, float coordinate)
{
    // clamp to the 24-bit range instead of wrapping; NaN stores 0
    const double scaled = std::isnan(coordinate) ? 0.0 : std::ldexp(double(coordinate), kFractionalBits);
    const int fixed = clampRoundToInt(scaled, kPositionMin, kPositionMax);
    // The mask keeps the low 24 bits of the two's complement value: -1.0 becomes -4096, then
    // 0xFFF000, stored as 00 F0 FF. The decoder's sign extension reverses this.
    const uint32_t bits = uint32_t(fixed) & 0xFFFFFFu;
    out[0] = uint8_t(bits);
    out[1] = uint8_t(bits >> 8);
    out[2] = uint8_t(bits >> 16);
}

// Packs a quaternion as the index of its largest component and three 10-bit fields for the others.
// A 90-degree turn about x, (0.7071, 0, 0, 0.7071), ties x with w; x is omitted, y and z store 0
// and w stores 511, so the result is 0x000001FF.
uint32_t packSmallestThree(double x, double y, double z, double w)
{
    double q[4] = {x, y, z, w};
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // Written as a negated comparison so that a NaN length also lands here, with zero and infinite
    // ones; such rotations are stored as the identity.
    if (!(length > 0.0) || !std::isfinite(length))
    {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
    }
    else
    {
        for (double& c : q)
            c /= length;
    }
    size_t largest = 0;
    for (size_t a = 1; a < 4; ++a)
        if (std::fabs(q[a]) > std::fabs(q[largest])) // ties keep the lower index
            largest = a;
    // A quaternion and its negation are the same rotation, so negating the stored three stands in
    // for negating the omitted one and no sign bit is spent on it.
    const double flip = q[largest] < 0.0 ? -1.0 : 1.0; // the omitted component is always positive

    uint32_t packed = uint32_t(largest) << 30;
    int field = 0;
    for (size_t a = 0; a < 4; ++a)
    {
        if (a == largest)
            continue;
        const double c = q[a] * flip;
        const uint32_t magnitude =
            uint32_t(clampRoundToInt(std::floor(511.0 * std::fabs(c) / kSqrtHalf + 0.5), 0, 511));
        const uint32_t bits = (c < 0.0 ? 0x200u : 0u) | magnitude;
        packed |= bits << (20 - 10 * field);
        ++field;
    }
    return packed;
}

// SH byte: 128 + 128 x value, snapped to buckets of 2^(8 - bits) to help compression.
uint8_t packShByte(float value, int bits)
{
    // Bits must be 1 to 8. With 5 the bucket is 8: a value of 0.1 rounds to 141, snaps to 144 and
    // decodes as 0.125. With 8 the bucket is 1 and the byte stays as it is.
    const int bucket = 1 << (8 - bits);
    const int q = clampRoundToInt(128.0 * double(value) + 128.0, 0, 255);
    // Snapping up can pass the byte range: 255 with a bucket of 8 becomes 256, which the cast
    // would wrap to 0.
    return uint8_t(std::min(255, (q + bucket / 2) / bucket * bucket));
}

} // namespace

int shCoefficientsPerChannel(int shDegree)
{
    // The one subtracted is the degree-0 coefficient, which is kept in the colors array.
    return shDegree > 0 && shDegree <= kMaxShDegree ? (shDegree + 1) * (shDegree + 1) - 1 : 0;
}

std::array<uint64_t, kArrayCount> packedArrayBytes(uint64_t numPoints, int shDegree, uint32_t version)
{
    std::array<uint64_t, kArrayCount> bytes;
    // For version 4 at degree 3 a splat takes 9 + 1 + 3 + 3 + 4 + 45 = 65 bytes. The counts are
    // 64-bit, so an int32_t splat count cannot overflow the products.
    bytes[kPositions] = numPoints * (version == 1 ? 6 : 9);
    bytes[kAlphas] = numPoints;
    bytes[kColors] = numPoints * 3;
    bytes[kScales] = numPoints * 3;
    bytes[kRotations] = numPoints * (version < 3 ? 3 : 4);
    bytes[kSh] = numPoints * 3 * uint64_t(shCoefficientsPerChannel(shDegree));
    return bytes;
}

AxisSigns axisSigns(CoordinateSystem from, CoordinateSystem to)
{
    AxisSigns signs;
    if (from == CoordinateSystem::Unspecified || to == CoordinateSystem::Unspecified)
        return signs;
    const float sx = axisSign(from, to, 0);
    const float sy = axisSign(from, to, 1);
    const float sz = axisSign(from, to, 2);
    signs.position[0] = sx;
    signs.position[1] = sy;
    signs.position[2] = sz;
    // A rotation component changes sign with the product of the other two axes, because mirroring
    // one axis reverses turns about the others. Flipping z alone gives (-1, -1, 1); w never
    // changes, so it has no entry.
    signs.rotation[0] = sy * sz;
    signs.rotation[1] = sx * sz;
    signs.rotation[2] = sx * sy;
    // real SH basis functions of bands 1 to 4 as products of x, y and z
    const float sh[24] = {
        sy,      sz,           sx,                                            // band 1
        sx * sy, sy * sz,      1,       sx * sz, 1,                           // band 2
        sy,      sx * sy * sz, sy,      sz,      sx, sz,      sx,             // band 3
        sx * sy, sy * sz,      sx * sy, sy * sz, 1,  sx * sz, 1,  sx * sz, 1, // band 4
    };
    // The table always holds the 24 signs of degree 4; a lower degree uses the first entries,
    // since the bands are stored in ascending order.
    std::copy(std::begin(sh), std::end(sh), signs.sh);
    return signs;
}

UnpackedCloud unpackArrays(const std::array<std::span<const uint8_t>, kArrayCount>& arrays, const PayloadInfo& info,
                           const AxisSigns& signs)
{
    const size_t n = size_t(info.numPoints);
    const size_t coefficients = size_t(shCoefficientsPerChannel(info.shDegree));
    // Read only by the assertions, which vanish when NDEBUG is defined. The loops below index by
    // splat count and not by span size, so callers must pass arrays of exactly these sizes.
    [[maybe_unused]] const std::array<uint64_t, kArrayCount> expected =
        packedArrayBytes(n, info.shDegree, info.version);
    for (size_t a = 0; a < kArrayCount; ++a)
        assert(arrays[a].size() == expected[a] && "array sizes are checked by the container reader");

    UnpackedCloud cloud;
    cloud.numPoints = info.numPoints;
    cloud.shDegree = info.shDegree;
    cloud.antialiased = info.antialiased;
    cloud.positions.resize(n * 3);
    cloud.scales.resize(n * 3);
    cloud.rotations.resize(n * 4);
    cloud.alphas.resize(n);
    cloud.colors.resize(n * 3);
    cloud.sh.resize(n * coefficients * 3);

    tes::forEachBlock(n, tes::kParallelBlockSplats,
                      [&](size_t first, size_t last)
                      {
                          unpackPositions(arrays[kPositions], info, signs, cloud.positions, first, last);
                          for (size_t i = first; i < last; ++i)
                              cloud.alphas[i] = alphaFromByte(arrays[kAlphas][i]);
                          for (size_t v = first * 3; v < last * 3; ++v)
                          {
                              // Color bytes 0 to 255 span about -3.33 to 3.33.
                              cloud.colors[v] = float((arrays[kColors][v] / 255.0 - 0.5) / 0.15);
                              // Log scales run from -10 to 5.9375 in steps of 1/16; byte 160 is 0,
                              // a scale of 1.
                              cloud.scales[v] = float(arrays[kScales][v]) / 16.0f - 10.0f;
                          }
                          if (info.version < 3)
                              unpackFirstThree(arrays[kRotations], first, last, signs, cloud.rotations);
                          else
                              unpackSmallestThree(arrays[kRotations], first, last, signs, cloud.rotations);
                          // Both pointers start at the block's first splat and advance together by
                          // one RGB triple per coefficient. At degree 0 the inner loop does not
                          // run, so the empty array is never read.
                          const uint8_t* sh = arrays[kSh].data() + first * coefficients * 3;
                          float* out = cloud.sh.data() + first * coefficients * 3;
                          for (size_t i = first; i < last; ++i)
                              for (size_t k = 0; k < coefficients; ++k, sh += 3, out += 3)
                                  for (size_t c = 0; c < 3; ++c)
                                      out[c] = (float(sh[c]) - 128.0f) * (1.0f / 128.0f) * signs.sh[k];
                      });
    return cloud;
}

std::array<std::vector<uint8_t>, kArrayCount> packArrays(const CloudView& cloud, const PackOptions& options,
                                                         const AxisSigns& signs)
{
    const size_t n = size_t(cloud.numPoints);
    const size_t coefficients = size_t(shCoefficientsPerChannel(cloud.shDegree));
    // The fixed version 4 matches the 3-byte coordinates of packPosition and the 4-byte word of
    // packSmallestThree; the indexing below depends on both.
    const std::array<uint64_t, kArrayCount> sizes = packedArrayBytes(n, cloud.shDegree, 4);
    std::array<std::vector<uint8_t>, kArrayCount> arrays;
    for (size_t a = 0; a < kArrayCount; ++a)
        arrays[a].resize(size_t(sizes[a]));

    tes::forEachBlock(n, tes::kParallelBlockSplats,
                      [&](size_t first, size_t last)
                      {
                          for (size_t v = first * 3; v < last * 3; ++v)
                              packPosition(&arrays[kPositions][v * 3], cloud.positions[v] * signs.position[v % 3]);
                          for (size_t i = first; i < last; ++i)
                              arrays[kAlphas][i] = byteOf(255.0 * tes::opacityFromLogit(double(cloud.alphas[i])));
                          for (size_t v = first * 3; v < last * 3; ++v)
                          {
                              // The inverse of the decoder's mapping: 1.0 becomes 165.75, stored
                              // as 166, which decodes to about 1.0065.
                              arrays[kColors][v] = byteOf(double(cloud.colors[v]) * 0.15 * 255.0 + 0.5 * 255.0);
                              // A log scale of -3.2 becomes 108.8, stored as 109, which decodes to
                              // -3.1875. Values outside -10 to 5.9375 end at byte 0 or 255.
                              arrays[kScales][v] = byteOf((double(cloud.scales[v]) + 10.0) * 16.0);
                          }
                          for (size_t i = first; i < last; ++i)
                          {
                              // x, y, z, w wherever the view keeps w
                              const float* q = &cloud.rotations[i * 4];
                              // x, y and z are adjacent in both layouts, so the position of x and
                              // that of w are enough to find the four components.
                              const size_t x = cloud.rotationsWFirst ? 1 : 0;
                              const size_t w = cloud.rotationsWFirst ? 0 : 3;
                              const uint32_t packed = packSmallestThree(double(q[x]) * signs.rotation[0],
                                                                        double(q[x + 1]) * signs.rotation[1],
                                                                        double(q[x + 2]) * signs.rotation[2], q[w]);
                              tes::storeLittleEndian(&arrays[kRotations][i * 4], packed);
                          }
                          // band 1 is the first three coefficients (9 bytes) of each splat
                          const float* sh = cloud.sh.data() + first * coefficients * 3;
                          // Input floats and output bytes share one layout, so the same offset of
                          // coefficients times 3 per splat serves both pointers.
                          uint8_t* out = arrays[kSh].data() + first * coefficients * 3;
                          for (size_t i = first; i < last; ++i)
                              for (size_t k = 0; k < coefficients; ++k, sh += 3, out += 3)
                                  for (size_t c = 0; c < 3; ++c)
                                      out[c] =
                                          packShByte(sh[c] * signs.sh[k], k < 3 ? options.sh1Bits : options.shRestBits);
                      });
    return arrays;
}

} // namespace spz
