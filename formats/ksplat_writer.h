#pragma once

// Writer of .ksplat files: one uncompressed (mode 0) section holding every splat.

#include <optional>
#include <string>

#include "formats/format_io.h"
#include "formats/record_file.h"

namespace tes
{

class KsplatWriter final : public IVexaWriter
{
public:
    // Writes 5120 + N x (44 + 4W) bytes, W = SH values per splat. Fails with "ksplat write failed: ..."
    // for an empty cloud, arrays that do not match numPoints and shDegree, a degree outside 0..3, and
    // any exception (an allocation failure included).
    WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const override;
};

// The file KsplatWriter writes, as its headers and records (see record_file.h), or its refusal in
// `error`.
std::optional<RecordFile> planKsplatFile(const SplatCloud& cloud, const WriteOptions& options, std::string& error);

} // namespace tes
