#pragma once

// All-or-nothing file writes for everything the program saves (settings files, bookmark and
// workspace files, exports): the bytes go to a temporary file in the target's folder, which is
// flushed to disk and then renamed over the target. A crash, a full disk or any failed step leaves
// the old file exactly as it was (or no file), never a truncated one. A target that is a symbolic
// link stays one: the file at the end of its links is the one replaced. A write removes the temporary
// files that earlier writes to the same target left when their process was killed: a live writer holds
// a lock on its temporary file until it is renamed, so one whose lock is free is a leftover, whichever
// PID namespace (container, machine) its writer ran in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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
    SyncFolder,      // fsync the folder so the rename itself is durable (a failure is only a warning)
};

struct AtomicWriteOptions
{
    // Permission bits of a new file (an existing target keeps its own). Empty: 0666 less the umask.
    std::optional<uint32_t> newFileMode;
    // Called before each step; returning false makes the write fail there as if the step had failed.
    // For tests; empty in the program.
    std::function<bool(AtomicWriteStep)> beforeStep;
};

// A file written all or nothing in pieces: the pieces go to a temporary file beside the target, at any
// offsets and from any threads, and commit() puts it in place the way writeFileAtomically does. A
// writer destroyed without a successful commit removes its temporary file; the target is then as it
// was. For large outputs that are encoded piece by piece instead of as one array.
class AtomicFileWriter
{
public:
    // Checks the target, removes what writes to it killed before they finished left beside it (no
    // writer holds their lock) and creates and locks the temporary file; failure() tells when that
    // failed.
    explicit AtomicFileWriter(std::filesystem::path path, AtomicWriteOptions options = {});
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Writes `bytes` at `offset` of the temporary file; false once any write failed (or the file was
    // never created). Safe to call from several threads at once for pieces that do not overlap.
    bool writeAt(uint64_t offset, std::span<const uint8_t> bytes);

    // Sets the mode, flushes the file to disk, renames it over the target and flushes the folder.
    // Returns "" on success, else what failed ("cannot write <path>: <reason>"); on failure before the
    // rename the temporary file is removed. Once the rename is done the file is written: a folder that
    // cannot be flushed then gives "" and a warning in the log. Call once, after every writeAt.
    [[nodiscard]] std::string commit();

    // The first failure so far ("" while none).
    std::string failure() const;

private:
    void fail(std::string message);

    std::filesystem::path named;     // the path as given, for messages
    std::filesystem::path target;    // the file replaced: `named`, or where its symbolic links end
    std::filesystem::path temporary; // beside `target`
    AtomicWriteOptions options;
    int fd = -1;
    uint32_t mode = 0;
    bool keepMode = false;
    bool committed = false;
    mutable std::mutex failureMutex;
    std::string firstFailure;
};

// The file a write to `path` replaces: `path` itself, or the end of its chain of symbolic links, so a
// link (a dotfile manager's config.json, say) stays a link and its target gets the new content. A
// link to nothing yet names the file to create. Nothing, with `error` set to an errno value, when the
// chain cannot be read or loops.
std::optional<std::filesystem::path> followSymbolicLinks(std::filesystem::path path, int& error);

// Writes `bytes` to `path` all or nothing. Returns an empty text on success, else what failed
// ("cannot write <path>: <reason>"); the temporary file is removed on failure. A path naming a
// folder or anything but a regular file (a FIFO, a device) is refused before anything is written.
[[nodiscard]] std::string writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                              const AtomicWriteOptions& options = {});

// The same for text.
[[nodiscard]] std::string writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                              const AtomicWriteOptions& options = {});

} // namespace vexa
