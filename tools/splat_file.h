#pragma once

// Reading and writing whole splat files for the developer tools (the format library does no file
// I/O). Large files are the tools' daily work, so reading avoids copies and zero-filled buffers: a
// plain PLY file's records are streamed through a small buffer straight into the cloud, and every
// other format is read from a read-only mapping of the file. Writing goes all or nothing through
// writeFileAtomically.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/format_io.h"
#include "formats/format_registry.h"

namespace vexa::tools
{

// The reader and writer the registry maps a path's format key to (null when there is none).
const tes::IVexaReader* readerFor(const tes::FormatRegistry& registry, const std::filesystem::path& path);
const tes::IVexaWriter* writerFor(const tes::FormatRegistry& registry, const std::filesystem::path& path);

// Reads `path` with `reader` (from readerFor). On failure returns nothing and sets `error` to
// "<tool>: cannot read \"<path>\"" when the file cannot be opened or read, or to the reader's own
// message when its bytes are refused.
std::optional<tes::SplatCloud> readSplatFile(const std::filesystem::path& path, const tes::IVexaReader& reader,
                                             std::string_view tool, std::string& error);

// Encodes `cloud` with `writer` and writes `path` all or nothing. On failure returns false and sets
// `error` to the writer's message or to writeFileAtomically's; no file is left at `path` then (an
// existing one keeps its bytes).
bool writeSplatFile(const std::filesystem::path& path, const tes::SplatCloud& cloud, const tes::IVexaWriter& writer,
                    std::string& error);

} // namespace vexa::tools
