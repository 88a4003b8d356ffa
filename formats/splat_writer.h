#pragma once

// Writer of .splat files (see splat_reader.h); higher SH coefficients are dropped, splat order is kept.

#include "formats/format_io.h"

namespace tes
{

class SplatWriter final : public IVexaWriter
{
public:
    // With validate set, fails with the validation message. Otherwise fails with "splat write failed:
    // no points to write" for an empty cloud, "splat write failed: inconsistent data sizes" when the
    // per-splat arrays (sh excluded) do not match numPoints, and "splat write failed: <what>" for any
    // exception (an allocation failure included). The output is numPoints * 32 bytes.
    WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const override;
};

} // namespace tes
