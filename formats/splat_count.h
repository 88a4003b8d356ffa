#pragma once

// How many splats a file declares, from the bytes that decide whether it is read at all, so a caller
// that cannot take that many (a GPU's storage buffers) refuses the file before its body is read.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tes
{

// The splat count the file of `fileBytes` bytes that the registry's reader of `key` reads declares in
// the bytes given (a file's first bytes, as checkFileHeader gets them, or the whole file): PLY's and
// compressed PLY's vertex element, .ksplat's and .spz's header counts, .splat's whole 32-byte records,
// a SOG archive's meta.json "count" (only when `bytes` hold the whole archive, and only one the SOG
// reader takes as far as its count: readSogMetaCount). Nothing when the bytes
// do not say; a file whose header the reader refuses may declare anything.
std::optional<uint64_t> declaredSplatCount(std::string_view key, std::span<const uint8_t> bytes, uint64_t fileBytes);

} // namespace tes
