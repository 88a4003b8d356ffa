#pragma once

// Writing an RGBA8 image as a PNG file, all or nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexa
{

// Encodes `rgba` (width x height x 4 bytes, rows top first, tightly packed) as PNG and writes it to
// `path` all or nothing (writeFileAtomically), replacing a file there. Returns true on success. On any
// failure (bad sizes, a short buffer, a folder that does not exist, a full disk, a failed rename) an
// existing file at `path` is left as it was, no temporary file stays, and false is returned; `error`,
// when not null, then says why ("cannot write <path>: <reason>").
bool writePngFile(std::string_view utf8Path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                  std::string* error = nullptr);

} // namespace vexa
