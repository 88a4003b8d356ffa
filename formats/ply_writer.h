#pragma once

// Writer of binary little-endian PLY splat files: 17 + 3K floats per splat, K = SH rest count.

#include <string>

#include "formats/format_io.h"

namespace tes
{

class PlyWriter final : public IVexaWriter
{
public:
    // Fails with "ply write failed: no points to write" for an empty cloud, and when the arrays do not
    // match numPoints and shDegree.
    WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const override;
};

// The header PlyWriter writes for `numPoints` splats with `shRest` coefficients per channel.
std::string writePlyHeader(int numPoints, int shRest);

} // namespace tes
