#pragma once

// A regular file opened for reading, without blocking: the open never waits for a FIFO's writer or a
// device, and anything but a regular file is refused before a byte is read. Every reader of a whole
// file (the viewer's model and settings loads, the tools) opens its file this way.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vexa
{

enum class InputFileState
{
    Open,       // a regular file, open for reading
    Missing,    // nothing at the path
    NotRegular, // a folder, a FIFO, a device or a socket: never opened for reading
    NoStatus,   // the path's status cannot be read (no permission on a folder, a loop of links)
    Unreadable, // a regular file that cannot be opened or read
};

class InputFile
{
public:
    // Looks at `path` (following symbolic links) and opens it when it is a regular file: with O_NONBLOCK,
    // then checks the open file itself (the path may have changed in between) and clears O_NONBLOCK.
    static InputFile open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    InputFileState state() const { return fileState; }
    bool ok() const { return fileState == InputFileState::Open; }
    // Why the file is not open ("the file does not exist", "not a regular file", "cannot open it
    // (Permission denied)", ...); "" when it is.
    const std::string& problem() const { return why; }
    // The size when it was opened, in bytes.
    uint64_t size() const { return sizeBytes; }
    int descriptor() const { return fd; }

    // Reads exactly `out.size()` bytes at `offset`; false on an error or an early end.
    bool readAt(uint64_t offset, std::span<uint8_t> out) const;
    // Reads up to `out.size()` bytes at `offset`: how many it read (fewer only at the end of the file),
    // nothing on an error.
    std::optional<size_t> readUpTo(uint64_t offset, std::span<uint8_t> out) const;

private:
    InputFile(InputFileState state, std::string why) : fileState(state), why(std::move(why)) {}

    InputFileState fileState = InputFileState::Missing;
    std::string why;
    int fd = -1;
    uint64_t sizeBytes = 0;
};

} // namespace vexa
