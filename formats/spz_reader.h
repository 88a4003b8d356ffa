#pragma once

// Reader of .spz files through the project's spz layer (formats/spz).

#include "formats/format_io.h"

namespace tes
{

class SpzReader final : public IVexaReader
{
public:
    // Converts no axes. Fails with "spz read failed: ..." for an empty input, an input of 2 GiB or more
    // (the layer takes a signed 32-bit size), any input that decodes to no points, and any exception.
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

} // namespace tes
