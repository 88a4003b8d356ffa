#pragma once

// Writer of compressed PLY splat files (see ply_compressed_reader.h for the layout).

#include <cstdint>

#include "formats/format_io.h"

namespace tes
{

class PlyCompressedWriter final : public IVexaWriter
{
public:
    // The options are not consulted. Fails with "compressed ply write failed: <reason>" for an empty
    // cloud, an SH degree above 3 (a degree of 0 or below writes no sh element), arrays whose sizes do
    // not match numPoints and shDegree, and any exception (an allocation failure included).
    WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const override;
};

// The packed_rotation word of a quaternion (any length; a zero or non-finite one is the identity):
// bits 30-31 the index (0 w .. 3 z) of the largest-magnitude component, made positive, and the other
// three, in w, x, y, z order from bit 20 down, as 10-bit fractions of [-sqrt(2)/2, sqrt(2)/2].
uint32_t packCompressedQuaternion(float w, float x, float y, float z);

} // namespace tes
