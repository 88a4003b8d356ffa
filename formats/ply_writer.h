#pragma once

// Writer of binary little-endian PLY splat files: 17 + 3K floats per splat, K = SH rest count.

#include <optional>
#include <string>

#include "formats/format_io.h"
#include "formats/record_file.h"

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

// The file PlyWriter writes, as a header and records (see record_file.h), or its refusal in `error`.
std::optional<RecordFile> planPlyFile(const SplatCloud& cloud, const WriteOptions& options, std::string& error);

} // namespace tes
