#pragma once

// Writing an RGBA8 image as a PNG file, all or nothing.

#include <cstdint>
#include <span>
#include <string_view>

namespace vexa
{

// Encodes `rgba` (width x height x 4 bytes, rows top first, tightly packed) into "<path>.partial",
// closes it, checks every write and the close, then renames it onto `path` (replacing a file there).
// Returns true on success. On any failure (bad sizes, a short buffer, a folder that does not exist, a
// full disk, a failed close or rename) the partial file is removed, an existing file at `path` is left
// as it was, and false is returned.
bool writePngFile(std::string_view utf8Path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

} // namespace vexa
