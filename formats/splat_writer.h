#pragma once

// Writer of .splat files (see splat_reader.h); higher SH coefficients are dropped, splat order is kept.

#include <optional>
#include <string>

#include "formats/format_io.h"
#include "formats/record_file.h"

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

// The file SplatWriter writes, as records (see record_file.h), or its refusal in `error`.
std::optional<RecordFile> planSplatFile(const SplatCloud& cloud, const WriteOptions& options, std::string& error);

} // namespace tes
