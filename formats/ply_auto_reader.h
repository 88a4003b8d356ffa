#pragma once

#include <cstdint>
#include <span>
#include <string>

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

// The checks of PlyAutoReader::read that a file's first bytes decide, before the rest is read:
// `prefix` holds the first bytes of a file of `fileBytes` bytes. When the prefix holds the whole
// header, the header of whichever layout it has; when the header runs on past it, only its first two
// lines. Returns "" when the rest may still be readable, else read()'s message for the whole file.
std::string checkPlyHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options);

} // namespace tes
