#pragma once

// A file judged by its first bytes before the rest of it is read: every reader's checks that the
// header and the file's size decide, so a file that is refused anyway costs what its header costs,
// whatever its size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/splat_cloud.h"

namespace tes
{

// The first bytes a check is given: every header the readers parse fits (a PLY header of thousands of
// lines aside, which is then judged by its first lines).
inline constexpr size_t kHeaderCheckBytes = size_t(64) << 10;

// `prefix` holds the first bytes of a file of `fileBytes` bytes that the registry's reader of `key` is
// to read: min(fileBytes, kHeaderCheckBytes) of them to judge every header but the longest PLY ones;
// fewer decide less, and a PLY header that runs on is judged whole when the prefix holds more than
// kMaxPlyHeaderBytes. Returns "" when the reader may accept the file, else the message that reader
// gives for the whole file. Keys of no format, and "sog" (a ZIP archive's directory lies at its end:
// checkFileTrailer), give "".
std::string checkFileHeader(std::string_view key, std::span<const uint8_t> prefix, uint64_t fileBytes,
                            const ReadOptions& options);

// The bytes at a file's end that checkFileTrailer() judges for `key`: a SOG archive's last 64 KiB
// and 22 bytes (its ZIP end record and comment), none for the other formats.
size_t fileTrailerBytes(std::string_view key);

// `suffix` holds the last min(fileBytes, fileTrailerBytes(key)) bytes of a file of `fileBytes` bytes.
// Returns "" when the reader of `key` may accept the file, else the message that reader gives for
// the whole file; keys whose files are judged by their start alone give "".
std::string checkFileTrailer(std::string_view key, std::span<const uint8_t> suffix, uint64_t fileBytes);

} // namespace tes
