#pragma once

// All-or-nothing file writes for everything the program saves (settings files, bookmark and
// workspace files, exports): the bytes go to a temporary file in the target's folder, which is
// flushed to disk and then renamed over the target. A crash, a full disk or any failed step leaves
// the old file exactly as it was (or no file), never a truncated one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa
{

// The steps of an atomic write, in order; a test hook may stop the write before any of them.
enum class AtomicWriteStep
{
    CreateTemporary, // open a new temporary file beside the target
    WriteBytes,      // write the whole content (a hook sees this step once per chunk)
    SyncFile,        // set the mode and fsync the temporary file
    Rename,          // rename it over the target
    SyncFolder,      // fsync the folder so the rename itself is durable
};

struct AtomicWriteOptions
{
    // Permission bits of a new file (an existing target keeps its own). Empty: 0666 less the umask.
    std::optional<uint32_t> newFileMode;
    // Called before each step; returning false makes the write fail there as if the step had failed.
    // For tests; empty in the program.
    std::function<bool(AtomicWriteStep)> beforeStep;
};

// Writes `bytes` to `path` all or nothing. Returns an empty text on success, else what failed
// ("cannot write <path>: <reason>"); the temporary file is removed on failure. A path naming a
// folder or anything but a regular file (a FIFO, a device) is refused before anything is written.
[[nodiscard]] std::string writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                              const AtomicWriteOptions& options = {});

// The same for text.
[[nodiscard]] std::string writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                              const AtomicWriteOptions& options = {});

} // namespace vexa
