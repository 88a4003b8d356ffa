#pragma once

// Reader of .spz files through the project's spz layer (formats/spz).

#include <cstdint>
#include <span>
#include <string>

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

// The checks of SpzReader::read that a file's first bytes decide, before the rest is read: `prefix`
// holds the first bytes (64 KiB or the whole file) of a file of `fileBytes` bytes. Returns "" when the
// rest may still be readable, else read()'s message for the whole file (spz::checkSpzHeader).
std::string checkSpzHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options);

} // namespace tes
