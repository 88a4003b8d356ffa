#pragma once

// Writer of .spz files (version 4) through the project's spz layer (formats/spz).

#include "formats/format_io.h"

namespace tes
{

class SpzWriter final : public IVexaWriter
{
public:
    // Converts no axes. Fails with "spz write failed" when the layer refuses the cloud, and with
    // "spz write failed: " and the reason for arrays that do not match numPoints and shDegree or for
    // an exception (an allocation failure included).
    WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const override;
};

} // namespace tes
