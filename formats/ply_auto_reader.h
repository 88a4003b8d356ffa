#pragma once

#include "formats/format_io.h"

namespace tes
{

// Reader of the "ply" key: hands the bytes to the compressed PLY reader when the header has that
// layout, else to the plain PLY reader, and returns that reader's result unchanged. The layout test
// itself failing (out of memory on a huge header) reports as the plain reader does.
class PlyAutoReader final : public IVexaReader
{
public:
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

} // namespace tes
