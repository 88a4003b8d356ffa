#pragma once

// Loading of .spz files: the gzip container of versions 1 to 3 (and its interim version 4) and the
// version-4 container with one zstd stream per attribute array.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/spz/spz_cloud.h"

namespace spz
{

// Decodes `size` bytes at `data` (not kept after the call). On failure returns a cloud of 0 points and,
// when `error` is non-null, stores the reason there. The point count is checked against the
// decompressed sizes before the cloud is allocated, and decompression never runs past the bytes that
// the header's point count and degree call for (plus a small allowance for extension records).
UnpackedCloud loadSpz(const uint8_t* data, int32_t size, const UnpackOptions& options, std::string* error = nullptr);

// The checks of loadSpz that a file's first bytes decide: `prefix` holds the first bytes (at least 64
// KiB, or the whole file) of a file of `fileBytes` bytes. Returns "" when the rest of the file may
// still be readable, else the reason loadSpz would give for the whole file: its signature, the gzip
// payload's or the version-4 header's counts against the decode limit and the file's size, and the
// version-4 table of contents when the prefix holds it.
std::string checkSpzHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const UnpackOptions& options);

// The point count the header at the start of `prefix` (a file's first bytes) declares, from either
// container; nothing when the prefix holds no readable header.
std::optional<uint32_t> declaredPointCount(std::span<const uint8_t> prefix);

} // namespace spz
