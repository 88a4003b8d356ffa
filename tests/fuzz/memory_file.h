#pragma once

// Bytes in an anonymous memory file (memfd), for readers that only take a path. The path stays valid
// while the object lives; nothing touches the disk.

#include <cstdint>
#include <filesystem>
#include <span>

namespace vexa::fuzz
{

class MemoryFile
{
public:
    explicit MemoryFile(std::span<const uint8_t> bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // False when the memory file could not be made or filled (errno tells why).
    bool ok() const { return fd >= 0; }
    // "/proc/self/fd/<n>": opening it opens the memory file from its start.
    std::filesystem::path path() const;

private:
    int fd = -1;
};

} // namespace vexa::fuzz
